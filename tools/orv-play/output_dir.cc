/*
 * Fills a run's output directory and can take the files back. Create comes first, since it sets
 * the path_ that the other methods build on. Write lets the caller's function fill a temporary
 * file, renames it and records the target for Discard. The lock covers only that record, so slow
 * writes can run side by side.
 */
#include "output_dir.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace OrvPlay {
namespace {

std::string TemporaryName(const std::string& name) {
  // Shared by all threads, while the process id separates concurrent runs: "a.png" in process 41
  // first becomes ".a.png.tmp-41-0".
  static std::atomic<unsigned> serial{0};
  // relaxed: only uniqueness matters.
  return "." + name + ".tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace

bool OutputDir::Create(const std::string& path, std::string* error) {
  std::error_code code;
  // True only when the directory was newly made, so Discard leaves one that already existed.
  created_ = std::filesystem::create_directories(path, code);
  if (code || !std::filesystem::is_directory(path, code)) {
    *error = path + ": cannot make the output directory" +
             (code ? ": " + code.message() : std::string(": not a directory"));
    return false;
  }
  path_ = path;
  return true;
}

bool OutputDir::Write(
    const std::string& name,
    const std::function<bool(const std::string&, std::string*)>& write,
    std::string* error) {
  const std::string target = path_ + "/" + name;
  const std::string temporary = path_ + "/" + TemporaryName(name);
  if (!write(temporary, error)) {
    std::remove(temporary.c_str());
    *error = target + ": " + *error;
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = target + ": cannot put the file in place";
    return false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  written_.push_back(target);
  return true;
}

bool OutputDir::WriteText(const std::string& name, const std::string& text,
                          std::string* error) {
  return Write(
      name,
      [&](const std::string& path, std::string* message) {
        std::ofstream out(path, std::ios::binary);
        out << text;
        // Closing flushes the buffer, so a late failure such as a full disk shows in the test
        // below.
        out.close();
        if (!out) {
          *message = "cannot write";
          return false;
        }
        return true;
      },
      error);
}

void OutputDir::Discard() {
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::string& file : written_) std::remove(file.c_str());
  written_.clear();
  if (created_) {
    std::error_code code;
    std::filesystem::remove(path_, code);  // fails, harmlessly, if not empty
  }
}

}  // namespace OrvPlay
