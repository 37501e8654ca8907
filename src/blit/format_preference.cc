#include "blit/format_preference.h"

#include <algorithm>

void UpdateFormatPreference(RenderContext& context, std::uint32_t depth) {
  if (depth == Depth16) {
    ++context.rows16;
  } else {
    ++context.rows32;
  }
  const std::int32_t format =
      context.rows16 >= context.rows32 ? FormatRgb565 : FormatBgr32;
  // relaxed: an independent word that publishes nothing else; the render
  // thread takes either the old or the new format for its next buffer.
  context.preferredFormat.store(format, std::memory_order_relaxed);
  if (std::max(context.rows16, context.rows32) > CounterLimit) {
    context.rows16 >>= 4;
    context.rows32 >>= 4;
  }
}
