// RunPlayer: one whole run of orv-play, from the options to the summary:
// opens the input, sets up the IPU stand-in, the source frames and a render
// context, plays every frame through the library, and writes the summary
// and the pictures.
//
// Thread-safety: one run at a time in a process: the run takes over the
// IPU stand-in's process-wide controls (its observer and conversion delay)
// until it returns.

#ifndef ORV_TOOLS_ORV_PLAY_PLAYER_H_
#define ORV_TOOLS_ORV_PLAY_PLAYER_H_

#include <ostream>

#include "base/options.h"
#include "output/analysis.h"

namespace OrvPlay {

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;  // bad input, a failed run, output not written
constexpr int ExitBadOptions = 2;
// Stopped by a signal: ExitForSignal (stop_signal.h), 130 for SIGINT.

// Plays as `options` say, writes the summary to `out` and messages to
// `err`, and returns the exit status. `report`, when not null, receives the
// run's report.
int RunPlayer(const Options& options, std::ostream& out, std::ostream& err,
              Report* report = nullptr);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_PLAYER_H_
