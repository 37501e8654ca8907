/*
 * Drives a context through SendMessage and checks the result of each message together with its
 * effects. Refusals are tested by comparing a Snapshot of the context and the simulator's counters
 * before and after, and by checking that the caller's records were not written. The queueing tests
 * follow a frame from its record through the request ring and the render thread to the display
 * queue and the callback log. Since that thread runs on its own, they wait for callbacks, hold a
 * conversion with a TaskGate, or send MsgReset, which joins the thread, before they read results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/attached_context.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"
#include "support/task_gate.h"

namespace orv {
namespace {

using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgNoop;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::MsgSetPixelFormat;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::NextRecord;
using render_test::SourceFrame;
using render_test::Untouched;
using render_test::WholeFrameRecord;

// What a message could change in a context, compared whole.
struct Snapshot {
  std::uint32_t clock, lateThreshold, outWidth, outHeight;
  std::int32_t displaySize, displayDrops, requests;
  const OutputBuffer* current;
  pthread_t thread;
  // Both are counters of the whole simulator, not of this context, so a buffer allocated or a
  // conversion begun by the render thread shows up too.
  std::uint64_t allocations, taskInits;

  static Snapshot Of(const RenderContext& c) {
    const IpuSim::Counts counts = IpuSim::GetCounts();
    return Snapshot{c.presentation.clock(),
                    c.presentation.lateThreshold(),
                    c.presentation.outWidth(),
                    c.presentation.outHeight(),
                    c.presentation.display().Size(),
                    c.presentation.displayDrops(),
                    c.renderer.requests.Size(),
                    c.presentation.display().current(),
                    c.renderer.worker.thread(),
                    counts.allocations,
                    counts.taskInits};
  }
  // Compares field by field because the bytes can differ between equal snapshots: the seven 32-bit
  // fields take 28 bytes, and where pointers are 8-byte aligned, padding with no set value follows
  // them.
  bool operator==(const Snapshot& o) const {
    return clock == o.clock && lateThreshold == o.lateThreshold &&
           outWidth == o.outWidth && outHeight == o.outHeight &&
           displaySize == o.displaySize && displayDrops == o.displayDrops &&
           requests == o.requests && current == o.current &&
           thread == o.thread && allocations == o.allocations &&
           taskInits == o.taskInits;
  }
};

using SendMessageTest = render_test::AttachedContextTest;

// The known codes that need data get usable data, so the null handle is what makes them fail. The
// markers checked at the end show that no record was written on the way to the refusal.
TEST_F(SendMessageTest, NullHandleRefusesEveryCode) {
  QueueFrameParams queue = WholeFrameRecord(source_.Frame());
  NextFrameParams next = NextRecord(1000);
  std::uint32_t word = Untouched;
  const struct {
    unsigned int code;
    std::uintptr_t data;
  } messages[] = {{0, 0},
                  {0x1000, 0},
                  {MsgQueueFrame, Address(queue)},
                  {MsgNoop, 0},
                  {MsgReset, 0},
                  {0x1004, 0},
                  {0x1005, 0},
                  {MsgFrameDue, 1000},
                  {MsgNextFrame, Address(next)},
                  {MsgPeekTimestamp, Address(word)},
                  {MsgSetPixelFormat, OrvIpuRender::PixelFormatBgr32},
                  {0x100A, 0},
                  {0xFFFFFFFFu, 0}};
  for (const auto& m : messages) {
    EXPECT_EQ(SendMessage(nullptr, m.code, 0, m.data), -1) << m.code;
  }
  EXPECT_EQ(next.dropped, Untouched);
  EXPECT_EQ(next.width, 640u);
  EXPECT_EQ(word, Untouched);
  EXPECT_EQ(log_.Count(), 0u);
}

TEST_F(SendMessageTest, CodesWithoutAMessageChangeNothing) {
  // Gives the snapshot values that differ from a new context's: the clock is at 1000, buffer 0 is
  // on display, and 1040 and 1080 wait. A code that wrongly reset or advanced the context would
  // therefore be noticed.
  QueueByHand(0, 1000);
  QueueByHand(1, 1040);
  NextFrameParams shown = NextRecord(1000);
  ASSERT_EQ(SendMessage(handle_, MsgNextFrame, 0, Address(shown)), 0);
  QueueByHand(2, 1080);

  QueueFrameParams queue = WholeFrameRecord(source_.Frame());
  // If a code without a message took this record for MsgNextFrame's, the clock of 5000 and the new
  // output size would show in the snapshot.
  NextFrameParams next = NextRecord(5000, 4000, 4000, 1);
  std::uint32_t word = Untouched;
  const NextFrameParams nextBefore = next;
  const Snapshot before = Snapshot::Of(*context_);
  for (unsigned int code :
       {0u, 0x1000u, 0x1004u, 0x1005u, 0x100Au, 0x2001u, 0xFFFFFFFFu}) {
    for (std::uintptr_t data : {std::uintptr_t{0}, std::uintptr_t{1000},
                                Address(queue), Address(next), Address(word)}) {
      EXPECT_EQ(SendMessage(handle_, code, 0, data), -1) << code;
    }
  }
  EXPECT_TRUE(Snapshot::Of(*context_) == before);
  EXPECT_EQ(std::memcmp(&next, &nextBefore, sizeof(next)), 0);
  EXPECT_EQ(word, Untouched);
  EXPECT_EQ(log_.Count(), 0u);
}

// A record is accepted only with its exact size, 36 bytes for MsgQueueFrame and 40 for
// MsgNextFrame. The sizes tried include the near misses and each record's size given to the other
// message; a larger size is refused like a smaller one.
TEST_F(SendMessageTest, WrongOrMissingRecordsAreRefusedAndNothingIsWritten) {
  QueueByHand(0, 1000);
  const Snapshot before = Snapshot::Of(*context_);

  // A record of ten words, so that a size word of 40 is also readable.
  for (std::uint32_t size : {0u, 35u, 37u, 40u}) {
    std::uint32_t words[10] = {};
    const QueueFrameParams valid = WholeFrameRecord(source_.Frame());
    std::memcpy(words, &valid, sizeof(valid));
    words[0] = size;
    EXPECT_EQ(SendMessage(handle_, MsgQueueFrame, 0, Address(words)), -1)
        << size;
  }
  EXPECT_EQ(SendMessage(handle_, MsgQueueFrame, 0, 0), -1);

  for (std::uint32_t size : {0u, 36u, 39u, 41u}) {
    NextFrameParams next = NextRecord(2000, 4000, 4000, 1);
    next.size = size;
    const NextFrameParams copy = next;
    EXPECT_EQ(SendMessage(handle_, MsgNextFrame, 0, Address(next)), -1) << size;
    EXPECT_EQ(std::memcmp(&next, &copy, sizeof(next)), 0) << size;
  }
  EXPECT_EQ(SendMessage(handle_, MsgNextFrame, 0, 0), -1);
  EXPECT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0, 0), -1);

  // Nothing queued, no thread started, no size or clock taken.
  EXPECT_TRUE(Snapshot::Of(*context_) == before);
  EXPECT_EQ(log_.Count(), 0u);

  // MsgNoop looks at nothing.
  EXPECT_EQ(SendMessage(handle_, MsgNoop, 0, 0), 0);
  EXPECT_EQ(SendMessage(handle_, MsgNoop, 0, 0xFFFFFFFFu), 0);
}

class ThirdArgumentTest : public SendMessageTest,
                          public ::testing::WithParamInterface<unsigned int> {};

// The same script gives the same results and effects for every value.
TEST_P(ThirdArgumentTest, IsNeverRead) {
  const unsigned int arg = GetParam();
  QueueByHand(0, 100);
  QueueByHand(1, 500);
  QueueByHand(2, 900);
  EXPECT_EQ(SendMessage(handle_, MsgNoop, arg, 0), 0);
  EXPECT_EQ(SendMessage(handle_, 0x1004, arg, 0), -1);
  EXPECT_EQ(SendMessage(handle_, MsgFrameDue, arg, 1000), 1);
  std::uint32_t word = 0;
  EXPECT_EQ(SendMessage(handle_, MsgPeekTimestamp, arg, Address(word)), 0);
  // The clock of 1000 has passed over the frames at 100 and 500, so 900 is the oldest still
  // waiting.
  EXPECT_EQ(word, 900u);
  NextFrameParams next = NextRecord(1000, 1280, 720, 2);
  EXPECT_EQ(SendMessage(handle_, MsgNextFrame, arg, Address(next)), 0);
  // The count takes in the frame that is shown: 100 and 500 were passed over and 900 was taken,
  // which makes 3.
  EXPECT_EQ(next.dropped, 3u);
  EXPECT_EQ(context_->presentation.display().current(),
            &context_->renderer.buffers[2]);
  EXPECT_EQ(context_->presentation.outWidth(), 640u);

  QueueFrameParams queue = WholeFrameRecord(source_.Frame(), 2000);
  EXPECT_EQ(SendMessage(handle_, MsgQueueFrame, arg, Address(queue)), 0);
  // Waiting here lets the frame reach the display queue, so that the empty queue after the reset
  // is the work of the reset.
  ASSERT_TRUE(log_.WaitForCount(1));
  EXPECT_EQ(SendMessage(handle_, MsgReset, arg, 0), 0);
  EXPECT_EQ(context_->presentation.outWidth(), 320u);
  EXPECT_EQ(context_->presentation.display().Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, ThirdArgumentTest,
                         ::testing::Values(0u, 1u, 0x1003u, 0xFFFFFFFFu));

// One frame queued on a fresh context, and whether it must count as late. The times are unsigned,
// so at a clock of 150 a plain 150 - 200 would wrap to 4294967246 and make nearly every frame
// late; the cases at 150 guard against that.
struct LateCase {
  std::uint32_t clock;  // given with MsgFrameDue first; NoClock: none
  std::uint32_t timestamp;
  bool late;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LateCase; without it a failing case is printed as raw bytes.
void PrintTo(const LateCase& c, std::ostream* os) {
  *os << "clock " << c.clock << ", timestamp " << c.timestamp;
}

class LateAtQueueTimeTest : public SendMessageTest,
                            public ::testing::WithParamInterface<LateCase> {};

// A frame late at queue time is accepted and reported as dropped without
// being converted; any other frame on a fresh context is converted.
TEST_P(LateAtQueueTimeTest, MarksTheRequest) {
  const LateCase& c = GetParam();
  if (c.clock != NoClock) {
    ASSERT_EQ(SendMessage(handle_, MsgFrameDue, 0, c.clock), 0);
  }
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(), c.timestamp)), 0);
  ASSERT_TRUE(log_.WaitForCount(1));
  const render_test::Done done = log_.Calls()[0];
  EXPECT_EQ(done.srcPhys, source_.Frame());
  // The callback's value has two meanings: the running count of render-side drops for a dropped
  // frame, the display slot for a converted one. For the first frame of a fresh context these are
  // 1 and 0, so the value tells the two apart.
  if (c.late) {
    EXPECT_EQ(done.value, 1);  // the first render-side drop
    EXPECT_EQ(IpuSim::GetCounts().taskInits, 0u);
    EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle_), 0);
  } else {
    EXPECT_EQ(done.value, 0);  // display slot 0
    EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle_), 1);
  }
}

// lateThreshold 200: after a clock of 1000, frames before 800 are late,
// and a timestamp of 0 is too; before any clock, or at 150, none is.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateAtQueueTimeTest,
    ::testing::Values(LateCase{NoClock, 0, false}, LateCase{NoClock, 5, false},
                      LateCase{1000, 799, true}, LateCase{1000, 800, false},
                      LateCase{1000, 0, true}, LateCase{150, 0, false},
                      LateCase{150, 1, false}),
    [](const ::testing::TestParamInfo<LateCase>& info) {
      const LateCase& c = info.param;
      // Test names must be unique and made of letters and digits, for example
      // Clock1000Timestamp799.
      return (c.clock == NoClock ? std::string("NoClock")
                                 : "Clock" + std::to_string(c.clock)) +
             "Timestamp" + std::to_string(c.timestamp);
    });

TEST_F(SendMessageTest, TheRequestCarriesTheRecordAndTheOutputSize) {
  std::mutex mutex;
  std::vector<IpuSim::CallRecord> inits;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& record) {
    if (record.call != IpuSim::Call::TaskInit) return;
    // The observer runs on the render thread during a conversion, hence the lock. The test reads
    // the vector without it only after the reset has joined that thread.
    std::lock_guard<std::mutex> hold(mutex);
    inits.push_back(record);
  });
  QueueFrameParams record{sizeof(QueueFrameParams),
                          source_.Frame(),
                          SourceFrame::Width,
                          SourceFrame::Height,
                          (1u << 16) + 16,  // only the low 16 bits count
                          8,
                          320,
                          240,
                          1234};
  ASSERT_EQ(Queue(record), 0);
  ASSERT_TRUE(log_.WaitForCount(1));
  ASSERT_EQ(context_->presentation.display().Size(), 1);
  // Read before the reset, which empties the display queue.
  EXPECT_EQ(context_->presentation.display().Peek(0)->timestamp, 1234u);
  SendMessage(handle_, MsgReset, 0, 0);  // joins: no observer call is left
  // The observer refers to locals of this test, so it is removed while they still exist.
  IpuSim::SetObserver(IpuSim::Observer());

  ASSERT_EQ(inits.size(), 1u);
  const IpuTaskInput& input = inits[0].input;
  EXPECT_EQ(input.physAddr, source_.Frame());
  EXPECT_EQ(input.frameWidth, SourceFrame::Width);
  EXPECT_EQ(input.frameHeight, SourceFrame::Height);
  EXPECT_EQ(input.cropX, 16u);
  EXPECT_EQ(input.cropY, 8u);
  EXPECT_EQ(input.cropWidth, 320u);
  EXPECT_EQ(input.cropHeight, 240u);
  EXPECT_EQ(inits[0].output.windowWidth, 320u);  // the context's default
  EXPECT_EQ(inits[0].output.windowHeight, 240u);
}

// The size is taken when a frame is queued: a frame already waiting keeps
// the old one, also when the MsgNextFrame that changes it shows nothing.
TEST_F(SendMessageTest, OutputSizeAppliesToFramesQueuedAfterTheChange) {
  TaskGate gate;
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(0))), 0);
  // From here on frame 0 is in conversion and frame 1 stays in the ring, so the size change below
  // falls between the queueing of frame 1 and its conversion.
  ASSERT_TRUE(gate.WaitHeld());  // converting the first frame
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(1))), 0);

  // Nothing is converted yet, so there is no frame to show and the result is -1, but the size
  // still becomes 640 by 360. Frame 1 is converted after that and must still come out at 320 by
  // 240.
  NextFrameParams next = NextRecord(NoClock, 1280, 720, 2);
  EXPECT_EQ(SendMessage(handle_, MsgNextFrame, 0, Address(next)), -1);
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(2))), 0);
  gate.Open();
  ASSERT_TRUE(log_.WaitForCount(3));

  ASSERT_EQ(context_->presentation.display().Size(), 3);
  const std::int32_t widths[] = {320, 320, 640};
  const std::int32_t heights[] = {240, 240, 360};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(context_->presentation.display().Peek(k)->width, widths[k]) << k;
    EXPECT_EQ(context_->presentation.display().Peek(k)->height, heights[k])
        << k;
  }
}

// The ring holds 31 waiting requests. The 32nd is refused with -1: it is
// neither queued nor called back, and everything before it still is.
TEST_F(SendMessageTest, QueueFrameIsRefusedWhenTheRingIsFull) {
  TaskGate gate;
  ASSERT_EQ(SendMessage(handle_, MsgFrameDue, 0, 1000), 0);
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(0), 900)), 0);
  // The held frame has left the ring by now. Without this wait it could still take one of the 31
  // places, and the last frame of the loop would be refused.
  ASSERT_TRUE(gate.WaitHeld());
  // Late at queue time, so that the thread drops them without waiting for
  // buffers once it goes on.
  for (std::uint32_t k = 1; k <= 31; ++k) {
    ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(k), 1)), 0) << k;
  }
  EXPECT_EQ(Queue(WholeFrameRecord(source_.Frame(32), 1)), -1);
  // The gate must open before the reset: the reset joins the render thread, which cannot end while
  // its conversion is held.
  gate.Open();
  ASSERT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);

  const std::vector<render_test::Done> calls = log_.Calls();
  // One converted frame and 31 dropped ones; the refused frame 32 adds no call. The values from 1
  // to 31 are the running drop count, which also shows that the frames were dropped in the order
  // they were queued.
  ASSERT_EQ(calls.size(), 32u);
  EXPECT_EQ(calls[0].srcPhys, source_.Frame(0));
  EXPECT_EQ(calls[0].value, 0);
  for (std::uint32_t k = 1; k <= 31; ++k) {
    EXPECT_EQ(calls[k].srcPhys, source_.Frame(k)) << k;
    EXPECT_EQ(calls[k].value, static_cast<std::int32_t>(k)) << k;
  }

  // The context goes on as before.
  ASSERT_EQ(Queue(WholeFrameRecord(source_.Frame(33))), 0);
  ASSERT_TRUE(log_.WaitForCount(33));
  EXPECT_EQ(log_.Calls()[32].srcPhys, source_.Frame(33));
}

}  // namespace
}  // namespace orv
