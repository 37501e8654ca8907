// WaitUntil: the one bounded wait of the tests, for a condition that
// another thread makes true (a callback, a thread that ends, a hook
// reached). It polls, so the condition needs no notification of its own.

#ifndef ORV_TESTS_SUPPORT_WAIT_H_
#define ORV_TESTS_SUPPORT_WAIT_H_

#include <algorithm>
#include <chrono>
#include <thread>

namespace render_test {

// Long enough for a sanitizer or emulated build on a loaded machine; a
// passing test never waits it out.
constexpr std::chrono::milliseconds WaitBound{10000};

// Polls `condition` until it holds or `bound` has passed; its last result.
// The pauses grow from 50 us to 1 ms, so that a condition that comes soon
// is seen soon and a long wait costs the machine little.
template <typename Condition>
bool WaitUntil(Condition condition,
               std::chrono::milliseconds bound = WaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::chrono::microseconds pause{50};
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(pause);
    pause = std::min(2 * pause, std::chrono::microseconds{1000});
  }
  return true;
}

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_WAIT_H_
