#include "render/pending_requests.h"

namespace orv {

PendingRequests::PendingRequests() : lock_(), queue_(), threadRunning_(0) {}

PendingRequests::Pushed PendingRequests::Push(const FrameRequest& request) {
  MutexHolder holder(lock_);
  return Pushed{queue_.Push(request), threadRunning_ != 0};
}

bool PendingRequests::TakeOrEnd(FrameRequest& request) {
  MutexHolder holder(lock_);
  if (queue_.Pop(request)) return true;
  threadRunning_ = 0;
  return false;
}

void PendingRequests::MarkRunning() {
  MutexHolder holder(lock_);
  threadRunning_ = 1;
}

void PendingRequests::Withdraw() {
  MutexHolder holder(lock_);
  queue_.RemoveNewest();
  threadRunning_ = 0;
}

void PendingRequests::Clear() {
  MutexHolder holder(lock_);
  queue_.Clear();
}

bool PendingRequests::IsEmpty() const {
  MutexHolder holder(lock_);
  return queue_.IsEmpty();
}

std::int32_t PendingRequests::Size() const {
  MutexHolder holder(lock_);
  return queue_.Size();
}

bool PendingRequests::ThreadRunning() const {
  MutexHolder holder(lock_);
  return threadRunning_ != 0;
}

}  // namespace orv
