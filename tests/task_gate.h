// TaskGate: holds every render thread inside its IPU task set-up until the
// test opens the gate, so that a test can line requests up behind a
// conversion that is under way, or stop a context while one is.
//
// It installs itself as the stand-in's observer for its lifetime; only one
// gate may exist at a time. Safe to use from any thread; a thread still
// held when the gate is destroyed is let go.

#ifndef ORV_TESTS_TASK_GATE_H_
#define ORV_TESTS_TASK_GATE_H_

#include <atomic>
#include <memory>

#include "ipusim/control.h"
#include "render_test_util.h"

class TaskGate {
 public:
  TaskGate() : state_(std::make_shared<State>()) {
    // The observer shares the state, so that a thread that leaves it after
    // the gate is gone reads nothing freed.
    std::shared_ptr<State> state = state_;
    IpuSim::SetObserver([state](const IpuSim::CallRecord& record) {
      if (record.call != IpuSim::Call::TaskInit) return;
      state->held.fetch_add(1);
      render_test::WaitUntil([&] { return state->open.load(); });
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
  };
  std::shared_ptr<State> state_;
};

#endif  // ORV_TESTS_TASK_GATE_H_
