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

}  // namespace orv
