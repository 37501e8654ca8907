// RecursiveMutex wraps one POSIX mutex of type PTHREAD_MUTEX_RECURSIVE: the
// thread that holds it may lock it again, and each Lock needs its Unlock.
//
// Instances are each context's `lock` and the process-wide TaskLock. Lock
// and Unlock are safe to call from any thread. A mutex whose construction
// failed is used all the same; construction reports nothing.

#ifndef ORV_SRC_CONTEXT_RECURSIVE_MUTEX_H_
#define ORV_SRC_CONTEXT_RECURSIVE_MUTEX_H_

#include <pthread.h>

class RecursiveMutex {
 public:
  RecursiveMutex();
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // Results of pthread_mutex_lock and pthread_mutex_unlock.
  int Lock();
  int Unlock();

 private:
  pthread_mutex_t mutex_;
};

// Holds a RecursiveMutex for one scope.
class MutexHolder {
 public:
  explicit MutexHolder(RecursiveMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexHolder() { mutex_.Unlock(); }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

 private:
  RecursiveMutex& mutex_;
};

#endif  // ORV_SRC_CONTEXT_RECURSIVE_MUTEX_H_
