// FramePairing: which of the frames queued to a render context were shown
// and which were dropped, and when each may be forgotten, told from the
// context's callbacks and MsgNextFrame's `dropped`.
//
// Frames are numbered 0, 1, ... in the order MsgQueueFrame accepted them.
// The callbacks come in that order, so the n-th belongs to frame n, but
// their `value` cannot tell a drop from a conversion. What can:
// - A MsgNextFrame whose `dropped` is d > 0 says that the d oldest frames
//   not yet accounted for passed, the last of them now on display when the
//   call took a new frame; each drop the library made on the render side
//   counts towards the frame converted after it.
// - A converted frame waits for display before its callback begins. So
//   when no frame waits for display, every frame whose callback came before
//   that was seen was dropped, as long as every frame that left the
//   display queue was accounted for by MsgNextFrame: a host that sends
//   MsgNextFrame without a clock, which drops nothing from the queue.
//   Those drops count towards the next MsgNextFrame's `dropped` again.
// - MsgReset reports every frame still queued and empties the display
//   queue: every frame not accounted for was dropped.
//
// A frame is forgotten once it is accounted for and its callback is over,
// so a host that holds each frame's source until its callback keeps what
// it knows of a frame as long as the library may still use it.
//
// Thread-safety: none. The render side, the display side and the callback
// call it from their threads under a lock of the host's, which the host
// never holds while it calls the render library.

#ifndef ORV_HOST_FRAME_PAIRING_H_
#define ORV_HOST_FRAME_PAIRING_H_

#include <cstdint>

namespace OrvHost {

// Frames newly accounted for: `dropped` frames from `first` on, then, when
// `shown`, the frame after them, now on display.
struct FrameRun {
  std::uint64_t first;
  std::uint64_t dropped;
  bool shown;

  std::uint64_t end() const { return first + dropped + (shown ? 1 : 0); }
};

class FramePairing {
 public:
  // Render side, before MsgQueueFrame, whose callback may come before it
  // returns: the frame's number.
  std::uint64_t Queue();
  // MsgQueueFrame refused the newest frame: no callback comes for it, and
  // its number is given again.
  // REQUIRES: Queue was the last render-side call.
  void Refused();

  // The frame that the next callback belongs to; then, once the host is
  // done with the callback, CalledBack.
  std::uint64_t NextCallback() const { return calledBack_; }
  // False, changing nothing, when no queued frame waits for a callback.
  bool CalledBack();
  // Frames whose callback is over: read before GetDisplayQueueLength for
  // NoneWaiting.
  std::uint64_t CallbacksOver() const { return calledBack_; }

  // MsgNextFrame gave `dropped`, and took a new frame onto the display
  // (`tookFrame`) or not. False, changing nothing, when `dropped` counts more
  // frames than wait to be accounted for: the host missed a frame.
  bool Passed(std::uint32_t dropped, bool tookFrame, FrameRun* run);
  // GetDisplayQueueLength gave 0 after CallbacksOver gave `callbacksOver`.
  // REQUIRES: every frame that left the display queue went through Passed.
  FrameRun NoneWaiting(std::uint64_t callbacksOver);
  // After MsgReset.
  FrameRun Reset();

  // Frames accounted for so far, and queued so far.
  std::uint64_t Accounted() const { return accounted_; }
  std::uint64_t Queued() const { return queued_; }
  // Frames before this one are accounted for and called back.
  std::uint64_t Forgotten() const {
    return accounted_ < calledBack_ ? accounted_ : calledBack_;
  }
  // Frames the library holds: queued and not yet called back.
  std::uint64_t AwaitingCallback() const { return queued_ - calledBack_; }

 private:
  std::uint64_t queued_ = 0;
  std::uint64_t calledBack_ = 0;
  std::uint64_t accounted_ = 0;
  // Drops that NoneWaiting accounted for since the last frame left the
  // display queue: the library counts them again in the `dropped` of the
  // next converted frame.
  std::uint64_t dropsAhead_ = 0;
};

}  // namespace OrvHost

#endif  // ORV_HOST_FRAME_PAIRING_H_
