// FramesInFlight: the frames that an element queued to its render context
// and has not yet forgotten, oldest first, each with the timing of its
// input buffer and, until the context's callback for it, the buffer whose
// memory the IPU reads. Which frames were shown and which dropped is the
// host library's FramePairing; this keeps what the element needs of each
// frame beside it, under one lock.
//
// A frame is forgotten once it is accounted for (shown or dropped) and its
// callback is over, so every source buffer is released once, by its own
// callback, whatever order the streaming thread takes frames in.
//
// Thread-safety: the streaming thread pushes, accounts, waits and resets;
// the context's render thread calls OnFrameDone. The lock is never held
// while a buffer is released or the render library is called, since the
// render thread calls back while the streaming thread waits for it in
// MsgReset.

#ifndef ORV_GST_FRAMES_IN_FLIGHT_H_
#define ORV_GST_FRAMES_IN_FLIGHT_H_

#include <gst/gst.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "orv_host/frame_pairing.h"

struct FrameTiming {
  GstClockTime pts;
  GstClockTime dts;
  GstClockTime duration;
  guint flags;  // GstBufferFlags of the input
  // When the frame was pushed, g_get_monotonic_time(); set by Push.
  gint64 pushedUs = 0;
};

// Frames newly accounted for: the timings of those dropped, oldest first,
// and of the one now on display, if one is.
struct TakenFrames {
  std::vector<FrameTiming> dropped;
  bool shown = false;
  FrameTiming onDisplay{};
};

class FramesInFlight {
 public:
  FramesInFlight() = default;
  ~FramesInFlight();
  FramesInFlight(const FramesInFlight&) = delete;
  FramesInFlight& operator=(const FramesInFlight&) = delete;

  // Holds `source` (the reference is taken over) until the frame's
  // callback. Before MsgQueueFrame: the callback may come before it returns.
  void Push(GstBuffer* source, const FrameTiming& timing);
  // The newest frame, which the context refused, forgotten; its source
  // buffer is given back.
  GstBuffer* TakeNewest();

  // The context's callback, for the oldest frame not yet called back.
  void OnFrameDone();

  // Frames not yet forgotten, and of those, not yet accounted for.
  std::size_t Count();
  std::size_t Unaccounted();

  // Callbacks that began and ended so far: a waiter reads it, looks, and
  // then waits for it to change.
  std::uint64_t Events();
  // Waits up to `timeoutUs` for Events to pass `seen`, or for Interrupt.
  void WaitEvent(std::uint64_t seen, gint64 timeoutUs);
  // Wakes waiters, for a flush.
  void Interrupt();

  // Callbacks over: read before GetDisplayQueueLength for NoneWaiting.
  std::uint64_t CallbacksOver();
  // MsgNextFrame gave `dropped` and took a new frame onto the display, or
  // not. False when `dropped` names frames the element never queued.
  bool Passed(std::uint32_t dropped, bool tookFrame, TakenFrames* taken);
  // GetDisplayQueueLength gave 0 after CallbacksOver gave `callbacksOver`.
  void NoneWaiting(std::uint64_t callbacksOver, TakenFrames* taken);
  // After MsgReset: every frame is dropped and called back, and forgotten.
  void Reset();

 private:
  struct Frame {
    GstBuffer* source;  // null once called back
    FrameTiming timing;
  };

  // REQUIRES: lock_ held.
  void Take(const OrvHost::FrameRun& run, TakenFrames* taken);
  void Forget();

  // Guarded by lock_: a C++ mutex, which the thread sanitizer sees, where
  // GLib's futex-based one is hidden from it.
  std::mutex lock_;
  std::condition_variable changed_;
  OrvHost::FramePairing pairing_;
  std::deque<Frame> frames_;  // from frame number `first_` on
  std::uint64_t first_ = 0;
  std::uint64_t events_ = 0;
  std::uint64_t interrupts_ = 0;
};

#endif  // ORV_GST_FRAMES_IN_FLIGHT_H_
