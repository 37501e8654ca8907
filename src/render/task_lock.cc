#include "render/task_lock.h"

#include <new>

namespace orv {

Mutex& TaskLock() {
  // Built in static storage with no destructor registered for it: the
  // mutex outlives every other object of the process.
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  static Mutex* const lock = new (storage) Mutex();
  return *lock;
}

}  // namespace orv
