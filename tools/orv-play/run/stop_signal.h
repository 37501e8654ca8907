// StopSignals: SIGINT and SIGTERM as a request to stop the run, the way a
// player stops on Ctrl-C: the run ends after the frame in hand, and the
// player still resets the library, writes its summary and pictures of what
// was played, and clears its progress line. Only the first signal is
// caught; a second one ends the process at once, for a run that does not
// stop, after removing the files still being written (temporary_files.h).
// A second signal from the process that sent the first, within 100 ms of
// it, is the same stop: wrappers pass one signal on twice at once (to the
// process and to its group). One from the terminal or from another
// process ends the run at once, however soon.
//
// The signals are taken by a thread of their own with sigwait, and blocked
// in every other thread: the mask is set before any other thread starts,
// and threads inherit it (the library's render threads too). A handler
// would instead run on whichever thread the kernel picks, and a sanitizer
// runtime, which defers handlers to a safe point of that thread, loses a
// signal caught by a thread that is about to end.
//
// Thread-safety: any thread may call StopRequested. One StopSignals at a
// time in a process, made on the main thread before any other thread
// starts, and destroyed on it.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_STOP_SIGNAL_H_
#define ORV_TOOLS_ORV_PLAY_RUN_STOP_SIGNAL_H_

#include <signal.h>

#include <thread>

namespace OrvPlay {

class StopSignals {
 public:
  // Takes SIGINT and SIGTERM from now on.
  StopSignals();
  // Ends the signal thread and puts the earlier signal mask back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  sigset_t signals_;
  sigset_t previousMask_;
  std::thread waiter_;
};

// The signal that asked the run to stop, 0 while none did.
int StopRequested();

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* StopSignalName(int signal);

// Exit status of a run stopped by `signal`, as a shell reports a process
// ended by it: 128 + the signal's number.
constexpr int ExitForSignal(int signal) { return 128 + signal; }

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_STOP_SIGNAL_H_
