#include "run/run_loop.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "orv_ipu_render.h"
#include "run/stop_signal.h"
#include "run/turns.h"

namespace OrvPlay {
namespace {

// Longest wait for the library's render thread to settle in a simulated
// run, on the machine's clock; far beyond any conversion on the stand-in.
constexpr auto SettleBound = std::chrono::seconds(30);
// How long the realtime render side waits for a callback before it looks
// again at what it can queue.
constexpr auto CallbackPoll = std::chrono::microseconds(2000);
// How often a paused realtime run looks at its view.
constexpr auto PausedPoll = std::chrono::milliseconds(10);

constexpr std::int64_t StallUs = StallSeconds * 1000000;
// Longest sleep of the realtime display side between looks at whether the
// run is to stop, so that a slow display clock stops promptly too.
constexpr std::int64_t StopPollUs = 50000;

std::string SettleError() {
  return "the library's render thread did not report its frames within " +
         std::to_string(SettleBound.count()) + " s";
}

}  // namespace

bool RunSimulated(const RunParts& parts, std::string* error) {
  Turns turns;
  std::thread display([&] {
    std::int64_t tick = 0;
    while (turns.WaitTick(&tick)) {
      const std::int64_t runUs = TickTimeUs(tick, parts.displayRateHz);
      parts.display->Tick(tick, runUs, ClockAt(parts.clockOriginMs, runUs));
      turns.TickDone();
    }
  });

  bool ok = true;
  bool stalled = false;
  std::int64_t nowUs = 0;
  std::int64_t lastActivityUs = 0;
  for (std::int64_t tick = 0; StopRequested() == 0; ++tick) {
    nowUs = TickTimeUs(tick, parts.displayRateHz);
    parts.tracker->AdvanceTo(nowUs);
    if (!parts.tracker->WaitSettled(SettleBound)) {
      *error = SettleError();
      ok = false;
      break;
    }
    for (;;) {
      if (!parts.render->Fill(error)) {
        ok = false;
        break;
      }
      const int busy = parts.tracker->Outstanding() +
                       OrvIpuRender::GetDisplayQueueLength(parts.handle) +
                       (parts.display->OnDisplay() ? 1 : 0);
      const int queued =
          parts.render->Offer(std::max(LibraryOutputBuffers - busy, 0), nowUs);
      if (queued == 0) break;
      lastActivityUs = nowUs;
      if (!parts.tracker->WaitSettled(SettleBound)) {
        *error = SettleError();
        ok = false;
        break;
      }
    }
    if (!ok) break;
    parts.progress->Update(parts.display->Shown(), parts.display->PlayedUs());

    turns.RunTick(tick);
    const int waiting = OrvIpuRender::GetDisplayQueueLength(parts.handle);
    if (parts.render->Finished() && waiting == 0) break;
    lastActivityUs = std::max(lastActivityUs, parts.display->LastNewFrameUs());
    if (parts.tracker->Outstanding() > 0) lastActivityUs = nowUs;
    if (nowUs - lastActivityUs > StallUs) {
      stalled = true;
      break;
    }
  }
  turns.Finish();
  display.join();
  parts.log->SetEnd(OrvIpuRender::GetDisplayQueueLength(parts.handle), nowUs,
                    stalled, StopRequested());
  return ok;
}

bool RunRealtime(const RunParts& parts, const WallClock& wall, RunView* view,
                 std::string* error) {
  // release/acquire: `ok` and `renderError`, written before the render side
  // says it has finished, are read after it.
  std::atomic<bool> renderFinished{false};
  // relaxed: a plain request to stop; it publishes nothing.
  std::atomic<bool> stop{false};
  bool ok = true;
  std::string renderError;
  std::thread render([&] {
    while (!stop.load(std::memory_order_relaxed) && StopRequested() == 0) {
      if (!parts.render->Fill(&renderError)) {
        ok = false;
        break;
      }
      parts.render->Offer(INT_MAX, wall.NowUs());
      if (parts.render->Finished()) break;
      parts.tracker->WaitForCallback(CallbackPoll);
    }
    renderFinished.store(true, std::memory_order_release);
  });
  auto failed = [&] {
    return renderFinished.load(std::memory_order_acquire) && !ok;
  };
  auto stopping = [&] { return StopRequested() != 0 || failed(); };

  bool stalled = false;
  std::int64_t lastTickUs = 0;
  std::int64_t finishedUs = -1;
  for (std::int64_t tick = 0; !stopping();) {
    const RunView::Step step = view ? view->Poll() : RunView::Step::Play;
    if (step == RunView::Step::Quit) {
      parts.log->SetQuitFromWindow();
      break;
    }
    if (step == RunView::Step::Pause) {
      std::this_thread::sleep_for(PausedPoll);
      continue;
    }
    // Keys and signals are looked at while a slow display clock waits.
    const std::int64_t tickUs = TickTimeUs(tick, parts.displayRateHz);
    while (!stopping() && wall.NowUs() < tickUs)
      wall.SleepUntilUs(std::min(tickUs, wall.NowUs() + StopPollUs));
    if (stopping()) break;
    const std::int64_t nowUs = wall.NowUs();
    parts.display->Tick(tick, nowUs, ClockAt(parts.clockOriginMs, nowUs));
    parts.progress->Update(parts.display->Shown(), parts.display->PlayedUs());
    lastTickUs = nowUs;
    if (renderFinished.load(std::memory_order_acquire)) {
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
