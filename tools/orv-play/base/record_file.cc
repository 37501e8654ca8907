/*
 * Keeps raw bytes in a temporary file that has no name, so the kernel frees its space once the
 * descriptor is closed. The descriptor is opened by the first Write, not by construction, and
 * moving an object hands it over. Failures reach the caller as std::system_error carrying errno.
 */
#include "base/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace OrvPlay {
namespace {

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

// A file without a name from the start where the file system allows it,
// else one named for a moment.
int OpenUnlinked() {
  // Where O_TMPFILE is defined but the open fails, as on a file system without support for it,
  // control falls through to the named file, which is unlinked as soon as it is open.
  const std::string dir = TemporaryDirectory();
#ifdef O_TMPFILE
  const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string path = dir + "/orv-play-records-XXXXXX";
  const int named = mkostemp(path.data(), O_CLOEXEC);
  if (named < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a temporary file in " + dir);
  }
  unlink(path.c_str());
  return named;
}

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

UnlinkedFile& UnlinkedFile::operator=(UnlinkedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    // Leaves -1 in `other`, so that its destructor does not close the descriptor a second time.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnlinkedFile::~UnlinkedFile() {
  if (fd_ >= 0) close(fd_);
}

void UnlinkedFile::Write(const void* data, std::size_t size,
                         std::uint64_t offset) {
  if (fd_ < 0) fd_ = OpenUnlinked();
  if (offset + size >
      static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    Fail("the run's records outgrow a temporary file");
  }
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    // A signal that interrupts the call has written nothing, so the same range is tried again; a
    // short write moves all three values on instead.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write the run's records to a temporary file");
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void UnlinkedFile::Read(void* data, std::size_t size,
                        std::uint64_t offset) const {
  auto* bytes = static_cast<char*>(data);
  while (size > 0 && fd_ >= 0) {
    const ssize_t n = pread(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read the run's records from a temporary file");
    if (n == 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  // `size` now counts only the bytes that the loop did not get: everything when no file was made
  // yet, or the part beyond the file's end.
  std::memset(bytes, 0, size);
}

}  // namespace OrvPlay
