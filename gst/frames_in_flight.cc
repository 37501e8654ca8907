/*
 * Keeps a locked queue of frames and two counters measured from its front, with doneCount_ never
 * meant to pass calledBack_. Push appends, OnFrameDone advances the two counters in separate steps
 * with the buffer release between them, and TakeOldest moves both back as the front frame leaves.
 * Waiters sleep on done_, which OnFrameDone and Interrupt signal.
 */
#include "frames_in_flight.h"

#include <chrono>

FramesInFlight::FramesInFlight()
    : calledBack_(0), doneCount_(0), interrupts_(0) {}

FramesInFlight::~FramesInFlight() {
  for (Frame& frame : frames_) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
}

void FramesInFlight::Push(GstBuffer* source, const FrameTiming& timing) {
  std::lock_guard<std::mutex> hold(lock_);
  frames_.push_back(Frame{source, timing});
}

void FramesInFlight::OnFrameDone() {
  GstBuffer* released = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // calledBack_ doubles as the index of the first frame still holding its source: after one
    // callback of three frames it is 1, so frames_[1] is next.
    if (calledBack_ < frames_.size()) {
      released = frames_[calledBack_].source;
      frames_[calledBack_].source = nullptr;
      ++calledBack_;
    }
  }
  // Released before the frame counts as done: once the streaming thread has
  // taken every frame (at EOS, say), no source buffer is held any more.
  if (released != nullptr) gst_buffer_unref(released);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Clear may have zeroed both counters while the lock was free.
    if (doneCount_ < calledBack_) ++doneCount_;
  }
  done_.notify_all();
}

std::size_t FramesInFlight::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_.size();
}

bool FramesInFlight::OldestDone() {
  std::lock_guard<std::mutex> hold(lock_);
  return doneCount_ > 0;
}

bool FramesInFlight::WaitOldestDone(gint64 timeoutUs) {
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
  std::unique_lock<std::mutex> hold(lock_);
  // A count, not a flag, so nothing needs resetting; only an Interrupt after this point ends the
  // wait.
  const guint64 interrupts = interrupts_;
  done_.wait_until(hold, end, [&] {
    return doneCount_ > 0 || frames_.empty() || interrupts != interrupts_;
  });
  return doneCount_ > 0;
}

void FramesInFlight::Interrupt() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++interrupts_;
  }
  done_.notify_all();
}

FrameTiming FramesInFlight::TakeOldest() {
  std::lock_guard<std::mutex> hold(lock_);
  const FrameTiming timing = frames_.front().timing;
  frames_.pop_front();
  --calledBack_;
  --doneCount_;
  return timing;
}

// Leaves the counters alone, so the frame must not have been called back yet.
GstBuffer* FramesInFlight::TakeNewest() {
  std::lock_guard<std::mutex> hold(lock_);
  GstBuffer* source = frames_.back().source;
  frames_.pop_back();
  return source;
}

void FramesInFlight::Clear() {
  // Swapped out so that the buffers are released after the lock.
  std::deque<Frame> frames;
  {
    std::lock_guard<std::mutex> hold(lock_);
    frames.swap(frames_);
    calledBack_ = 0;
    doneCount_ = 0;
  }
  for (Frame& frame : frames) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
}
