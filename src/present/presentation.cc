#include "present/presentation.h"

namespace orv {

Presentation::Presentation()
    : clock(0),
      outWidth(DefaultOutWidth),
      outHeight(DefaultOutHeight),
      display(),
      displayDrops(0),
      dueLead(DueLead),
      lateThreshold(DefaultLateThreshold) {}

void Presentation::Reset() {
  display.Flush();
  // relaxed for every setting: no render thread runs and the display side
  // makes no call meanwhile, so nothing reads them concurrently; the next
  // render thread is created after these stores, which orders them before
  // anything it does.
  clock.store(0, std::memory_order_relaxed);
  outWidth.store(DefaultOutWidth, std::memory_order_relaxed);
  outHeight.store(DefaultOutHeight, std::memory_order_relaxed);
  lateThreshold.store(DefaultLateThreshold, std::memory_order_relaxed);
  displayDrops = 0;
}

bool IsRequestLate(const Presentation& presentation, std::uint32_t timestamp) {
  // relaxed: each setting is an independent word; an old value only makes
  // this test one frame behind the display side.
  const std::uint32_t d =
      presentation.clock.load(std::memory_order_relaxed) -
      presentation.lateThreshold.load(std::memory_order_relaxed);
  return static_cast<std::int32_t>(d) > 0 && timestamp < d;
}

}  // namespace orv
