#include "context/render_context.h"

#include "blit/format_preference.h"

namespace orv {

RenderContext::RenderContext(void* user, OrvIpuRender::FrameDoneCallback cb)
    : Renderer(user, cb), Presentation(), FormatCounts() {}

bool RenderContext::IsLate(std::uint32_t timestamp) const {
  return IsRequestLate(*this, timestamp);
}

PixelFormat RenderContext::NextBufferFormat() const {
  return BufferFormat(*this);
}

std::int32_t RenderContext::QueueForDisplay(OutputBuffer* buffer) {
  const std::int32_t slot = display.WritePosition();
  display.Push(buffer);
  return slot;
}

}  // namespace orv
