// OrvIpuBlit: the player's row copy, which also counts the depth it copies
// in towards the format of later output buffers.

#include "blit/format_preference.h"
#include "blit/frame_run.h"
#include "context/render_context.h"
#include "orv_ipu_render.h"

namespace OrvIpuRender {

void OrvIpuBlit(void* handle, std::uint32_t position, std::uint32_t formatWidth,
                void* dest) {
  orv::RenderContext* context = orv::ContextOf(handle);
  if (context == nullptr) return;
  const std::uint32_t y = position & 0xFFFFu;
  const std::uint32_t x = position >> 16;
  const std::uint32_t count = formatWidth & 0xFFFFu;
  const std::uint32_t depth = formatWidth >> 16;
  // Read once: the whole run comes from one frame.
  const orv::OutputBuffer* frame = context->presentation.display().current();
  orv::CopyFrameRun(
      frame, y, x, count,
      depth == orv::Depth16 ? orv::OutDepth::Rgb565 : orv::OutDepth::Bgr32,
      static_cast<std::uint8_t*>(dest));
  // A black run without a frame says nothing about how the player shows
  // frames, so only copies from a frame count.
  if (frame != nullptr && count >= orv::MinCountedWidth) {
    context->formatCounts.CountRow(depth);
  }
}

}  // namespace OrvIpuRender
