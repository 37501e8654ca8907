// OrvIpuBlitRGBAPic: the player's whole-picture copy, always 32-bit. It does
// not count towards the format preference: a player that copies pictures
// takes whatever format the frames come in.

#include <cstddef>

#include "blit/frame_run.h"
#include "context/render_context.h"
#include "orv_ipu_render.h"

namespace OrvIpuRender {

void OrvIpuBlitRGBAPic(void* handle, std::uint32_t pictureSize,
                       std::uint32_t destStride, void* dest) {
  orv::RenderContext* context = orv::ContextOf(handle);
  if (context == nullptr) return;
  const std::uint32_t rows = pictureSize & 0xFFFFu;
  const std::uint32_t columns = pictureSize >> 16;
  // Read once: the whole picture comes from one frame.
  const orv::OutputBuffer* frame = context->presentation.display().current();
  auto* out = static_cast<std::uint8_t*>(dest);
  for (std::uint32_t r = 0; r < rows; ++r) {
    orv::CopyFrameRun(frame, r, 0, columns, orv::OutDepth::Bgr32,
                      out + std::size_t{r} * destStride);
  }
}

}  // namespace OrvIpuRender
