// The exported functions that create, destroy and query a render context.

#include "context/render_context.h"
#include "orv_ipu_render.h"

namespace OrvIpuRender {

void* AttachIpuRender(void* userData, void* callback) {
  // Every frame a context accepts must reach the callback, so a context
  // without one would lose frames: refuse it.
  if (callback == nullptr) return nullptr;
  return new RenderContext(userData,
                           reinterpret_cast<FrameDoneCallback>(callback));
}

void DetachIpuRender(void* handle, void* /*ignored*/) {
  // Member destructors flush the display queue, free buffers 9 down to 0
  // and destroy the lock, in that order.
  delete ContextOf(handle);
}

int GetDisplayQueueLength(void* handle) {
  if (handle == nullptr) return 0;
  return ContextOf(handle)->display.Size();
}

}  // namespace OrvIpuRender
