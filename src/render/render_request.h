// RenderRequest: converts one FrameRequest into an output buffer and queues
// it for display, or drops it, and reports it to the player's callback
// exactly once either way.
//
// Thread-safety: the render thread only, with no context lock held.

#ifndef ORV_SRC_RENDER_RENDER_REQUEST_H_
#define ORV_SRC_RENDER_RENDER_REQUEST_H_

#include <cstdint>

#include "render/frame_request.h"
#include "render/renderer.h"

namespace orv {

constexpr int BufferWaitTries = 400;        // searches for a buffer
constexpr unsigned BufferWaitSleep = 2000;  // microseconds

void RenderRequest(Renderer& renderer, FrameRequest* request);

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDER_REQUEST_H_
