#include "pacing_clock.h"

namespace {

constexpr std::uint32_t MicrosPerSecond = 1000000;
// Rates in units per second; 1000 is a millisecond clock at normal speed.
constexpr std::uint32_t Rates[] = {250, 500, 1000, 1000, 1000, 2000, 4000};
// The largest jump of the clock, forward or back, in units.
constexpr std::int32_t MaxJump = 3000;
// Per call: the odds of a new rate and of a jump.
constexpr double RateChangeOdds = 0.01;
constexpr double JumpOdds = 0.005;
// The library treats clock values above this as no clock.
constexpr std::uint32_t ClockBound = 0x7FFFFFFE;
// How far before a landmark a run may start, in units.
constexpr std::uint32_t LeadIn = 4000;

}  // namespace

std::uint32_t PacingClock::RandomStart(std::mt19937& random) {
  std::uniform_int_distribution<std::uint32_t> lead(0, LeadIn);
  switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
      return 0u - lead(random);  // wraps within a few seconds
    case 1:
      return ClockBound - lead(random);
    case 2:
      return lead(random) / 16;  // below the lateness threshold
    default:
      return static_cast<std::uint32_t>(random());
  }
}

void PacingClock::Restart(std::uint32_t value, Steady::time_point now) {
  value_ = value;
  last_ = now;
  unitsPerSecond_ = 1000;
  microsCarried_ = 0;
}

std::uint32_t PacingClock::Advance(Steady::time_point now,
                                   std::mt19937& random) {
  std::uniform_real_distribution<double> odds(0.0, 1.0);
  if (odds(random) < RateChangeOdds) {
    unitsPerSecond_ = Rates[std::uniform_int_distribution<std::size_t>(
        0, sizeof(Rates) / sizeof(Rates[0]) - 1)(random)];
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(now - last_);
  last_ = now;
  microsCarried_ +=
      static_cast<std::uint64_t>(elapsed.count()) * unitsPerSecond_;
  auto step = static_cast<std::uint32_t>(microsCarried_ / MicrosPerSecond);
  microsCarried_ %= MicrosPerSecond;
  if (odds(random) < JumpOdds) {
    ++jumps_;
    step += static_cast<std::uint32_t>(
        std::uniform_int_distribution<std::int32_t>(-MaxJump, MaxJump)(random));
  }
  const std::uint32_t next = value_ + step;
  // A step forward that lands below the old value went across the wrap.
  if (static_cast<std::int32_t>(step) > 0 && next < value_) ++wraps_;
  value_ = next;
  return value_;
}
