#include "render/request_queue.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orv {
namespace {

// A request told apart from the others by every field, so that a slot that
// kept part of an older request shows.
FrameRequest Request(int i) {
  const auto n = static_cast<std::uint32_t>(i);
  return FrameRequest{0x1000u + n, 16 + n, 8 + n,  n,      2 * n, 4 + n,
                      2 + n,       64 + n, 32 + n, 90 * n, i % 2};
}

bool SameRequest(const FrameRequest& a, const FrameRequest& b) {
  return a.srcPhys == b.srcPhys && a.srcWidth == b.srcWidth &&
         a.srcHeight == b.srcHeight && a.cropX == b.cropX &&
         a.cropY == b.cropY && a.cropWidth == b.cropWidth &&
         a.cropHeight == b.cropHeight && a.outWidth == b.outWidth &&
         a.outHeight == b.outHeight && a.timestamp == b.timestamp &&
         a.drop == b.drop;
}

class RequestQueueTest : public ::testing::Test {
 protected:
  // Pops one request and checks that it is request `i`.
  void ExpectPop(int i) {
    FrameRequest popped{};
    ASSERT_TRUE(queue_.Pop(popped)) << i;
    EXPECT_TRUE(SameRequest(popped, Request(i)))
        << i << " came out as " << popped.srcPhys;
  }
  void ExpectEmpty() {
    FrameRequest untouched = Request(99);
    EXPECT_TRUE(queue_.IsEmpty());
    EXPECT_EQ(queue_.Size(), 0);
    EXPECT_FALSE(queue_.Pop(untouched));
    EXPECT_TRUE(SameRequest(untouched, Request(99)));
  }
  // Moves both indices to `start` through pushes and pops.
  void Advance(int start) {
    for (int i = 0; i < start; ++i) {
      ASSERT_TRUE(queue_.Push(Request(0)));
      ExpectPop(0);
    }
  }

  RequestQueue queue_;
};

TEST_F(RequestQueueTest, IndicesWrapPastSlot31) {
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(queue_.WritePosition(), i % 32) << i;
    ASSERT_TRUE(queue_.Push(Request(i)));
    EXPECT_EQ(queue_.Size(), 1);
    ExpectPop(i);
    EXPECT_TRUE(queue_.IsEmpty());
  }
  ExpectEmpty();
}

TEST_F(RequestQueueTest, ThirtyOneRequestsFillItAndTheNextIsRefused) {
  for (int start : {0, 20}) {
    SCOPED_TRACE(start);
    Advance(start);
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(queue_.Push(Request(i))) << i;
    EXPECT_TRUE(queue_.IsFull());
    EXPECT_EQ(queue_.Size(), 31);
    EXPECT_FALSE(queue_.Push(Request(31)));
    EXPECT_EQ(queue_.Size(), 31);
    // Nothing was overwritten: all 31 come out in order.
    for (int i = 0; i < 31; ++i) ExpectPop(i);
    ExpectEmpty();
  }
}

TEST_F(RequestQueueTest, APushedRequestIsACopy) {
  FrameRequest request = Request(1);
  ASSERT_TRUE(queue_.Push(request));
  request = Request(2);
  ExpectPop(1);
}

TEST_F(RequestQueueTest, RemoveNewestUndoesTheLastPush) {
  EXPECT_FALSE(queue_.RemoveNewest());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_.Push(Request(i)));
  EXPECT_TRUE(queue_.RemoveNewest());
  EXPECT_EQ(queue_.WritePosition(), 2);
  ExpectPop(0);
  ExpectPop(1);
  EXPECT_FALSE(queue_.RemoveNewest());
  ExpectEmpty();
}

TEST_F(RequestQueueTest, RemoveNewestStepsBackAcrossTheWrap) {
  Advance(31);
  ASSERT_TRUE(queue_.Push(Request(0)));  // slot 31
  ASSERT_TRUE(queue_.Push(Request(1)));  // slot 0
  EXPECT_TRUE(queue_.RemoveNewest());
  EXPECT_EQ(queue_.WritePosition(), 0);
  EXPECT_TRUE(queue_.RemoveNewest());
  EXPECT_EQ(queue_.WritePosition(), 31);
  ExpectEmpty();
  ASSERT_TRUE(queue_.Push(Request(2)));
  ExpectPop(2);
}

TEST_F(RequestQueueTest, ClearEmptiesItWhereverTheIndicesStand) {
  for (int start : {0, 30}) {
    SCOPED_TRACE(start);
    Advance(start);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue_.Push(Request(i)));
    queue_.Clear();
    ExpectEmpty();
    ASSERT_TRUE(queue_.Push(Request(7)));
    ExpectPop(7);
  }
}

}  // namespace
}  // namespace orv
