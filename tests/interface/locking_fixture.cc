// A read of a field that a context's lock guards, and an IPU task call that
// needs the process's task lock, each with its lock held only when
// ORV_HOLD_LOCK is defined: clang's lock checks must accept the one build and
// reject both uses of the other (check_locking.cmake).

#include <cstdint>

#include "base/mutex.h"
#include "render/renderer.h"
#include "render/task_lock.h"

namespace orv {

std::int32_t ThreadRunning(Renderer& renderer) {
#if defined(ORV_HOLD_LOCK)
  MutexHolder holder(renderer.lock);
#endif
  return renderer.threadRunning;
}

void EndTask(IpuTaskHandle& handle) {
#if defined(ORV_HOLD_LOCK)
  MutexHolder holder(TaskLock());
#endif
  TaskUninit(handle);
}

}  // namespace orv
