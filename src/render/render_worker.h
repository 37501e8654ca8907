// RenderWorker: a context's render thread as the player's render-side
// thread drives it: the id of the last thread created and not yet joined,
// and the flag that tells that thread to drop what it takes.
//
// Thread-safety: the player's render-side thread alone starts, stops and
// joins, and so alone writes both fields; the render thread only reads the
// flag (StopRequested), and so may the callback.

#ifndef ORV_SRC_RENDER_RENDER_WORKER_H_
#define ORV_SRC_RENDER_RENDER_WORKER_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace orv {

class RenderWorker {
 public:
  using Main = void* (*)(void* arg);

  RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // Clears the stop flag and creates a thread that runs main(arg): true, or
  // false when none could be created, and then there is nothing to join.
  // REQUIRES: no thread to join (Join first).
  bool Start(Main main, void* arg);
  // Tells the running thread, if any, to drop every request it takes.
  void RequestStop();
  // Waits for the last created thread to end, if there is one.
  void Join();

  // Any thread.
  bool StopRequested() const;
  // The last created thread not yet joined; 0 when there is none.
  pthread_t thread() const { return thread_; }

 private:
  pthread_t thread_;
  std::atomic<std::uint8_t> stopRequested_;
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDER_WORKER_H_
