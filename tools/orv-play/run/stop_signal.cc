#include "run/stop_signal.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "base/temporary_files.h"

namespace OrvPlay {
namespace {

// A signal again from the same process within this of the first is the
// same stop: a wrapper such as timeout sends it to the player and to its
// process group at once. A person's second Ctrl-C comes from the terminal
// or another kill, and takes far longer.
constexpr std::chrono::milliseconds SameInstant{100};

// Who sent a signal: a process by its pid, or the kernel (a terminal's
// Ctrl-C) as none.
struct Sender {
  bool process;
  pid_t pid;
};

Sender SenderOf(const siginfo_t& info) {
  const bool process = info.si_code == SI_USER || info.si_code == SI_QUEUE;
  return {process, process ? info.si_pid : 0};
}

std::atomic<int> caught{0};
// Set by ~StopSignals before it wakes the waiter with a signal of its own.
std::atomic<bool> ending{false};

// The signal thread: the first signal asks the run to stop; a second one,
// for a run that does not stop, ends the process as the signal's default
// action would.
void WaitForSignals(sigset_t signals) {
  std::chrono::steady_clock::time_point firstTime;
  Sender firstSender{false, 0};
  for (;;) {
    siginfo_t info;
    const int signal = sigwaitinfo(&signals, &info);
    if (signal < 0) continue;
    // acquire: pairs with the release in ~StopSignals, so its own wake-up
    // signal is not taken for the player's.
    if (ending.load(std::memory_order_acquire)) return;
    const auto now = std::chrono::steady_clock::now();
    const Sender sender = SenderOf(info);
    // relaxed: the flag publishes nothing else; the run loops only poll it.
    if (caught.load(std::memory_order_relaxed) == 0) {
      caught.store(signal, std::memory_order_relaxed);
      firstTime = now;
      firstSender = sender;
      continue;
    }
    if (sender.process && firstSender.process &&
        sender.pid == firstSender.pid && now - firstTime < SameInstant)
      continue;
    // The process ends without unwinding: a file half written would stay.
    RemoveTemporaryFilesForGood();
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
  }
}

}  // namespace

StopSignals::StopSignals() {
  // relaxed: set before the signal thread starts, which orders them.
  caught.store(0, std::memory_order_relaxed);
  ending.store(false, std::memory_order_relaxed);
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
  waiter_ = std::thread(WaitForSignals, signals_);
}

StopSignals::~StopSignals() {
  // release: pairs with the acquire in WaitForSignals.
  ending.store(true, std::memory_order_release);
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int StopRequested() {
  // relaxed: see WaitForSignals.
  return caught.load(std::memory_order_relaxed);
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace OrvPlay
