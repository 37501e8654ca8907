// Clock: run time, the player's 32-bit millisecond clock, display ticks and
// frame timestamps.
//
// A run has a run time in microseconds from its start: simulated (held by
// the player and moved one display period per tick) or the machine's
// steady clock (--realtime). The clock the library sees is the clock origin
// plus the run time in whole milliseconds, modulo 2^32, so a run can cross
// the wrap. The value 0xFFFFFFFF means "no clock" to the library, so in
// that one millisecond the clock reads 0xFFFFFFFE. A frame is stamped
// FirstFrameLeadMs after the origin plus its presentation time after the
// first frame's, rounded down to whole ms.
//
// Thread-safety: the functions are pure; a WallClock is read-only after
// construction but for its pauses, and safe for concurrent use.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_CLOCK_H_
#define ORV_TOOLS_ORV_PLAY_RUN_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <mutex>

namespace OrvPlay {

// The first frame's timestamp lies this far after the clock origin, so that
// the first frames are converted before they are due.
constexpr std::int64_t FirstFrameLeadMs = 100;

// Run time of display tick `tick` at `rateHz`, in microseconds. Worked out
// in whole millihertz, so that every machine gets the same ticks.
std::int64_t TickTimeUs(std::int64_t tick, double rateHz);

// The clock value at run time `runUs`.
std::uint32_t ClockAt(std::uint32_t originMs, std::int64_t runUs);

// Timestamp of a frame presented `timeUs` (0 or more) after the first.
std::uint32_t TimestampAt(std::uint32_t originMs, std::int64_t timeUs);

// The run time of --realtime runs: the machine's steady clock since the
// start, less the time spent paused (a paused clock stands still).
class WallClock {
 public:
  WallClock();
  std::int64_t NowUs() const;
  void SleepUntilUs(std::int64_t runUs) const;

  void Pause();
  void Resume();
  bool Paused() const;

 private:
  std::int64_t SteadyUs() const;

  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex lock_;
  // Guarded by lock_.
  std::int64_t pausedUs_;    // paused time before the present pause
  std::int64_t pausedAtUs_;  // steady time of the present pause; -1 if none
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_CLOCK_H_
