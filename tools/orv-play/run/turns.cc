/*
 * Passes one tick at a time from RunTick to WaitTick through state_, with one condition variable
 * serving both waits.
 */
#include "run/turns.h"

namespace OrvPlay {

Turns::Turns() : state_(State::RenderTurn), tick_(0) {}

void Turns::RunTick(std::int64_t tick) {
  std::unique_lock<std::mutex> hold(lock_);
  tick_ = tick;
  state_ = State::DisplayTurn;
  changed_.notify_all();
  // TickDone ends this wait. The predicate checks state_ again after each wakeup, so a spurious
  // one cannot end it early.
  changed_.wait(hold, [&] { return state_ != State::DisplayTurn; });
}

void Turns::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  state_ = State::Finished;
  changed_.notify_all();
}

bool Turns::WaitTick(std::int64_t* tick) {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return state_ != State::RenderTurn; });
  *tick = tick_;
  return state_ == State::DisplayTurn;
}

void Turns::TickDone() {
  std::lock_guard<std::mutex> hold(lock_);
  state_ = State::RenderTurn;
  changed_.notify_all();
}

}  // namespace OrvPlay
