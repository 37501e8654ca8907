#include "window/run_window.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "orv_ipu_render.h"
#include "run/stop_signal.h"

namespace OrvPlay {
namespace {

// How long the render side waits for a callback before it looks again at
// what it can queue.
constexpr auto CallbackPoll = std::chrono::microseconds(2000);
// Longest sleep before the display looks again at whether the run is to
// stop.
constexpr std::int64_t StopPollUs = 50000;
// How often a paused window looks at its keys.
constexpr auto PausedPoll = std::chrono::milliseconds(10);

constexpr std::int64_t StallUs = StallSeconds * 1000000;

}  // namespace

bool RunWindowed(const RunParts& parts, WallClock* wall, SdlWindow* window,
                 bool* quit, std::string* error) {
  std::atomic<bool> renderFinished{false};
  std::atomic<bool> stop{false};
  bool ok = true;
  std::string renderError;
  std::thread render([&] {
    // relaxed: a plain request to stop; it publishes nothing.
    while (!stop.load(std::memory_order_relaxed) && StopRequested() == 0) {
      if (!parts.render->Fill(&renderError)) {
        ok = false;
        break;
      }
      parts.render->Offer(INT_MAX, wall->NowUs());
      if (parts.render->Finished()) break;
      parts.tracker->WaitForCallback(CallbackPoll);
    }
    // release: pairs with the acquire below, so that `ok` is written.
    renderFinished.store(true, std::memory_order_release);
  });

  *quit = false;
  bool stalled = false;
  std::int64_t lastTickUs = 0;
  std::int64_t finishedUs = -1;
  for (std::int64_t tick = 0; StopRequested() == 0;) {
    const SdlWindow::Events events = window->Poll();
    if (events.quit) {
      *quit = true;
      parts.log->SetQuitFromWindow();
      break;
    }
    if (events.pauseToggled) {
      if (wall->Paused()) {
        wall->Resume();
      } else {
        wall->Pause();
      }
    }
    if (wall->Paused()) {
      std::this_thread::sleep_for(PausedPoll);
      continue;
    }
    // Keys and signals are looked at while a slow display clock waits.
    const std::int64_t tickUs = TickTimeUs(tick, parts.displayRateHz);
    while (wall->NowUs() < tickUs && StopRequested() == 0)
      wall->SleepUntilUs(std::min(tickUs, wall->NowUs() + StopPollUs));
    const std::int64_t nowUs = wall->NowUs();
    parts.display->Tick(tick, nowUs, ClockAt(parts.clockOriginMs, nowUs));
    parts.progress->Update(parts.display->Shown(), parts.display->PlayedUs());
    lastTickUs = nowUs;
    if (renderFinished.load(std::memory_order_acquire)) {
      if (!ok) break;
      if (OrvIpuRender::GetDisplayQueueLength(parts.handle) == 0) break;
      if (finishedUs < 0) finishedUs = nowUs;
      if (nowUs - std::max(finishedUs, parts.display->LastNewFrameUs()) >
          StallUs) {
        stalled = true;
        break;
      }
    }
    // A display that fell behind skips the ticks it missed.
    ++tick;
    while (TickTimeUs(tick, parts.displayRateHz) < nowUs) ++tick;
  }
  stop.store(true, std::memory_order_relaxed);
  render.join();
  if (!ok) *error = renderError;
  parts.log->SetEnd(OrvIpuRender::GetDisplayQueueLength(parts.handle),
                    lastTickUs, stalled, StopRequested());
  return ok;
}

}  // namespace OrvPlay
