#include "display_sinks.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// DRM's card minors.
constexpr int MaxDrmCards = 64;

// access, not stat or readdir: a 32-bit build's stat and readdir fail on
// file systems whose inode numbers or directory offsets take 64 bits.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool HasDrmCard(const std::string& root) {
  for (int card = 0; card < MaxDrmCards; ++card) {
    if (Exists(root + "/dev/dri/card" + std::to_string(card))) return true;
  }
  return false;
}

}  // namespace

DisplayDevices ProbeDisplayDevices(const std::string& root,
                                   const char* display) {
  DisplayDevices devices;
  devices.desktop = display != nullptr && display[0] != '\0';
  devices.drm = HasDrmCard(root);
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
