/*
 * Gathers records and counters under one mutex into a single snapshot, which TakeSnapshot hands
 * over whole. Records go through Keep, which relies on its caller holding lock_. Counters change
 * directly, so they go on after a failed write.
 */
#include "run/run_log.h"

#include <system_error>
#include <utility>

namespace OrvPlay {

RunLog::RunLog() = default;

template <typename T>
void RunLog::Keep(RecordFile<T>* records, const T& record) {
  // The first failure text stays, and later records of any kind are dropped.
  if (!log_.failure.empty()) return;
  try {
    records->push_back(record);
  } catch (const std::system_error& e) {
    log_.failure = e.what();
  }
}

std::int64_t RunLog::AddQueued(const QueuedRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  Keep(&log_.queued, record);
  // The index advances even when Keep dropped the record, so numbering still follows the calls.
  return nextQueued_++;
}

void RunLog::AddDone(const DoneRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  Keep(&log_.done, record);
}

void RunLog::AddTick(const TickRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  Keep(&log_.ticks, record);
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
  // Moving may leave old contents behind; a fresh snapshot also clears the failure, so Keep
  // records again.
  log_ = RunLogSnapshot{};
  nextQueued_ = 0;
  return taken;
}

}  // namespace OrvPlay
