/*
 * Keeps the waiting requests between two indices that wrap round a fixed array. A popped slot is
 * not cleared, only overwritten later.
 */
#include "render/request_queue.h"

namespace orv {

RequestQueue::RequestQueue() : requests_(), requestRead_(0), requestWrite_(0) {}

bool RequestQueue::Push(const FrameRequest& request) {
  if (IsFull()) return false;
  requests_[requestWrite_] = request;
  requestWrite_ = Next(requestWrite_);
  return true;
}

bool RequestQueue::Pop(FrameRequest& request) {
  if (IsEmpty()) return false;
  request = requests_[requestRead_];
  requestRead_ = Next(requestRead_);
  return true;
}

bool RequestQueue::RemoveNewest() {
  if (IsEmpty()) return false;
  requestWrite_ = Previous(requestWrite_);
  return true;
}

std::int32_t RequestQueue::Size() const {
  const std::int32_t size = requestWrite_ - requestRead_;
  // Negative once the write index has wrapped: write 2 and read 30 give -28 + 32 = 4.
  return size < 0 ? size + RequestCapacity : size;
}

}  // namespace orv
