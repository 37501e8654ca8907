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

  std::vector<FrameReport>& frames = report.frames;
  for (const QueuedRecord& q : log.queued) {
    frames.push_back({q.source, q.timestamp, q.queuedUs, q.refusals,
                      Fate::Unreported, -1, -1, 0, 0, -1, -1, 0});
  }
  std::vector<bool> converted(frames.size(), false);
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>,
           std::int64_t>
      formats;
  std::vector<std::int64_t> conversionTimes;
  // Converted after the display side ended, so still in the display queue.
  std::vector<bool> convertedAfterEnd(frames.size(), false);
  for (std::size_t i = 0; i < log.done.size(); ++i) {
    const DoneRecord& d = log.done[i];
    if (d.queueIndex < 0 || d.queueIndex >= report.queued) {
      report.problems.push_back("a callback for a frame never queued");
      continue;
    }
    FrameReport& f = frames[static_cast<std::size_t>(d.queueIndex)];
    f.doneUs = d.doneUs;
    if (d.converted) {
      converted[static_cast<std::size_t>(d.queueIndex)] = true;
      convertedAfterEnd[static_cast<std::size_t>(d.queueIndex)] =
          static_cast<std::int64_t>(i) >= log.doneAtEnd;
      f.conversionWallUs = d.conversionWallUs;
      f.outFourcc = d.outFourcc;
      conversionTimes.push_back(d.conversionWallUs);
      ++formats[{d.outWidth, d.outHeight, d.outFourcc}];
      // Shown, dropped on the display side or waiting: settled below.
      f.fate = Fate::Waiting;
    } else {
      f.fate = Fate::DroppedRender;
      if (static_cast<std::int64_t>(i) >= log.doneAtEnd) ++report.droppedAtEnd;
    }
  }

  // The callbacks' values: a display slot for a converted frame, the number
  // of render-side drops in a row so far for a dropped one.
  std::vector<const DoneRecord*> inQueueOrder(frames.size(), nullptr);
  for (const DoneRecord& d : log.done) {
    if (d.queueIndex >= 0 && d.queueIndex < report.queued)
      inQueueOrder[static_cast<std::size_t>(d.queueIndex)] = &d;
  }
  std::int32_t dropRun = 0;
  for (const DoneRecord* d : inQueueOrder) {
    if (d == nullptr) continue;
    const bool valid = d->converted
                           ? d->value >= 0 && d->value <= MaxDisplaySlot
                           : d->value == ++dropRun;
    if (d->converted) dropRun = 0;
    if (!valid) {
      report.problems.push_back(
          "frame " + std::to_string(d->queueIndex) + ": its callback's value " +
          std::to_string(d->value) + " is not " +
          (d->converted ? "a display slot (0 to 10)"
                        : "the count of render-side drops in a row (" +
                              std::to_string(dropRun) + ")"));
    }
  }

  // The display side, tick by tick (see the header).
  std::int64_t accounted = 0;
  std::int64_t current = -1;
  std::uint32_t threshold = InitialThresholdMs;
  std::int64_t thresholdSince = 0;
  for (const TickRecord& t : log.ticks) {
    if (t.nextSent && t.nextResult == 0 && t.dropped > 0) {
      accounted += t.dropped;
      const std::int64_t shown = accounted - 1;
      if (shown >= report.queued ||
          !converted[static_cast<std::size_t>(shown)]) {
        report.problems.push_back(
            Describe(t.tick) + "MsgNextFrame reported " +
            std::to_string(t.dropped) +
            " frames passed, which does not end on a converted frame");
        break;
      }
      for (std::int64_t q = current + 1; q < shown; ++q) {
        FrameReport& f = frames[static_cast<std::size_t>(q)];
        if (f.fate != Fate::Waiting) continue;
        f.fate = Fate::DroppedDisplay;
        f.droppedUs = t.runUs;
        f.latenessMs = static_cast<std::int32_t>(t.clock - f.timestamp);
      }
      FrameReport& f = frames[static_cast<std::size_t>(shown)];
      f.fate = Fate::Shown;
      f.shownUs = t.runUs;
      f.shownTicks = 1;
      f.latenessMs = static_cast<std::int32_t>(t.clock - f.timestamp);

      std::int64_t dropsBefore = 0;
      for (std::int64_t q = shown - 1;
           q >= 0 && !converted[static_cast<std::size_t>(q)]; --q)
        ++dropsBefore;
      const std::int64_t displayDrops =
          static_cast<std::int64_t>(t.dropped) - 1 - dropsBefore;
      if (displayDrops < 0) {
        report.problems.push_back(
            Describe(t.tick) +
            "MsgNextFrame reported fewer frames passed than "
            "the render side dropped");
      }
      const std::uint32_t next = ThresholdForDrops(displayDrops);
      if (next != threshold) {
        if (t.runUs > thresholdSince)
          report.thresholds.push_back({threshold, thresholdSince, t.runUs});
        threshold = next;
        thresholdSince = t.runUs;
      }
      current = shown;
      ++report.shown;
    } else if (t.nextSent && t.nextResult != 0) {
      report.problems.push_back(Describe(t.tick) +
                                "MsgFrameDue said a frame was due, but "
                                "MsgNextFrame had none");
    } else if (t.onDisplay && current >= 0) {
      ++frames[static_cast<std::size_t>(current)].shownTicks;
      ++report.shownAgain;
    }
  }
  report.thresholds.push_back({threshold, thresholdSince, log.endUs});

  // Converted frames after the last one shown: those converted after the
  // display side ended are still in the display queue; of the others, the
  // newest `waitingAtEnd` are, and the rest were dropped there.
  std::int64_t stillWaiting = log.waitingAtEnd;
  for (std::int64_t q = report.queued - 1; q > current; --q) {
    FrameReport& f = frames[static_cast<std::size_t>(q)];
    if (f.fate != Fate::Waiting ||
        convertedAfterEnd[static_cast<std::size_t>(q)])
      continue;
    if (stillWaiting > 0) {
      --stillWaiting;
    } else {
      f.fate = Fate::DroppedDisplay;
      f.droppedUs = log.endUs;
    }
  }

  double latenessSum = 0;
  bool anyShown = false;
  for (const FrameReport& f : frames) {
    switch (f.fate) {
      case Fate::Shown:
        latenessSum += f.latenessMs;
        report.latenessMaxMs =
            anyShown ? std::max(report.latenessMaxMs, f.latenessMs)
                     : f.latenessMs;
        anyShown = true;
        break;
      case Fate::DroppedRender:
        ++report.droppedRender;
        break;
      case Fate::DroppedDisplay:
        ++report.droppedDisplay;
        break;
      case Fate::Waiting:
        ++report.waiting;
        break;
      case Fate::Unreported:
        ++report.unreported;
        break;
    }
  }
  report.converted = static_cast<std::int64_t>(conversionTimes.size());
  if (report.shown > 0) report.latenessMeanMs = latenessSum / report.shown;

  for (const auto& [key, count] : formats) {
    report.formats.push_back(
        {std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }
  if (!conversionTimes.empty()) {
    double sum = 0;
    for (std::int64_t us : conversionTimes) sum += static_cast<double>(us);
    report.conversionMeanUs = sum / static_cast<double>(conversionTimes.size());
    std::sort(conversionTimes.begin(), conversionTimes.end());
    // Nearest rank: the smallest time that at least 99 % of them reach.
    const auto rank = static_cast<std::size_t>(
        std::ceil(P99 * static_cast<double>(conversionTimes.size())));
    report.conversionP99Us = static_cast<double>(
        conversionTimes[std::max<std::size_t>(rank, 1) - 1]);
  }
  // The rate at which new frames came, so the span is that of the frames
  // shown: the time before the first one (the lead of its timestamp and
  // its conversion) and after the last one is no part of it.
  std::int64_t firstShownUs = -1;
  std::int64_t lastShownUs = -1;
  for (const FrameReport& f : frames) {
    if (f.fate != Fate::Shown) continue;
    if (firstShownUs < 0) firstShownUs = f.shownUs;
    lastShownUs = f.shownUs;
  }
  if (report.shown >= 2 && lastShownUs > firstShownUs) {
    report.shownSpanUs = lastShownUs - firstShownUs;
    report.achievedFps = static_cast<double>(report.shown - 1) * 1e6 /
                         static_cast<double>(report.shownSpanUs);
  }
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
