// TaskGate: holds every render thread inside its IPU task set-up until the
// test opens the gate, or until a condition given at construction holds,
// so that a test can line requests up behind a conversion that is under
// way, or stop a context while one is.
//
// It installs itself as the stand-in's observer for its lifetime; only one
// gate may exist at a time. Safe to use from any thread; a thread still
// held when the gate is destroyed is let go.
//
// A thread held longer than the bound ends the test program there, with a
// message: the test has lost its premise (a conversion under way), and
// letting the thread go would only make it fail later, far from the cause,
// or pass for the wrong reason.

#ifndef ORV_TESTS_SUPPORT_TASK_GATE_H_
#define ORV_TESTS_SUPPORT_TASK_GATE_H_

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "ipusim/control.h"
#include "support/wait.h"

class TaskGate {
 public:
  explicit TaskGate(std::chrono::milliseconds bound = render_test::WaitBound)
      : TaskGate(nullptr, bound) {}
  // The gate also opens by itself, and stays open, once `opensWhen` holds
  // as a held thread sees it; held threads call it until the gate opens.
  explicit TaskGate(std::function<bool()> opensWhen,
                    std::chrono::milliseconds bound = render_test::WaitBound)
      : state_(std::make_shared<State>()) {
    state_->opensWhen = std::move(opensWhen);
    // The observer shares the state, so that a thread that leaves it after
    // the gate is gone reads nothing freed.
    std::shared_ptr<State> state = state_;
    IpuSim::SetObserver([state, bound](const IpuSim::CallRecord& record) {
      if (record.call != IpuSim::Call::TaskInit) return;
      state->held.fetch_add(1);
      const bool opened = render_test::WaitUntil(
          [&] {
            if (!state->open.load() && state->opensWhen && state->opensWhen()) {
              state->open.store(true);
            }
            return state->open.load();
          },
          bound);
      if (opened) return;
      // The test's own thread cannot be stopped from here; abort is the one
      // failure that stops the test where it went wrong.
      std::fprintf(stderr,
                   "TaskGate: a render thread was held %lld ms and the gate "
                   "was never opened\n",
                   static_cast<long long>(bound.count()));
      std::fflush(stderr);
      std::abort();
    });
  }
  ~TaskGate() {
    Open();
    IpuSim::SetObserver(IpuSim::Observer());
  }
  TaskGate(const TaskGate&) = delete;
  TaskGate& operator=(const TaskGate&) = delete;

  // True once a render thread has reached the gate, within the bound.
  bool WaitHeld() {
    return render_test::WaitUntil([&] { return state_->held.load() > 0; });
  }
  void Open() { state_->open.store(true); }

 private:
  struct State {
    std::atomic<int> held{0};
    std::atomic<bool> open{false};
    // Constant after construction.
    std::function<bool()> opensWhen;
  };
  std::shared_ptr<State> state_;
};

#endif  // ORV_TESTS_SUPPORT_TASK_GATE_H_
