#include "output/analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "orv_ipu_render.h"

namespace OrvPlay {
namespace {

constexpr double P99 = 0.99;
// The display queue's slots are numbered 0 to 10.
constexpr std::int32_t MaxDisplaySlot = 10;

std::string Describe(std::int64_t tick) {
  return "display tick " + std::to_string(tick) + ": ";
}

// What the callbacks said of the conversions: per frame in `flags`.
constexpr std::uint8_t ConvertedFlag = 1;
// Converted after the display side ended, so still in the display queue.
constexpr std::uint8_t AfterEndFlag = 2;

struct Conversions {
  RecordFile<std::uint8_t> flags;  // by queue position
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>,
           std::int64_t>
      formats;
  std::int64_t count = 0;
  double timeSum = 0;
  std::int64_t fastestUs = 0;
  std::int64_t slowestUs = 0;
};

bool Converted(const Conversions& c, std::int64_t q) {
  return (c.flags[static_cast<std::size_t>(q)] & ConvertedFlag) != 0;
}

bool ForFrameQueued(const DoneRecord& d, const Report& report) {
  return d.queueIndex >= 0 && d.queueIndex < report.queued;
}

// Each frame's callback: converted (shown, dropped on the display side or
// waiting, settled later) or dropped on the render side.
Conversions ReadCallbacks(const RunLogSnapshot& log, Report* report) {
  RecordFile<FrameReport>& frames = report->frames;
  Conversions c;
  for (std::size_t i = 0; i < frames.size(); ++i) c.flags.push_back(0);
  for (std::size_t i = 0; i < log.done.size(); ++i) {
    const DoneRecord d = log.done[i];
    if (!ForFrameQueued(d, *report)) {
      report->problems.push_back("a callback for a frame never queued");
      continue;
    }
    const auto q = static_cast<std::size_t>(d.queueIndex);
    FrameReport f = frames[q];
    f.doneUs = d.doneUs;
    if (d.converted) {
      c.flags.Set(
          q, static_cast<std::uint8_t>(
                 ConvertedFlag |
                 (static_cast<std::int64_t>(i) >= log.doneAtEnd ? AfterEndFlag
                                                                : 0)));
      f.conversionWallUs = d.conversionWallUs;
      f.outFourcc = d.outFourcc;
      c.timeSum += static_cast<double>(d.conversionWallUs);
      c.fastestUs = c.count == 0 ? d.conversionWallUs
                                 : std::min(c.fastestUs, d.conversionWallUs);
      c.slowestUs = c.count == 0 ? d.conversionWallUs
                                 : std::max(c.slowestUs, d.conversionWallUs);
      ++c.count;
      ++c.formats[{d.outWidth, d.outHeight, d.outFourcc}];
      f.fate = Fate::Waiting;
    } else {
      f.fate = Fate::DroppedRender;
      if (static_cast<std::int64_t>(i) >= log.doneAtEnd) ++report->droppedAtEnd;
    }
    frames.Set(q, f);
  }
  return c;
}

// The callbacks' values: a display slot for a converted frame, the number
// of render-side drops in a row so far for a dropped one.
void CheckCallbackValues(const RunLogSnapshot& log, Report* report) {
  // Of each frame, the position of its callback in the log; -1 if none.
  RecordFile<std::int64_t> inQueueOrder;
  for (std::size_t i = 0; i < report->frames.size(); ++i)
    inQueueOrder.push_back(-1);
  for (std::size_t i = 0; i < log.done.size(); ++i) {
    const DoneRecord d = log.done[i];
    if (ForFrameQueued(d, *report))
      inQueueOrder.Set(static_cast<std::size_t>(d.queueIndex),
                       static_cast<std::int64_t>(i));
  }
  std::int32_t dropRun = 0;
  for (const std::int64_t at : inQueueOrder) {
    if (at < 0) continue;
    const DoneRecord d = log.done[static_cast<std::size_t>(at)];
    const bool valid = d.converted ? d.value >= 0 && d.value <= MaxDisplaySlot
                                   : d.value == ++dropRun;
    if (d.converted) dropRun = 0;
    if (!valid) {
      report->problems.push_back(
          "frame " + std::to_string(d.queueIndex) + ": its callback's value " +
          std::to_string(d.value) + " is not " +
          (d.converted ? "a display slot (0 to 10)"
                       : "the count of render-side drops in a row (" +
                             std::to_string(dropRun) + ")"));
    }
  }
}

// The display side as it went, tick by tick: the frame shown, the frames
// passed over and the lateness threshold they imply.
struct DisplayState {
  std::int64_t accounted = 0;  // frames MsgNextFrame has passed so far
  std::int64_t current = -1;   // the frame on display
  std::uint32_t threshold = InitialThresholdMs;
  std::int64_t thresholdSince = 0;
};

// A tick at which MsgNextFrame took a frame; false when its count of frames
// passed does not end on a converted frame, after which nothing more can be
// followed.
bool TakeNextFrame(const TickRecord& t, const Conversions& conversions,
                   DisplayState* state, Report* report) {
  RecordFile<FrameReport>& frames = report->frames;
  state->accounted += t.dropped;
  const std::int64_t shown = state->accounted - 1;
  if (shown >= report->queued || !Converted(conversions, shown)) {
    report->problems.push_back(
        Describe(t.tick) + "MsgNextFrame reported " +
        std::to_string(t.dropped) +
        " frames passed, which does not end on a converted frame");
    return false;
  }
  for (std::int64_t q = state->current + 1; q < shown; ++q) {
    FrameReport f = frames[static_cast<std::size_t>(q)];
    if (f.fate != Fate::Waiting) continue;
    f.fate = Fate::DroppedDisplay;
    f.droppedUs = t.runUs;
    f.latenessMs = static_cast<std::int32_t>(t.clock - f.timestamp);
    frames.Set(static_cast<std::size_t>(q), f);
  }
  FrameReport f = frames[static_cast<std::size_t>(shown)];
  f.fate = Fate::Shown;
  f.shownUs = t.runUs;
  f.shownTicks = 1;
  f.latenessMs = static_cast<std::int32_t>(t.clock - f.timestamp);
  frames.Set(static_cast<std::size_t>(shown), f);

  std::int64_t dropsBefore = 0;
  for (std::int64_t q = shown - 1; q >= 0 && !Converted(conversions, q); --q)
    ++dropsBefore;
  const std::int64_t displayDrops =
      static_cast<std::int64_t>(t.dropped) - 1 - dropsBefore;
  if (displayDrops < 0) {
    report->problems.push_back(Describe(t.tick) +
                               "MsgNextFrame reported fewer frames passed than "
                               "the render side dropped");
  }
  const std::uint32_t next = ThresholdForDrops(displayDrops);
  if (next != state->threshold) {
    if (t.runUs > state->thresholdSince)
      report->thresholds.push_back(
          {state->threshold, state->thresholdSince, t.runUs});
    state->threshold = next;
    state->thresholdSince = t.runUs;
  }
  state->current = shown;
  ++report->shown;
  return true;
}

// Follows the display side (see the header); returns the queue position of
// the last frame shown, -1 if none.
std::int64_t FollowDisplayTicks(const RunLogSnapshot& log,
                                const Conversions& conversions,
                                Report* report) {
  DisplayState state;
  for (const TickRecord t : log.ticks) {
    if (t.nextSent && t.nextResult == 0 && t.dropped > 0) {
      if (!TakeNextFrame(t, conversions, &state, report)) break;
    } else if (t.nextSent && t.nextResult != 0) {
      report->problems.push_back(Describe(t.tick) +
                                 "MsgFrameDue said a frame was due, but "
                                 "MsgNextFrame had none");
    } else if (t.onDisplay && state.current >= 0) {
      const auto q = static_cast<std::size_t>(state.current);
      FrameReport f = report->frames[q];
      ++f.shownTicks;
      report->frames.Set(q, f);
      ++report->shownAgain;
    }
  }
  report->thresholds.push_back(
      {state.threshold, state.thresholdSince, log.endUs});
  return state.current;
}

// Converted frames after the last one shown: those converted after the
// display side ended are still in the display queue; of the others, the
// newest `waitingAtEnd` are, and the rest were dropped there.
void SettleAfterLastShown(const RunLogSnapshot& log, std::int64_t lastShown,
                          const Conversions& conversions, Report* report) {
  std::int64_t stillWaiting = log.waitingAtEnd;
  for (std::int64_t q = report->queued - 1; q > lastShown; --q) {
    FrameReport f = report->frames[static_cast<std::size_t>(q)];
    if (f.fate != Fate::Waiting ||
        (conversions.flags[static_cast<std::size_t>(q)] & AfterEndFlag) != 0)
      continue;
    if (stillWaiting > 0) {
      --stillWaiting;
    } else {
      f.fate = Fate::DroppedDisplay;
      f.droppedUs = log.endUs;
      report->frames.Set(static_cast<std::size_t>(q), f);
    }
  }
}

// The counts of each fate, and the lateness of the frames shown.
void CountFates(Report* report) {
  double latenessSum = 0;
  bool anyShown = false;
  for (const FrameReport f : report->frames) {
    switch (f.fate) {
      case Fate::Shown:
        latenessSum += f.latenessMs;
        report->latenessMaxMs =
            anyShown ? std::max(report->latenessMaxMs, f.latenessMs)
                     : f.latenessMs;
        anyShown = true;
        break;
      case Fate::DroppedRender:
        ++report->droppedRender;
        break;
      case Fate::DroppedDisplay:
        ++report->droppedDisplay;
        break;
      case Fate::Waiting:
        ++report->waiting;
        break;
      case Fate::Unreported:
        ++report->unreported;
        break;
    }
  }
  if (report->shown > 0) report->latenessMeanMs = latenessSum / report->shown;
}

// The nearest-rank p99 of the conversion times: the smallest time that at
// least 99 % of them reach. The range that holds it is narrowed a
// histogram's bins at a time, in passes over the callbacks, so that the
// times are never all held at once.
double ConversionP99(const RunLogSnapshot& log, const Conversions& c,
                     const Report& report) {
  constexpr std::uint64_t Bins = 1024;
  const auto rank = std::max<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(P99 * static_cast<double>(c.count))),
      1);
  std::int64_t low = c.fastestUs;
  std::int64_t high = c.slowestUs;
  while (low < high) {
    const std::uint64_t binWidth =
        (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low)) /
            Bins +
        1;
    std::vector<std::int64_t> histogram(Bins, 0);
    std::int64_t below = 0;
    for (const DoneRecord d : log.done) {
      if (!d.converted || !ForFrameQueued(d, report)) continue;
      const std::int64_t us = d.conversionWallUs;
      if (us < low) {
        ++below;
      } else if (us <= high) {
        ++histogram[(static_cast<std::uint64_t>(us) -
                     static_cast<std::uint64_t>(low)) /
                    binWidth];
      }
    }
    std::uint64_t bin = 0;
    for (std::int64_t reached = below + histogram[0]; reached < rank;
         reached += histogram[++bin]) {
    }
    const std::int64_t binLow = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(low) + bin * binWidth);
    high = std::min<std::int64_t>(
        high, static_cast<std::int64_t>(static_cast<std::uint64_t>(binLow) +
                                        binWidth - 1));
    low = binLow;
  }
  return static_cast<double>(low);
}

