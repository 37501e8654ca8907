// TaskLock: the one lock of the whole process around IPU tasks, and the
// three task calls that may be made only with it held.
//
// A render thread holds it through the set-up, run and teardown of one task
// (TaskInit, TaskBufUpdate, TaskUninit) and through nothing else, so that at
// most one IPU task exists at a time whatever the number of contexts. The
// calls are the IPU library's own, declared here with the lock they need so
// that clang's lock checks reject a task call made without it.
//
// The lock is never destroyed: a render thread may still be converting while
// the process exits and runs its static destructors, and it must find the
// lock whole. Constructed at its first use, which is thread-safe, and usable
// from any thread at any time, also before main and during exit.

#ifndef ORV_SRC_RENDER_TASK_LOCK_H_
#define ORV_SRC_RENDER_TASK_LOCK_H_

#include <cstdint>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "orv_ipu/ipu_lib.h"

namespace orv {

Mutex& TaskLock();

// Sets up a task without overlay in the library's one conversion mode.
// Negative: no task exists.
int TaskInit(IpuTaskInput& input, IpuTaskOutput& output, IpuTaskHandle& handle)
    REQUIRES(TaskLock());
// Converts the frame at `inputPhys`. Negative: the output memory holds what
// it held before.
int TaskBufUpdate(IpuTaskHandle& handle, std::uint32_t inputPhys)
    REQUIRES(TaskLock());
void TaskUninit(IpuTaskHandle& handle) REQUIRES(TaskLock());

}  // namespace orv

#endif  // ORV_SRC_RENDER_TASK_LOCK_H_
