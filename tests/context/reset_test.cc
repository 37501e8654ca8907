#include "context/reset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/attached_context.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/task_gate.h"

namespace orv {
namespace {

using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using render_test::Done;
using render_test::NextRecord;

class ResetTest : public render_test::AttachedContextTest {
 protected:
  // Lets the gate go once a reset has asked the thread to stop, so that
  // the requests behind the one being converted are taken as dropped.
  TaskGate GateOpenedByTheStop() {
    return TaskGate(
        [this] { return context_->renderer.worker.StopRequested(); });
  }
};

TEST_F(ResetTest, EmptiesTheDisplayQueueKeepsTheFrameOnDisplayAndSettles) {
  for (int i = 0; i < 4; ++i) QueueByHand(i, 1000 + 20 * i);
  NextFrameParams next = NextRecord(1000, 1280, 720, 2);
  ASSERT_EQ(NextFrame(next), 0);
  ASSERT_EQ(context_->presentation.display().current(),
            &context_->renderer.buffers[0]);
  ASSERT_EQ(context_->presentation.display().Size(), 3);
  context_->presentation.SetLateThreshold(3000);
  context_->presentation.AddDisplayDrops(7);
  for (int i = 0; i < 3; ++i) context_->renderer.CountDrop();
  context_->formatCounts.SetCounts(5, 9);  // prefers BGR32

  EXPECT_EQ(Reset(), 0);

  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle_), 0);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(context_->renderer.buffers[i].state.load(),
              BufferState::BufferFree)
        << i;
    // The geometry is kept.
    EXPECT_EQ(context_->renderer.buffers[i].width, 100 + i) << i;
  }
  EXPECT_EQ(context_->presentation.display().current(),
            &context_->renderer.buffers[0]);
  EXPECT_EQ(context_->renderer.buffers[0].state.load(),
            BufferState::BufferReady);

  EXPECT_EQ(context_->presentation.clock(), 0u);
  EXPECT_EQ(context_->presentation.outWidth(), 320u);
  EXPECT_EQ(context_->presentation.outHeight(), 240u);
  EXPECT_EQ(context_->presentation.lateThreshold(), 200u);
  EXPECT_EQ(context_->presentation.dueLead(), 10u);
  EXPECT_EQ(context_->presentation.displayDrops(), 0);
  EXPECT_EQ(context_->renderer.renderDrops(), 0);
  EXPECT_EQ(context_->formatCounts.preferredFormat(),
            PixelFormat::FormatRgb565);
  EXPECT_EQ(context_->formatCounts.rows16(), 0u);
  EXPECT_EQ(context_->formatCounts.rows32(), 0u);
  EXPECT_TRUE(context_->renderer.worker.StopRequested());
  EXPECT_EQ(context_->renderer.worker.thread(), pthread_t{});
}

// One request converts while five wait: the five are reported as dropped,
// in order, before the reset returns.
TEST_F(ResetTest, ReportsEveryWaitingRequestBeforeItReturns) {
  TaskGate gate = GateOpenedByTheStop();
  ASSERT_EQ(Queue(source_.Frame(0)), 0);
  ASSERT_TRUE(gate.WaitHeld());
  for (std::uint32_t k = 1; k <= 5; ++k) ASSERT_EQ(Queue(source_.Frame(k)), 0);

  EXPECT_EQ(Reset(), 0);
  // Read at once: the callbacks came before the reset returned.
  const std::vector<Done> calls = log_.Calls();

  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].srcPhys, source_.Frame(0));
  EXPECT_EQ(calls[0].value, 0);  // converted into display slot 0
  for (std::uint32_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(calls[k].srcPhys, source_.Frame(k)) << k;
    EXPECT_EQ(calls[k].value, static_cast<std::int32_t>(k)) << k;
  }
  EXPECT_EQ(context_->renderer.worker.thread(), pthread_t{});
  EXPECT_TRUE(context_->renderer.requests.IsEmpty());
  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle_), 0);
}

// The next frame after a reset goes into the memory the buffers kept, and
// is converted although the reset left the stop flag set.
TEST_F(ResetTest, KeepsTheBuffersMemoryAndConvertsTheNextFrame) {
  ASSERT_EQ(Queue(source_.Frame(0)), 0);
  ASSERT_TRUE(log_.WaitForCount(1));
  EXPECT_EQ(Reset(), 0);
  EXPECT_TRUE(context_->renderer.worker.StopRequested());
  const IpuSim::Counts before = IpuSim::GetCounts();

  ASSERT_EQ(Queue(source_.Frame(1)), 0);
  ASSERT_TRUE(log_.WaitForCount(2));
  const IpuSim::Counts after = IpuSim::GetCounts();
  EXPECT_EQ(after.allocations, before.allocations);
  EXPECT_EQ(after.frees, before.frees);
  EXPECT_EQ(after.bufUpdates, before.bufUpdates + 1);
  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle_), 1);
  EXPECT_EQ(log_.Calls()[1].srcPhys, source_.Frame(1));
}

// A context that never queued a frame: nothing to join, and the size a
// MsgNextFrame chose is back to 320 by 240 for the next frame.
TEST_F(ResetTest, OfAnIdleContextRestoresTheOutputSize) {
  NextFrameParams next = NextRecord(NoClock, 1280, 720, 2);
  EXPECT_EQ(NextFrame(next), -1);
  ASSERT_EQ(context_->presentation.outWidth(), 640u);
  EXPECT_EQ(Reset(), 0);
  EXPECT_EQ(context_->renderer.worker.thread(), pthread_t{});
  EXPECT_TRUE(context_->renderer.worker.StopRequested());

  ASSERT_EQ(Queue(source_.Frame(0)), 0);
  ASSERT_TRUE(log_.WaitForCount(1));
  ASSERT_EQ(context_->presentation.display().Size(), 1);
  EXPECT_EQ(context_->presentation.display().Peek(0)->width, 320);
  EXPECT_EQ(context_->presentation.display().Peek(0)->height, 240);
}

// Destroying a context whose thread is converting, with frames waiting,
// stops it first: every frame is reported before DetachIpuRender returns,
// and the buffers' memory is given back only then.
TEST_F(ResetTest, DetachOfAWorkingContextResetsItFirst) {
  const std::size_t idleBytes = IpuSim::BytesInUse();
  TaskGate gate = GateOpenedByTheStop();
  ASSERT_EQ(Queue(source_.Frame(0)), 0);
  ASSERT_TRUE(gate.WaitHeld());
  for (std::uint32_t k = 1; k <= 5; ++k) ASSERT_EQ(Queue(source_.Frame(k)), 0);

  OrvIpuRender::DetachIpuRender(handle_, nullptr);
  handle_ = nullptr;
  const std::vector<Done> calls = log_.Calls();

  ASSERT_EQ(calls.size(), 6u);
  for (std::uint32_t k = 0; k <= 5; ++k) {
    EXPECT_EQ(calls[k].srcPhys, source_.Frame(k)) << k;
  }
  EXPECT_EQ(IpuSim::BytesInUse(), idleBytes);
}

}  // namespace
}  // namespace orv
