#include "context/task_lock.h"

#include <new>

RecursiveMutex& TaskLock() {
  // Built in static storage with no destructor registered for it: the
  // mutex outlives every other object of the process.
  alignas(RecursiveMutex) static unsigned char storage[sizeof(RecursiveMutex)];
  static RecursiveMutex* const lock = new (storage) RecursiveMutex();
  return *lock;
}
