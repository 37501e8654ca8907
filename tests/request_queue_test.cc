/*
 * Checks order, wrap-around and capacity of the request queue on a single thread. Requests are
 * addresses in the fixture's own array, so results are compared by identity and no test deletes
 * one. Advance shifts the starting position so that later pushes cross the end of the 32
 * positions.
 */
#include "render/request_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

class RequestQueueTest : public ::testing::Test {
 protected:
  FrameRequest* Request(int i) { return &requests_[i]; }
  // Moves both indices to `start` through pushes and pops.
  void Advance(int start) {
    for (int i = 0; i < start; ++i) {
      ASSERT_TRUE(queue_.Push(Request(0)));
      ASSERT_EQ(queue_.Pop(), Request(0));
    }
  }

  // More entries than positions, so the wrap test pushes a different pointer each round.
  FrameRequest requests_[40] = {};
  RequestQueue queue_;
};

TEST_F(RequestQueueTest, IndicesWrapPastSlot31) {
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(queue_.WritePosition(), i % 32) << i;
    ASSERT_TRUE(queue_.Push(Request(i)));
    EXPECT_EQ(queue_.Size(), 1);
    EXPECT_EQ(queue_.Pop(), Request(i));
    EXPECT_TRUE(queue_.IsEmpty());
  }
  EXPECT_EQ(queue_.Pop(), nullptr);
}

TEST_F(RequestQueueTest, ThirtyOneRequestsFillItAndTheNextIsRefused) {
  for (int start : {0, 20}) {
    SCOPED_TRACE(start);
    // The queue is reused: the first pass ends at position 31, so 20 more steps start the second
    // at 51 % 32 = 19, and its 31 requests wrap.
    Advance(start);
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(queue_.Push(Request(i))) << i;
    EXPECT_TRUE(queue_.IsFull());
    EXPECT_EQ(queue_.Size(), 31);
    EXPECT_FALSE(queue_.Push(Request(31)));
    EXPECT_EQ(queue_.Size(), 31);
    // Nothing was overwritten: all 31 come out in order.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(queue_.Pop(), Request(i)) << i;
    EXPECT_TRUE(queue_.IsEmpty());
  }
}

TEST_F(RequestQueueTest, TakeNewestUndoesTheLastPush) {
  EXPECT_EQ(queue_.TakeNewest(), nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_.Push(Request(i)));
  EXPECT_EQ(queue_.TakeNewest(), Request(2));
  EXPECT_EQ(queue_.WritePosition(), 2);
  EXPECT_EQ(queue_.Pop(), Request(0));
  EXPECT_EQ(queue_.Pop(), Request(1));
  // Both remaining requests were popped, so stepping back here would hand out request 1 twice.
  EXPECT_EQ(queue_.TakeNewest(), nullptr);
  EXPECT_TRUE(queue_.IsEmpty());
}

TEST_F(RequestQueueTest, TakeNewestStepsBackAcrossTheWrap) {
  Advance(31);
  ASSERT_TRUE(queue_.Push(Request(0)));  // slot 31
  ASSERT_TRUE(queue_.Push(Request(1)));  // slot 0
  EXPECT_EQ(queue_.TakeNewest(), Request(1));
  EXPECT_EQ(queue_.WritePosition(), 0);
  EXPECT_EQ(queue_.TakeNewest(), Request(0));
  // Stepping back from 0 must give 31, not -1.
  EXPECT_EQ(queue_.WritePosition(), 31);
  EXPECT_TRUE(queue_.IsEmpty());
  ASSERT_TRUE(queue_.Push(Request(2)));
  EXPECT_EQ(queue_.Pop(), Request(2));
}

}  // namespace
}  // namespace orv
