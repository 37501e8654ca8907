/*
 * Replaces five POSIX calls at link time, forwarding each to its __real_ function unless a test
 * has set a fault or hook. Faults, the thread log and the sleep state share one mutex-guarded
 * State, while what the mutex wrappers read is kept in atomics. Tests set these through the
 * posix_wrap functions, and Reset disarms them between tests.
 */
#include "support/posix_wrap.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

extern "C" {
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                          void* (*body)(void*), void* arg);
int __real_pthread_join(pthread_t thread, void** result);
int __real_usleep(useconds_t microseconds);
int __real_pthread_mutex_unlock(pthread_mutex_t* mutex);
int __real_pthread_mutex_destroy(pthread_mutex_t* mutex);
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

// Built on first use, so a wrapped call made during static initialisation finds it ready.
State& Shared() {
  static State state;
  return state;
}

// Apart from State: its own mutex is unlocked through the wrapper too.
// Default (seq_cst) ordering throughout; the hooks are set rarely and their
// cost does not matter.
std::atomic<UnlockHook> unlockHook{nullptr};
std::atomic<const pthread_mutex_t*> watchedMutex{nullptr};
std::atomic<int> watchedExitCode{0};

}  // namespace

void SetUnlockHook(UnlockHook hook) { unlockHook.store(hook); }

void ExitWhenDestroyed(const pthread_mutex_t* mutex, int exitCode) {
  // The code is stored before the mutex, so a destroy that matches the mutex also reads its code.
  watchedExitCode.store(exitCode);
  watchedMutex.store(mutex);
}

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
  unlockHook.store(nullptr);
  // With no mutex watched the exit code is not read, so it can keep its old value.
  watchedMutex.store(nullptr);
}

}  // namespace posix_wrap

using posix_wrap::Shared;
using posix_wrap::ThreadEvent;
using posix_wrap::unlockHook;
using posix_wrap::watchedExitCode;
using posix_wrap::watchedMutex;

extern "C" int __wrap_pthread_create(pthread_t* thread,
                                     const pthread_attr_t* attr,
                                     void* (*body)(void*), void* arg) {
  {
    // Each failure uses up one count: after FailNextThreadCreates(2) two calls return EAGAIN and
    // the third reaches the real function.
    std::lock_guard<std::mutex> hold(Shared().mutex);
    if (Shared().failCreates > 0) {
      --Shared().failCreates;
      return EAGAIN;
    }
  }
  const int result = __real_pthread_create(thread, attr, body, arg);
  if (result == 0) {
    std::lock_guard<std::mutex> hold(Shared().mutex);
    Shared().events.push_back({ThreadEvent::Kind::Create, *thread});
  }
  return result;
}

extern "C" int __wrap_pthread_join(pthread_t thread, void** result) {
  {
    // Logged before the wait, so the join is in the log even while it blocks.
    std::lock_guard<std::mutex> hold(Shared().mutex);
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
    // The hook is copied and then called with the mutex released, so it can itself call Sleeps or
    // SetSleepHook without deadlock.
    hook = Shared().sleepHook;
  }
  if (!hook) return __real_usleep(microseconds);
  hook(sleep, microseconds);
  return 0;
}

// Default visibility: where the stand-in's shared library refers to the
// mutex calls without a symbol version (the sanitizer builds), the linker
// applies the wrapping to those references too and wants these exported.
extern "C" __attribute__((visibility("default"))) int
__wrap_pthread_mutex_unlock(pthread_mutex_t* mutex) {
  const int result = __real_pthread_mutex_unlock(mutex);
  if (result == 0) {
    // The result is already taken, so the hook cannot change what the caller gets.
    if (posix_wrap::UnlockHook hook = unlockHook.load()) hook(mutex);
  }
  return result;
}

extern "C" __attribute__((visibility("default"))) int
__wrap_pthread_mutex_destroy(pthread_mutex_t* mutex) {
  // _exit skips atexit handlers and static destructors, so the process ends here with the chosen
  // code and no further cleanup.
  if (mutex == watchedMutex.load()) _exit(watchedExitCode.load());
  return __real_pthread_mutex_destroy(mutex);
}
