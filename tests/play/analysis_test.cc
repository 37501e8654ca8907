// orv-play's accounting: which frame MsgNextFrame took, which were dropped
// where, and the lateness threshold the library used, from scripted logs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "output/analysis.h"
#include "run/run_log.h"

namespace OrvPlay {
namespace {

constexpr std::int64_t TickUs = 16667;

class AnalysisTest : public ::testing::Test {
 protected:
  // Frames 0..n-1 queued, stamped 100 ms apart.
  void Queue(int n) {
    for (int i = 0; i < n; ++i)
      log_.queued.push_back({i, static_cast<std::uint32_t>(100 * i), 0, 0});
    log_.framesRead = n;
  }
  void Converted(std::int64_t frame) {
    log_.done.push_back({frame, 0, true, 1000, 640, 360, 0x50424752, 1500});
  }
  // `run`: render-side drops in a row so far, the callback's value.
  void RenderDropped(std::int64_t frame, std::int32_t run = 1) {
    log_.done.push_back({frame, run, false, 1000, 0, 0, 0, 0});
  }
  // A tick at which a frame was due and MsgNextFrame reported `dropped`.
  void NewFrame(std::uint32_t dropped, std::uint32_t clock) {
    const auto tick = static_cast<std::int64_t>(log_.ticks.size());
    log_.ticks.push_back(
        {tick, tick * TickUs, clock, 1, true, 0, dropped, 640, 360, true});
  }
  // A tick without a due frame.
  void Again(std::uint32_t clock) {
    const auto tick = static_cast<std::int64_t>(log_.ticks.size());
    log_.ticks.push_back(
        {tick, tick * TickUs, clock, 0, false, 0, 0, 0, 0, true});
  }
  // `doneAtEnd`: callbacks logged when the display side ended; -1 for all.
  Report Run(int waitingAtEnd, std::int64_t doneAtEnd = -1) {
    log_.waitingAtEnd = waitingAtEnd;
    log_.doneAtEnd = doneAtEnd >= 0
                         ? doneAtEnd
                         : static_cast<std::int64_t>(log_.done.size());
    log_.endUs = static_cast<std::int64_t>(log_.ticks.size()) * TickUs;
    return Analyse(log_);
  }

  RunLogSnapshot log_;
};

TEST(ThresholdForDropsTest, TheLibrarysSteps) {
  const std::pair<std::int64_t, std::uint32_t> steps[] = {
      {0, 200}, {2, 200},  {3, 300},   {5, 300},
      {6, 400}, {10, 400}, {11, 3000}, {500, 3000}};
  for (const auto& [drops, threshold] : steps)
    EXPECT_EQ(ThresholdForDrops(drops), threshold) << drops;
}

TEST_F(AnalysisTest, RunningSumOfDroppedNamesTheFrameShown) {
  // 0 shown; 1 dropped by the render side; 2, 3, 4 passed over by the
  // display side; 5 shown; 6 shown; 7 still waiting at the end.
  Queue(8);
  Converted(0);
  RenderDropped(1);
  for (int f = 2; f <= 7; ++f) Converted(f);
  NewFrame(1, 100);  // frame 0
  Again(116);
  NewFrame(5, 533);  // frames 1 to 5
  NewFrame(1, 600);  // frame 6
  Again(616);
  const Report r = Run(1);

  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  const Fate expected[] = {Fate::Shown,          Fate::DroppedRender,
                           Fate::DroppedDisplay, Fate::DroppedDisplay,
                           Fate::DroppedDisplay, Fate::Shown,
                           Fate::Shown,          Fate::Waiting};
  ASSERT_EQ(r.frames.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(r.frames[i].fate, expected[i]) << "frame " << i;
  EXPECT_EQ(r.shown, 3);
  EXPECT_EQ(r.shownAgain, 2);
  EXPECT_EQ(r.droppedRender, 1);
  EXPECT_EQ(r.droppedDisplay, 3);
  EXPECT_EQ(r.waiting, 1);
  EXPECT_EQ(r.converted, 7);
  EXPECT_EQ(r.frames[0].shownTicks, 2);
  EXPECT_EQ(r.frames[5].latenessMs, 33);   // clock 533, stamped 500
  EXPECT_EQ(r.frames[3].latenessMs, 233);  // dropped at 533, stamped 300
  EXPECT_EQ(r.frames[3].droppedUs, 2 * TickUs);

  // The display side's count for frame 5 is 4 (frame 2 brings the render
  // drop before it), which raises the threshold to 300 from that tick;
  // frame 6 came with none and brings it back to 200.
  ASSERT_EQ(r.thresholds.size(), 3u);
  EXPECT_EQ(r.thresholds[0].thresholdMs, 200u);
  EXPECT_EQ(r.thresholds[1].thresholdMs, 300u);
  EXPECT_EQ(r.thresholds[1].fromUs, 2 * TickUs);
  EXPECT_EQ(r.thresholds[1].toUs, 3 * TickUs);
  EXPECT_EQ(r.thresholds[2].thresholdMs, 200u);
  const std::vector<ThresholdTime> times = TimeByThreshold(r);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].us, 4 * TickUs);
  EXPECT_EQ(times[1].us, TickUs);
}

TEST_F(AnalysisTest, RenderDropsBeforeTheNewFrameDoNotRaiseTheThreshold) {
  // The library counts only display-side drops (each with the render drops
  // before it) for the threshold; the new frame's own render drops are
  // reported in `dropped` but not counted.
  Queue(6);
  Converted(0);
  for (int f = 1; f <= 4; ++f) RenderDropped(f, f);
  Converted(5);
  NewFrame(1, 100);
  NewFrame(5, 600);
  const Report r = Run(0);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.frames[5].fate, Fate::Shown);
  EXPECT_EQ(r.droppedRender, 4);
  ASSERT_EQ(r.thresholds.size(), 1u);
  EXPECT_EQ(r.thresholds[0].thresholdMs, 200u);
}

