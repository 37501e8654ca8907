#include "context/reset.h"

#include "base/mutex.h"
#include "render/output_buffer.h"
#include "render/render_thread.h"

namespace orv {

void Reset(RenderContext& context) {
  // The thread reports every request still waiting as dropped before it
  // ends, so no callback is lost.
  StopRenderThread(context);
  context.display.Flush();
  // The thread has been joined, so nothing else touches the queue and the
  // lock is uncontended. By the thread's own contract the queue is empty; a
  // request left here would belong to no one.
  {
    MutexHolder holder(context.lock);
    while (FrameRequest* request = context.requests.Pop()) delete request;
  }

  // relaxed for every setting below: the render thread has ended and the
  // player's display side does not run during a reset, so nothing reads them
  // concurrently; the next thread is created after these stores, which
  // orders them before anything it does.
  context.clock.store(0, std::memory_order_relaxed);
  context.outWidth.store(DefaultOutWidth, std::memory_order_relaxed);
  context.outHeight.store(DefaultOutHeight, std::memory_order_relaxed);
  context.lateThreshold.store(DefaultLateThreshold, std::memory_order_relaxed);
  context.preferredFormat.store(PixelFormat::FormatRgb565,
                                std::memory_order_relaxed);
  context.displayDrops = 0;
  context.renderDrops = 0;
  context.rows16 = 0;
  context.rows32 = 0;
}

}  // namespace orv
