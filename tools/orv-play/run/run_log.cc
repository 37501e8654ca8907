#include "run/run_log.h"

#include <utility>

namespace OrvPlay {

RunLog::RunLog() : log_{{}, {}, {}, 0, 0, 0, 0, false, 0, 0, false} {}

std::int64_t RunLog::AddQueued(const QueuedRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  queued_.push_back(record);
  return static_cast<std::int64_t>(queued_.size()) - 1;
}

void RunLog::AddDone(const DoneRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  done_.push_back(record);
}

void RunLog::AddTick(const TickRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  ticks_.push_back(record);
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
  log_.doneAtEnd = static_cast<std::int64_t>(done_.size());
  log_.stopSignal = stopSignal;
}

void RunLog::SetQuitFromWindow() {
  std::lock_guard<std::mutex> hold(lock_);
  log_.quitFromWindow = true;
}

namespace {

// Each block of `from` is freed as soon as it is copied, so the records
// are held about once, not twice, on the way.
template <typename Record>
std::vector<Record> TakeAll(std::deque<Record>* from) {
  std::vector<Record> to;
  to.reserve(from->size());
  while (!from->empty()) {
    to.push_back(from->front());
    from->pop_front();
  }
  from->shrink_to_fit();
  return to;
}

}  // namespace

RunLogSnapshot RunLog::TakeSnapshot() {
  std::lock_guard<std::mutex> hold(lock_);
  RunLogSnapshot taken = std::move(log_);
  taken.queued = TakeAll(&queued_);
  taken.done = TakeAll(&done_);
  taken.ticks = TakeAll(&ticks_);
  log_ = {{}, {}, {}, 0, 0, 0, 0, false, 0, 0, false};
  return taken;
}

}  // namespace OrvPlay
