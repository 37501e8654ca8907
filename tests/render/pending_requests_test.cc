#include "render/pending_requests.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orv {
namespace {

FrameRequest Request(std::uint32_t srcPhys) {
  FrameRequest request{};
  request.srcPhys = srcPhys;
  return request;
}

// The flag a push reads is the one the last take or mark left: a push that
// a running thread will still take finds it set, one after that thread found
// the queue empty finds it clear.
TEST(PendingRequestsTest, EachPushReadsTheFlagThatTheThreadLeft) {
  PendingRequests pending;
  EXPECT_FALSE(pending.ThreadRunning());
  PendingRequests::Pushed pushed = pending.Push(Request(1));
  EXPECT_TRUE(pushed.queued);
  EXPECT_FALSE(pushed.threadRunning);

  pending.MarkRunning();
  pushed = pending.Push(Request(2));
  EXPECT_TRUE(pushed.queued);
  EXPECT_TRUE(pushed.threadRunning);

  FrameRequest taken{};
  ASSERT_TRUE(pending.TakeOrEnd(taken));
  EXPECT_EQ(taken.srcPhys, 1u);
  ASSERT_TRUE(pending.TakeOrEnd(taken));
  EXPECT_EQ(taken.srcPhys, 2u);
  EXPECT_TRUE(pending.ThreadRunning()) << "cleared before the queue ran dry";
  EXPECT_FALSE(pending.TakeOrEnd(taken));
  EXPECT_EQ(taken.srcPhys, 2u) << "an empty take wrote the request";
  EXPECT_FALSE(pending.ThreadRunning());
  EXPECT_FALSE(pending.Push(Request(3)).threadRunning);
}

TEST(PendingRequestsTest, AFullQueueRefusesAndStillReadsTheFlag) {
  PendingRequests pending;
  pending.MarkRunning();
  for (std::uint32_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(pending.Push(Request(i)).queued) << i;
  }
  const PendingRequests::Pushed pushed = pending.Push(Request(31));
  EXPECT_FALSE(pushed.queued);
  EXPECT_TRUE(pushed.threadRunning);
  EXPECT_EQ(pending.Size(), 31);
  pending.Clear();
  EXPECT_TRUE(pending.IsEmpty());
  EXPECT_TRUE(pending.ThreadRunning()) << "Clear is no end of the thread";
}

TEST(PendingRequestsTest, WithdrawTakesBackTheNewestAndClearsTheFlag) {
  PendingRequests pending;
  ASSERT_TRUE(pending.Push(Request(1)).queued);
  ASSERT_TRUE(pending.Push(Request(2)).queued);
  pending.MarkRunning();
  pending.Withdraw();
  EXPECT_FALSE(pending.ThreadRunning());
  EXPECT_EQ(pending.Size(), 1);
  FrameRequest taken{};
  ASSERT_TRUE(pending.TakeOrEnd(taken));
  EXPECT_EQ(taken.srcPhys, 1u);
}

}  // namespace
}  // namespace orv
