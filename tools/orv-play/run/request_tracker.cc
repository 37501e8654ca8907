/*
 * Guards the frame pairing and the simulated clock with one mutex, and wakes waiters through one
 * condition variable. A thread held in ConversionStarted is released by AdvanceTo, while
 * WaitSettled watches the pairing and that hold to tell when the clock may move on. Abort ends
 * these waits for good, since nothing here clears its flag.
 */
#include "run/request_tracker.h"

#include <algorithm>

namespace OrvPlay {

RequestTracker::RequestTracker(bool simulated, std::int64_t ipuDelayUs)
    : simulated_(simulated),
      ipuDelayUs_(ipuDelayUs),
      nowUs_(0),
      ipuFreeUs_(0),
      holding_(false),
      heldUntilUs_(0),
      callbacks_(0),
      aborted_(false) {}

void RequestTracker::Queueing() {
  std::lock_guard<std::mutex> hold(lock_);
  pairing_.Queue();
}

void RequestTracker::Refused() {
  std::lock_guard<std::mutex> hold(lock_);
  pairing_.Refused();
  changed_.notify_all();
}

void RequestTracker::Done() {
  std::lock_guard<std::mutex> hold(lock_);
  pairing_.CalledBack();
  ++callbacks_;
  changed_.notify_all();
}

std::int64_t RequestTracker::Passed(std::uint32_t dropped) {
  std::lock_guard<std::mutex> hold(lock_);
  OrvHost::FrameRun run{};
  if (!pairing_.Passed(dropped, true, &run)) return -1;
  return static_cast<std::int64_t>(run.first + run.dropped);
}

std::int64_t RequestTracker::ConversionStarted(std::int64_t queuedUs) {
  if (!simulated_) return 0;
  std::unique_lock<std::mutex> hold(lock_);
  // Conversions run one after another: with a delay of 5000, two frames queued at 0 end at 5000
  // and 10000.
  const std::int64_t endUs = std::max(queuedUs, ipuFreeUs_) + ipuDelayUs_;
  ipuFreeUs_ = endUs;
  holding_ = true;
  heldUntilUs_ = endUs;
  changed_.notify_all();
  // The wait gives up lock_, without which AdvanceTo could never move nowUs_ to the end.
  changed_.wait(hold, [&] { return aborted_ || nowUs_ >= endUs; });
  holding_ = false;
  return endUs;
}

void RequestTracker::AdvanceTo(std::int64_t nowUs) {
  std::lock_guard<std::mutex> hold(lock_);
  nowUs_ = nowUs;
  changed_.notify_all();
}

std::int64_t RequestTracker::NowUs() {
  std::lock_guard<std::mutex> hold(lock_);
  return nowUs_;
}

bool RequestTracker::SettledLocked() const {
  // The comparison is strict because holding_ stays true until the held thread wakes: at nowUs_
  // equal to heldUntilUs_ that thread is about to run, so nothing is settled.
  return pairing_.AwaitingCallback() == 0 ||
         (holding_ && heldUntilUs_ > nowUs_);
}

bool RequestTracker::WaitSettled(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, bound, [&] {
    return aborted_ || SettledLocked();
  }) && !aborted_;
}

void RequestTracker::WaitForCallback(std::chrono::microseconds bound) {
  std::unique_lock<std::mutex> hold(lock_);
  const std::uint64_t seen = callbacks_;
  changed_.wait_for(hold, bound,
                    [&] { return aborted_ || callbacks_ != seen; });
}

int RequestTracker::Outstanding() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(pairing_.AwaitingCallback());
}

void RequestTracker::Abort() {
  std::lock_guard<std::mutex> hold(lock_);
  aborted_ = true;
  changed_.notify_all();
}

}  // namespace OrvPlay
