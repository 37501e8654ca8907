#include "base/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace OrvPlay {
namespace {

// A file is made and taken in under one hold of the lock, so that a file
// made is always one that RemoveTemporaryFilesForGood sees.
std::mutex lock;
std::set<std::string> files;  // guarded by lock
bool ending = false;          // guarded by lock

}  // namespace

int CreateTemporaryFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock);
  if (ending) return ECANCELED;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return errno;
  close(fd);
  files.insert(path);
  return 0;
}

void ForgetTemporaryFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock);
  files.erase(path);
}

void RemoveTemporaryFilesForGood() {
  std::lock_guard<std::mutex> hold(lock);
  ending = true;
  for (const std::string& path : files) unlink(path.c_str());
  files.clear();
}

}  // namespace OrvPlay
