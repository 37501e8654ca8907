#include "render/renderer.h"

#include "render/render_thread.h"

namespace orv {

Renderer::Renderer(RenderPeer& rest, void* user,
                   OrvIpuRender::FrameDoneCallback cb)
    : worker(),
      requests(),
      buffers(),
      peer(rest),
      userData(user),
      callback(cb),
      renderDrops_(0) {}

void Renderer::Reset() {
  // The thread reports every request still waiting as dropped before it
  // ends, so no callback is lost, and it ends only on finding the queue
  // empty; a callback's own queueing is refused while it stops
  // (SubmitRequest). Nothing is left waiting once it has been joined.
  StopRenderThread(*this);
  renderDrops_ = 0;
}

std::int32_t Renderer::TakeDrops() {
  const std::int32_t drops = renderDrops_;
  renderDrops_ = 0;
  return drops;
}

}  // namespace orv
