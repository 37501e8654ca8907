/*
 * Calls that the linker redirects to the __wrap_ functions are counted, logged, failed or replaced
 * here, and otherwise passed on to their __real_ counterparts. One process-wide State, guarded by
 * its mutex, connects them to the functions that tests use to set faults and read results. The
 * lock is released before a real call or a hook runs, so a blocking join cannot stall other
 * threads here. State outlives a single test, so tests need Reset between them.
 */
#include "posix_wrap.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

extern "C" {
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                          void* (*body)(void*), void* arg);
int __real_pthread_join(pthread_t thread, void** result);
int __real_usleep(useconds_t microseconds);
}

namespace posix_wrap {
namespace {

struct State {
  std::mutex mutex;
  int failCreates = 0;
  std::vector<ThreadEvent> events;
  std::function<void(int, unsigned)> sleepHook;
  int sleeps = 0;
};

// A local static is built on first use, so a wrapped call made during static initialization still
// finds it ready.
State& Shared() {
  static State state;
  return state;
}

}  // namespace

void FailNextThreadCreates(int n) {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  Shared().failCreates = n;
}

std::vector<ThreadEvent> ThreadEvents() {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  return Shared().events;
}

void SetSleepHook(std::function<void(int, unsigned)> hook) {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  Shared().sleepHook = std::move(hook);
}

int Sleeps() {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  return Shared().sleeps;
}

void Reset() {
  std::lock_guard<std::mutex> hold(Shared().mutex);
  Shared().failCreates = 0;
  Shared().events.clear();
  Shared().sleepHook = nullptr;
  Shared().sleeps = 0;
}

}  // namespace posix_wrap

using posix_wrap::Shared;
using posix_wrap::ThreadEvent;

extern "C" int __wrap_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attr,
                                     void* (*body)(void*), void* arg) {
  {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    if (Shared().failCreates > 0) {
      --Shared().failCreates;
      return EAGAIN;
    }
  }
  const int result = __real_pthread_create(thread, attr, body, arg);
  if (result == 0) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    // The id in *thread is defined only once creation has succeeded.
    Shared().events.push_back({ThreadEvent::Kind::Create, *thread});
  }
  return result;
}

extern "C" int __wrap_pthread_join(pthread_t thread, void** result) {
  {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    // Logged before joining, so the entry is visible while the caller still waits.
    Shared().events.push_back({ThreadEvent::Kind::Join, thread});
  }
  return __real_pthread_join(thread, result);
}

extern "C" int __wrap_usleep(useconds_t microseconds) {
  std::function<void(int, unsigned)> hook;
  int sleep;
  {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    sleep = ++Shared().sleeps;
    // The hook is copied and run unlocked, so it may itself call Sleeps or SetSleepHook without
    // deadlocking.
    hook = Shared().sleepHook;
  }
  if (!hook) return __real_usleep(microseconds);
  hook(sleep, microseconds);
  return 0;
}
