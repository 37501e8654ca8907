// RenderContext: everything one video stream needs, the record behind a
// player's handle. It is made of the three sides' own state: the render
// side (`renderer`: requests, thread, buffers, callback), the display side
// (`presentation`: display queue and pacing settings) and the copy-out's
// format counts (`formatCounts`), and it is the render side's RenderPeer,
// giving it what it asks of the other two.
//
// Thread-safety: each part keeps its state private and says how it is
// shared. The members are destroyed in reverse order, which is the teardown
// the context needs: the display queue is flushed, then the buffers are
// freed (9 down to 0), then the lock is destroyed.

#ifndef ORV_SRC_CONTEXT_RENDER_CONTEXT_H_
#define ORV_SRC_CONTEXT_RENDER_CONTEXT_H_

#include <cstdint>

#include "blit/format_counts.h"
#include "buffer/output_buffer.h"
#include "orv_ipu_render.h"
#include "present/presentation.h"
#include "render/render_peer.h"
#include "render/renderer.h"

namespace orv {

class RenderContext final : RenderPeer {
 public:
  RenderContext(void* userData, OrvIpuRender::FrameDoneCallback callback);
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  Renderer renderer;
  Presentation presentation;
  FormatCounts formatCounts;

 private:
  // What the render thread asks of the display side and the copy-out.
  bool IsLate(std::uint32_t timestamp) const override;
  PixelFormat NextBufferFormat() const override;
  std::int32_t QueueForDisplay(OutputBuffer* buffer) override;
};

// The context behind a player's handle; null for a null handle.
inline RenderContext* ContextOf(void* handle) {
  return static_cast<RenderContext*>(handle);
}

}  // namespace orv

#endif  // ORV_SRC_CONTEXT_RENDER_CONTEXT_H_