TEST_F(AnalysisTest, ConvertedFramesPassedOverAtTheEndAreDisplayDrops) {
  Queue(4);
  for (int f = 0; f < 4; ++f) Converted(f);
  NewFrame(1, 100);
  const Report r = Run(1);  // 1 and 2 were dropped unreported, 3 waits
  EXPECT_EQ(r.frames[1].fate, Fate::DroppedDisplay);
  EXPECT_EQ(r.frames[2].fate, Fate::DroppedDisplay);
  EXPECT_EQ(r.frames[3].fate, Fate::Waiting);
}

TEST_F(AnalysisTest, FramesConvertedAfterTheDisplayEndedAreWaiting) {
  // A stopped run: the display side ended with frame 1 in the queue, and
  // frames 2 and 3 were converted afterwards, before the reset. Nothing
  // could take them off the queue, so none was dropped there.
  Queue(4);
  Converted(0);
  Converted(1);
  NewFrame(1, 100);
  Converted(2);
  Converted(3);
  const Report r = Run(1, 2);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.waiting, 3);
  EXPECT_EQ(r.droppedDisplay, 0);
}

TEST_F(AnalysisTest, ReportsWhatDoesNotAddUp) {
  Queue(3);
  Converted(0);
  RenderDropped(1);
  Converted(2);
  NewFrame(2, 100);  // would name frame 1, which was never converted
  Report r = Run(0);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("does not end on a converted frame"),
            std::string::npos);

  log_ = {};
  Queue(2);
  Converted(0);
  Converted(1);
  log_.ticks.push_back({0, 0, 100, 1, true, -1, 0, 0, 0, false});
  r = Run(0);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("MsgNextFrame had none"), std::string::npos);
  EXPECT_EQ(r.frames[0].fate, Fate::DroppedDisplay);
}

TEST_F(AnalysisTest, ChecksTheCallbackValues) {
  Queue(5);
  Converted(0);
  RenderDropped(1, 1);
  RenderDropped(2, 1);  // the second drop in a row must say 2
  log_.done.push_back({3, 11, true, 1000, 640, 360, 0, 0});  // no slot 11
  RenderDropped(4, 1);  // a conversion ended the run of drops
  const Report r = Run(0);
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_NE(r.problems[0].find("frame 2: its callback's value 1 is not the "
                               "count of render-side drops in a row (2)"),
            std::string::npos)
      << r.problems[0];
  EXPECT_NE(r.problems[1].find("frame 3: its callback's value 11 is not a "
                               "display slot"),
            std::string::npos)
      << r.problems[1];
}

TEST_F(AnalysisTest, FramesTheResetDroppedAtTheEndAreCountedApart) {
  // 0 shown, 1 dropped late, then the run ends with 2 and 3 still queued,
  // which the reset reports dropped.
  Queue(4);
  Converted(0);
  RenderDropped(1);
  NewFrame(1, 100);
  RenderDropped(2, 2);
  RenderDropped(3, 3);
  const Report r = Run(0, 2);
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.droppedRender, 3);
  EXPECT_EQ(r.droppedAtEnd, 2);
}

