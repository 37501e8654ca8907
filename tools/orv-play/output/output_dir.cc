#include "output/output_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/temporary_files.h"
#include "output/file_write.h"

namespace OrvPlay {
namespace {

constexpr char FramePrefix[] = "frame-";
constexpr char FrameSuffix[] = ".png";
constexpr std::size_t FrameDigits = 6;
// Names of other runs' files shown in the refusal before "and N more".
constexpr std::size_t NamesShown = 3;
// Temporary names tried before giving up; each is new unless another
// process uses the same scheme in the same directory.
constexpr int TemporaryTries = 100;

std::string SystemError(int code) { return std::strerror(code); }

// A new, empty file in `dir` for `name` to be written to; its path, or
// empty with `error` set. Made exclusively, so that it never replaces a
// file that happens to have the same name.
std::string MakeTemporary(const std::string& dir, const std::string& name,
                          std::string* error) {
  static std::atomic<unsigned> serial{0};
  for (int i = 0; i < TemporaryTries; ++i) {
    // relaxed: only uniqueness matters.
    const std::string path =
        dir + "/." + name + ".tmp-" + std::to_string(getpid()) + "-" +
        std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
    const int code = CreateTemporaryFile(path);
    if (code == 0) return path;
    if (code != EEXIST) {
      *error = "cannot make a temporary file: " + SystemError(code);
      return "";
    }
  }
  *error = "cannot make a temporary file: every name tried exists";
  return "";
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsPlayerFileName(const std::string& name) {
  for (const char* fixed :
       {"contact-sheet.png", "timeline.png", "summary.txt", "summary.json"}) {
    if (name == fixed) return true;
  }
  const std::size_t prefix = std::strlen(FramePrefix);
  const std::size_t suffix = std::strlen(FrameSuffix);
  if (name.size() < prefix + FrameDigits + suffix ||
      name.compare(0, prefix, FramePrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, FrameSuffix) != 0)
    return false;
  for (std::size_t i = prefix; i < name.size() - suffix; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool OutputDir::Create(const std::string& path, bool overwrite,
                       std::string* error) {
  std::error_code code;
  createdDir_ = std::filesystem::create_directories(path, code);
  if (code || !std::filesystem::is_directory(path, code)) {
    *error = path + ": cannot make the output directory" +
             (code ? ": " + code.message() : std::string(": not a directory"));
    return false;
  }
  if (!overwrite) {
    std::vector<std::string> found;
    for (std::filesystem::directory_iterator it(path, code), end;
         !code && it != end; it.increment(code)) {
      const std::string name = it->path().filename().string();
      if (IsPlayerFileName(name)) found.push_back(name);
    }
    if (code) {
      *error = path + ": cannot read the output directory: " + code.message();
      return false;
    }
    if (!found.empty()) {
      std::sort(found.begin(), found.end());
      std::string names;
      for (std::size_t i = 0; i < found.size() && i < NamesShown; ++i)
        names += (i > 0 ? ", " : "") + found[i];
      if (found.size() > NamesShown)
        names += " and " + std::to_string(found.size() - NamesShown) + " more";
      *error = path + ": already holds files of an earlier run (" + names +
               "); give -y or --force to overwrite them, or another --out";
      return false;
    }
  }
  // A directory the run cannot write in is found now, not after playing.
  std::string reason;
  const std::string probe = MakeTemporary(path, "write-check", &reason);
  if (probe.empty()) {
    *error = path + ": cannot write in the output directory: " + reason;
    if (createdDir_) std::filesystem::remove(path, code);
    return false;
  }
  std::remove(probe.c_str());
  ForgetTemporaryFile(probe);
  path_ = path;
  overwrite_ = overwrite;
  return true;
}

bool OutputDir::Place(const std::string& temporary, const std::string& target,
                      std::string* error) {
  std::lock_guard<std::mutex> hold(lock_);
  const bool replaceable = overwrite_ || made_.count(target) > 0;
  // link() fails when the target exists, so a file that appeared meanwhile
  // is never replaced by accident.
  if (link(temporary.c_str(), target.c_str()) == 0) {
    unlink(temporary.c_str());
    made_.insert(target);
    return true;
  }
  const int linkError = errno;
  // EEXIST: the target exists. Anything else: a file system without hard
  // links, where only a test beforehand is left.
  const bool exists = linkError == EEXIST || Exists(target);
  if (exists && !replaceable) {
    *error =
        "exists and was not made by this run; not overwritten without "
        "-y or --force";
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    *error = "cannot put the file in place: " + SystemError(errno);
    return false;
  }
  if (!exists) made_.insert(target);
  return true;
}

bool OutputDir::Write(
    const std::string& name,
    const std::function<bool(const std::string&, std::string*)>& write,
    std::string* error) {
  const std::string target = path_ + "/" + name;
  const std::string temporary = MakeTemporary(path_, name, error);
  if (temporary.empty()) {
    *error = target + ": " + *error;
    return false;
  }
  bool placed = false;
  try {
    placed = write(temporary, error) && Place(temporary, target, error);
  } catch (...) {
    // A writer that reads the run's records back may throw when they
    // cannot be read; the temporary goes all the same.
    std::remove(temporary.c_str());
    ForgetTemporaryFile(temporary);
    throw;
  }
  if (!placed) std::remove(temporary.c_str());
  ForgetTemporaryFile(temporary);
  if (!placed) *error = target + ": " + *error;
  return placed;
}

bool OutputDir::WriteText(const std::string& name, const std::string& text,
                          std::string* error) {
  return Write(
      name,
      [&](const std::string& path, std::string* message) {
        return WriteWholeFile(path, text.data(), text.size(), message);
      },
      error);
}

void OutputDir::Discard() {
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::string& file : made_) std::remove(file.c_str());
  made_.clear();
  if (createdDir_) {
    std::error_code code;
    std::filesystem::remove(path_, code);  // fails, harmlessly, if not empty
  }
}

}  // namespace OrvPlay
