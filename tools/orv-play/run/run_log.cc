#include "run/run_log.h"

#include <utility>

namespace OrvPlay {

RunLog::RunLog() = default;

std::int64_t RunLog::AddQueued(const QueuedRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  log_.queued.push_back(record);
  return static_cast<std::int64_t>(log_.queued.size()) - 1;
}

void RunLog::AddDone(const DoneRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  log_.done.push_back(record);
}

void RunLog::AddTick(const TickRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  log_.ticks.push_back(record);
}

void RunLog::AddRead() {
  std::lock_guard<std::mutex> hold(lock_);
  ++log_.framesRead;
}

void RunLog::AddRefusal() {
  std::lock_guard<std::mutex> hold(lock_);
  ++log_.refusals;
}

void RunLog::SetEnd(int waitingAtEnd, std::int64_t endUs, bool stalled,
                    int stopSignal) {
  std::lock_guard<std::mutex> hold(lock_);
  log_.waitingAtEnd = waitingAtEnd;
  log_.endUs = endUs;
  log_.stalled = stalled;
  log_.doneAtEnd = static_cast<std::int64_t>(log_.done.size());
  log_.stopSignal = stopSignal;
}

void RunLog::SetQuitFromWindow() {
  std::lock_guard<std::mutex> hold(lock_);
  log_.quitFromWindow = true;
}

RunLogSnapshot RunLog::TakeSnapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  RunLogSnapshot taken = std::move(log_);
  log_ = RunLogSnapshot{};
  return taken;
}

}  // namespace OrvPlay
