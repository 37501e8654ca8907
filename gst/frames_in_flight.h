// FramesInFlight: the frames that an element queued to its render context
// and has not yet taken out again, oldest first, each with the timing of
// its input buffer and, until the context's callback for it, the buffer
// whose memory the IPU reads.
//
// The context calls back once for every queued frame, in queue order, so
// the n-th callback belongs to the n-th frame. A frame is done once its
// callback came and released its source buffer; then it is either the
// oldest converted frame waiting for display or it was dropped.
//
// Thread-safety: the streaming thread pushes, takes, waits and clears; the
// context's render thread calls OnFrameDone. The lock is never held while
// a buffer is released or the render library is called, since the render
// thread calls back while the streaming thread waits for it in MsgReset.

#ifndef ORV_GST_FRAMES_IN_FLIGHT_H_
#define ORV_GST_FRAMES_IN_FLIGHT_H_

#include <gst/gst.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

struct FrameTiming {
  GstClockTime pts;
  GstClockTime dts;
  GstClockTime duration;
  guint flags;  // GstBufferFlags of the input
};

class FramesInFlight {
 public:
  FramesInFlight();
  ~FramesInFlight();
  FramesInFlight(const FramesInFlight&) = delete;
  FramesInFlight& operator=(const FramesInFlight&) = delete;

  // Holds `source` (the reference is taken over) until the frame's callback.
  void Push(GstBuffer* source, const FrameTiming& timing);

  // The callback of the oldest frame not yet called back.
  void OnFrameDone();

  // Frames pushed and not taken.
  std::size_t Count();

  // Whether the oldest frame's callback came; false when there is none.
  bool OldestDone();

  // Waits up to `timeoutUs` for the oldest frame's callback or Interrupt.
  // True when it is done.
  bool WaitOldestDone(gint64 timeoutUs);

  // Wakes waiters, for a flush.
  void Interrupt();

  // Removes the oldest frame, which must be done, and gives its timing.
  FrameTiming TakeOldest();

  // Removes the newest frame, which the context refused, and gives back its
  // source buffer.
  GstBuffer* TakeNewest();

  // Forgets every frame; each must be done (after MsgReset).
  void Clear();

 private:
  struct Frame {
    GstBuffer* source;  // null once called back
    FrameTiming timing;
  };

  // Guarded by lock_: a C++ mutex, which the thread sanitizer sees, where
  // GLib's futex-based one is hidden from it.
  std::mutex lock_;
  std::condition_variable done_;
  std::deque<Frame> frames_;
  // Of frames_, from the oldest: called back, and called back with the
  // source released.
  std::size_t calledBack_;
  std::size_t doneCount_;
  guint64 interrupts_;
};

#endif  // ORV_GST_FRAMES_IN_FLIGHT_H_
