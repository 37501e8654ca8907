#include "output/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace OrvPlay {

// The file exists already (OutputDir made it as a temporary file). Not
// creating it here keeps a temporary that a process ending at once has
// removed from coming back while the process is still writing.
FileWriter::FileWriter(const std::string& path)
    : fd_(open(path.c_str(), O_WRONLY | O_TRUNC)),
      failure_(fd_ < 0 ? errno : 0) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) close(fd_);
}

void FileWriter::Append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (failure_ == 0 && size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing with no error set means no room either.
      failure_ = written < 0 ? errno : ENOSPC;
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

bool FileWriter::Close(std::string* error) {
  // Some file systems report a full disk only when the file is closed.
  if (fd_ >= 0 && close(fd_) != 0 && failure_ == 0) failure_ = errno;
  fd_ = -1;
  if (failure_ == 0) return true;
  *error = std::string("cannot write: ") + std::strerror(failure_);
  return false;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error) {
  FileWriter file(path);
  file.Append(data, size);
  return file.Close(error);
}

}  // namespace OrvPlay
