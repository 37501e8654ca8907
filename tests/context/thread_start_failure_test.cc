// A render thread that cannot be created, as a player sees it through the
// exported functions: the frame that needed the thread is refused with -1
// and never called back, and every frame that MsgQueueFrame accepted, before
// and after, is called back exactly once, in queue order, on a render
// thread. The failures come from the wrapped pthread_create (posix_wrap).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/attached_context.h"
#include "support/posix_wrap.h"
#include "support/wait.h"

namespace orv {
namespace {

using OrvIpuRender::DetachIpuRender;
using render_test::WaitUntil;

class ThreadStartFailureTest : public render_test::AttachedContextTest {
 protected:
  void SetUp() override {
    AttachedContextTest::SetUp();
    if (HasFatalFailure()) return;
    bytesBefore_ = IpuSim::BytesInUse();
  }

  // Queues source frame k; the result of MsgQueueFrame. Accepted frames
  // are noted in `accepted_`, the order the callbacks must follow.
  int QueueFrame(std::uint32_t k) {
    const int result = Queue(source_.Frame(k));
    if (result == 0) accepted_.push_back(source_.Frame(k));
    return result;
  }

  // Waits until every accepted frame is reported and the render thread has
  // ended by itself, so that the next frame needs a new thread.
  bool WaitUntilIdle() {
    return log_.WaitForCount(accepted_.size()) && WaitUntil([this] {
             return !context_->renderer.requests.ThreadRunning();
           });
  }

  void ExpectReportedOnceInOrder() {
    for (const auto& done : log_.Calls()) {
      EXPECT_NE(done.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(log_.Sources(), accepted_);
  }

  posix_wrap::Scope posix_;
  std::size_t bytesBefore_ = 0;
  std::vector<std::uint32_t> accepted_;
};

TEST_F(ThreadStartFailureTest, RefusedFramesAreNeverReportedAndTheRestOnce) {
  // On a fresh context.
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(QueueFrame(0), -1);
  EXPECT_EQ(QueueFrame(1), 0);
  EXPECT_EQ(QueueFrame(2), 0);
  EXPECT_EQ(QueueFrame(3), 0);
  ASSERT_TRUE(WaitUntilIdle());

  // Where an ended thread waits to be joined; several in a row.
  posix_wrap::FailNextThreadCreates(3);
  EXPECT_EQ(QueueFrame(4), -1);
  EXPECT_EQ(QueueFrame(5), -1);
  EXPECT_EQ(QueueFrame(6), -1);
  EXPECT_EQ(QueueFrame(7), 0);
  EXPECT_EQ(QueueFrame(8), 0);
  ASSERT_TRUE(WaitUntilIdle());

  // Right after a reset, which leaves the stop flag set.
  EXPECT_EQ(Reset(), 0);
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(QueueFrame(9), -1);
  EXPECT_EQ(QueueFrame(10), 0);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Reset(), 0);
  ExpectReportedOnceInOrder();

  // Every accepted frame was converted, those after a reset too (the stop
  // flag that the reset left set was cleared by the next thread), and no
  // refused frame was.
  EXPECT_EQ(IpuSim::GetCounts().bufUpdates, accepted_.size());
}

TEST_F(ThreadStartFailureTest, DetachAfterARefusedFrameLosesNothing) {
  EXPECT_EQ(QueueFrame(0), 0);
  ASSERT_TRUE(WaitUntilIdle());
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(QueueFrame(1), -1);
  // The detach stops nothing that is left over, and gives every buffer's
  // memory back.
  DetachIpuRender(handle_, nullptr);
  handle_ = nullptr;
  ExpectReportedOnceInOrder();
  EXPECT_EQ(IpuSim::BytesInUse(), bytesBefore_);
}

}  // namespace
}  // namespace orv
