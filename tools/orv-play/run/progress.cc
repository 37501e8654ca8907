/*
 * Chooses what a run's progress is measured against, formats it as text and draws it on one
 * terminal line. ProgressTotalFor settles the total once, ProgressText turns it and the current
 * counts into a line, and ProgressBar limits how often that line is redrawn. Update, Print and
 * Finish share drawn_ under the lock, so that a message never lands in the middle of a bar.
 */
#include "run/progress.h"

#include <unistd.h>

#include <algorithm>

namespace OrvPlay {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr int BarWidth = 30;

// `total` must be above zero, which ProgressText checks before calling. 45 of 120 gives 11 marks,
// 19 dots and 37%.
std::string Bar(std::int64_t done, std::int64_t total) {
  // A container's count or duration can be short of what plays: the bar
  // stops full.
  done = std::min(done, total);
  std::string bar(static_cast<std::size_t>(done * BarWidth / total), '#');
  bar.resize(BarWidth, '.');
  char percent[8];
  std::snprintf(percent, sizeof(percent), "%3d%%",
                static_cast<int>(done * 100 / total));
  return "[" + bar + "] " + percent;
}

std::string Seconds(std::int64_t us) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

ProgressTotal ProgressTotalFor(const Options& o, const FrameSource& input,
                               std::int64_t frames) {
  ProgressTotal total;
  if (input.CountedFrames() > 0) {
    // An input that knows its own count still caps the number of frames the caller expects.
    total.frames = std::min(frames, input.CountedFrames());
  } else if (o.maxFrames > 0) {
    total.frames = o.maxFrames;
  } else {
    // The shorter of --duration and the file's, where both are known.
    const auto asked = static_cast<std::int64_t>(o.durationSeconds * 1e6);
    const std::int64_t known = input.DurationUs();
    // An unknown duration is 0, so the larger value picks whichever one is known: 10 s asked and 0
    // from the file gives 10 s. With neither known the result stays 0.
    total.durationUs = asked > 0 && known > 0 ? std::min(asked, known)
                                              : std::max(asked, known);
  }
  return total;
}

// A frame count takes precedence over a duration, and the last form has no bar because there is
// nothing to divide by.
std::string ProgressText(const ProgressTotal& total, std::int64_t shown,
                         std::int64_t playedUs) {
  const std::string count = std::to_string(shown);
  if (total.frames > 0) {
    return Bar(shown, total.frames) + "  shown " + count + "/" +
           std::to_string(total.frames);
  }
  if (total.durationUs > 0) {
    return Bar(playedUs, total.durationUs) + "  " + Seconds(playedUs) + " of " +
           Seconds(total.durationUs) + "  shown " + count;
  }
  return "shown " + count + " of an unknown number, " + Seconds(playedUs);
}

ProgressBar::ProgressBar(bool wanted, const ProgressTotal& total,
                         std::FILE* out)
    : enabled_(wanted && isatty(fileno(out)) == 1),
      total_(total),
      out_(out),
      drawn_(false) {}

void ProgressBar::Update(std::int64_t shown, std::int64_t playedUs) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> hold(lock_);
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < RedrawInterval) return;
  lastDraw_ = now;
  drawn_ = true;
  // The erase code after the text removes what is left of a longer previous line.
  std::fprintf(out_, "\r%s \033[K",
               ProgressText(total_, shown, playedUs).c_str());
  std::fflush(out_);
}

// Prints even when the bar is disabled. Clearing drawn_ also lifts the redraw interval, so the
// next Update brings the bar back at once.
void ProgressBar::Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock_);
  if (drawn_) std::fputs("\r\033[K", out_);
  drawn_ = false;
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

// Does nothing when no bar is on the line, so a second call is harmless.
void ProgressBar::Finish() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace OrvPlay
