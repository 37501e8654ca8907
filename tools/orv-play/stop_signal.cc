#include "stop_signal.h"

#include <atomic>
#include <cstring>

namespace OrvPlay {
namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void OnStopSignal(int signal) {
  // relaxed: the flag publishes nothing else; the run loops only poll it.
  caught.store(signal, std::memory_order_relaxed);
}

void Catch(int signal, struct sigaction* previous) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the next signal of the kind takes its default action.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(signal, &action, previous);
}

}  // namespace

StopSignals::StopSignals() {
  // relaxed: set up before the run's threads start.
  caught.store(0, std::memory_order_relaxed);
  Catch(SIGINT, &previousInt_);
  Catch(SIGTERM, &previousTerm_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

int StopRequested() {
  // relaxed: see OnStopSignal.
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
