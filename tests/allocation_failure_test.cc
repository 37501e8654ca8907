// Out of memory at the interface: the allocation of a context or of a
// queued frame fails (fail_allocation), and the player gets a null handle or
// -1, with no exception and no callback, and the context works on.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "context/render_context.h"
#include "fail_allocation.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "render_test_util.h"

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

TEST_F(AllocationFailureTest, QueueFrameRefusesTheFrameWithoutACallback) {
  void* handle = AttachIpuRender(&log_, CallbackAddress());
  ASSERT_NE(handle, nullptr);
  int result = 0;
  fail_allocation::FailNextOnThisThread();
  EXPECT_NO_THROW(result = Queue(handle, source_.Frame(0)));
  ASSERT_FALSE(fail_allocation::Armed()) << "MsgQueueFrame allocated nothing";
  EXPECT_EQ(result, -1);
  RenderContext& context = *ContextOf(handle);
  EXPECT_EQ(context.thread, pthread_t{0}) << "no thread for nothing queued";
  EXPECT_TRUE(context.requests.IsEmpty());

  // The next frame is queued and converted; the refused one is never
  // reported, not even at the reset.
  EXPECT_EQ(Queue(handle, source_.Frame(1)), 0);
  ASSERT_TRUE(log_.WaitForCount(1));
  EXPECT_EQ(SendMessage(handle, MsgReset, 0, 0), 0);
  EXPECT_EQ(log_.Calls(), (std::vector<Done>{{source_.Frame(1), 0, {}}}));
  DetachIpuRender(handle, nullptr);
}

}  // namespace
}  // namespace orv
