// Renderer: the render side of one context: the RequestQueue and the render
// thread that drains it, the ten output buffers, and the player's callback,
// which every accepted request reaches exactly once.
//
// What rendering needs from the rest of the context is left to the class
// that completes this one (the render context): the late test of a request
// that waits for a buffer, the pixel format of a buffer being prepared, and
// the hand-over of a converted frame for display. The render thread calls
// them with no lock held.
//
// Thread-safety: as the field groups below say; PendingRequests keeps its
// own lock.

#ifndef ORV_SRC_RENDER_RENDERER_H_
#define ORV_SRC_RENDER_RENDERER_H_

#include <cstdint>

#include "buffer/output_buffer.h"
#include "orv_ipu_render.h"
#include "render/pending_requests.h"
#include "render/render_worker.h"

namespace orv {

using OrvIpuRender::BufferCount;

class Renderer {
 public:
  Renderer(void* userData, OrvIpuRender::FrameDoneCallback callback);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The late test of the render side for a request that waits for a buffer.
  virtual bool IsLate(std::uint32_t timestamp) const = 0;
  // The pixel format that a buffer being prepared now takes.
  virtual PixelFormat NextBufferFormat() const = 0;
  // Queues a converted buffer for display; the slot it was put in.
  // REQUIRES: fewer than ten buffers are queued.
  virtual std::int32_t QueueForDisplay(OutputBuffer* buffer) = 0;

  // Stops the render thread, which first reports every waiting request as
  // dropped, and starts the count of drops anew. The buffers keep their
  // memory. Blocks until the thread has ended.
  // REQUIRES: the player's render-side thread, not the render thread.
  void Reset();

  // The render thread and its stop flag, the player's render side's own.
  RenderWorker worker;
  // The waiting requests and the running flag, under their own lock.
  PendingRequests requests;

  // Shared through each buffer's `state`.
  OutputBuffer buffers[BufferCount];

  // Render thread only, and Reset once the thread has been joined.
  std::int32_t renderDrops;  // requests dropped since the last conversion

  // Constant after construction.
  void* const userData;
  const OrvIpuRender::FrameDoneCallback callback;

 protected:
  // Destroyed as part of the class that completes it.
  ~Renderer() = default;
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDERER_H_
