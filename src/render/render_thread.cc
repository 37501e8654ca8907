#include "render/render_thread.h"

#include "render/render_request.h"

namespace orv {

namespace {

// The context whose render thread this is, null on every other thread. Kept
// per thread rather than found by comparing pthread_self() with the worker's
// thread: the player's thread stores that id only after pthread_create has
// returned, when the new thread may already be calling back.
thread_local const Renderer* renderThreadOf = nullptr;

// The body of the render thread; `arg` is the Renderer.
void* RenderThreadMain(void* arg) {
  Renderer& context = *static_cast<Renderer*>(arg);
  renderThreadOf = &context;
  for (;;) {
    FrameRequest request;
    // Ends in the section that saw the queue empty: a later push finds no
    // thread running and starts a new one.
    if (!context.requests.TakeOrEnd(request)) return nullptr;
    if (context.worker.StopRequested()) request.drop = 1;
    RenderRequest(context, request);
  }
}

// Marks a thread running and creates it, with the stop flag clear; false
// when no thread could be created. The mark comes first, before anything
// the new thread does.
bool StartRenderThread(Renderer& context) {
  context.requests.MarkRunning();
  return context.worker.Start(RenderThreadMain, &context);
}

}  // namespace

bool OnRenderThreadOf(const Renderer& context) {
  return renderThreadOf == &context;
}

bool SubmitRequest(Renderer& context, const FrameRequest& request) {
  // A callback that queues a frame each time it runs would otherwise keep a
  // stop from ever ending.
  if (OnRenderThreadOf(context) && context.worker.StopRequested()) {
    return false;
  }
  const PendingRequests::Pushed pushed = context.requests.Push(request);
  // Nothing waiting is overwritten; the player keeps its frame.
  if (!pushed.queued) return false;
  // A running thread has not yet found the queue empty (it clears the flag
  // in the same locked section), so it will take the request.
  if (pushed.threadRunning) return true;

  context.worker.Join();
  if (StartRenderThread(context)) return true;

  // No thread ran when the request was pushed, and every earlier request
  // had been taken by a thread that then ran dry: the queue holds only this
  // request, the newest. Taking it back keeps every waiting request served.
  context.requests.Withdraw();
  return false;
}

void StopRenderThread(Renderer& context) {
  context.worker.RequestStop();
  context.worker.Join();
}

}  // namespace orv
