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
#include "render_test_util.h"
#include "task_gate.h"

namespace orv {
namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::GetDisplayQueueLength;
using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNoop;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::Done;
using render_test::DoneLog;
using render_test::SourceFrame;
using render_test::WaitUntil;

// A player whose callback logs each frame and then runs `onDone`.
class ReentryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.Frame(), 0u);
    handle_ = AttachIpuRender(this, reinterpret_cast<void*>(&OnDone));
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    SendMessage(handle_, MsgReset, 0, 0);
    onDone_ = nullptr;
    DetachIpuRender(handle_, nullptr);
    IpuSim::ResetControls();
  }

  int Queue(std::uint32_t k, std::uint32_t timestamp = 0) {
    QueueFrameParams record =
        render_test::WholeFrameRecord(source_.Frame(k), timestamp);
    return SendMessage(handle_, MsgQueueFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&record));
  }
  RenderContext& context() { return *ContextOf(handle_); }

  static void OnDone(void* userData, std::uint32_t srcPhys,
                     std::int32_t value) {
    auto* test = static_cast<ReentryTest*>(userData);
    DoneLog::Callback(&test->log_, srcPhys, value);
    if (test->onDone_) test->onDone_(srcPhys);
  }

  SourceFrame source_;
  DoneLog log_;
  void* handle_ = nullptr;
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
    const std::int32_t firstSlot = context().display.WritePosition();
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
      ASSERT_EQ(Queue(0, 1000), 0);
      ASSERT_TRUE(gate.WaitHeld());
      ASSERT_EQ(Queue(1, 1001), 0);
      ASSERT_EQ(Queue(2, 1002), 0);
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
    EXPECT_EQ(context().clock.load(), 1000u);
    EXPECT_EQ(GetDisplayQueueLength(handle_), 3);

    // The player's own reset afterwards works as ever.
    EXPECT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
    onDone_ = nullptr;
    EXPECT_EQ(context().clock.load(), 0u);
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
    s.queued = next < 10 ? Queue(next, 100 + next) : 0;
    seen.push_back(s);
  };
  ASSERT_EQ(Queue(0, 100), 0);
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
    if (Queue(k) == 0) {
      accepted.fetch_add(1);
    } else {
      refused.fetch_add(1);
    }
  };
  // With the clock far on, every frame (timestamp 0) is late when queued
  // and dropped at once, so the callbacks follow one another at full speed.
  ASSERT_EQ(SendMessage(handle_, MsgFrameDue, 0, 100000), 0);
  ASSERT_EQ(Queue(0), 0);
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
  ASSERT_EQ(Queue(0), 0);
  ASSERT_TRUE(log_.WaitForCount(before + 1));
  EXPECT_EQ(log_.Calls()[before], (Done{source_.Frame(0), 0, {}}));
}

}  // namespace
}  // namespace orv
