// ProgressBar: one line on standard error, redrawn at most ten times a
// second, when standard error is a terminal; nothing otherwise.
//
// It counts what was shown: frames, against the number to be shown where
// that is known, or the time played, against the time to be played where
// only that is known (a file whose container gives its duration but not its
// frame count; frames of a variable rate make a count from the duration
// wrong), or frames alone, the total shown as unknown.
//
// Thread-safety: safe for concurrent calls.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_PROGRESS_H_
#define ORV_TOOLS_ORV_PLAY_RUN_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/options.h"
#include "input/frame_source.h"

namespace OrvPlay {

struct ProgressTotal {
  std::int64_t frames = 0;      // to be shown; 0 when not known
  std::int64_t durationUs = 0;  // to be played; 0 when not known
};

// What the bar of a run counts against: the frames to play (`frames`, of
// `input` as `options` limit them) where their number is known, else the
// time, else nothing.
ProgressTotal ProgressTotalFor(const Options& options, const FrameSource& input,
                               std::int64_t frames);

// The line for `shown` frames shown over `playedUs` (the first frame shown
// to the last), without the bar's carriage return.
std::string ProgressText(const ProgressTotal& total, std::int64_t shown,
                         std::int64_t playedUs);

class ProgressBar {
 public:
  // `wanted`: the user did not turn it off. Drawn on `out` when it is a
  // terminal.
  ProgressBar(bool wanted, const ProgressTotal& total, std::FILE* out = stderr);

  bool Enabled() const { return enabled_; }
  void Update(std::int64_t shown, std::int64_t playedUs);
  // Writes `line` (ending in a newline) to `out` in place of the bar, which
  // comes back at the next update.
  void Print(const std::string& line);
  // Clears the line.
  void Finish();

 private:
  const bool enabled_;
  const ProgressTotal total_;
  std::FILE* const out_;
  std::mutex lock_;
  std::chrono::steady_clock::time_point lastDraw_;  // guarded by lock_
  bool drawn_;  // guarded by lock_: the line holds the bar
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_PROGRESS_H_
