#include "present/display_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace orv {
namespace {

// Buffers as the render thread hands them over: BufferRendering.
class DisplayQueueTest : public ::testing::Test {
 protected:
  OutputBuffer* Rendered(int i) {
    buffers_[i].state.store(BufferState::BufferRendering);
    return &buffers_[i];
  }
  // Moves both indices to `start` through pushes and pops.
  void Advance(int start) {
    for (int i = 0; i < start; ++i) {
      ASSERT_TRUE(queue_.Push(Rendered(0)));
      ASSERT_EQ(queue_.Pop(), &buffers_[0]);
    }
  }

  OutputBuffer buffers_[12];
  DisplayQueue queue_;
};

TEST_F(DisplayQueueTest, NewQueueIsEmpty) {
  EXPECT_EQ(queue_.Size(), 0);
  EXPECT_TRUE(queue_.IsEmpty());
  EXPECT_FALSE(queue_.IsFull());
  EXPECT_EQ(queue_.Pop(), nullptr);
  EXPECT_EQ(queue_.current(), nullptr);
}

TEST_F(DisplayQueueTest, PushMarksReadyAndPopsInOrder) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_.Push(Rendered(i)));
  EXPECT_EQ(queue_.Size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(queue_.Peek(0), &buffers_[i]);
    OutputBuffer* popped = queue_.Pop();
    ASSERT_EQ(popped, &buffers_[i]);
    // Popping hands the decision to the caller: the state stays.
    EXPECT_EQ(popped->state.load(), BufferState::BufferReady);
  }
  EXPECT_TRUE(queue_.IsEmpty());
}

TEST_F(DisplayQueueTest, TenBuffersFillItAndAnEleventhIsRefused) {
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue_.Push(Rendered(i))) << i;
  EXPECT_EQ(queue_.Size(), 10);
  EXPECT_TRUE(queue_.IsFull());
  OutputBuffer* extra = Rendered(10);
  EXPECT_FALSE(queue_.Push(extra));
  EXPECT_EQ(extra->state.load(), BufferState::BufferRendering);
  EXPECT_EQ(queue_.Size(), 10);
  EXPECT_EQ(queue_.Peek(0), &buffers_[0]);
}

TEST_F(DisplayQueueTest, IndicesWrapPastTheLastSlot) {
  // displayRead 9, then five pushes: slots 9, 10, 0, 1, 2, displayWrite 3.
  Advance(9);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(queue_.Push(Rendered(i)));
  EXPECT_EQ(queue_.Size(), 4);  // displayWrite 2, displayRead 9
  EXPECT_EQ(queue_.WritePosition(), 2);
  EXPECT_EQ(queue_.Peek(0), &buffers_[0]);
  ASSERT_TRUE(queue_.Push(Rendered(4)));
  EXPECT_EQ(queue_.Peek(4), &buffers_[4]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queue_.Pop(), &buffers_[i]);
  EXPECT_TRUE(queue_.IsEmpty());
}

TEST_F(DisplayQueueTest, PeekFoldsNegativeAndLargeOffsets) {
  Advance(1);
  ASSERT_TRUE(queue_.Push(Rendered(0)));  // slot 1
  // Offsets that land on slot 1 again from either side of the ring.
  EXPECT_EQ(queue_.Peek(-11), &buffers_[0]);
  EXPECT_EQ(queue_.Peek(22), &buffers_[0]);
}

TEST_F(DisplayQueueTest, OldestIsTheNextPopOrNull) {
  EXPECT_EQ(queue_.Oldest(), nullptr);
  Advance(10);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue_.Push(Rendered(i)));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(queue_.Oldest(), &buffers_[i]) << i;
    EXPECT_EQ(queue_.Pop(), &buffers_[i]) << i;
  }
  EXPECT_EQ(queue_.Oldest(), nullptr);
}

