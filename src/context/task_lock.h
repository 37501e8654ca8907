// TaskLock: the one lock of the whole process around IPU tasks.
//
// A render thread holds it through the set-up, run and teardown of one task
// (vek_ipu_lib_task_init, _buf_update, _uninit) and through nothing else, so
// that at most one IPU task exists at a time whatever the number of
// contexts. Constructed when the library is loaded, destroyed at unload.

#ifndef ORV_SRC_CONTEXT_TASK_LOCK_H_
#define ORV_SRC_CONTEXT_TASK_LOCK_H_

#include "context/recursive_mutex.h"

extern RecursiveMutex TaskLock;

#endif  // ORV_SRC_CONTEXT_TASK_LOCK_H_
