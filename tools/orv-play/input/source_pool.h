// SourcePool: the decoded frames that the player holds, each a frame of
// the host library's pool in IPU memory (the decoder holds others, as its
// references).
//
// Each frame is Free (the render side may fill it), Filled (holds an input
// frame not yet accepted by MsgQueueFrame) or Queued (the library owns it
// until its FrameDoneCallback). The render side moves a frame from Free to
// Filled to Queued; the callback, on the library's render thread, moves it
// back to Free.
//
// Thread-safety: `state` is the hand-over. While a frame is Free or Filled
// only the render side touches its other fields; while it is Queued only
// the library's render thread (the stand-in's observer and the callback)
// touches the `task` fields, and the render side's fields are read-only.

#ifndef ORV_TOOLS_ORV_PLAY_INPUT_SOURCE_POOL_H_
#define ORV_TOOLS_ORV_PLAY_INPUT_SOURCE_POOL_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orv_host/frame_pool.h"
#include "orv_host/libav_frames.h"

namespace OrvPlay {

enum class SourceState : int { Free, Filled, Queued };

struct SourceFrame {
  // The frame in IPU memory, with the player's hold on it, while Filled or
  // Queued; the hold covers the library's use until the callback.
  OrvHost::HostFrame host;
  std::atomic<SourceState> state{SourceState::Free};

  // Render side: the input frame held and its queueing.
  std::int64_t source = -1;
  std::uint32_t timestamp = 0;
  int refusals = 0;
  std::int64_t queuedUs = 0;

  // The library's render thread, from the stand-in's observer; cleared by
  // the callback.
  struct Task {
    bool converted = false;  // the IPU task was set up, so the frame converts
    std::uint32_t outWidth = 0;
    std::uint32_t outHeight = 0;
    std::uint32_t outFourcc = 0;
    std::int64_t simulatedEndUs = 0;
    std::chrono::steady_clock::time_point started;
    std::int64_t wallUs = 0;
  } task;
};

class SourcePool {
 public:
  // `count` frames held at most, taken from `frames`.
  SourcePool(int count, OrvHost::FramePool* frames);
  // Lets go of the frames still held.
  ~SourcePool();
  SourcePool(const SourcePool&) = delete;
  SourcePool& operator=(const SourcePool&) = delete;

  // The Queued frame at device address `phys`, or null.
  SourceFrame* Find(std::uint32_t phys);
  // Gives the frame's memory back to the host pool; the frame is empty.
  void Let(SourceFrame* frame);

  OrvHost::FramePool* Frames() const { return frames_; }
  int Size() const { return static_cast<int>(slots_.size()); }
  SourceFrame& At(int i) { return *slots_[static_cast<std::size_t>(i)]; }

 private:
  OrvHost::FramePool* const frames_;
  std::vector<std::unique_ptr<SourceFrame>> slots_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_INPUT_SOURCE_POOL_H_
