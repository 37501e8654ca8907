// TaskLock: the one lock of the whole process around IPU tasks.
//
// A render thread holds it through the set-up, run and teardown of one task
// (vek_ipu_lib_task_init, _buf_update, _uninit) and through nothing else, so
// that at most one IPU task exists at a time whatever the number of
// contexts.
//
// It is never destroyed: a render thread may still be converting while the
// process exits and runs its static destructors, and it must find the lock
// whole. Constructed at its first use, which is thread-safe, and usable from
// any thread at any time, also before main and during exit.

#ifndef ORV_SRC_RENDER_TASK_LOCK_H_
#define ORV_SRC_RENDER_TASK_LOCK_H_

#include "base/mutex.h"

namespace orv {

Mutex& TaskLock();

}  // namespace orv

#endif  // ORV_SRC_RENDER_TASK_LOCK_H_
