#include "render/render_worker.h"

namespace orv {

RenderWorker::RenderWorker() : thread_(0), stopRequested_(0) {}

bool RenderWorker::Start(Main main, void* arg) {
  // relaxed: no render thread exists now, and pthread_create orders the
  // store before anything the new thread does.
  stopRequested_.store(0, std::memory_order_relaxed);
  // A local id: on failure pthread_create leaves it undefined, and thread_
  // must stay 0 then, with nothing to join.
  pthread_t thread;
  if (pthread_create(&thread, nullptr, main, arg) != 0) return false;
  thread_ = thread;
  return true;
}

void RenderWorker::RequestStop() {
  // relaxed: only visibility at the thread's next take matters; a thread
  // that misses it still ends once the queue is empty.
  stopRequested_.store(1, std::memory_order_relaxed);
}

void RenderWorker::Join() {
  if (thread_ == 0) return;
  pthread_join(thread_, nullptr);
  thread_ = 0;
}

bool RenderWorker::StopRequested() const {
  // relaxed: see RequestStop.
  return stopRequested_.load(std::memory_order_relaxed) != 0;
}

}  // namespace orv