// The output formats and the conversions' times.
void SummariseConversions(const RunLogSnapshot& log, const Conversions& c,
                          Report* report) {
  report->converted = c.count;
  for (const auto& [key, count] : c.formats) {
    report->formats.push_back(
        {std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }
  if (c.count == 0) return;
  report->conversionMeanUs = c.timeSum / static_cast<double>(c.count);
  report->conversionP99Us = ConversionP99(log, c, *report);
}

// The rate at which new frames came, so the span is that of the frames
// shown: the time before the first one (the lead of its timestamp and its
// conversion) and after the last one is no part of it.
void MeasureShownRate(Report* report) {
  std::int64_t firstShownUs = -1;
  std::int64_t lastShownUs = -1;
  for (const FrameReport f : report->frames) {
    if (f.fate != Fate::Shown) continue;
    if (firstShownUs < 0) firstShownUs = f.shownUs;
    lastShownUs = f.shownUs;
  }
  if (report->shown >= 2 && lastShownUs > firstShownUs) {
    report->shownSpanUs = lastShownUs - firstShownUs;
    report->achievedFps = static_cast<double>(report->shown - 1) * 1e6 /
                          static_cast<double>(report->shownSpanUs);
  }
}

}  // namespace

const char* FateName(Fate fate) {
  switch (fate) {
    case Fate::Shown:
      return "shown";
    case Fate::DroppedRender:
      return "dropped_render";
    case Fate::DroppedDisplay:
      return "dropped_display";
    case Fate::Waiting:
      return "waiting";
    case Fate::Unreported:
      return "unreported";
  }
  return "?";
}

std::uint32_t ThresholdForDrops(std::int64_t displayDrops) {
  for (const OrvIpuRender::LateThresholdStep& step :
       OrvIpuRender::LateThresholdSteps) {
    if (displayDrops > step.moreDropsThan) return step.threshold;
  }
  return InitialThresholdMs;
}

Report Analyse(const RunLogSnapshot& log) {
  Report report;
  report.framesRead = log.framesRead;
  report.refusals = log.refusals;
  report.queued = static_cast<std::int64_t>(log.queued.size());
  report.notQueued = report.framesRead - report.queued;
  report.ticks = static_cast<std::int64_t>(log.ticks.size());
  report.runUs = log.endUs;
  report.stalled = log.stalled;
  report.stopSignal = log.stopSignal;
  report.quitFromWindow = log.quitFromWindow;
  for (const QueuedRecord q : log.queued) {
    report.frames.push_back({q.source, q.timestamp, q.queuedUs, q.refusals,
                             Fate::Unreported, -1, -1, 0, 0, -1, -1, 0});
  }

  const Conversions conversions = ReadCallbacks(log, &report);
  CheckCallbackValues(log, &report);
  const std::int64_t lastShown = FollowDisplayTicks(log, conversions, &report);
  SettleAfterLastShown(log, lastShown, conversions, &report);
  CountFates(&report);
  SummariseConversions(log, conversions, &report);
  MeasureShownRate(&report);
  return report;
}

std::vector<ThresholdTime> TimeByThreshold(const Report& report) {
  std::map<std::uint32_t, std::int64_t> total;
  for (const ThresholdSpan& span : report.thresholds)
    total[span.thresholdMs] += span.toUs - span.fromUs;
  std::vector<ThresholdTime> result;
  for (const auto& [threshold, us] : total) result.push_back({threshold, us});
  return result;
}

}  // namespace OrvPlay
