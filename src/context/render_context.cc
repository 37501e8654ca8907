#include "context/render_context.h"

RenderContext::RenderContext(void* user, OrvIpuRender::FrameDoneCallback cb)
    : thread(0),
      threadRunning(0),
      stopRequested(0),
      requests(),
      lock(),
      buffers(),
      clock(0),
      outWidth(DefaultOutWidth),
      outHeight(DefaultOutHeight),
      display(),
      displayDrops(0),
      renderDrops(0),
      userData(user),
      callback(cb),
      dueLead(DefaultDueLead),
      lateThreshold(DefaultLateThreshold),
      preferredFormat(FormatRgb565),
      rows16(0),
      rows32(0) {}

bool IsRequestLate(const RenderContext& context, std::uint32_t timestamp) {
  // relaxed: each setting is an independent word; an old value only makes
  // this test one frame behind the display side.
  const std::uint32_t d = context.clock.load(std::memory_order_relaxed) -
                          context.lateThreshold.load(std::memory_order_relaxed);
  return static_cast<std::int32_t>(d) > 0 && timestamp < d;
}
