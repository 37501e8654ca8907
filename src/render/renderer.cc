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
  // ends, so no callback is lost.
  StopRenderThread(*this);
  // By the thread's own contract the queue is empty now; a request left
  // here would be served after the reset that was to report it, so the
  // queue is emptied once more.
  requests.Clear();
  renderDrops_ = 0;
}

std::int32_t Renderer::TakeDrops() {
  const std::int32_t drops = renderDrops_;
  renderDrops_ = 0;
  return drops;
}

}  // namespace orv
