#include "run/stop_signal.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "base/temporary_files.h"

namespace OrvPlay {
namespace {

std::atomic<int> caught{0};
// Set by ~StopSignals before it wakes the waiter with a signal of its own.
std::atomic<bool> ending{false};

// The signal thread: the first signal asks the run to stop; a second one,
// for a run that does not stop, ends the process as the signal's default
// action would.
void WaitForSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    // acquire: pairs with the release in ~StopSignals, so its own wake-up
    // signal is not taken for the player's.
    if (ending.load(std::memory_order_acquire)) return;
    // relaxed: the flag publishes nothing else; the run loops only poll it.
    if (caught.load(std::memory_order_relaxed) == 0) {
      caught.store(signal, std::memory_order_relaxed);
      continue;
    }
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
