/*
 * Keeps the waiting pointers between a read and a write index that both wrap round the array;
 * requests can leave from either end, and each vacated slot is set to null.
 */
#include "render/request_queue.h"

namespace orv {

RequestQueue::RequestQueue() : requests_(), requestRead_(0), requestWrite_(0) {}

bool RequestQueue::Push(FrameRequest* request) {
  if (IsFull()) return false;
  requests_[requestWrite_] = request;
  requestWrite_ = Next(requestWrite_);
  return true;
}

FrameRequest* RequestQueue::Pop() {
  if (IsEmpty()) return nullptr;
  FrameRequest* request = requests_[requestRead_];
  requests_[requestRead_] = nullptr;
  requestRead_ = Next(requestRead_);
  return request;
}

FrameRequest* RequestQueue::TakeNewest() {
  if (IsEmpty()) return nullptr;
  requestWrite_ = Previous(requestWrite_);
  FrameRequest* request = requests_[requestWrite_];
  requests_[requestWrite_] = nullptr;
  return request;
}

std::int32_t RequestQueue::Size() const {
  // Negative once only the write index has wrapped: read 30 and write 2 give -28, and adding 32
  // gives 4.
  const std::int32_t size = requestWrite_ - requestRead_;
  return size < 0 ? size + RequestCapacity : size;
}

}  // namespace orv
