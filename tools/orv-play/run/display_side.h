// DisplaySide: the player's display, driven one tick of its clock at a
// time: MsgFrameDue, and when a frame is due MsgNextFrame with the window
// size and scale, then the copy-out of the new frame into the player's own
// surface (row by row at 16 or 32 bits with OrvIpuBlit, or whole with
// OrvIpuBlitRGBAPic). A tick without a due frame keeps the frame on
// display: it is shown again.
//
// It learns which source frame is on display from the `dropped` counts,
// through the tracker's pairing of frames queued and shown (the sum that
// analysis.h takes), and hands copies of chosen frames to a SnapshotSink.
// MsgNextFrame is sent only for a due frame, so that each one takes a new
// frame. With --realtime one exception remains: when the due frame was
// late and the last one waiting, and a newer frame that is not yet due
// arrives between the two messages, MsgNextFrame drops the old one and
// keeps the frame on display, and the player counts the dropped frame as
// shown. With the simulated clock nothing arrives between them.
//
// Thread-safety: Announce and Tick run on one thread, the player's display
// thread; OnDisplay and LastNewFrameUs are read there too, or on another
// thread after a hand-over that orders them after the tick (the turns of a
// simulated run). Shown is atomic, for the progress bar.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_DISPLAY_SIDE_H_
#define ORV_TOOLS_ORV_PLAY_RUN_DISPLAY_SIDE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/image.h"
#include "base/options.h"
#include "orv_host/orientation.h"
#include "run/request_tracker.h"
#include "run/run_log.h"

namespace OrvPlay {

// Takes copies of displayed frames; implemented by the snapshot writer.
class SnapshotSink {
 public:
  virtual ~SnapshotSink() = default;
  // Whether the frame shown `shownIndex`-th (from 0), source frame `source`,
  // is wanted.
  virtual bool Wants(std::int64_t source, std::int64_t shownIndex) = 0;
  virtual void Take(std::int64_t source, std::int64_t shownIndex,
                    Image image) = 0;
};

// A surface on a screen that the frame on display is copied into: a
// window. Implemented by the SDL window; all calls on the display thread.
class Screen {
 public:
  virtual ~Screen() = default;
  // The output size the library should convert frames to now, before the
  // player fits it to the library's bounds (see output_size.h).
  virtual void OutputSize(std::uint32_t* width, std::uint32_t* height) = 0;
  // Memory for a frame of `width` x `height` pixels of `depth` bits (16:
  // RGB565 words, 32: 0xFFRRGGBB words), rows `*pitch` bytes apart; null
  // when the screen has none.
  virtual void* Lock(std::uint32_t width, std::uint32_t height, int depth,
                     std::size_t* pitch) = 0;
  // Shows what was copied into the locked memory.
  virtual void Unlock() = 0;
};

// The window's size is as shown, upright; the library converts frames as
// they are coded, at that size turned back, and the copy-out turns them.
struct DisplaySettings {
  std::uint32_t windowWidth;
  std::uint32_t windowHeight;
  std::uint32_t scale;
  CopyMode copy;
  OrvHost::Orientation orientation;
};

class DisplaySide {
 public:
  // `sink` and `screen` may be null. With a screen the window's size
  // replaces the settings' and frames are copied into the screen.
  DisplaySide(void* handle, const DisplaySettings& settings, RunLog* log,
              RequestTracker* tracker, SnapshotSink* sink,
              Screen* screen = nullptr);

  // Gives the library the output size and the surface's pixel format before
  // any frame is queued, so that the first frames are converted at the
  // window's size (MsgNextFrame without a clock, which takes no frame when
  // none waits) and in the format the copies write (MsgSetPixelFormat:
  // RGB565 for 16-bit rows, 32 bits for 32-bit rows and pictures).
  void Announce();

  // One display tick at run time `runUs`, with the clock value `clock`.
  void Tick(std::int64_t tick, std::int64_t runUs, std::uint32_t clock);

  bool OnDisplay() const { return onDisplay_; }
  std::int64_t Shown() const {
    // relaxed: a count for the progress bar only.
    return shown_.load(std::memory_order_relaxed);
  }
  // Run time from the first new frame shown to the last.
  std::int64_t PlayedUs() const {
    // relaxed: for the progress bar only.
    return playedUs_.load(std::memory_order_relaxed);
  }
  std::int64_t LastNewFrameUs() const { return lastNewFrameUs_; }

 private:
  // Copies the new frame out; hands a copy to the sink when it wants one.
  void CopyOut(std::uint32_t width, std::uint32_t height, std::int64_t source,
               std::int64_t shownIndex);
  static Image Snapshot(const void* pixels, std::size_t pitch, int depth,
                        std::uint32_t width, std::uint32_t height);
  void WindowSize(std::uint32_t* width, std::uint32_t* height) const;

  void* const handle_;
  const DisplaySettings settings_;
  RunLog* const log_;
  RequestTracker* const tracker_;
  SnapshotSink* const sink_;
  Screen* const screen_;

  // Display thread only.
  bool onDisplay_;
  std::int64_t lastNewFrameUs_;
  std::int64_t firstNewFrameUs_;  // -1 before the first
  std::vector<std::uint16_t> surface16_;
  std::vector<std::uint32_t> surface32_;
  std::vector<std::uint32_t> turned_;  // a turned frame for a surface of none

  std::atomic<std::int64_t> shown_;
  std::atomic<std::int64_t> playedUs_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_DISPLAY_SIDE_H_
