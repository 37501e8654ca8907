// The display sinks of the platform: which display devices it has, and the
// GStreamer sinks to try for them, best first.
//
// A desktop (an X server named by DISPLAY) comes first: while one runs it
// owns the display, and neither KMS nor the framebuffer can be taken from
// it. Without one, a DRM device is driven through KMS, and a framebuffer
// device through fbdevsink. The first candidate that reaches READY is the
// one used, so a later one is the fallback for an earlier one that cannot
// open its device.
//
// Thread-safety: pure functions of their arguments, apart from the probe,
// which reads the file system.

#ifndef ORV_GST_DISPLAY_SINKS_H_
#define ORV_GST_DISPLAY_SINKS_H_

#include <string>
#include <vector>

struct DisplayDevices {
  bool desktop = false;      // an X server to connect to
  bool drm = false;          // a DRM card node, /dev/dri/card*
  bool framebuffer = false;  // a framebuffer node, /dev/fb*
};

// The devices under the file system root `root` ("/" on the system; a
// test's folder otherwise), with `display` the value of DISPLAY (null
// where it is unset).
DisplayDevices ProbeDisplayDevices(const std::string& root,
                                   const char* display);

// The sinks' factory names to try for `devices`, best first; ximagesink
// last wherever there is no other, since it is all a development machine
// without a desktop of its own can still try (a remote DISPLAY).
std::vector<std::string> DisplaySinkCandidates(const DisplayDevices& devices);

// The visible size of the framebuffer at `device`, in pixels and rows;
// false when it cannot be read.
bool FramebufferSize(const std::string& device, int* width, int* height);

#endif  // ORV_GST_DISPLAY_SINKS_H_
