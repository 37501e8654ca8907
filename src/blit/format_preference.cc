#include "blit/format_preference.h"

#include <algorithm>

#include "buffer/output_buffer.h"

namespace orv {

void FormatCounts::CountRow(std::uint32_t depth) {
  if (depth == Depth16) {
    ++rows16_;
  } else {
    ++rows32_;
  }
  Prefer();
  if (std::max(rows16_, rows32_) > CounterLimit) {
    rows16_ >>= 4;
    rows32_ >>= 4;
  }
}

void FormatCounts::SetCounts(std::uint32_t rows16, std::uint32_t rows32) {
  rows16_ = rows16;
  rows32_ = rows32;
  Prefer();
}

void FormatCounts::Prefer() {
  const PixelFormat format =
      rows16_ >= rows32_ ? PixelFormat::FormatRgb565 : PixelFormat::FormatBgr32;
  // relaxed: an independent word that publishes nothing else; the render
  // thread takes either the old or the new format for its next buffer.
  preferredFormat_.store(format, std::memory_order_relaxed);
}

bool FormatCounts::SetHostFormat(std::uint32_t choice) {
  HostFormat format;
  switch (choice) {
    case OrvIpuRender::PixelFormatFollowCopies:
      format = HostFormat::FollowCopies;
      break;
    case OrvIpuRender::PixelFormatRgb565:
      format = HostFormat::Rgb565;
      break;
    case OrvIpuRender::PixelFormatBgr32:
      format = HostFormat::Bgr32;
      break;
    default:
      return false;
  }
  // relaxed: it publishes nothing else, and a frame queued after this call
  // reaches the render thread through the request queue's lock, which
  // orders this store before the thread's read for that frame.
  hostFormat_.store(format, std::memory_order_relaxed);
  return true;
}

PixelFormat FormatCounts::preferredFormat() const {
  // relaxed: a single word that publishes nothing; see Prefer.
  return preferredFormat_.load(std::memory_order_relaxed);
}

PixelFormat FormatCounts::BufferFormat() const {
  // relaxed: a single word that publishes nothing; see SetHostFormat and
  // Prefer for what orders the formats before a frame.
  switch (hostFormat_.load(std::memory_order_relaxed)) {
    case HostFormat::Rgb565:
      return PixelFormat::FormatRgb565;
    case HostFormat::Bgr32:
      return PixelFormat::FormatBgr32;
    case HostFormat::FollowCopies:
      break;
  }
  return preferredFormat();
}

}  // namespace orv
