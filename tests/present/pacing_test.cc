#include "present/pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "context/render_context.h"
#include "present/output_size.h"
#include "support/attached_context.h"
#include "support/records.h"

namespace orv {
namespace {

using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::SendMessage;

void IgnoreFrame(void*, std::uint32_t, std::int32_t) {}

using render_test::NextRecord;
using render_test::Untouched;

// A context whose display queue is filled by hand (QueueByHand), as the
// render thread would: no render thread is started and no frame converted.
// Buffer i has the size 100 + i by 50 + i, so that the record tells which
// frame it shows.
class PacingTest : public render_test::AttachedContextTest {
 protected:
  // Index of the buffer on display, -1 for none.
  int CurrentIndex() const {
    const OutputBuffer* current = context_->presentation.display().current();
    return current == nullptr
               ? -1
               : static_cast<int>(current - context_->renderer.buffers);
  }
  std::vector<int> Waiting() const {
    std::vector<int> waiting;
    for (int k = 0; k < context_->presentation.display().Size(); ++k) {
      waiting.push_back(
          static_cast<int>(context_->presentation.display().Peek(k) -
                           context_->renderer.buffers));
    }
    return waiting;
  }
};

struct Frame {
  std::uint32_t timestamp;
  std::int32_t dropsBefore;
};

enum class Op { FrameDue, NextFrame };

struct Step {
  Op op;
  std::uint32_t clock;
  int result;
};

// One arrival pattern and what the player must see. `shown` lists the
// buffer on display after each MsgNextFrame that returned 0; `dropped`, the
// buffers given back without ever being shown; `waiting`, the queue
// afterwards; `reported`, the `dropped` word of the last MsgNextFrame.
struct Scenario {
  const char* name;
  std::vector<Frame> frames;
  std::vector<Step> steps;
  std::vector<int> shown;
  std::set<int> dropped;
  std::vector<int> waiting;
  std::uint32_t reported;
  std::uint32_t lateThreshold;
  std::uint32_t clock;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

constexpr Op Due = Op::FrameDue;
constexpr Op Next = Op::NextFrame;

// lateThreshold starts at 200 and dueLead is 10: at the clock 1000 a frame
// is due up to 1010 and late below 800.
// clang-format off
const Scenario Scenarios[] = {
    // name, frames {timestamp, dropsBefore}, steps {op, clock, result},
    // shown, dropped, waiting, reported, lateThreshold, clock
    {"DueAtTheEdgeOfTheWindow", {{1010, 0}},
     {{Due, 1000, 1}, {Next, 1000, 0}},
     {0}, {}, {}, 1, 200, 1000},
    {"EarlyByOne", {{1011, 0}},
     {{Due, 1000, 0}, {Next, 1000, -1}},
     {}, {}, {0}, 0, 200, 1000},
    {"ZeroTimestampIsAlwaysDue", {{0, 0}},
     {{Due, 1000, 1}, {Next, 1000, 0}},
     {0}, {}, {}, 1, 200, 1000},
    {"ClockAboveTheBoundMakesEveryFrameDue", {{0xF0000000u, 0}},
     {{Due, 0x7FFFFFFFu, 1}, {Next, 0x7FFFFFFFu, 0}},
     {0}, {}, {}, 1, 200, 0x7FFFFFFFu},
    // A frame stamped just before the wrap reaches the queue after it: it
    // is shown, not held until the clock comes round again.
    {"StampedBeforeTheWrapIsDueAfterIt", {{0xFFFFFF00u, 0}, {40, 0}},
     {{Due, 100, 1}, {Next, 100, 0}, {Due, 100, 1}, {Next, 100, 0}},
     {0, 1}, {}, {}, 1, 200, 100},
    {"LateHeadsDroppedUpToOneNotLate", {{100, 0}, {500, 0}, {900, 0}},
     {{Due, 1000, 1}, {Next, 1000, 0}},
     {2}, {0, 1}, {}, 3, 200, 1000},
    {"TheLastWaitingFrameIsNeverDropped", {{100, 0}, {500, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 2, 200, 1000},
    {"ALateFrameBehindOneNotLateStays", {{900, 0}, {100, 0}, {950, 0}},
     {{Due, 1000, 1}},
     {}, {}, {0, 1, 2}, Untouched, 200, 1000},
    {"ZeroTimestampAtTheHeadStopsTheDrops", {{0, 0}, {100, 0}},
     {{Due, 1000, 1}, {Next, 1000, 0}},
     {0}, {}, {1}, 1, 200, 1000},
    {"ClockBelowTheThresholdDropsNothing", {{100, 0}, {120, 0}},
     {{Due, 150, 1}, {Next, 150, 0}},
     {0}, {}, {1}, 1, 200, 150},
    // The first MsgNextFrame raises the threshold to 300 and stores 1000;
    // NoClock then takes a frame far ahead and changes neither.
    {"NoClockTakesTheHeadAndKeepsClockAndThreshold",
     {{100, 0}, {200, 0}, {300, 0}, {400, 0}, {900, 0}, {5000, 0}},
     {{Due, NoClock, 1}, {Next, 1000, 0}, {Due, NoClock, 1}, {Next, NoClock, 0}},
     {4, 5}, {0, 1, 2, 3}, {}, 1, 300, 1000},
    {"ThreeDropsSet300", {{100, 2}, {1000, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 4, 300, 1000},
    {"FiveDropsSet300", {{100, 4}, {1000, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 6, 300, 1000},
    {"SixDropsSet400", {{100, 5}, {1000, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 7, 400, 1000},
    {"TenDropsSet400", {{100, 9}, {1000, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 11, 400, 1000},
    {"ElevenDropsSet3000", {{100, 10}, {1000, 0}},
     {{Next, 1000, 0}},
     {1}, {0}, {}, 12, 3000, 1000},
    // Only drops made on the display side, each with the render-side drops
    // recorded before it, move the threshold; those before the frame shown
    // are reported but do not.
    {"RenderSideDropsBeforeTheShownFrameKeep200", {{1000, 6}},
     {{Next, 1000, 0}},
     {0}, {}, {}, 7, 200, 1000},
    // At 5000 with the threshold 3000, frames below 2000 are late.
    {"TwoDropsBring3000BackTo200",
     {{100, 10}, {1000, 0}, {1500, 0}, {1600, 0}, {4000, 0}},
     {{Next, 1000, 0}, {Next, 5000, 0}},
     {1, 4}, {0, 2, 3}, {}, 3, 200, 5000},
    {"AHeadNotYetDueReportsTheDropsButKeepsTheThreshold",
     {{100, 3}, {2000, 0}},
     {{Next, 1000, -1}},
     {}, {0}, {1}, 4, 200, 1000},
    // Drops of 1 + 0 and 1 + 2, then a frame that had 1 before it.
    {"DropsBeforeCountInTheReport", {{100, 0}, {200, 2}, {900, 1}},
     {{Due, 1000, 1}, {Next, 1000, 0}},
     {2}, {0, 1}, {}, 6, 300, 1000},
    {"TheFrameOnDisplayIsShownAgain", {{1000, 0}},
     {{Next, 1000, 0}, {Next, 1010, 0}},
     {0, 0}, {}, {}, 0, 200, 1010},
    {"ShownAgainReportsThePendingDrops", {{1000, 0}, {100, 0}, {3000, 0}},
     {{Next, 1000, 0}, {Next, 1000, 0}},
     {0, 0}, {1}, {2}, 1, 200, 1000},
    {"ANewFrameReplacesTheOneOnDisplay", {{1000, 0}, {1020, 0}},
     {{Next, 1000, 0}, {Next, 1020, 0}},
     {0, 1}, {}, {}, 1, 200, 1020},
};
// clang-format on

class PacingScenarioTest : public PacingTest,
                           public ::testing::WithParamInterface<Scenario> {};

TEST_P(PacingScenarioTest, ShowsAndDropsAsExpected) {
  const Scenario& s = GetParam();
  for (std::size_t i = 0; i < s.frames.size(); ++i) {
    QueueByHand(static_cast<int>(i), s.frames[i].timestamp,
                s.frames[i].dropsBefore);
  }
  std::vector<int> shown;
  std::uint32_t reported = Untouched;
  for (std::size_t n = 0; n < s.steps.size(); ++n) {
    const Step& step = s.steps[n];
    SCOPED_TRACE(testing::Message() << "step " << n);
    if (step.op == Op::FrameDue) {
      EXPECT_EQ(FrameDue(step.clock), step.result);
      continue;
    }
    NextFrameParams params = NextRecord(step.clock);
    ASSERT_EQ(NextFrame(params), step.result);
    reported = params.dropped;
    EXPECT_EQ(params.reserved, 0u);
    if (step.result != 0) continue;
    const int current = CurrentIndex();
    ASSERT_GE(current, 0);
    shown.push_back(current);
    EXPECT_EQ(params.width, 100u + static_cast<std::uint32_t>(current));
    EXPECT_EQ(params.height, 50u + static_cast<std::uint32_t>(current));
  }

  EXPECT_EQ(shown, s.shown);
  EXPECT_EQ(Waiting(), s.waiting);
  EXPECT_EQ(reported, s.reported);
  EXPECT_EQ(context_->presentation.lateThreshold(), s.lateThreshold);
  EXPECT_EQ(context_->presentation.clock(), s.clock);
  // Every MsgNextFrame hands the count over and starts it again.
  if (s.steps.back().op == Op::NextFrame) {
    EXPECT_EQ(context_->presentation.displayDrops(), 0);
  }

  // Every buffer is waiting (Ready), on display (Ready), or given back to
  // the render side (Free): dropped, or shown and replaced.
  const std::set<int> shownSet(shown.begin(), shown.end());
  std::set<int> dropped;
  for (std::size_t i = 0; i < s.frames.size(); ++i) {
    const int index = static_cast<int>(i);
    const BufferState state = context_->renderer.buffers[i].state.load();
    if (index == CurrentIndex()) {
      EXPECT_EQ(state, BufferState::BufferReady) << "current " << index;
    } else if (state == BufferState::BufferFree) {
      if (shownSet.count(index) == 0) dropped.insert(index);
    } else {
      EXPECT_EQ(state, BufferState::BufferReady) << "buffer " << index;
    }
  }
  EXPECT_EQ(dropped, s.dropped);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PacingScenarioTest,
                         ::testing::ValuesIn(Scenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PacingTest, FreshContextHasNothingToShow) {
  EXPECT_EQ(FrameDue(NoClock), 0);
  EXPECT_EQ(context_->presentation.clock(), 0u);
  EXPECT_EQ(FrameDue(1000), 0);
  EXPECT_EQ(context_->presentation.clock(), 1000u);
  EXPECT_EQ(FrameDue(0), 0);  // a clock of 0, not an error
  EXPECT_EQ(context_->presentation.clock(), 0u);

  NextFrameParams params = NextRecord(1000);
  EXPECT_EQ(NextFrame(params), -1);
  EXPECT_EQ(params.width, 0u);
  EXPECT_EQ(params.height, 0u);
  EXPECT_EQ(params.reserved, 0u);
  EXPECT_EQ(params.dropped, 0u);
  for (std::uint32_t word : params.unused) EXPECT_EQ(word, Untouched);
  EXPECT_EQ(context_->presentation.display().current(), nullptr);

  NextFrameParams noClock = NextRecord(NoClock);
  EXPECT_EQ(NextFrame(noClock), -1);

  std::uint32_t word = 0;
  EXPECT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0,
                        reinterpret_cast<std::uintptr_t>(&word)),
            0);
  EXPECT_EQ(word, 0xFFFFFFFFu);
}

TEST_F(PacingTest, FrameDueWithNoClockDoesNotTouchTheQueue) {
  // Late at any real clock past 1000, but NoClock stores and drops nothing.
  QueueByHand(0, 100);
  QueueByHand(1, 200);
  context_->presentation.SetClock(5000);
  EXPECT_EQ(FrameDue(NoClock), 1);
  EXPECT_EQ(Waiting(), (std::vector<int>{0, 1}));
  EXPECT_EQ(context_->presentation.clock(), 5000u);
  EXPECT_EQ(context_->presentation.displayDrops(), 0);
}

TEST_F(PacingTest, PeekTimestampReadsTheOldestAndTakesNothing) {
  QueueByHand(0, 4321);
  QueueByHand(1, 5000);
  std::uint32_t word = 0;
  EXPECT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0,
                        reinterpret_cast<std::uintptr_t>(&word)),
            0);
  EXPECT_EQ(word, 4321u);
  EXPECT_EQ(Waiting(), (std::vector<int>{0, 1}));
  EXPECT_EQ(context_->presentation.display().current(), nullptr);
  EXPECT_EQ(context_->presentation.clock(), 0u);
}

// Players tell which of their frames is on display by the timestamp that
// MsgPeekTimestamp gives between a MsgFrameDue that answered 1 and a
// MsgNextFrame with the same clock, also when late frames were dropped and
// when the render side adds a frame in between.
TEST_F(PacingTest, PeekAfterFrameDueNamesTheFrameNextFrameTakes) {
  QueueByHand(0, 100);
  QueueByHand(1, 500);
  QueueByHand(2, 900);
  QueueByHand(3, 1005);
  ASSERT_EQ(FrameDue(1000), 1);
  QueueByHand(4, 1008);
  std::uint32_t peeked = 0;
  ASSERT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0,
                        reinterpret_cast<std::uintptr_t>(&peeked)),
            0);
  NextFrameParams params = NextRecord(1000);
  ASSERT_EQ(NextFrame(params), 0);
  EXPECT_EQ(peeked, 900u);
  ASSERT_EQ(CurrentIndex(), 2);
  EXPECT_EQ(context_->renderer.buffers[CurrentIndex()].timestamp, peeked);
  EXPECT_EQ(params.dropped, 3u);

  // The next one, due at once at the same clock.
  ASSERT_EQ(FrameDue(1000), 1);
  ASSERT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0,
                        reinterpret_cast<std::uintptr_t>(&peeked)),
            0);
  params = NextRecord(1000);
  ASSERT_EQ(NextFrame(params), 0);
  EXPECT_EQ(peeked, 1005u);
  EXPECT_EQ(context_->renderer.buffers[CurrentIndex()].timestamp, peeked);
}

TEST_F(PacingTest, DroppedBuffersGoBackToTheRenderSide) {
  QueueByHand(0, 100);
  QueueByHand(1, 500);
  QueueByHand(2, 900);
  DropLateFrames(context_->presentation, 1000);
  EXPECT_EQ(context_->renderer.buffers[0].state.load(),
            BufferState::BufferFree);
  EXPECT_EQ(context_->renderer.buffers[1].state.load(),
            BufferState::BufferFree);
  EXPECT_EQ(context_->renderer.buffers[2].state.load(),
            BufferState::BufferReady);
  EXPECT_EQ(context_->presentation.displayDrops(), 2);
}

TEST(PacingRulesTest, LateAndEarlyAtTheirBounds) {
  RenderContext context(nullptr, &IgnoreFrame);
  // D = 1000 - 200 = 800.
  EXPECT_TRUE(IsFrameLate(context.presentation, 799, 1000));
  EXPECT_FALSE(IsFrameLate(context.presentation, 800, 1000));
  EXPECT_FALSE(IsFrameLate(context.presentation, 0, 1000));
  // D = 0x7FFFFFFE is the largest distance that still counts.
  EXPECT_TRUE(IsFrameLate(context.presentation, 5, 0x7FFFFFFEu + 200));
  EXPECT_FALSE(IsFrameLate(context.presentation, 5, 0x7FFFFFFFu + 200));
  EXPECT_FALSE(IsFrameLate(context.presentation, 5, 199));  // D wraps

  EXPECT_FALSE(IsFrameEarly(context.presentation, 1010, 1000));
  EXPECT_TRUE(IsFrameEarly(context.presentation, 1011, 1000));
  EXPECT_FALSE(IsFrameEarly(context.presentation, 0, 1000));
  EXPECT_TRUE(IsFrameEarly(context.presentation, 0xFFFFFFF0u, 0x7FFFFFFEu));
  EXPECT_FALSE(IsFrameEarly(context.presentation, 0xFFFFFFF0u, 0x7FFFFFFFu));
  // Stamped before the clock wrapped: behind the clock, not ahead of it.
  EXPECT_TRUE(IsFrameEarly(context.presentation, 100 + 0x7FFFFFFEu, 100));
  EXPECT_FALSE(IsFrameEarly(context.presentation, 100 + 0x7FFFFFFFu, 100));
  EXPECT_FALSE(IsFrameEarly(context.presentation, 0xFFFFFF00u, 100));
}

TEST(PacingRulesTest, ThresholdSteps) {
  RenderContext context(nullptr, &IgnoreFrame);
  const struct {
    std::int32_t drops;
    std::uint32_t threshold;
  } steps[] = {{11, 3000}, {-5, 200}, {10, 400}, {0, 200}, {6, 400},
               {2, 200},   {3, 300},  {5, 300},  {2, 200}};
  for (const auto& step : steps) {
    SetThresholdByDrops(context.presentation, step.drops);
    EXPECT_EQ(context.presentation.lateThreshold(), step.threshold)
        << step.drops;
  }
}

TEST(OutputSizeTest, ShiftIsTheBitLengthOfScaleMinusOne) {
  const struct {
    std::uint32_t scale;
    std::uint32_t shift;
  } cases[] = {{1, 0},
               {2, 1},
               {3, 2},
               {4, 2},
               {5, 3},
               {8, 3},
               {9, 4},
               {0, 32},
               {0x80000000u, 31},
               {0x80000001u, 32},
               {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(OutputShift(c.scale), c.shift) << c.scale;
  }
  // A shift of 32 leaves nothing, raised to the lower bound.
  EXPECT_EQ(ScaledOutputSize(0xFFFFFFFFu, 0), MinOutputSize);
  EXPECT_EQ(ScaledOutputSize(0xFFFFFFFFu, 0x80000000u), MinOutputSize);
}

struct SizeCase {
  std::uint32_t width, height, scale;
  std::uint32_t outWidth, outHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " / " << c.scale;
}

class OutputSizeMessageTest : public PacingTest,
                              public ::testing::WithParamInterface<SizeCase> {};

// Set by every accepted MsgNextFrame, here one that finds no frame.
TEST_P(OutputSizeMessageTest, NextFrameSetsTheOutputSize) {
  const SizeCase& c = GetParam();
  NextFrameParams params = NextRecord(1000, c.width, c.height, c.scale);
  EXPECT_EQ(NextFrame(params), -1);
  EXPECT_EQ(context_->presentation.outWidth(), c.outWidth);
  EXPECT_EQ(context_->presentation.outHeight(), c.outHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OutputSizeMessageTest,
                         ::testing::Values(SizeCase{1920, 1080, 1, 1920, 1080},
                                           SizeCase{1920, 1080, 2, 960, 540},
                                           SizeCase{1920, 1080, 3, 480, 270},
                                           SizeCase{1920, 1080, 0, 32, 32},
                                           SizeCase{4000, 10, 1, 2048, 32},
                                           SizeCase{100, 50, 4, 32, 32},
                                           SizeCase{8192, 4096, 4, 2048, 1024}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           const SizeCase& c = info.param;
                           return std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + "Scale" +
                                  std::to_string(c.scale);
                         });

TEST_F(PacingTest, OutputSizeIsSetAlsoWhenAFrameIsShown) {
  QueueByHand(0, 1000);
  NextFrameParams params = NextRecord(1000, 1280, 720, 2);
  ASSERT_EQ(NextFrame(params), 0);
  EXPECT_EQ(context_->presentation.outWidth(), 640u);
  EXPECT_EQ(context_->presentation.outHeight(), 360u);
  // The record now describes the frame on display, not the wanted size.
  EXPECT_EQ(params.width, 100u);
  EXPECT_EQ(params.height, 50u);
}

}  // namespace
}  // namespace orv
