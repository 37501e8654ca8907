#include "present/presentation.h"

namespace orv {

Presentation::Presentation()
    : clock_(0),
      outWidth_(DefaultOutWidth),
      outHeight_(DefaultOutHeight),
      display_(),
      displayDrops_(0),
      dueLead_(DueLead),
      lateThreshold_(DefaultLateThreshold) {}

void Presentation::Reset() {
  display_.Flush();
  // relaxed for every setting: no render thread runs and the display side
  // makes no call meanwhile, so nothing reads them concurrently; the next
  // render thread is created after these stores, which orders them before
  // anything it does.
  clock_.store(0, std::memory_order_relaxed);
  outWidth_.store(DefaultOutWidth, std::memory_order_relaxed);
  outHeight_.store(DefaultOutHeight, std::memory_order_relaxed);
  lateThreshold_.store(DefaultLateThreshold, std::memory_order_relaxed);
  displayDrops_ = 0;
}

std::uint32_t Presentation::clock() const {
  // relaxed: an independent word; an old value only makes the render side's
  // late test one frame behind the display side.
  return clock_.load(std::memory_order_relaxed);
}

std::uint32_t Presentation::lateThreshold() const {
  // relaxed: an independent word that only the display side writes; an old
  // value only makes the render side's late test one frame behind.
  return lateThreshold_.load(std::memory_order_relaxed);
}

std::uint32_t Presentation::outWidth() const {
  // relaxed: an independent word; a request queued while the display side
  // changes the size takes either, and its buffer carries the one it got.
  return outWidth_.load(std::memory_order_relaxed);
}

std::uint32_t Presentation::outHeight() const {
  // relaxed: as outWidth.
  return outHeight_.load(std::memory_order_relaxed);
}

void Presentation::SetClock(std::uint32_t clock) {
  // relaxed: an independent word, read whole by the render side.
  clock_.store(clock, std::memory_order_relaxed);
}

void Presentation::SetLateThreshold(std::uint32_t threshold) {
  // relaxed: an independent word; the render side needs no other data with
  // it, and a late view only delays its effect by one test.
  lateThreshold_.store(threshold, std::memory_order_relaxed);
}

void Presentation::SetOutputSize(std::uint32_t width, std::uint32_t height) {
  // relaxed: independent words; a request queued meanwhile takes either
  // size, and each frame's size travels with its own buffer.
  outWidth_.store(width, std::memory_order_relaxed);
  outHeight_.store(height, std::memory_order_relaxed);
}

std::int32_t Presentation::TakeDisplayDrops() {
  const std::int32_t drops = displayDrops_;
  displayDrops_ = 0;
  return drops;
}

bool IsRequestLate(const Presentation& presentation, std::uint32_t timestamp) {
  const std::uint32_t d = presentation.clock() - presentation.lateThreshold();
  return static_cast<std::int32_t>(d) > 0 && timestamp < d;
}

}  // namespace orv
