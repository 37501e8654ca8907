// Out of memory at the interface (fail_allocation): a context that cannot be
// allocated gives the player a null handle, with no exception, and queueing
// a frame allocates nothing, so it cannot fail that way.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/fail_allocation.h"
#include "support/records.h"
#include "support/source_frame.h"

namespace orv {
namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::Done;
using render_test::DoneLog;
using render_test::SourceFrame;

void* CallbackAddress() { return reinterpret_cast<void*>(&DoneLog::Callback); }

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.Frame(), 0u);
  }
  void TearDown() override { IpuSim::ResetControls(); }

  int Queue(void* handle, std::uint32_t srcPhys) {
    QueueFrameParams record = render_test::WholeFrameRecord(srcPhys);
    return SendMessage(handle, MsgQueueFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&record));
  }

  SourceFrame source_;
  DoneLog log_;
};

TEST_F(AllocationFailureTest, AttachGivesANullHandle) {
  void* handle = &log_;
  fail_allocation::FailNextOnThisThread();
  EXPECT_NO_THROW(handle = AttachIpuRender(&log_, CallbackAddress()));
  ASSERT_FALSE(fail_allocation::Armed()) << "Attach allocated nothing";
  EXPECT_EQ(handle, nullptr);

  handle = AttachIpuRender(&log_, CallbackAddress());
  ASSERT_NE(handle, nullptr);
  DetachIpuRender(handle, nullptr);
}

// A queued frame takes a slot of the context's own ring, so a frame queued
// while every allocation would fail is still converted and reported.
TEST_F(AllocationFailureTest, QueueFrameAllocatesNothing) {
  void* handle = AttachIpuRender(&log_, CallbackAddress());
  ASSERT_NE(handle, nullptr);
  int result = -1;
  fail_allocation::FailNextOnThisThread();
  EXPECT_NO_THROW(result = Queue(handle, source_.Frame(0)));
  EXPECT_TRUE(fail_allocation::Armed()) << "MsgQueueFrame allocated";
  fail_allocation::Disarm();
  EXPECT_EQ(result, 0);

  EXPECT_EQ(Queue(handle, source_.Frame(1)), 0);
  ASSERT_TRUE(log_.WaitForCount(2));
  EXPECT_EQ(SendMessage(handle, MsgReset, 0, 0), 0);
  EXPECT_EQ(log_.Calls(), (std::vector<Done>{{source_.Frame(0), 0, {}},
                                             {source_.Frame(1), 1, {}}}));
  EXPECT_TRUE(ContextOf(handle)->renderer.requests.IsEmpty());
  DetachIpuRender(handle, nullptr);
}

}  // namespace
}  // namespace orv
