// SourcePool: the player's decoded frames, in contiguous memory from the
// IPU library's allocate command, as the library needs them.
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

#ifndef ORV_TOOLS_ORV_PLAY_SOURCE_POOL_H_
#define ORV_TOOLS_ORV_PLAY_SOURCE_POOL_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orv_ipu/ipu_lib.h"

namespace OrvPlay {

enum class SourceState : int { Free, Filled, Queued };

struct SourceFrame {
  IpuMemDesc mem;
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
  SourcePool() = default;
  // Gives the memory back.
  ~SourcePool();
  SourcePool(const SourcePool&) = delete;
  SourcePool& operator=(const SourcePool&) = delete;

  // Allocates `count` frames of `frameBytes` each. False with `error` set
  // when the library refuses memory; frames allocated so far stay until
  // destruction.
  bool Allocate(int count, std::size_t frameBytes, std::string* error);

  // The frame at device address `phys`, or null.
  SourceFrame* Find(std::uint32_t phys);

  int Size() const { return static_cast<int>(frames_.size()); }
  SourceFrame& At(int i) { return *frames_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<std::unique_ptr<SourceFrame>> frames_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_SOURCE_POOL_H_
