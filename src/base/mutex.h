// Mutex wraps one POSIX mutex, and MutexHolder holds one for a scope; both
// are annotated so that clang checks, at compile time, that every field
// GUARDED_BY a Mutex is used with it held.
//
// The mutex is not recursive: no path of the library locks one twice, and
// the analysis rejects a second lock of a held mutex in one function. Lock
// and Unlock are safe to call from any thread. A mutex whose construction
// failed is used all the same; construction reports nothing.

#ifndef ORV_SRC_BASE_MUTEX_H_
#define ORV_SRC_BASE_MUTEX_H_

#include <pthread.h>

#include "base/thread_annotations.h"

namespace orv {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // The results of pthread_mutex_lock and pthread_mutex_unlock are not
  // examined.
  void Lock() ACQUIRE();
  void Unlock() RELEASE();

 private:
  pthread_mutex_t mutex_;
};

// Holds a Mutex for one scope.
class SCOPED_CAPABILITY MutexHolder {
 public:
  explicit MutexHolder(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) {
    mutex_.Lock();
  }
  ~MutexHolder() RELEASE() { mutex_.Unlock(); }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace orv

#endif  // ORV_SRC_BASE_MUTEX_H_
