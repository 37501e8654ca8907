// PendingRequests: the requests waiting for a context's render thread, and
// whether a render thread runs that will take them, with the lock that keeps
// the two in step.
//
// The state is private and every member takes the lock for one short
// section of its own, so no caller can read the queue without the flag or
// forget the lock; clang's lock checks hold the members to it. The lock is
// never held while a frame converts or the callback runs.
//
// Thread-safety: any thread. The player's render-side thread pushes (and,
// from the callback, so does the render thread), the render thread takes.

#ifndef ORV_SRC_RENDER_PENDING_REQUESTS_H_
#define ORV_SRC_RENDER_PENDING_REQUESTS_H_

#include <cstdint>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "render/frame_request.h"
#include "render/request_queue.h"

namespace orv {

class PendingRequests {
 public:
  // What one push did and found.
  struct Pushed {
    bool queued;         // false: 31 requests wait, and nothing changed
    bool threadRunning;  // a render thread will still take the request
  };

  PendingRequests();
  PendingRequests(const PendingRequests&) = delete;
  PendingRequests& operator=(const PendingRequests&) = delete;

  // Appends a copy of `request` and reads the flag, in one section.
  Pushed Push(const FrameRequest& request) EXCLUDES(lock_);
  // Moves the oldest request into `request`: true. Or, when none waits,
  // clears the flag in the same section and returns false, so that a push
  // after it finds no thread and starts one.
  bool TakeOrEnd(FrameRequest& request) EXCLUDES(lock_);
  // Sets the flag for a render thread about to be created.
  void MarkRunning() EXCLUDES(lock_);
  // Takes back the newest request, which no thread will serve because none
  // could be created, and clears the flag.
  void Withdraw() EXCLUDES(lock_);
  // Removes every waiting request.
  void Clear() EXCLUDES(lock_);

  bool IsEmpty() const EXCLUDES(lock_);
  std::int32_t Size() const EXCLUDES(lock_);
  bool ThreadRunning() const EXCLUDES(lock_);

  // The lock, for tests that intercept the POSIX calls made on it.
  Mutex& lock() RETURN_CAPABILITY(lock_) { return lock_; }

 private:
  mutable Mutex lock_;
  RequestQueue queue_ GUARDED_BY(lock_);
  // 1 from the start of a render thread until it finds the queue empty.
  std::int32_t threadRunning_ GUARDED_BY(lock_);
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_PENDING_REQUESTS_H_
