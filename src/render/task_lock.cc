#include "render/task_lock.h"

#include <new>

namespace orv {

namespace {

// buf_update returns only once the output is written, so its completion
// callback has nothing left to report.
void OnTaskDone(void* /*arg*/, int /*outputIndex*/) {}

}  // namespace

Mutex& TaskLock() {
  // Built in static storage with no destructor registered for it: the
  // mutex outlives every other object of the process.
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  static Mutex* const lock = new (storage) Mutex();
  return *lock;
}

int TaskInit(IpuTaskInput& input, IpuTaskOutput& output,
             IpuTaskHandle& handle) {
  return vek_ipu_lib_task_init(&input, nullptr, &output, IpuTaskMode, &handle);
}

int TaskBufUpdate(IpuTaskHandle& handle, std::uint32_t inputPhys) {
  return vek_ipu_lib_task_buf_update(&handle, inputPhys, 0, 0, OnTaskDone,
                                     nullptr);
}

void TaskUninit(IpuTaskHandle& handle) { vek_ipu_lib_task_uninit(&handle); }

}  // namespace orv
