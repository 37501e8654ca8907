#include "frames_in_flight.h"

FramesInFlight::FramesInFlight() : doneCount_(0), interrupts_(0) {
  g_mutex_init(&lock_);
  g_cond_init(&done_);
}

FramesInFlight::~FramesInFlight() {
  for (Frame& frame : frames_) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
  g_cond_clear(&done_);
  g_mutex_clear(&lock_);
}

void FramesInFlight::Push(GstBuffer* source, const FrameTiming& timing) {
  g_mutex_lock(&lock_);
  frames_.push_back(Frame{source, timing});
  g_mutex_unlock(&lock_);
}

void FramesInFlight::OnFrameDone() {
  GstBuffer* released = nullptr;
  g_mutex_lock(&lock_);
  if (doneCount_ < frames_.size()) {
    released = frames_[doneCount_].source;
    frames_[doneCount_].source = nullptr;
    ++doneCount_;
  }
  g_cond_broadcast(&done_);
  g_mutex_unlock(&lock_);
  if (released != nullptr) gst_buffer_unref(released);
}

std::size_t FramesInFlight::Count() {
  g_mutex_lock(&lock_);
  const std::size_t count = frames_.size();
  g_mutex_unlock(&lock_);
  return count;
}

bool FramesInFlight::OldestDone() {
  g_mutex_lock(&lock_);
  const bool done = doneCount_ > 0;
  g_mutex_unlock(&lock_);
  return done;
}

bool FramesInFlight::WaitOldestDone(gint64 timeoutUs) {
  const gint64 end = g_get_monotonic_time() + timeoutUs;
  g_mutex_lock(&lock_);
  const guint64 interrupts = interrupts_;
  while (doneCount_ == 0 && !frames_.empty() && interrupts == interrupts_) {
    if (!g_cond_wait_until(&done_, &lock_, end)) break;
  }
  const bool done = doneCount_ > 0;
  g_mutex_unlock(&lock_);
  return done;
}

void FramesInFlight::Interrupt() {
  g_mutex_lock(&lock_);
  ++interrupts_;
  g_cond_broadcast(&done_);
  g_mutex_unlock(&lock_);
}

FrameTiming FramesInFlight::TakeOldest() {
  g_mutex_lock(&lock_);
  const FrameTiming timing = frames_.front().timing;
  frames_.pop_front();
  --doneCount_;
  g_mutex_unlock(&lock_);
  return timing;
}

GstBuffer* FramesInFlight::TakeNewest() {
  g_mutex_lock(&lock_);
  GstBuffer* source = frames_.back().source;
  frames_.pop_back();
  g_mutex_unlock(&lock_);
  return source;
}

void FramesInFlight::Clear() {
  std::deque<Frame> frames;
  g_mutex_lock(&lock_);
  frames.swap(frames_);
  doneCount_ = 0;
  g_mutex_unlock(&lock_);
  for (Frame& frame : frames) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
}
