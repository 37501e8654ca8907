// Wrappers around the POSIX calls of the render side, for a test binary
// linked with --wrap for pthread_create, pthread_join, pthread_mutex_unlock,
// pthread_mutex_destroy and usleep. Each call of the library goes through
// them to the real function unless a test asks for something else: a failing
// thread creation, a hook in place of a sleep or after an unlock, so that a
// test can act at an exact point of the buffer wait or of the render
// thread's loop and never waits in real time, or the end of the process when
// a given mutex is destroyed. Creations and joins are logged.
//
// Thread-safety: every function is safe from any thread; the sleep and
// unlock hooks run on the thread that would have slept or has unlocked.

#ifndef ORV_TESTS_SUPPORT_POSIX_WRAP_H_
#define ORV_TESTS_SUPPORT_POSIX_WRAP_H_

#include <pthread.h>

#include <functional>
#include <vector>

namespace posix_wrap {

// The next `n` thread creations fail with EAGAIN and create nothing.
void FailNextThreadCreates(int n);

struct ThreadEvent {
  enum class Kind { Create, Join };
  Kind kind;
  pthread_t thread;
};

// Successful creations and all joins since the last Reset, in call order.
std::vector<ThreadEvent> ThreadEvents();

// Replaces every usleep: `hook` gets the number of the sleep since the last
// Reset (1, 2, ...) and the microseconds asked for, and nothing sleeps. An
// empty hook sleeps for real.
void SetSleepHook(std::function<void(int, unsigned)> hook);

// Sleeps asked for since the last Reset, with or without a hook.
int Sleeps();

// Called after every successful pthread_mutex_unlock made by code linked
// into the test binary (the library, the tests, the test framework's), with
// the mutex unlocked; null removes it. The hook must not lock a mutex of its own: every unlock it
// made would call it again.
using UnlockHook = void (*)(pthread_mutex_t* mutex);
void SetUnlockHook(UnlockHook hook);

// A pthread_mutex_destroy of `mutex` ends the process at once with
// `exitCode` (_exit), before the mutex is destroyed.
void ExitWhenDestroyed(const pthread_mutex_t* mutex, int exitCode);

// Clears the fault, the log, the sleep count and the hooks.
void Reset();

// Resets the wrappers when made and again when destroyed: a fixture that
// holds one starts each test clean and leaves no fault or hook behind.
class Scope {
 public:
  Scope() { Reset(); }
  ~Scope() { Reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace posix_wrap

#endif  // ORV_TESTS_SUPPORT_POSIX_WRAP_H_
