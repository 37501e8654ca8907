// StopSignals: SIGINT and SIGTERM as a request to stop the run, the way a
// player stops on Ctrl-C: the run ends after the frame in hand, and the
// player still resets the library, writes its summary and pictures of what
// was played, and clears its progress line. Only the first signal is
// caught; a second one ends the process at once, for a run that does not
// stop.
//
// Thread-safety: the handler only stores one lock-free atomic word; any
// thread may read it through StopRequested. One StopSignals at a time in a
// process, made and destroyed on the main thread.

#ifndef ORV_TOOLS_ORV_PLAY_STOP_SIGNAL_H_
#define ORV_TOOLS_ORV_PLAY_STOP_SIGNAL_H_

#include <signal.h>

namespace OrvPlay {

class StopSignals {
 public:
  // Catches SIGINT and SIGTERM from now on.
  StopSignals();
  // Puts the earlier handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previousInt_;
  struct sigaction previousTerm_;
};

// The signal that asked the run to stop, 0 while none did.
int StopRequested();

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* StopSignalName(int signal);

// Exit status of a run stopped by `signal`, as a shell reports a process
// ended by it: 128 + the signal's number.
constexpr int ExitForSignal(int signal) { return 128 + signal; }

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_STOP_SIGNAL_H_
