// Calls into the library from inside FrameDoneCallback, on the render
// thread: a reset or a detach of the context itself is refused or ignored
// (either would join or free the thread it runs on), a frame queued while
// the context stops is refused (so that a callback that queues a frame each
// time cannot keep the stop from ending), and the other calls work as from
// any thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/attached_context.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"
#include "support/task_gate.h"
#include "support/wait.h"

namespace orv {
namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::GetDisplayQueueLength;
using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgNoop;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::Done;
using render_test::SourceFrame;
using render_test::WaitUntil;

// A player whose callback logs each frame and then runs `onDone`.
class ReentryTest : public render_test::AttachedContextTest {
 protected:
  void TearDown() override {
    Reset();
    onDone_ = nullptr;
    AttachedContextTest::TearDown();
  }
  void OnFrameDone(std::uint32_t srcPhys) override {
    if (onDone_) onDone_(srcPhys);
  }

  // Queues source frame k.
  int QueueFrame(std::uint32_t k, std::uint32_t timestamp = 0) {
    return Queue(source_.Frame(k), timestamp);
  }
  RenderContext& context() { return *context_; }

  // Set before the frames are queued, cleared only with no thread running.
  std::function<void(std::uint32_t srcPhys)> onDone_;
};

// Three frames wait behind a conversion; the first one's callback tries to
// reset or detach the context. Nothing changes: the clock stays, the frames
// behind are converted, not dropped, and each is reported once.
TEST_F(ReentryTest, ResetAndDetachOfTheOwnContextChangeNothing) {
  struct Case {
    const char* name;
    bool detach;
  };
  for (const Case& c : {Case{"reset", false}, Case{"detach", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
    ASSERT_EQ(SendMessage(handle_, MsgFrameDue, 0, 1000), 0);
    const std::size_t before = log_.Count();
    const std::int32_t firstSlot =
        context().presentation.display().WritePosition();
    std::atomic<int> result{1};
    onDone_ = [&](std::uint32_t srcPhys) {
      if (srcPhys != source_.Frame(0)) return;
      if (c.detach) {
        DetachIpuRender(handle_, nullptr);
      } else {
        result.store(SendMessage(handle_, MsgReset, 0, 0));
      }
    };
    {
      TaskGate gate;
      ASSERT_EQ(QueueFrame(0, 1000), 0);
      ASSERT_TRUE(gate.WaitHeld());
      ASSERT_EQ(QueueFrame(1, 1001), 0);
      ASSERT_EQ(QueueFrame(2, 1002), 0);
      gate.Open();
      ASSERT_TRUE(log_.WaitForCount(before + 3));
    }
    const std::vector<Done> calls = log_.Calls();
    ASSERT_EQ(calls.size(), before + 3);
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::int32_t slot =
          (firstSlot + static_cast<std::int32_t>(k)) % DisplayQueue::Slots;
      EXPECT_EQ(calls[before + k], (Done{source_.Frame(k), slot, {}}))
          << "converted, not dropped";
    }
    if (!c.detach) {
      EXPECT_EQ(result.load(), -1);
    }
    EXPECT_EQ(context().presentation.clock(), 1000u);
    EXPECT_EQ(GetDisplayQueueLength(handle_), 3);

    // The player's own reset afterwards works as ever.
    EXPECT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
    onDone_ = nullptr;
    EXPECT_EQ(context().presentation.clock(), 0u);
    EXPECT_EQ(GetDisplayQueueLength(handle_), 0);
  }
}

// Queueing, peeking, MsgNoop and the queue length from the callback, at
// other times than a stop, work as from any thread: each frame's callback
// sees its own frame waiting and queues the next, until ten wait.
TEST_F(ReentryTest, QueueAndQueriesWorkFromTheCallback) {
  struct Seen {
    int length;
    int noop;
    int peek;
    std::uint32_t oldest;
    int queued;
  };
  std::vector<Seen> seen;
  onDone_ = [&](std::uint32_t) {
    Seen s{};
    s.length = GetDisplayQueueLength(handle_);
    s.noop = SendMessage(handle_, MsgNoop, 0, 0);
    s.peek = SendMessage(handle_, MsgPeekTimestamp, 0,
                         reinterpret_cast<std::uintptr_t>(&s.oldest));
    const std::uint32_t next = static_cast<std::uint32_t>(seen.size()) + 1;
    s.queued = next < 10 ? QueueFrame(next, 100 + next) : 0;
    seen.push_back(s);
  };
  ASSERT_EQ(QueueFrame(0, 100), 0);
  ASSERT_TRUE(log_.WaitForCount(10));
  ASSERT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
  onDone_ = nullptr;

  ASSERT_EQ(seen.size(), 10u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(seen[k].length, k + 1) << k;
    EXPECT_EQ(seen[k].noop, 0) << k;
    EXPECT_EQ(seen[k].peek, 0) << k;
    EXPECT_EQ(seen[k].oldest, 100u) << k;
    EXPECT_EQ(seen[k].queued, 0) << k;
  }
  const std::vector<Done> calls = log_.Calls();
  for (std::uint32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(calls[k],
              (Done{source_.Frame(k), static_cast<std::int32_t>(k), {}}));
  }
}

// A callback that queues a frame each time it runs: a reset still ends,
// because the frames queued while it stops are refused, and every frame
// that was accepted is reported exactly once.
TEST_F(ReentryTest, ResetEndsAlthoughTheCallbackKeepsQueueing) {
  std::atomic<bool> keepQueueing{true};
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::atomic<std::uint32_t> next{1};
  onDone_ = [&](std::uint32_t) {
    if (!keepQueueing.load()) return;
    const std::uint32_t k = next.fetch_add(1) % SourceFrame::Frames;
    if (QueueFrame(k) == 0) {
      accepted.fetch_add(1);
    } else {
      refused.fetch_add(1);
    }
  };
  // With the clock far on, every frame (timestamp 0) is late when queued
  // and dropped at once, so the callbacks follow one another at full speed.
  ASSERT_EQ(SendMessage(handle_, MsgFrameDue, 0, 100000), 0);
  ASSERT_EQ(QueueFrame(0), 0);
  ASSERT_TRUE(WaitUntil([&] { return accepted.load() >= 20; }));

  std::atomic<bool> resetDone{false};
  std::thread resetter([&] {
    EXPECT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
    resetDone.store(true);
  });
  const bool ended = WaitUntil([&] { return resetDone.load(); });
  // Ends the storm whatever happened, so that the thread can be joined.
  keepQueueing.store(false);
  resetter.join();
  EXPECT_TRUE(ended) << "the reset did not end while the callback queued";
  EXPECT_GE(refused.load(), 1);
  EXPECT_EQ(log_.Count(), 1u + static_cast<std::size_t>(accepted.load()))
      << "every accepted frame reported once";

  // After the reset a frame from the player is converted, not dropped.
  onDone_ = nullptr;
  const std::size_t before = log_.Count();
  ASSERT_EQ(QueueFrame(0), 0);
  ASSERT_TRUE(log_.WaitForCount(before + 1));
  EXPECT_EQ(log_.Calls()[before], (Done{source_.Frame(0), 0, {}}));
}

// MsgPeekTimestamp from the callback while the display side takes every
// frame as soon as it waits: each timestamp read is that of a frame that
// was waiting during the call, or 0xFFFFFFFF. The queue empties between
// the peeks again and again, and on a new context the slots past the ones
// filled have never held a buffer.
TEST(PeekFromTheCallback, GivesAFrameThatWaitedWhileTheDisplaySideTakesThem) {
  constexpr std::uint32_t Rounds = 20;
  constexpr std::uint32_t FramesPerRound = 10;
  constexpr int PeeksPerCallback = 2000;
  constexpr std::uint32_t NoWaitingFrame = 0xFFFFFFFFu;
  IpuSim::ResetControls();
  SourceFrame source;
  ASSERT_NE(source.Frame(), 0u);

  // Frame k of a round has timestamp k + 1; `passed` counts the frames that
  // MsgNextFrame has taken or passed, so frame `passed` is the oldest that
  // may still wait.
  struct Round {
    void* handle = nullptr;
    std::atomic<std::uint32_t> callbacks{0};
    std::atomic<std::uint32_t> passed{0};
    std::atomic<std::uint32_t> wrong{0};
    std::atomic<std::uint32_t> firstWrong{0};
  };
  const auto onDone = [](void* userData, std::uint32_t, std::int32_t) {
    auto& round = *static_cast<Round*>(userData);
    // relaxed: only this thread writes the count.
    const std::uint32_t k = round.callbacks.load(std::memory_order_relaxed);
    for (int i = 0; i < PeeksPerCallback; ++i) {
      // acquire: pairs with the display side's release, so the frames
      // counted have left the queue before the peek.
      const std::uint32_t oldest = round.passed.load(std::memory_order_acquire);
      std::uint32_t word = 0;
      SendMessage(round.handle, MsgPeekTimestamp, 0,
                  reinterpret_cast<std::uintptr_t>(&word));
      if (word != NoWaitingFrame && (word < oldest + 1 || word > k + 1)) {
        round.firstWrong.store(word, std::memory_order_relaxed);
        round.wrong.fetch_add(1, std::memory_order_relaxed);
      }
    }
    // release: the test thread reads the results after the count.
    round.callbacks.store(k + 1, std::memory_order_release);
  };

  for (std::uint32_t r = 0; r < Rounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    Round round;
    round.handle = AttachIpuRender(&round, reinterpret_cast<void*>(+onDone));
    ASSERT_NE(round.handle, nullptr);
    std::atomic<bool> stop{false};
    std::thread display([&] {
      // Small frames keep the conversions short.
      NextFrameParams next{sizeof next, 32, 32, {}, 0, 0, NoClock, 1};
      // relaxed: the flag only ends the loop.
      while (!stop.load(std::memory_order_relaxed)) {
        next.width = 32;
        next.height = 32;
        SendMessage(round.handle, MsgNextFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&next));
        if (next.dropped != 0) {
          // release: see the callback's acquire.
          round.passed.fetch_add(next.dropped, std::memory_order_release);
        }
      }
    });
    for (std::uint32_t k = 0; k < FramesPerRound; ++k) {
      QueueFrameParams record =
          render_test::WholeFrameRecord(source.Frame(k), k + 1);
      EXPECT_EQ(SendMessage(round.handle, MsgQueueFrame, 0,
                            reinterpret_cast<std::uintptr_t>(&record)),
                0);
    }
    const bool allCalledBack = WaitUntil([&] {
      return round.callbacks.load(std::memory_order_acquire) == FramesPerRound;
    });
    stop.store(true, std::memory_order_relaxed);
    display.join();
    SendMessage(round.handle, MsgReset, 0, 0);
    DetachIpuRender(round.handle, nullptr);
    ASSERT_TRUE(allCalledBack);
    EXPECT_EQ(round.wrong.load(), 0u)
        << "e.g. " << round.firstWrong.load() << ", not a waiting frame's";
  }
  IpuSim::ResetControls();
}

}  // namespace
}  // namespace orv
