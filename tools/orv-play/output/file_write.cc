#include "output/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace OrvPlay {

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error) {
  auto fail = [error](int code) {
    *error = std::string("cannot write: ") + std::strerror(code);
    return false;
  };
  // The file exists already (OutputDir made it as a temporary file). Not
  // creating it here keeps a temporary that a process ending at once has
  // removed from coming back while the process is still writing.
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return fail(errno);
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that takes nothing with no error set means no room either.
      const int code = written < 0 ? errno : ENOSPC;
      close(fd);
      return fail(code);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  // Some file systems report a full disk only when the file is closed.
  if (close(fd) != 0) return fail(errno);
  return true;
}

}  // namespace OrvPlay
