// RenderRequest: converts one FrameRequest into an output buffer and queues
// it for display, or drops it, and reports it to the player's callback
// exactly once either way.
//
// Thread-safety: the render thread only, with no context lock held.

#ifndef ORV_SRC_RENDER_RENDER_REQUEST_H_
#define ORV_SRC_RENDER_RENDER_REQUEST_H_

#include <cstdint>

#include "orv_ipu_render.h"
#include "render/frame_request.h"
#include "render/renderer.h"

namespace orv {

// Searches for a buffer, and the sleep in microseconds after each.
using OrvIpuRender::BufferWaitSleep;
using OrvIpuRender::BufferWaitTries;

void RenderRequest(Renderer& renderer, const FrameRequest& request);

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDER_REQUEST_H_
