/*
 * One mutex and one condition variable carry both waits: parties count themselves in up to
 * parties_, and a release clears the count and advances releases_.
 */
#include "rendezvous.h"

Rendezvous::Rendezvous(int parties)
    : parties_(parties), called_(false), arrived_(0), releases_(0) {}

void Rendezvous::Call() {
  std::lock_guard<std::mutex> hold(mutex_);
  called_ = true;
}

bool Rendezvous::Called() {
  std::lock_guard<std::mutex> hold(mutex_);
  return called_;
}

bool Rendezvous::ArriveAndWait(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Remembers the count on arrival, so a party that wakes late, even after another Call, still
  // sees that it was let go.
  const std::uint64_t release = releases_;
  ++arrived_;
  changed_.notify_all();
  return changed_.wait_for(hold, bound, [&] { return releases_ != release; });
}

bool Rendezvous::WaitForAll(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, bound, [&] { return arrived_ == parties_; });
}

void Rendezvous::Release() {
  std::lock_guard<std::mutex> hold(mutex_);
  called_ = false;
  arrived_ = 0;
  ++releases_;
  changed_.notify_all();
}
