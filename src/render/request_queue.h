// RequestQueue: the ring of FrameRequests waiting for the render thread.
//
// Requests are held by value in the ring's own slots, so queueing a frame
// allocates nothing and cannot fail for want of memory: the one refusal is
// a full ring. 32 slots hold at most 31 waiting requests: the queue is empty
// when the two indices are equal. Only PendingRequests holds one, and makes
// every operation under its `lock_`.

#ifndef ORV_SRC_RENDER_REQUEST_QUEUE_H_
#define ORV_SRC_RENDER_REQUEST_QUEUE_H_

#include <cstdint>

#include "render/frame_request.h"

namespace orv {

class RequestQueue {
 public:
  static constexpr std::int32_t RequestCapacity = 32;

  RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Appends a copy of `request`: true, or false when 31 requests already
  // wait, and then nothing changes.
  bool Push(const FrameRequest& request);
  // Moves the oldest request into `request` and removes it: true, or false
  // when the queue is empty, and then `request` is left as it was.
  bool Pop(FrameRequest& request);
  // Removes the newest request, so that a Push can be taken back: true, or
  // false when the queue is empty.
  bool RemoveNewest();
  // Removes every waiting request.
  void Clear() { requestRead_ = requestWrite_; }
  bool IsEmpty() const { return requestRead_ == requestWrite_; }
  bool IsFull() const { return Next(requestWrite_) == requestRead_; }
  std::int32_t Size() const;
  // Index of the slot that the next Push fills.
  std::int32_t WritePosition() const { return requestWrite_; }

 private:
  static std::int32_t Next(std::int32_t i) {
    return i == RequestCapacity - 1 ? 0 : i + 1;
  }
  static std::int32_t Previous(std::int32_t i) {
    return i == 0 ? RequestCapacity - 1 : i - 1;
  }

  FrameRequest requests_[RequestCapacity];
  std::int32_t requestRead_;
  std::int32_t requestWrite_;
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_REQUEST_QUEUE_H_
