// Presentation: the display side of one context: the DisplayQueue with the
// frame on display, and the pacing settings that the player's clock and
// window drive (the last clock, the lateness threshold, the output size of
// the frames queued from now on).
//
// The state is private: the display side changes it through the setters,
// the render side only reads it.
//
// Thread-safety: as the member groups below say. The settings are single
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

class Presentation {
 public:
  Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // Empties the display queue (the frame on display stays) and restores the
  // settings and the drop count.
  // REQUIRES: no render thread runs and no display-side call is under way.
  void Reset();

  // The queue of converted frames; it says which side may call what.
  DisplayQueue& display() { return display_; }
  const DisplayQueue& display() const { return display_; }

  // Any thread: the settings, each read whole.
  std::uint32_t clock() const;
  std::uint32_t lateThreshold() const;
  std::uint32_t outWidth() const;
  std::uint32_t outHeight() const;
  std::uint32_t dueLead() const { return dueLead_; }

  // Display side only.
  void SetClock(std::uint32_t clock);
  void SetLateThreshold(std::uint32_t threshold);
  // The output size of the requests queued from now on.
  void SetOutputSize(std::uint32_t width, std::uint32_t height);
  // Counts frames the display side dropped.
  void AddDisplayDrops(std::int32_t drops) { displayDrops_ += drops; }
  // The frames dropped since the last call, counted anew from 0.
  std::int32_t TakeDisplayDrops();
  std::int32_t displayDrops() const { return displayDrops_; }

 private:
  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> clock_;     // last clock the player gave
  std::atomic<std::uint32_t> outWidth_;  // output size of requests queued now
  std::atomic<std::uint32_t> outHeight_;

  // Render thread produces, display side consumes.
  DisplayQueue display_;

  // Display side only.
  std::int32_t displayDrops_;  // frames dropped since the last MsgNextFrame

  // Constant after construction.
  const std::uint32_t dueLead_;

  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> lateThreshold_;
};

// The late test of the render side, at queue time and while a request waits
// for a buffer: with D = clock - lateThreshold (wrapping), a frame is late
// when D read as signed is above 0 and `timestamp` is below D. Unlike the
// display side's test, a timestamp of 0 is late whenever D is above 0.
bool IsRequestLate(const Presentation& presentation, std::uint32_t timestamp);

}  // namespace orv

#endif  // ORV_SRC_PRESENT_PRESENTATION_H_
