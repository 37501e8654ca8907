// Helpers of the element's tests: GStreamer set up once per test program,
// I420 frames of one colour, and the colours the IPU makes of them.
//
// The programs run with a registry of their own and find the plugin on
// GST_PLUGIN_PATH_1_0 (see tests/gst/CMakeLists.txt).
//
// Thread-safety: the test's thread only.

#ifndef ORV_TESTS_GST_GST_TEST_UTIL_H_
#define ORV_TESTS_GST_GST_TEST_UTIL_H_

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace OrvGstTest {

class GstEnvironment : public ::testing::Environment {
 public:
  // A registry of the program's own, scanned in the process: the user's
  // registry may be written by other test programs at the same time, and
  // under user-mode emulation the plugin scanner cannot be started. Without
  // them the program ends at once: a failure here would mark every test
  // skipped.
  void SetUp() override {
    if (g_getenv("GST_REGISTRY_1_0") == nullptr ||
        g_strcmp0(g_getenv("GST_REGISTRY_FORK"), "no") != 0) {
      g_error(
          "GST_REGISTRY_1_0 and GST_REGISTRY_FORK=no are not set; "
          "CTest sets them (tests/gst/CMakeLists.txt)");
    }
    gst_init(nullptr, nullptr);
  }
};

// Y'CbCr of a solid colour, BT.601 limited range, and the 8-bit RGB that
// the IPU gives for it.
struct SolidColour {
  std::uint8_t y, u, v;
  std::uint8_t r, g, b;
};

constexpr SolidColour Red{81, 90, 240, 255, 0, 0};
constexpr SolidColour Green{145, 54, 34, 0, 255, 0};
constexpr SolidColour Blue{41, 240, 110, 0, 0, 255};
constexpr SolidColour Grey{126, 128, 128, 128, 128, 128};
constexpr SolidColour White{235, 128, 128, 255, 255, 255};

// Fills an I420 frame of `info` in `buffer` with `colour`.
inline void FillI420(GstBuffer* buffer, const GstVideoInfo& info,
                     const SolidColour& colour) {
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE));
  const std::uint8_t values[3] = {colour.y, colour.u, colour.v};
  for (guint plane = 0; plane < 3; ++plane) {
    auto* row =
        static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane);
    const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
    for (int y = 0; y < height; ++y, row += stride) {
      std::memset(row, values[plane], static_cast<std::size_t>(width));
    }
  }
  gst_video_frame_unmap(&frame);
}

// A frame of `caps` in system memory.
inline GstBuffer* SystemFrame(const char* caps, const SolidColour& colour,
                              GstClockTime pts) {
  GstVideoInfo info;
  GstCaps* parsed = gst_caps_from_string(caps);
  EXPECT_TRUE(gst_video_info_from_caps(&info, parsed));
  gst_caps_unref(parsed);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
  FillI420(buffer, info, colour);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
  return buffer;
}

// Whether a 32-bit or 16-bit output pixel is near `colour`: within the
// rounding of the IPU's conversion and, for 16-bit pixels, RGB565's
// precision.
inline bool NearBgrx(std::uint32_t pixel, const SolidColour& colour) {
  const int r = pixel >> 16 & 0xFF;
  const int g = pixel >> 8 & 0xFF;
  const int b = pixel & 0xFF;
  return std::abs(r - colour.r) <= 9 && std::abs(g - colour.g) <= 9 &&
         std::abs(b - colour.b) <= 9;
}

inline bool NearRgb16(std::uint16_t pixel, const SolidColour& colour) {
  const int r = (pixel >> 11 & 0x1F) * 255 / 31;
  const int g = (pixel >> 5 & 0x3F) * 255 / 63;
  const int b = (pixel & 0x1F) * 255 / 31;
  return std::abs(r - colour.r) <= 12 && std::abs(g - colour.g) <= 12 &&
         std::abs(b - colour.b) <= 12;
}

}  // namespace OrvGstTest

#endif  // ORV_TESTS_GST_GST_TEST_UTIL_H_
