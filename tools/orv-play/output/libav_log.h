// LibavLog: libav's messages, taken with av_log_set_callback so that they
// pass through the player. Its errors (a decoder's "cabac decode ..."
// among them) are counted, as the run's decode errors in the summary, and
// printed in place of the progress bar, so that they never land inside it;
// on a terminal, where the bar and the summary tell what happened, they are
// only counted unless asked for. Its notes and warnings, about what it
// works around in a file, are not the player's messages and are dropped.
//
// Thread-safety: libav calls in from any of its threads; the methods are
// safe for concurrent calls. One LibavLog at a time in a process, made
// before libav reads anything and destroyed after it has stopped.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_LIBAV_LOG_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_LIBAV_LOG_H_

#include <atomic>
#include <cstdint>
#include <ostream>

#include "run/progress.h"

namespace OrvPlay {

class LibavLog {
 public:
  // Takes libav's messages from now on; prints them to `out` when `show`.
  LibavLog(bool show, std::ostream& out);
  // Gives libav's messages back to its own default.
  ~LibavLog();
  LibavLog(const LibavLog&) = delete;
  LibavLog& operator=(const LibavLog&) = delete;

  // Messages are printed through `bar` (in place of it) while it is set;
  // nullptr goes back to `out`.
  void PrintThrough(ProgressBar* bar);
  // Error messages so far.
  std::int64_t Errors() const;

  // The callback's work, under the callback's lock.
  void Take(const char* line, bool newMessage);

 private:
  const bool show_;
  std::ostream& out_;
  ProgressBar* bar_;  // guarded by the callback's lock
  std::atomic<std::int64_t> errors_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_LIBAV_LOG_H_
