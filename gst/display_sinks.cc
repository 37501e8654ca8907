#include "display_sinks.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Whether `dir` holds an entry whose name starts with `prefix`.
bool HasEntry(const std::string& dir, const char* prefix) {
  DIR* entries = opendir(dir.c_str());
  if (entries == nullptr) return false;
  bool found = false;
  const std::size_t length = std::strlen(prefix);
  while (!found) {
    const dirent* entry = readdir(entries);
    if (entry == nullptr) break;
    found = std::strncmp(entry->d_name, prefix, length) == 0;
  }
  closedir(entries);
  return found;
}

}  // namespace

DisplayDevices ProbeDisplayDevices(const std::string& root,
                                   const char* display) {
  DisplayDevices devices;
  devices.desktop = display != nullptr && display[0] != '\0';
  devices.drm = HasEntry(root + "/dev/dri", "card");
  // fbdevsink opens the first framebuffer unless told another.
  devices.framebuffer = Exists(root + "/dev/fb0");
  return devices;
}

std::vector<std::string> DisplaySinkCandidates(const DisplayDevices& devices) {
  std::vector<std::string> sinks;
  if (devices.desktop) sinks.emplace_back("ximagesink");
  if (devices.drm) sinks.emplace_back("kmssink");
  if (devices.framebuffer) sinks.emplace_back("fbdevsink");
  if (sinks.empty()) sinks.emplace_back("ximagesink");
  return sinks;
}

bool FramebufferSize(const std::string& device, int* width, int* height) {
  const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  fb_var_screeninfo mode{};
  const bool read = ioctl(fd, FBIOGET_VSCREENINFO, &mode) == 0;
  close(fd);
  if (!read || mode.xres == 0 || mode.yres == 0) return false;
  *width = static_cast<int>(mode.xres);
  *height = static_cast<int>(mode.yres);
  return true;
}
