#include "render/render_thread.h"

#include "render/render_request.h"

namespace orv {

namespace {

// The context whose render thread this is, null on every other thread. Kept
// per thread rather than found by comparing pthread_self() with `thread`:
// the player's thread stores `thread` only after pthread_create has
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
    // relaxed: see StopRenderThread.
    if (context.stopRequested.load(std::memory_order_relaxed) != 0) {
      request.drop = 1;
    }
    RenderRequest(context, request);
  }
}

// Clears stopRequested, marks a thread running and creates it; false
// when no thread could be created.
bool StartRenderThread(Renderer& context) {
  // relaxed: no render thread exists now, and pthread_create orders the
  // store before anything the new thread does.
  context.stopRequested.store(0, std::memory_order_relaxed);
  context.requests.MarkRunning();
  // A local id: on failure pthread_create leaves it undefined, and `thread`
  // must stay 0 then, with nothing to join.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RenderThreadMain, &context) != 0) {
    return false;
  }
  context.thread = thread;
  return true;
}

// Waits for the last created thread to end, if there is one.
void JoinRenderThread(Renderer& context) {
  if (context.thread == 0) return;
  pthread_join(context.thread, nullptr);
  context.thread = 0;
}

}  // namespace

bool OnRenderThreadOf(const Renderer& context) {
  return renderThreadOf == &context;
}

bool SubmitRequest(Renderer& context, const FrameRequest& request) {
  // relaxed: see StopRenderThread. A callback that queues a frame each time
  // it runs would otherwise keep a stop from ever ending.
  if (OnRenderThreadOf(context) &&
      context.stopRequested.load(std::memory_order_relaxed) != 0) {
    return false;
  }
  const PendingRequests::Pushed pushed = context.requests.Push(request);
  // Nothing waiting is overwritten; the player keeps its frame.
  if (!pushed.queued) return false;
  // A running thread has not yet found the queue empty (it clears the flag
  // in the same locked section), so it will take the request.
  if (pushed.threadRunning) return true;

  JoinRenderThread(context);
  if (StartRenderThread(context)) return true;

  // No thread ran when the request was pushed, and every earlier request
  // had been taken by a thread that then ran dry: the queue holds only this
  // request, the newest. Taking it back keeps every waiting request served.
  context.requests.Withdraw();
  return false;
}

void StopRenderThread(Renderer& context) {
  // relaxed: only visibility at the thread's next pop matters; a thread that
  // misses it still ends once the queue is empty.
  context.stopRequested.store(1, std::memory_order_relaxed);
  JoinRenderThread(context);
}

}  // namespace orv
