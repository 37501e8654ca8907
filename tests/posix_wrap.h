// Wrappers around the POSIX calls of the render side, for a test binary
// linked with --wrap=pthread_create, --wrap=pthread_join and --wrap=usleep.
// Each call of the library goes through them to the real function unless a
// test asks for something else: a failing thread creation, or a hook in
// place of a sleep, so that a test can act at an exact point of the buffer
// wait and never waits in real time. Creations and joins are logged.
//
// Thread-safety: every function is safe from any thread; the sleep hook
// runs on the thread that would have slept.

#ifndef ORV_TESTS_POSIX_WRAP_H_
#define ORV_TESTS_POSIX_WRAP_H_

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

// Clears the fault, the log, the sleep count and the hook.
void Reset();

}  // namespace posix_wrap

#endif  // ORV_TESTS_POSIX_WRAP_H_
