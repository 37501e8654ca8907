// A render thread that cannot be created, as a player sees it through the
// exported functions: the frame that needed the thread is refused with -1
// and never called back, and every frame that MsgQueueFrame accepted, before
// and after, is called back exactly once, in queue order, on a render
// thread. The failures come from the wrapped pthread_create (posix_wrap).

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/posix_wrap.h"
#include "support/render_test_util.h"

namespace orv {
namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::DoneLog;
using render_test::SourceFrame;
using render_test::WaitUntil;

class ThreadStartFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    posix_wrap::Reset();
    ASSERT_NE(source_.Frame(), 0u);
    bytesBefore_ = IpuSim::BytesInUse();
    handle_ =
        AttachIpuRender(&log_, reinterpret_cast<void*>(&DoneLog::Callback));
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    posix_wrap::Reset();
    if (handle_ != nullptr) DetachIpuRender(handle_, nullptr);
  }

  // Queues source frame k; the result of MsgQueueFrame. Accepted frames
  // are noted in `accepted_`, the order the callbacks must follow.
  int Queue(std::uint32_t k) {
    QueueFrameParams record = render_test::WholeFrameRecord(source_.Frame(k));
    const int result = SendMessage(handle_, MsgQueueFrame, 0,
                                   reinterpret_cast<std::uintptr_t>(&record));
    if (result == 0) accepted_.push_back(source_.Frame(k));
    return result;
  }

  // Waits until every accepted frame is reported and the render thread has
  // ended by itself, so that the next frame needs a new thread.
  bool WaitUntilIdle() {
    return log_.WaitForCount(accepted_.size()) && WaitUntil([this] {
             return !ContextOf(handle_)->renderer.requests.ThreadRunning();
           });
  }

  void ExpectReportedOnceInOrder() {
    std::vector<std::uint32_t> reported;
    for (const auto& done : log_.Calls()) {
      reported.push_back(done.srcPhys);
      EXPECT_NE(done.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(reported, accepted_);
  }

  SourceFrame source_;
  DoneLog log_;
  void* handle_ = nullptr;
  std::size_t bytesBefore_ = 0;
  std::vector<std::uint32_t> accepted_;
};

TEST_F(ThreadStartFailureTest, RefusedFramesAreNeverReportedAndTheRestOnce) {
  // On a fresh context.
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(Queue(0), -1);
  EXPECT_EQ(Queue(1), 0);
  EXPECT_EQ(Queue(2), 0);
  EXPECT_EQ(Queue(3), 0);
  ASSERT_TRUE(WaitUntilIdle());

  // Where an ended thread waits to be joined; several in a row.
  posix_wrap::FailNextThreadCreates(3);
  EXPECT_EQ(Queue(4), -1);
  EXPECT_EQ(Queue(5), -1);
  EXPECT_EQ(Queue(6), -1);
  EXPECT_EQ(Queue(7), 0);
  EXPECT_EQ(Queue(8), 0);
  ASSERT_TRUE(WaitUntilIdle());

  // Right after a reset, which leaves the stop flag set.
  EXPECT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(Queue(9), -1);
  EXPECT_EQ(Queue(10), 0);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
  ExpectReportedOnceInOrder();

  // Every accepted frame was converted, those after a reset too (the stop
  // flag that the reset left set was cleared by the next thread), and no
  // refused frame was.
  EXPECT_EQ(IpuSim::GetCounts().bufUpdates, accepted_.size());
}

TEST_F(ThreadStartFailureTest, DetachAfterARefusedFrameLosesNothing) {
  EXPECT_EQ(Queue(0), 0);
  ASSERT_TRUE(WaitUntilIdle());
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_EQ(Queue(1), -1);
  // The detach stops nothing that is left over, and gives every buffer's
  // memory back.
  DetachIpuRender(handle_, nullptr);
  handle_ = nullptr;
  ExpectReportedOnceInOrder();
  EXPECT_EQ(IpuSim::BytesInUse(), bytesBefore_);
}

}  // namespace
}  // namespace orv
