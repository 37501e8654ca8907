#include "render/renderer.h"

#include "render/render_thread.h"

namespace orv {

Renderer::Renderer(void* user, OrvIpuRender::FrameDoneCallback cb)
    : worker(),
      requests(),
      buffers(),
      renderDrops(0),
      userData(user),
      callback(cb) {}

void Renderer::Reset() {
  // The thread reports every request still waiting as dropped before it
  // ends, so no callback is lost.
  StopRenderThread(*this);
  // By the thread's own contract the queue is empty now; a request left
  // here would be served after the reset that was to report it, so the
  // queue is emptied once more.
  requests.Clear();
  renderDrops = 0;
}

}  // namespace orv
