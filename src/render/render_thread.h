// The render thread of a context: started on demand by SubmitRequest, it
// takes requests from the RequestQueue one at a time, oldest first, renders
// each (RenderRequest) and ends as soon as it finds the queue empty. The
// next start, or StopRenderThread, joins it.
//
// Thread-safety: SubmitRequest and StopRenderThread run on the player's
// render-side thread, never concurrently with each other for one context;
// SubmitRequest may also run on the render thread itself (from the
// callback), alongside the player's calls.
// The requests' lock (PendingRequests) is held only for one push or take,
// never while a frame converts or the callback runs.

#ifndef ORV_SRC_RENDER_RENDER_THREAD_H_
#define ORV_SRC_RENDER_RENDER_THREAD_H_

#include "render/frame_request.h"
#include "render/renderer.h"

namespace orv {

// Queues a copy of `request` and starts a render thread when none runs. true:
// the request will reach the callback exactly once. false: refused (the
// queue is full, no thread could be started, or the context is being stopped
// and the call comes from its own render thread, through the callback); no
// callback will come and the player keeps its frame.
// From the context's own render thread (the callback) it only pushes: that
// thread is the running one, so nothing is joined or started.
bool SubmitRequest(Renderer& context, const FrameRequest& request);

// True on the render thread of `context` while it runs, where the callback
// runs: the calls that would join or free that thread must not be made.
bool OnRenderThreadOf(const Renderer& context);

// Makes the thread report every waiting request as dropped and joins it.
// On return the queue is empty and every request queued before the call has
// been reported.
void StopRenderThread(Renderer& context);

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDER_THREAD_H_
