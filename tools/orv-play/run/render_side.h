// RenderSide: the player's decoder end. It fills the source frames of its
// pool from the input ahead of time, queues them in order with
// MsgQueueFrame (crop rectangle and timestamp in ms), keeps a frame that
// MsgQueueFrame refuses and offers it again, and takes each frame back
// when its FrameDoneCallback comes.
//
// The stand-in's observer tells converted frames from dropped ones: the
// callback's `value` is a display slot for one and a drop count for the
// other, and both run from 0 or 1 upwards, but a converted frame is one
// for which the IPU accepted a task set up with the frame's address. A
// frame whose set-up the IPU refuses (a crop under four rows, say) is
// dropped by the library, and counted so here.
//
// Thread-safety: Fill, Offer and the queries run on the render side's
// thread. OnFrameDone and Observe run on the library's render thread (and
// Observe also on this thread, for the pool's own memory calls); they touch
// only a Queued frame's task fields, the tracker and the log.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_RENDER_SIDE_H_
#define ORV_TOOLS_ORV_PLAY_RUN_RENDER_SIDE_H_

#include <cstdint>
#include <string>

#include "base/options.h"
#include "input/frame_source.h"
#include "input/source_pool.h"
#include "ipusim/control.h"
#include "run/clock.h"
#include "run/request_tracker.h"
#include "run/run_log.h"

namespace OrvPlay {

class RenderSide {
 public:
  // `frameCount`: frames to play at most from `input`, which may end
  // before. `crop`: --crop, inside each frame's picture, or null for the
  // whole picture. `wall`: the run's clock with --realtime, null with the
  // simulated clock.
  RenderSide(FrameSource* input, std::int64_t frameCount, const CropRect* crop,
             std::uint32_t clockOriginMs, SourcePool* pool, RunLog* log,
             RequestTracker* tracker, const WallClock* wall);

  void SetHandle(void* handle) { handle_ = handle; }

  // FrameDoneCallback; `userData` is the RenderSide.
  static void OnFrameDone(void* userData, std::uint32_t srcPhys,
                          std::int32_t value);
  // The stand-in's observer.
  void Observe(const IpuSim::CallRecord& record);

  // Fills every free frame with the next input frame. False with `error`
  // set when the input cannot be read.
  bool Fill(std::string* error);

  // Offers filled frames in input order to MsgQueueFrame, at most `limit`,
  // stamped as queued at `nowUs`; stops at the first refusal. Returns the
  // number accepted.
  int Offer(int limit, std::int64_t nowUs);

  // Filled frames waiting to be offered.
  int Waiting() const;
  // Every frame of the input has been queued and called back.
  bool Finished();

 private:
  void Done(std::uint32_t srcPhys, std::int32_t value);
  // The crop rectangle to queue a frame with.
  CropRect CropOf(const OrvHost::PictureRect& picture) const;
  bool InputEnded() const { return inputEnded_ || nextToRead_ == frameCount_; }

  FrameSource* const input_;
  const std::int64_t frameCount_;
  const bool hasCrop_;
  const CropRect crop_;
  const std::uint32_t clockOriginMs_;
  SourcePool* const pool_;
  RunLog* const log_;
  RequestTracker* const tracker_;
  const WallClock* const wall_;
  void* handle_;

  // Render side's thread only.
  std::int64_t nextToRead_;
  bool inputEnded_;  // the input had no frame left
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_RENDER_SIDE_H_
