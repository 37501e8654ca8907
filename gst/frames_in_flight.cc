/*
 * Keeps queued frames in a deque whose front has number `first_`, so frame n sits at index n -
 * first_. The pairing counts the same frames, so both are changed under one hold of the lock. Each
 * callback bumps `events_` and wakes waiters twice, around the release of its source buffer.
 */
#include "frames_in_flight.h"

#include <chrono>

FramesInFlight::~FramesInFlight() {
  for (Frame& frame : frames_) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
}

void FramesInFlight::Push(GstBuffer* source, const FrameTiming& timing) {
  std::lock_guard<std::mutex> hold(lock_);
  pairing_.Queue();
  frames_.push_back(Frame{source, timing});
  frames_.back().timing.pushedUs = g_get_monotonic_time();
}

GstBuffer* FramesInFlight::TakeNewest() {
  std::lock_guard<std::mutex> hold(lock_);
  pairing_.Refused();
  // Needs at least one frame. Removing from the back leaves `first_` and the other frames' numbers
  // unchanged.
  GstBuffer* source = frames_.back().source;
  frames_.pop_back();
  return source;
}

void FramesInFlight::OnFrameDone() {
  GstBuffer* released = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t number = pairing_.NextCallback();
    // The first test keeps the unsigned subtraction from wrapping; a number outside the deque
    // releases nothing.
    if (number >= first_ && number - first_ < frames_.size()) {
      Frame& frame = frames_[number - first_];
      released = frame.source;
      // Cleared so that neither Reset nor the destructor drops the same reference again.
      frame.source = nullptr;
    }
    // The frame waits for display, or was dropped, from here on: a waiter
    // may look already.
    ++events_;
  }
  changed_.notify_all();
  if (released != nullptr) gst_buffer_unref(released);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Reported only after the unref, so a callback counted as over has already released its
    // source.
    pairing_.CalledBack();
    ++events_;
    Forget();
  }
  changed_.notify_all();
}

std::size_t FramesInFlight::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_.size();
}

std::size_t FramesInFlight::Unaccounted() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::size_t>(pairing_.Queued() - pairing_.Accounted());
}

std::uint64_t FramesInFlight::Events() {
  std::lock_guard<std::mutex> hold(lock_);
  return events_;
}

void FramesInFlight::WaitEvent(std::uint64_t seen, gint64 timeoutUs) {
  // A fixed deadline on the steady clock, so spurious wakeups do not lengthen the wait.
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
  std::unique_lock<std::mutex> hold(lock_);
  const std::uint64_t interrupts = interrupts_;
  // An event between the caller's look and this wait is not lost, since `seen` already differs.
  // Interrupts are compared with the count taken on entry, so only a later one ends the wait.
  changed_.wait_until(
      hold, end, [&] { return events_ != seen || interrupts != interrupts_; });
}

void FramesInFlight::Interrupt() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++interrupts_;
  }
  changed_.notify_all();
}

std::uint64_t FramesInFlight::CallbacksOver() {
  std::lock_guard<std::mutex> hold(lock_);
  return pairing_.CallbacksOver();
}

bool FramesInFlight::Passed(std::uint32_t dropped, bool tookFrame,
                            TakenFrames* taken) {
  std::lock_guard<std::mutex> hold(lock_);
  OrvHost::FrameRun run{};
  if (!pairing_.Passed(dropped, tookFrame, &run)) return false;
  Take(run, taken);
  return true;
}

void FramesInFlight::NoneWaiting(std::uint64_t callbacksOver,
                                 TakenFrames* taken) {
  std::lock_guard<std::mutex> hold(lock_);
  Take(pairing_.NoneWaiting(callbacksOver), taken);
}

void FramesInFlight::Reset() {
  std::deque<Frame> frames;
  {
    std::lock_guard<std::mutex> hold(lock_);
    pairing_.Reset();
    // Numbering continues across a reset: with `first_` 5 and three frames held, the next frame is
    // number 8.
    first_ += frames_.size();
    frames.swap(frames_);
  }
  // After MsgReset every callback came; a source still held is one that
  // the library reported without a callback, which it never does.
  for (Frame& frame : frames) {
    if (frame.source != nullptr) gst_buffer_unref(frame.source);
  }
}

// A run with first 7, dropped 2 and shown set reports frames 7 and 8 as dropped and 9 as on
// display. Results are added to `taken`, whose `shown` is never cleared here. Timings must be
// copied before Forget, which may pop these frames.
void FramesInFlight::Take(const OrvHost::FrameRun& run, TakenFrames* taken) {
  for (std::uint64_t n = run.first; n < run.first + run.dropped; ++n) {
    taken->dropped.push_back(frames_[n - first_].timing);
  }
  if (run.shown) {
    taken->shown = true;
    taken->onDisplay = frames_[run.first + run.dropped - first_].timing;
  }
  Forget();
}

void FramesInFlight::Forget() {
  // With `first_` 5 and Forgotten at 7, two frames leave the front and `first_` ends at 7, keeping
  // index and number in step.
  while (first_ < pairing_.Forgotten() && !frames_.empty()) {
    frames_.pop_front();
    ++first_;
  }
}
