// The GStreamer video path for instruction counting under emulation:
// decoded 1920x1080 I420 frames, as videotestsrc draws them, shown at
// 1280x720 in 32-bit pixels, for a given number of frames, through one of
//
//   source            videotestsrc ! fakesink: what making the frames costs
//   videoconvert      videoconvert ! videoscale, which playbin puts in front
//                     of a display sink that neither converts nor scales
//   orvipusink-bt601  orvipusink's path, orvipuconvert ! capsfilter, for a
//                     1280x720 mode, from BT.601 video
//   orvipusink-bt709  the same from BT.709 video, which is corrected on its
//                     way into IPU memory
//
// The stand-in's conversions are skipped: on the board the IPU makes them
// and the CPU does not. Run each path for two frame counts; the difference
// of the instructions executed, less the source's, over the frames between
// is what the path costs per frame (scripts/count.sh). Takes its plugins
// from the registry that GST_REGISTRY_1_0 and GST_PLUGIN_SYSTEM_PATH_1_0
// name, orvipuconvert from itself.
//
// Usage: orv_count_gst PATH FRAMES

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipu_allocator.h"
#include "ipusim/control.h"
#include "orvipuconvert.h"

namespace {

constexpr const char* SourceCaps =
    "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1";
constexpr const char* ShownCaps =
    "video/x-raw,format=BGRx,width=1280,height=720";

struct Path {
  const char* name;
  const char* colours;  // the source's colorimetry
  const char* between;  // elements between the caps; null: none at all
};

constexpr Path Paths[] = {
    {"source", "bt709", nullptr},
    {"videoconvert", "bt709", "videoconvert ! videoscale"},
    {"orvipusink-bt601", "bt601", "orvipuconvert"},
    {"orvipusink-bt709", "bt709", "orvipuconvert"},
};

int Usage() {
  std::fprintf(stderr, "Usage: orv_count_gst PATH FRAMES\nPaths:");
  for (const Path& p : Paths) std::fprintf(stderr, " %s", p.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const Path* path = nullptr;
  for (const Path& p : Paths) {
    if (std::strcmp(argv[1], p.name) == 0) path = &p;
  }
  char* end = nullptr;
  const unsigned long frames = std::strtoul(argv[2], &end, 10);
  if (path == nullptr || *argv[2] == '\0' || *end != '\0') return Usage();

  gst_init(nullptr, nullptr);
  OrvIpuAllocatorRegister();
  if (!GST_ELEMENT_REGISTER(orvipuconvert, nullptr)) return 1;
  IpuSim::SetConversionSkipped(true);

  std::string description =
      "videotestsrc num-buffers=" + std::to_string(frames) + " ! " +
      SourceCaps + ",colorimetry=" + path->colours;
  if (path->between != nullptr) {
    description += std::string(" ! ") + path->between + " ! " + ShownCaps;
  }
  description += " ! fakesink sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, GST_CLOCK_TIME_NONE,
      static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ended = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  if (!ended) {
    std::fprintf(stderr, "%s did not reach its end\n", path->name);
    return 1;
  }
  std::printf("%s %lu frames\n", path->name, frames);
  return 0;
}
