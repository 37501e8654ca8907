// Renderer: the render side of one context: the RequestQueue and the render
// thread that drains it, the ten output buffers, and the player's callback,
// which every accepted request reaches exactly once.
//
// What rendering needs from the rest of the context it asks of its
// RenderPeer, given at construction.
//
// Thread-safety: as the field groups below say; PendingRequests keeps its
// own lock.

#ifndef ORV_SRC_RENDER_RENDERER_H_
#define ORV_SRC_RENDER_RENDERER_H_

#include <cstdint>

#include "buffer/output_buffer.h"
#include "orv_ipu_render.h"
#include "render/pending_requests.h"
#include "render/render_peer.h"
#include "render/render_worker.h"

namespace orv {

using OrvIpuRender::BufferCount;

class Renderer {
 public:
  Renderer(RenderPeer& peer, void* userData,
           OrvIpuRender::FrameDoneCallback callback);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Stops the render thread, which first reports every waiting request as
  // dropped, and starts the count of drops anew. The buffers keep their
  // memory. Blocks until the thread has ended.
  // REQUIRES: the player's render-side thread, not the render thread.
  void Reset();

  // The render thread only. One more request dropped: the requests dropped
  // since the last conversion, this one among them.
  std::int32_t CountDrop() { return ++renderDrops_; }
  // The requests dropped since the last conversion, counted anew from 0.
  std::int32_t TakeDrops();
  // The render thread, or any thread while none runs.
  std::int32_t renderDrops() const { return renderDrops_; }

  // The render thread and its stop flag, the player's render side's own.
  RenderWorker worker;
  // The waiting requests and the running flag, under their own lock.
  PendingRequests requests;

  // Shared through each buffer's `state`.
  OutputBuffer buffers[BufferCount];

  // Constant after construction.
  RenderPeer& peer;
  void* const userData;
  const OrvIpuRender::FrameDoneCallback callback;

 private:
  // Render thread only, and Reset once the thread has been joined.
  std::int32_t renderDrops_;  // requests dropped since the last conversion
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDERER_H_
