#include "render/renderer.h"

namespace orv {

Renderer::Renderer(void* user, OrvIpuRender::FrameDoneCallback cb)
    : thread(0),
      threadRunning(0),
      stopRequested(0),
      requests(),
      lock(),
      buffers(),
      renderDrops(0),
      userData(user),
      callback(cb) {}

}  // namespace orv
