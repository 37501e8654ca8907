/*
 * Forwards the render side's questions and finished buffers to the presentation and format counts,
 * adding no locking here.
 */
#include "context/render_context.h"

namespace orv {

RenderContext::RenderContext(void* user, OrvIpuRender::FrameDoneCallback cb)
    : renderer(*this, user, cb), presentation(), formatCounts() {}

bool RenderContext::IsLate(std::uint32_t timestamp) const {
  return IsRequestLate(presentation, timestamp);
}

PixelFormat RenderContext::NextBufferFormat() const {
  return formatCounts.BufferFormat();
}

std::int32_t RenderContext::QueueForDisplay(OutputBuffer* buffer) {
  DisplayQueue& display = presentation.display();
  // Read before Push, which advances the write position past the slot this buffer takes.
  const std::int32_t slot = display.WritePosition();
  display.Push(buffer);
  return slot;
}

}  // namespace orv
