/*
 * Turns ticks and run times into the library's clock values and frame timestamps with integer
 * arithmetic, and keeps a pausable wall clock. The wall clock subtracts the total of past pauses
 * from the steady time and, while paused, reads the moment the pause began.
 */
#include "run/clock.h"

#include <cmath>
#include <thread>

#include "orv_ipu_render.h"

namespace OrvPlay {

// At 59.94 Hz the divisor is 59940, so tick 60 falls at 1001001 us. The rate must round to at
// least one millihertz.
std::int64_t TickTimeUs(std::int64_t tick, double rateHz) {
  const auto milliHz = static_cast<std::int64_t>(std::llround(rateHz * 1000));
  return tick * 1000000000 / milliHz;
}

std::uint32_t ClockAt(std::uint32_t originMs, std::int64_t runUs) {
  const std::uint32_t clock =
      originMs + static_cast<std::uint32_t>(runUs / 1000);
  return clock == OrvIpuRender::NoClock ? clock - 1 : clock;
}

std::uint32_t TimestampAt(std::uint32_t originMs, std::int64_t timeUs) {
  return originMs +
         static_cast<std::uint32_t>(timeUs / 1000 + FirstFrameLeadMs);
}

WallClock::WallClock()
    : start_(std::chrono::steady_clock::now()), pausedUs_(0), pausedAtUs_(-1) {}

std::int64_t WallClock::SteadyUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now() - start_)
      .count();
}

std::int64_t WallClock::NowUs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return (pausedAtUs_ >= 0 ? pausedAtUs_ : SteadyUs()) - pausedUs_;
}

void WallClock::SleepUntilUs(std::int64_t runUs) const {
  const std::int64_t aheadUs = runUs - NowUs();
  if (aheadUs > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(aheadUs));
}

void WallClock::Pause() {
  std::lock_guard<std::mutex> hold(lock_);
  if (pausedAtUs_ < 0) pausedAtUs_ = SteadyUs();
}

void WallClock::Resume() {
  std::lock_guard<std::mutex> hold(lock_);
  if (pausedAtUs_ < 0) return;
  // A pause from 5 s to 8 s adds 3 s here, so NowUs carries on from 5 s without a jump.
  pausedUs_ += SteadyUs() - pausedAtUs_;
  pausedAtUs_ = -1;
}

bool WallClock::Paused() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pausedAtUs_ >= 0;
}

}  // namespace OrvPlay
