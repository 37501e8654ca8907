// The exported functions that create, destroy and query a render context.

#include <new>

#include "context/render_context.h"
#include "context/reset.h"
#include "orv_ipu_render.h"
#include "render/render_thread.h"

namespace OrvIpuRender {

void* AttachIpuRender(void* userData, void* callback) {
  // Every frame a context accepts must reach the callback, so a context
  // without one would lose frames: refuse it.
  if (callback == nullptr) return nullptr;
  // Players may be built without exceptions: out of memory is a null handle.
  return new (std::nothrow) orv::RenderContext(
      userData, reinterpret_cast<FrameDoneCallback>(callback));
}

void DetachIpuRender(void* handle, void* /*ignored*/) {
  if (handle == nullptr) return;
  orv::RenderContext* context = orv::ContextOf(handle);
  // From the callback, the context would be freed under the thread that is
  // running it: nothing is done.
  if (orv::OnRenderThreadOf(context->renderer)) return;
  // A context still working would be freed under its render thread, and its
  // waiting frames would never be reported: stop it first.
  if (context->renderer.worker.thread() != 0 ||
      !context->renderer.requests.IsEmpty())
    orv::Reset(*context);
  // The members' destructors flush the display queue, free buffers 9 down to
  // 0 and destroy the lock, in that order.
  delete context;
}

int GetDisplayQueueLength(void* handle) {
  if (handle == nullptr) return 0;
  return orv::ContextOf(handle)->presentation.display().Size();
}

}  // namespace OrvIpuRender
