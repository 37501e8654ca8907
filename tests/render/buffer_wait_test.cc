// The wait for an output buffer, with every buffer busy: the late test
// after each fruitless search, the limit of BufferWaitTries sleeps, and the
// end of the wait when the context is reset. The
// sleeps are replaced by hooks (posix_wrap), which free a buffer or move the
// clock at a chosen sleep, so nothing waits in real time.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "context/reset.h"
#include "ipusim/control.h"
#include "render/render_request.h"
#include "render/render_thread.h"
#include "support/done_log.h"
#include "support/posix_wrap.h"
#include "support/render_requests.h"
#include "support/source_frame.h"
#include "support/wait.h"

namespace orv {
namespace {

using render_test::Done;
using render_test::DoneLog;
using render_test::MakeRequest;
using render_test::SourceFrame;

constexpr std::uint32_t TwoTo31 = 1u << 31;
constexpr int FreedBuffer = 6;

// A context whose ten buffers the display side holds; the wrappers start
// afresh for it.
struct BusyContext {
  BusyContext() {
    for (OutputBuffer& buffer : context.renderer.buffers) {
      buffer.state.store(BufferState::BufferReady);
    }
  }
  BusyContext(std::uint32_t clock, std::uint32_t lateThreshold)
      : BusyContext() {
    context.presentation.SetClock(clock);
    context.presentation.SetLateThreshold(lateThreshold);
  }

  DoneLog log;
  RenderContext context{&log, &DoneLog::Callback};
  // Last, so that the hooks go before the context does.
  posix_wrap::Scope posix;
};

class BufferWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.Frame(), 0u);
  }
  void TearDown() override { IpuSim::ResetControls(); }

  // At sleep `sleep`, the display side hands buffer FreedBuffer back.
  static void FreeAtSleep(RenderContext& context, int sleep) {
    posix_wrap::SetSleepHook([&context, sleep](int n, unsigned) {
      if (n == sleep)
        context.renderer.buffers[FreedBuffer].state.store(
            BufferState::BufferFree);
    });
  }

  SourceFrame source_;
};

TEST_F(BufferWaitTest, TheLateTestFollowsEachFruitlessSearch) {
  struct Case {
    const char* name;
    std::uint32_t clock;
    std::uint32_t lateThreshold;
    std::uint32_t timestamp;
    bool late;
  };
  const Case cases[] = {
      {"one unit before the margin", 1000, 200, 799, true},
      {"at the margin", 1000, 200, 800, false},
      {"timestamp 0 with a positive margin", 1000, 200, 0, true},
      {"clock below the threshold", 100, 200, 0, false},
      {"clock equal to the threshold", 200, 200, 0, false},
      {"margin 2^31 - 1, still positive", TwoTo31 + 199, 200, 0, true},
      {"margin 2^31 reads as negative", TwoTo31 + 200, 200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyContext busy(c.clock, c.lateThreshold);
    DoneLog& log = busy.log;
    RenderContext& context = busy.context;
    FreeAtSleep(context, 1);

    FrameRequest request = MakeRequest(source_.Frame(), c.timestamp);
    RenderRequest(context.renderer, request);
    ASSERT_EQ(log.Count(), 1u);
    if (c.late) {
      // Dropped at the first test, before any sleep.
      EXPECT_EQ(posix_wrap::Sleeps(), 0);
      EXPECT_EQ(log.Calls()[0], (Done{source_.Frame(), 1, {}}));
      EXPECT_EQ(context.renderer.buffers[FreedBuffer].state.load(),
                BufferState::BufferReady);
    } else {
      // It waited one sleep and took the buffer that came free.
      EXPECT_EQ(posix_wrap::Sleeps(), 1);
      EXPECT_EQ(log.Calls()[0], (Done{source_.Frame(), 0, {}}));
      EXPECT_EQ(context.presentation.display().Peek(0),
                &context.renderer.buffers[FreedBuffer]);
    }
  }
}

TEST_F(BufferWaitTest, TheSettingsAreReadAgainAtEveryTest) {
  struct Case {
    const char* name;
    std::uint32_t clock;
    std::uint32_t lateThreshold;
    int changeAtSleep;
    std::uint32_t newClock;
    std::uint32_t newThreshold;
  };
  const Case cases[] = {
      {"the clock moves on", 100, 200, 3, 1000, 200},
      {"the threshold drops", 1000, 2000, 2, 1000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyContext busy(c.clock, c.lateThreshold);
    DoneLog& log = busy.log;
    RenderContext& context = busy.context;
    posix_wrap::SetSleepHook([&context, &c](int n, unsigned) {
      if (n != c.changeAtSleep) return;
      context.presentation.SetClock(c.newClock);
      context.presentation.SetLateThreshold(c.newThreshold);
    });

    FrameRequest request = MakeRequest(source_.Frame(), 500);
    RenderRequest(context.renderer, request);
    EXPECT_EQ(posix_wrap::Sleeps(), c.changeAtSleep);
    EXPECT_EQ(log.Calls(), (std::vector<Done>{{source_.Frame(), 1, {}}}));
  }
}

TEST_F(BufferWaitTest, GivesUpAfterTheLastSleepWithoutSearchingAgain) {
  BusyContext busy;
  DoneLog& log = busy.log;
  RenderContext& context = busy.context;
  context.presentation.SetClock(100);  // never late
  // A buffer that comes free during the last sleep is not taken any more.
  std::vector<unsigned> lengths;
  posix_wrap::SetSleepHook([&](int n, unsigned microseconds) {
    lengths.push_back(microseconds);
    if (n == BufferWaitTries) {
      context.renderer.buffers[FreedBuffer].state.store(
          BufferState::BufferFree);
    }
  });

  FrameRequest request = MakeRequest(source_.Frame());
  RenderRequest(context.renderer, request);
  EXPECT_EQ(posix_wrap::Sleeps(), BufferWaitTries);
  EXPECT_EQ(lengths, std::vector<unsigned>(BufferWaitTries, BufferWaitSleep));
  EXPECT_EQ(log.Calls(), (std::vector<Done>{{source_.Frame(), 1, {}}}));
  EXPECT_EQ(context.renderer.renderDrops(), 1);
  EXPECT_EQ(context.renderer.buffers[FreedBuffer].state.load(),
            BufferState::BufferFree);
  EXPECT_EQ(IpuSim::GetCounts().taskInits, 0u);
}

// Every buffer waits for a display side that is idle, as it is during a
// reset, so no buffer can come free: the reset ends the search at the next
// fruitless attempt, and the frame is reported as dropped then, instead of
// after all BufferWaitTries sleeps.
TEST_F(BufferWaitTest, AResetEndsTheSearchAtOnce) {
  BusyContext busy;
  DoneLog& log = busy.log;
  RenderContext& context = busy.context;
  // The first sleep lasts until the reset has asked the thread to stop.
  posix_wrap::SetSleepHook([&context](int, unsigned) {
    render_test::WaitUntil(
        [&context] { return context.renderer.worker.StopRequested(); });
  });
  ASSERT_TRUE(SubmitRequest(context.renderer,
                            render_test::MakeRequest(source_.Frame())));
  ASSERT_TRUE(render_test::WaitUntil([] { return posix_wrap::Sleeps() > 0; }));

  Reset(context);
  EXPECT_EQ(posix_wrap::Sleeps(), 1);
  EXPECT_EQ(log.Calls(), (std::vector<Done>{{source_.Frame(), 1, {}}}));
  EXPECT_EQ(IpuSim::GetCounts().taskInits, 0u);
}

}  // namespace
}  // namespace orv
