// PacingClock: a display side's own clock in the player's clock unit, as a
// stress player drives it: it follows real time at a rate that changes now
// and then, jumps forward and back, and runs across the 32-bit wrap. The
// value is an unsigned 32-bit number that wraps like the library's.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TESTS_STRESS_PACING_CLOCK_H_
#define ORV_TESTS_STRESS_PACING_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <random>

class PacingClock {
 public:
  using Steady = std::chrono::steady_clock;

  // A starting value as a run may begin: anywhere, just before the wrap,
  // just below the bound above which the library ignores a clock, or small
  // (below the lateness threshold).
  static std::uint32_t RandomStart(std::mt19937& random);

  // Starts at `value`, at one unit per millisecond.
  void Restart(std::uint32_t value, Steady::time_point now);

  // Moves on by the real time since the last call at the present rate, and
  // at random changes the rate or jumps.
  std::uint32_t Advance(Steady::time_point now, std::mt19937& random);

  std::uint32_t value() const { return value_; }
  std::uint64_t wraps() const { return wraps_; }
  std::uint64_t jumps() const { return jumps_; }

 private:
  std::uint32_t value_ = 0;
  Steady::time_point last_{};
  // Units per second; a player may run its clock in milliseconds, faster
  // than real time (fast forward) or slower.
  std::uint32_t unitsPerSecond_ = 1000;
  std::uint64_t microsCarried_ = 0;  // real time not yet a whole unit
  std::uint64_t wraps_ = 0;
  std::uint64_t jumps_ = 0;
};

#endif  // ORV_TESTS_STRESS_PACING_CLOCK_H_