TEST_F(AnalysisTest, ConversionTimesAndFormats) {
  Queue(100);
  for (int f = 0; f < 100; ++f)
    log_.done.push_back(
        {f, 0, true, 0, f < 10 ? 320u : 640u, 240, 7, (f + 1) * 10});
  const Report r = Run(100);
  EXPECT_DOUBLE_EQ(r.conversionMeanUs, 505);
  EXPECT_DOUBLE_EQ(r.conversionP99Us, 990);  // nearest rank: the 99th
  ASSERT_EQ(r.formats.size(), 2u);
  EXPECT_EQ(r.formats[0].width, 320u);
  EXPECT_EQ(r.formats[0].frames, 10);
  EXPECT_EQ(r.formats[1].frames, 90);
}

// The p99 is found in passes over the callbacks rather than by sorting the
// times: it is still the nearest rank, over spreads that take one pass or
// several, with ties, and with callbacks of frames never queued left out.
TEST_F(AnalysisTest, ConversionP99IsTheNearestRankOverAnySpread) {
  struct Case {
    const char* name;
    int frames;
    std::int64_t spread;  // times drawn from 0 to spread
  };
  const Case cases[] = {{"one frame", 1, 50},
                        {"ties", 500, 3},
                        {"within one pass", 1000, 900},
                        {"milliseconds", 3000, 2000000},
                        {"a stuck conversion", 2000, std::int64_t{1} << 50}};
  for (const Case& c : cases) {
    log_ = {};
    Queue(c.frames);
    std::mt19937_64 random(static_cast<std::uint64_t>(c.frames));
    std::uniform_int_distribution<std::int64_t> time(0, c.spread);
    std::vector<std::int64_t> times;
    for (int f = 0; f < c.frames; ++f) {
      const std::int64_t us = f == 7 ? c.spread : time(random);
      times.push_back(us);
      log_.done.push_back({f, 0, true, 0, 64, 48, 7, us});
    }
    log_.done.push_back({c.frames, 0, true, 0, 64, 48, 7, c.spread + 1});
    const Report r = Run(c.frames);
    std::sort(times.begin(), times.end());
    const auto rank = static_cast<std::size_t>(
        std::ceil(0.99 * static_cast<double>(times.size())));
    EXPECT_DOUBLE_EQ(
        r.conversionP99Us,
        static_cast<double>(times[std::max<std::size_t>(rank, 1) - 1]))
        << c.name;
    EXPECT_EQ(r.converted, c.frames) << c.name;
  }
}

// The records of a run come out whole and in order, and once: the log
// keeps no copy of them.
TEST(RunLogTest, TakingTheSnapshotMovesEveryRecordOut) {
  RunLog log;
  constexpr int Frames = 5000;
  for (int i = 0; i < Frames; ++i) {
    EXPECT_EQ(log.AddQueued({i, static_cast<std::uint32_t>(i), i, 0}), i);
    log.AddDone({i, 0, true, i, 64, 48, 0, 1});
    log.AddTick({i, i, 0, 1, true, 0, 1, 64, 48, true});
    log.AddTick({i, i, 0, 0, false, 0, 0, 0, 0, true});
  }
  log.SetEnd(0, Frames, false, 0);
  const RunLogSnapshot taken = log.TakeSnapshot();
  ASSERT_EQ(taken.queued.size(), std::size_t{Frames});
  ASSERT_EQ(taken.done.size(), std::size_t{Frames});
  ASSERT_EQ(taken.ticks.size(), std::size_t{2 * Frames});
  for (int i = 0; i < Frames; ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(taken.queued[at].source, i);
    EXPECT_EQ(taken.done[at].queueIndex, i);
    EXPECT_EQ(taken.ticks[2 * at].tick, i);
    EXPECT_EQ(taken.ticks[2 * at + 1].due, 0);
  }
  EXPECT_EQ(taken.doneAtEnd, Frames);
  EXPECT_EQ(taken.endUs, Frames);

  const RunLogSnapshot again = log.TakeSnapshot();
  EXPECT_TRUE(again.queued.empty());
  EXPECT_TRUE(again.done.empty());
  EXPECT_TRUE(again.ticks.empty());
}

}  // namespace
}  // namespace OrvPlay
