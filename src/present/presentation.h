// Presentation: the display side of one context: the DisplayQueue with the
// frame on display, and the pacing settings that the player's clock and
// window drive (the last clock, the lateness threshold, the output size of
// the frames queued from now on).
//
// Thread-safety: as the field groups below say. The settings are single
// words written by the display side (and Reset) and read whole by the
// render side; the DisplayQueue explains its own sharing.

#ifndef ORV_SRC_PRESENT_PRESENTATION_H_
#define ORV_SRC_PRESENT_PRESENTATION_H_

#include <atomic>
#include <cstdint>

#include "orv_ipu_render.h"
#include "present/display_queue.h"

namespace orv {

// Settings at creation and after Reset; the lateness threshold and the due
// lead come from the public header.
constexpr std::uint32_t DefaultOutWidth = 320;   // pixels
constexpr std::uint32_t DefaultOutHeight = 240;  // rows
using OrvIpuRender::DefaultLateThreshold;
using OrvIpuRender::DueLead;

struct Presentation {
  Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // Empties the display queue (the frame on display stays) and restores the
  // settings and the drop count.
  // REQUIRES: no render thread runs and no display-side call is under way.
  void Reset();

  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> clock;     // last clock the player gave
  std::atomic<std::uint32_t> outWidth;  // output size of requests queued now
  std::atomic<std::uint32_t> outHeight;

  // Render thread produces, display side consumes.
  DisplayQueue display;

  // Display side only.
  std::int32_t displayDrops;  // frames dropped since the last MsgNextFrame

  // Constant after construction.
  const std::uint32_t dueLead;

  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> lateThreshold;
};

// The late test of the render side, at queue time and while a request waits
// for a buffer: with D = clock - lateThreshold (wrapping), a frame is late
// when D read as signed is above 0 and `timestamp` is below D. Unlike the
// display side's test, a timestamp of 0 is late whenever D is above 0.
bool IsRequestLate(const Presentation& presentation, std::uint32_t timestamp);

}  // namespace orv

#endif  // ORV_SRC_PRESENT_PRESENTATION_H_
