/*
 * Draws a text bar on standard error from the counts passed to Update, overwriting the same line
 * through a carriage return. The constructor settles whether anything is drawn at all, and Finish
 * erases the line once something was.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace OrvPlay {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr int BarWidth = 30;

}  // namespace

// A total of zero or less becomes 1, because Update divides by it.
ProgressBar::ProgressBar(bool wanted, std::int64_t totalFrames)
    : enabled_(wanted && isatty(STDERR_FILENO) == 1),
      total_(totalFrames > 0 ? totalFrames : 1),
      drawn_(false) {}

void ProgressBar::Update(std::int64_t queued, std::int64_t shown) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call skips this test, as lastDraw_ holds no drawing time yet.
  if (drawn_ && now - lastDraw_ < RedrawInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  // The total of a video file is the container's guess; the bar stops full.
  const std::int64_t done = std::min(queued, total_);
  // Division rounds down, so only a full count fills the bar: 89 of 90 gives 29 of 30 marks and
  // 98%.
  const auto filled = static_cast<int>(done * BarWidth / total_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(BarWidth, '.');
  std::fprintf(stderr, "\r[%s] %3d%%  queued %lld/%lld  shown %lld ",
               bar.c_str(), static_cast<int>(done * 100 / total_),
               static_cast<long long>(queued), static_cast<long long>(total_),
               static_cast<long long>(shown));
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace OrvPlay
