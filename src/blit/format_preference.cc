#include "blit/format_preference.h"

#include <algorithm>

#include "buffer/output_buffer.h"

namespace orv {

void UpdateFormatPreference(FormatCounts& counts, std::uint32_t depth) {
  if (depth == Depth16) {
    ++counts.rows16;
  } else {
    ++counts.rows32;
  }
  const PixelFormat format = counts.rows16 >= counts.rows32
                                 ? PixelFormat::FormatRgb565
                                 : PixelFormat::FormatBgr32;
  // relaxed: an independent word that publishes nothing else; the render
  // thread takes either the old or the new format for its next buffer.
  counts.preferredFormat.store(format, std::memory_order_relaxed);
  if (std::max(counts.rows16, counts.rows32) > CounterLimit) {
    counts.rows16 >>= 4;
    counts.rows32 >>= 4;
  }
}

bool SetHostFormat(FormatCounts& counts, std::uint32_t choice) {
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
  counts.hostFormat.store(format, std::memory_order_relaxed);
  return true;
}

PixelFormat BufferFormat(const FormatCounts& counts) {
  // relaxed, both: single words that publish nothing; see SetHostFormat and
  // UpdateFormatPreference for what orders them before a frame.
  switch (counts.hostFormat.load(std::memory_order_relaxed)) {
    case HostFormat::Rgb565:
      return PixelFormat::FormatRgb565;
    case HostFormat::Bgr32:
      return PixelFormat::FormatBgr32;
    case HostFormat::FollowCopies:
      break;
  }
  return counts.preferredFormat.load(std::memory_order_relaxed);
}

}  // namespace orv
