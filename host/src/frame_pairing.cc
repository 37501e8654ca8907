/*
 * Numbers queued frames and turns the render side's drop counts into runs of those numbers.
 * Passed, NoneWaiting and Reset move accounted_ forward over the frames they report, never beyond
 * queued_. Drops that NoneWaiting reports early stay in dropsAhead_ until Passed subtracts them
 * from a later count or Reset clears them.
 */
#include "orv_host/frame_pairing.h"

namespace OrvHost {

std::uint64_t FramePairing::Queue() { return queued_++; }

void FramePairing::Refused() {
  if (queued_ > calledBack_ && queued_ > accounted_) --queued_;
}

bool FramePairing::CalledBack() {
  if (calledBack_ == queued_) return false;
  ++calledBack_;
  return true;
}

bool FramePairing::Passed(std::uint32_t dropped, bool tookFrame,
                          FrameRun* run) {
  *run = FrameRun{accounted_, 0, false};
  if (dropped == 0) return !tookFrame;
  // Drops accounted for ahead are part of the first frame's count; a count
  // below them means they were no drops.
  if (dropped < dropsAhead_) return false;
  // With accounted_ 4, queued_ 9 and dropsAhead_ 2, a count of 5 with a frame taken passes 3:
  // frames 4 and 5 dropped, 6 shown.
  const std::uint64_t passed = dropped - dropsAhead_;
  if (passed > queued_ - accounted_ || (tookFrame && passed == 0)) {
    return false;
  }
  run->shown = tookFrame;
  run->dropped = tookFrame ? passed - 1 : passed;
  accounted_ += passed;
  dropsAhead_ = 0;
  return true;
}

FrameRun FramePairing::NoneWaiting(std::uint64_t callbacksOver) {
  FrameRun run{accounted_, 0, false};
  if (callbacksOver > accounted_ && callbacksOver <= queued_) {
    run.dropped = callbacksOver - accounted_;
    accounted_ = callbacksOver;
    dropsAhead_ += run.dropped;
  }
  return run;
}

FrameRun FramePairing::Reset() {
  const FrameRun run{accounted_, queued_ - accounted_, false};
  accounted_ = queued_;
  dropsAhead_ = 0;
  return run;
}

}  // namespace OrvHost
