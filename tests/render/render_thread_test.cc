#include "render/render_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "support/done_log.h"
#include "support/render_requests.h"
#include "support/render_thread_fixture.h"
#include "support/source_frame.h"
#include "support/task_gate.h"
#include "support/wait.h"

namespace orv {
namespace {

using render_test::Done;
using render_test::DoneLog;
using render_test::MakeRequest;
using render_test::SourceFrame;
using render_test::WaitUntil;

using RenderThreadTest = render_test::RenderThreadFixture;

TEST_F(RenderThreadTest, RequestsQueuedWhileItConvertsAreTakenInOrder) {
  TaskGate gate;
  ASSERT_TRUE(Submit(0));
  ASSERT_TRUE(gate.WaitHeld());
  ASSERT_TRUE(Submit(1, /*drop=*/1));
  ASSERT_TRUE(Submit(2, 1));
  ASSERT_TRUE(Submit(3));
  ASSERT_TRUE(Submit(4));
  ASSERT_TRUE(Submit(5, 1));
  EXPECT_EQ(Waiting(), 5);
  gate.Open();

  ASSERT_TRUE(log_.WaitForCount(6));
  const std::vector<Done> calls = log_.Calls();
  const std::vector<Done> expected = {Expect(0, 0), Expect(1, 1), Expect(2, 2),
                                      Expect(3, 1), Expect(4, 2), Expect(5, 1)};
  EXPECT_EQ(calls, expected);
  // One thread served the burst, and not the player's thread.
  for (const Done& done : calls) {
    EXPECT_EQ(done.thread, calls[0].thread);
    EXPECT_NE(done.thread, std::this_thread::get_id());
  }
  // Having found the queue empty it ends by itself but stays to be joined.
  EXPECT_TRUE(WaitUntil([this] { return !Running(); }));
  EXPECT_NE(context_.renderer.worker.thread(), pthread_t{0});
}

TEST_F(RenderThreadTest, StopReportsEveryWaitingRequestBeforeItReturns) {
  // With no thread ever started there is nothing to wait for.
  StopRenderThread(context_.renderer);
  EXPECT_EQ(context_.renderer.worker.thread(), pthread_t{0});
  EXPECT_EQ(log_.Count(), 0u);

  // The first conversion goes on once the stop has been asked for.
  TaskGate gate([this] { return context_.renderer.worker.StopRequested(); });
  ASSERT_TRUE(Submit(0));
  ASSERT_TRUE(gate.WaitHeld());
  for (std::uint32_t k = 1; k <= 5; ++k) ASSERT_TRUE(Submit(k));
  StopRenderThread(context_.renderer);

  // The one converting finished normally; the five waiting became drops.
  const std::vector<Done> expected = {Expect(0, 0), Expect(1, 1), Expect(2, 2),
                                      Expect(3, 3), Expect(4, 4), Expect(5, 5)};
  EXPECT_EQ(log_.Calls(), expected);
  EXPECT_EQ(Waiting(), 0);
  EXPECT_FALSE(Running());
  EXPECT_EQ(context_.renderer.worker.thread(), pthread_t{0});
  EXPECT_EQ(context_.presentation.display().Size(), 1);

  // The next request starts a thread that converts again.
  ASSERT_TRUE(Submit(6));
  EXPECT_FALSE(context_.renderer.worker.StopRequested());
  ASSERT_TRUE(log_.WaitForCount(7));
  EXPECT_EQ(log_.Calls()[6], Expect(6, 1));
  EXPECT_EQ(context_.renderer.buffers[1].dropsBefore, 5);
}

TEST_F(RenderThreadTest, AFullQueueRefusesTheNextRequestAndLosesNone) {
  TaskGate gate;
  ASSERT_TRUE(Submit(0));
  ASSERT_TRUE(gate.WaitHeld());
  for (std::uint32_t k = 1; k <= 31; ++k) ASSERT_TRUE(Submit(k, 1)) << k;
  EXPECT_EQ(Waiting(), 31);
  EXPECT_FALSE(Submit(32, 1));
  EXPECT_EQ(Waiting(), 31);
  gate.Open();

  ASSERT_TRUE(log_.WaitForCount(32));
  ASSERT_TRUE(WaitUntil([this] { return !Running(); }));
  std::vector<Done> expected = {Expect(0, 0)};
  for (std::uint32_t k = 1; k <= 31; ++k) {
    expected.push_back(Expect(k, static_cast<std::int32_t>(k)));
  }
  EXPECT_EQ(log_.Calls(), expected);
}

TEST(RenderThreadTasks, TwoContextsNeverHaveTwoTasksAtOnce) {
  IpuSim::ResetControls();
  // Long enough conversions that the two threads would overlap without the
  // process-wide lock.
  IpuSim::SetConversionDelay(5000);
  SourceFrame source;
  ASSERT_NE(source.Frame(), 0u);
  DoneLog logs[2];
  std::unique_ptr<RenderContext> contexts[2] = {
      std::make_unique<RenderContext>(&logs[0], &DoneLog::Callback),
      std::make_unique<RenderContext>(&logs[1], &DoneLog::Callback)};
  constexpr std::uint32_t PerContext = 4;
  for (std::uint32_t k = 0; k < PerContext; ++k) {
    for (int c = 0; c < 2; ++c) {
      // EXPECT, not ASSERT: the threads must be stopped before the
      // contexts go.
      EXPECT_TRUE(SubmitRequest(contexts[c]->renderer,
                                MakeRequest(source.Frame(2 * k + c))));
    }
  }
  for (DoneLog& log : logs) EXPECT_TRUE(log.WaitForCount(PerContext));
  for (auto& context : contexts) StopRenderThread(context->renderer);

  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 1);
  EXPECT_EQ(IpuSim::GetCounts().taskInits, 2 * PerContext);
  for (int c = 0; c < 2; ++c) {
    const std::vector<Done> calls = logs[c].Calls();
    ASSERT_EQ(calls.size(), PerContext);
    for (std::uint32_t k = 0; k < PerContext; ++k) {
      EXPECT_EQ(
          calls[k],
          (Done{source.Frame(2 * k + c), static_cast<std::int32_t>(k), {}}));
    }
  }
  IpuSim::ResetControls();
}

}  // namespace
}  // namespace orv
