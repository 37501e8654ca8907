// ProgressBar: one line on standard error, redrawn at most ten times a
// second, when standard error is a terminal; nothing otherwise.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_PROGRESS_H_
#define ORV_TOOLS_ORV_PLAY_PROGRESS_H_

#include <chrono>
#include <cstdint>

namespace OrvPlay {

class ProgressBar {
 public:
  // `wanted`: the user did not turn it off.
  ProgressBar(bool wanted, std::int64_t totalFrames);

  void Update(std::int64_t queued, std::int64_t shown);
  // Clears the line.
  void Finish();

 private:
  const bool enabled_;
  const std::int64_t total_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool drawn_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_PROGRESS_H_