TEST_F(DisplayQueueTest, SetCurrentReleasesOnlyThePreviousFrame) {
  ASSERT_TRUE(queue_.Push(Rendered(0)));
  ASSERT_TRUE(queue_.Push(Rendered(1)));
  OutputBuffer* a = queue_.Pop();
  queue_.SetCurrent(a);  // nothing to release yet
  EXPECT_EQ(queue_.current(), a);
  EXPECT_EQ(a->state.load(), BufferState::BufferReady);

  queue_.SetCurrent(a);  // the same frame again changes nothing
  EXPECT_EQ(a->state.load(), BufferState::BufferReady);

  OutputBuffer* b = queue_.Pop();
  queue_.SetCurrent(b);
  EXPECT_EQ(queue_.current(), b);
  EXPECT_EQ(a->state.load(), BufferState::BufferFree);
  EXPECT_EQ(b->state.load(), BufferState::BufferReady);
}

TEST_F(DisplayQueueTest, FlushFreesQueuedBuffersAndKeepsCurrent) {
  ASSERT_TRUE(queue_.Push(Rendered(0)));
  queue_.SetCurrent(queue_.Pop());
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue_.Push(Rendered(i)));
  queue_.Flush();
  EXPECT_EQ(queue_.Size(), 0);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(buffers_[i].state.load(), BufferState::BufferFree);
  EXPECT_EQ(queue_.current(), &buffers_[0]);
  EXPECT_EQ(buffers_[0].state.load(), BufferState::BufferReady);
}

// One producer and one consumer, as the render thread and the display side:
// every buffer arrives once, in order, with the fields written before Push.
TEST(DisplayQueueThreads, ProducerAndConsumerSeeCompleteEntriesInOrder) {
  constexpr std::uint32_t kFrames = 20000;
  DisplayQueue queue;
  std::vector<OutputBuffer> buffers(10);
  std::thread producer([&] {
    std::uint32_t next = 1;
    while (next <= kFrames) {
      for (OutputBuffer& b : buffers) {
        if (next > kFrames) break;
        const BufferState state = b.state.load(std::memory_order_acquire);
        if (state != BufferState::BufferFree &&
            state != BufferState::BufferUnallocated)
          continue;
        b.state.store(BufferState::BufferRendering, std::memory_order_relaxed);
        b.timestamp = next;
        b.dropsBefore = static_cast<std::int32_t>(next * 3);
        while (!queue.Push(&b)) std::this_thread::yield();
        ++next;
      }
    }
  });
  std::uint32_t expected = 1;
  while (expected <= kFrames) {
    OutputBuffer* b = queue.Pop();
    if (b == nullptr) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(b->timestamp, expected);
    ASSERT_EQ(b->dropsBefore, static_cast<std::int32_t>(expected * 3));
    queue.SetCurrent(b);
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(queue.IsEmpty());
}

// A third thread, as a player's thread asking GetDisplayQueueLength while
// the render thread pushes and the display side pops, with at most one
// buffer waiting: every length it reads is one the queue had.
TEST(DisplayQueueThreads, AThirdThreadReadsOnlyLengthsTheQueueHad) {
  constexpr std::uint32_t kFrames = 20000;
  DisplayQueue queue;
  std::vector<OutputBuffer> buffers(3);
  std::atomic<std::uint32_t> popped{0};
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (std::uint32_t n = 1; n <= kFrames; ++n) {
      // acquire: pairs with the consumer's release, so the buffer used
      // three frames ago has been given back by SetCurrent.
      while (popped.load(std::memory_order_acquire) != n - 1)
        std::this_thread::yield();
      OutputBuffer& b = buffers[n % buffers.size()];
      b.state.store(BufferState::BufferRendering, std::memory_order_relaxed);
      b.timestamp = n;
      EXPECT_TRUE(queue.Push(&b));
    }
  });
  std::int32_t longest = 0;
  std::thread observer([&] {
    // relaxed: the flag only ends the loop.
    while (!done.load(std::memory_order_relaxed))
      longest = std::max(longest, queue.Size());
  });
  for (std::uint32_t n = 1; n <= kFrames; ++n) {
    OutputBuffer* b;
    while ((b = queue.Pop()) == nullptr) std::this_thread::yield();
    ASSERT_EQ(b->timestamp, n);
    queue.SetCurrent(b);
    // release: see the producer's acquire.
    popped.store(n, std::memory_order_release);
  }
  producer.join();
  done.store(true, std::memory_order_relaxed);
  observer.join();
  EXPECT_LE(longest, 1);
}

}  // namespace
}  // namespace orv
