// An IPU task call, which needs the process's task lock, with the lock held
// only when ORV_HOLD_LOCK is defined: clang's lock checks must accept the
// one and reject the other (check_locking.cmake). The fields a context's
// locks guard are private to the classes that take those locks, so no code
// outside them can reach them at all.

#include "base/mutex.h"
#include "render/task_lock.h"

namespace orv {

void EndTask(IpuTaskHandle& handle) {
#if defined(ORV_HOLD_LOCK)
  MutexHolder holder(TaskLock());
#endif
  TaskUninit(handle);
}

}  // namespace orv
