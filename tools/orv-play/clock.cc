/*
 * Converts display ticks and source frames into times: run time in microseconds from the start,
 * and a 32-bit millisecond clock that starts at a chosen origin and wraps. WallClock measures run
 * time from its own construction on the steady clock.
 */
#include "clock.h"

#include <cmath>
#include <thread>

#include "orv_ipu_render.h"

namespace OrvPlay {

std::int64_t TickTimeUs(std::int64_t tick, double rateHz) {
  // The rate becomes whole thousandths of a hertz, and each tick is computed from zero, so
  // rounding does not add up: at 60 Hz, tick 3 is 3000000000 / 60000 = 50000 us.
  const auto milliHz = static_cast<std::int64_t>(std::llround(rateHz * 1000));
  return tick * 1000000000 / milliHz;
}

std::uint32_t ClockAt(std::uint32_t originMs, std::int64_t runUs) {
  const std::uint32_t clock =
      originMs + static_cast<std::uint32_t>(runUs / 1000);
  // NoClock is reserved to mean that there is no clock value, so a time that lands on it is given
  // as one millisecond earlier.
  return clock == OrvIpuRender::NoClock ? clock - 1 : clock;
}

std::uint32_t TimestampOf(std::uint32_t originMs, std::int64_t frame,
                          const VideoFormat& format) {
  // frame * 1000 * den / num, split so that no product leaves 64 bits for
  // any 32-bit rate.
  const std::uint64_t scaled = static_cast<std::uint64_t>(frame) * 1000;
  const std::uint64_t num = format.rateNumerator;
  const std::uint64_t den = format.rateDenominator;
  const std::uint64_t ms = scaled / num * den + scaled % num * den / num;
  return originMs + static_cast<std::uint32_t>(ms + FirstFrameLeadMs);
}

WallClock::WallClock() : start_(std::chrono::steady_clock::now()) {}

std::int64_t WallClock::NowUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now() - start_)
      .count();
}

void WallClock::SleepUntilUs(std::int64_t runUs) const {
  std::this_thread::sleep_until(start_ + std::chrono::microseconds(runUs));
}

}  // namespace OrvPlay
