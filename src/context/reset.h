// Reset: stops a context's work and restores its settings, keeping its
// buffers' memory and the frame on display.
//
// Thread-safety: the player's render-side thread; no display-side call may
// run at the same time. Blocks until the render thread has ended; callbacks
// for every waiting request arrive on that thread meanwhile.

#ifndef ORV_SRC_CONTEXT_RESET_H_
#define ORV_SRC_CONTEXT_RESET_H_

#include "context/render_context.h"

namespace orv {

void Reset(RenderContext& context);

}  // namespace orv

#endif  // ORV_SRC_CONTEXT_RESET_H_
