#include "render/render_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "support/done_log.h"
#include "support/render_requests.h"
#include "support/render_thread_fixture.h"
#include "support/source_frame.h"

namespace orv {
namespace {

using render_test::Done;
using render_test::DoneLog;
using render_test::MakeRequest;
using render_test::SourceFrame;

constexpr std::uint32_t TwoTo16 = 1u << 16;

// RenderRequest called directly, the test thread standing in for the render
// thread; no buffer is ever busy unless a test makes it so, so no request
// waits.
class RenderRequestTest : public render_test::RenderThreadFixture {
 protected:
  void Render(const FrameRequest& request) {
    RenderRequest(context_.renderer, request);
  }
  BufferState State(int i) { return context_.renderer.buffers[i].state.load(); }
  void SetState(int i, BufferState state) {
    context_.renderer.buffers[i].state.store(state);
  }
  // The buffers the display side would be holding, as a busy state.
  void MakeAllBusy() {
    for (int i = 0; i < BufferCount; ++i) {
      SetState(i, i % 2 == 0 ? BufferState::BufferReady
                             : BufferState::BufferRendering);
    }
  }
};

TEST_F(RenderRequestTest, DropsAreCountedUntilAFrameIsConverted) {
  for (std::uint32_t k = 0; k < 3; ++k) {
    Render(MakeRequest(source_.Frame(k), 0, /*drop=*/1));
  }
  // A drop-marked request touches no buffer and makes no library call.
  EXPECT_EQ(IpuSim::GetCounts().allocations, 0u);
  EXPECT_EQ(State(0), BufferState::BufferUnallocated);

  Render(MakeRequest(source_.Frame(3), 1234));
  const OutputBuffer& converted = context_.renderer.buffers[0];
  EXPECT_EQ(converted.state.load(), BufferState::BufferReady);
  EXPECT_EQ(converted.dropsBefore, 3);
  EXPECT_EQ(converted.timestamp, 1234u);
  EXPECT_EQ(context_.renderer.renderDrops(), 0);
  ASSERT_EQ(context_.presentation.display().Size(), 1);
  EXPECT_EQ(context_.presentation.display().Peek(0), &converted);

  // A new run of drops counts from 1 again; the next frame goes to slot 1.
  Render(MakeRequest(source_.Frame(4), 0, 1));
  Render(MakeRequest(source_.Frame(5)));
  EXPECT_EQ(context_.renderer.buffers[1].dropsBefore, 1);

  const std::vector<Done> expected = {
      {source_.Frame(0), 1, {}}, {source_.Frame(1), 2, {}},
      {source_.Frame(2), 3, {}}, {source_.Frame(3), 0, {}},
      {source_.Frame(4), 1, {}}, {source_.Frame(5), 1, {}}};
  EXPECT_EQ(log_.Calls(), expected);
}

TEST_F(RenderRequestTest, TakesTheFirstFreeBufferBeforeAnyUnallocatedOne) {
  struct Case {
    const char* name;
    std::vector<int> freeBuffers;
    std::vector<int> unallocatedBuffers;
    int chosen;
  };
  const Case cases[] = {
      {"free after unallocated", {5}, {2}, 5},
      {"first of two free", {3, 7}, {}, 3},
      {"first of two unallocated", {}, {4, 8}, 4},
      {"free at the end", {9}, {0, 1}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderContext context(&log_, &DoneLog::Callback);
    for (int i = 0; i < BufferCount; ++i) {
      context.renderer.buffers[i].state.store(BufferState::BufferRendering);
    }
    for (int i : c.freeBuffers)
      context.renderer.buffers[i].state.store(BufferState::BufferFree);
    for (int i : c.unallocatedBuffers) {
      context.renderer.buffers[i].state.store(BufferState::BufferUnallocated);
    }
    FrameRequest request = MakeRequest(source_.Frame());
    RenderRequest(context.renderer, request);
    ASSERT_EQ(context.presentation.display().Size(), 1);
    EXPECT_EQ(context.presentation.display().Peek(0),
              &context.renderer.buffers[c.chosen]);
    EXPECT_EQ(context.renderer.buffers[c.chosen].state.load(),
              BufferState::BufferReady);
    // The others are as they were.
    for (int i : c.freeBuffers) {
      if (i != c.chosen) {
        EXPECT_EQ(context.renderer.buffers[i].state.load(),
                  BufferState::BufferFree);
      }
    }
    for (int i : c.unallocatedBuffers) {
      if (i != c.chosen) {
        EXPECT_EQ(context.renderer.buffers[i].state.load(),
                  BufferState::BufferUnallocated);
      }
    }
  }
}

TEST_F(RenderRequestTest, ALateRequestThatFindsABufferIsConverted) {
  context_.presentation.SetClock(
      1000);  // late threshold 200: timestamp 0 is late
  SetState(0, BufferState::BufferReady);
  Render(MakeRequest(source_.Frame(), 0));
  ASSERT_EQ(log_.Count(), 1u);
  EXPECT_EQ(log_.Calls()[0].value, 0);
  EXPECT_EQ(State(1), BufferState::BufferReady);
}

// Records every TaskInit and BufUpdate the stand-in sees.
class TaskRecordTest : public RenderRequestTest {
 protected:
  void SetUp() override {
    RenderRequestTest::SetUp();
    IpuSim::SetObserver([this](const IpuSim::CallRecord& record) {
      if (record.call == IpuSim::Call::TaskInit ||
          record.call == IpuSim::Call::BufUpdate) {
        records_.push_back(record);
      }
    });
  }

  std::vector<IpuSim::CallRecord> records_;
};

// Whole records compared byte for byte, so a word left unwritten shows.
template <typename Record>
void ExpectSameBytes(const Record& actual, const Record& expected) {
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(Record)), 0);
}

TEST_F(TaskRecordTest, RecordsCarryTheCropAndTheBufferGeometry) {
  FrameRequest request = MakeRequest(source_.Frame(), 77);
  request.cropX = TwoTo16 + 5;  // only the low 16 bits count
  request.cropY = TwoTo16 + 3;
  request.cropWidth = 600;
  request.cropHeight = 479;  // cut to a multiple of 4
  request.outWidth = 321;    // stride 328
  request.outHeight = 243;   // window height 240
  Render(request);

  ASSERT_EQ(records_.size(), 2u);
  const IpuSim::CallRecord& init = records_[0];
  ASSERT_EQ(init.call, IpuSim::Call::TaskInit);
  EXPECT_GE(init.result, 0);
  EXPECT_EQ(init.mode, IpuTaskMode);
  EXPECT_EQ(init.overlay, nullptr);

  IpuTaskInput input{};
  input.frameWidth = SourceFrame::Width;
  input.frameHeight = SourceFrame::Height;
  input.fourcc = IpuFourccI420;
  input.cropX = 5;
  input.cropY = 3;
  input.cropWidth = 600;
  input.cropHeight = 476;
  input.physAddr = source_.Frame();
  ExpectSameBytes(init.input, input);

  IpuTaskOutput output{};
  output.frameWidth = 328;
  output.frameHeight = 243;
  output.fourcc = IpuFourcc('R', 'G', 'B', 'P');
  output.physAddr = context_.renderer.buffers[0].mem.physAddr;
  output.windowWidth = 321;
  output.windowHeight = 240;
  ExpectSameBytes(init.output, output);

  EXPECT_EQ(records_[1].call, IpuSim::Call::BufUpdate);
  EXPECT_EQ(records_[1].inputPhys, source_.Frame());
}

TEST_F(TaskRecordTest, AReusedBufferTakesTheNewWidthAndANewFormatReallocates) {
  FrameRequest request = MakeRequest(source_.Frame());
  request.outWidth = 321;
  Render(request);
  // The display side shows the frame and hands the buffer back.
  ASSERT_EQ(context_.presentation.display().Pop(),
            &context_.renderer.buffers[0]);
  SetState(0, BufferState::BufferFree);
  const std::uint64_t allocations = IpuSim::GetCounts().allocations;

  request.outWidth = 322;  // same stride of 328: the memory is reused
  Render(request);
  EXPECT_EQ(IpuSim::GetCounts().allocations, allocations);
  ASSERT_EQ(records_.size(), 4u);
  EXPECT_EQ(records_[2].output.frameWidth, 328u);
  EXPECT_EQ(records_[2].output.windowWidth, 322u);
  EXPECT_EQ(records_[2].output.physAddr,
            context_.renderer.buffers[0].mem.physAddr);

  ASSERT_EQ(context_.presentation.display().Pop(),
            &context_.renderer.buffers[0]);
  SetState(0, BufferState::BufferFree);
  context_.formatCounts.SetCounts(0, 1);  // prefers BGR32
  Render(request);
  EXPECT_EQ(IpuSim::GetCounts().allocations, allocations + 1);
  ASSERT_EQ(records_.size(), 6u);
  EXPECT_EQ(records_[4].output.fourcc, IpuFourcc('B', 'G', 'R', '4'));
  EXPECT_EQ(records_[4].output.windowWidth, 322u);
  EXPECT_EQ(context_.renderer.buffers[0].format, PixelFormat::FormatBgr32);
}

// Requests that find a buffer and are dropped all the same: what happens to
// the buffer, and that the drop is counted into the next converted frame.
TEST_F(RenderRequestTest, FailuresAfterTheSearchAreDropsThatKeepTheBuffer) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    std::uint32_t srcPhys;
    BufferState stateAfter;
    bool keepsMemory;
  };
  const Case cases[] = {
      {"no source frame", [] {}, 0, BufferState::BufferFree, true},
      {"memory refused", [] { IpuSim::FailNextAllocations(1); },
       source_.Frame(), BufferState::BufferUnallocated, false},
      // The task never ran: the buffer holds no picture of this frame, so
      // it is neither queued nor reported as converted.
      {"task set-up refused", [] { IpuSim::FailNextTaskInits(1); },
       source_.Frame(), BufferState::BufferFree, true},
      // Set up, but the conversion failed: the buffer may still hold an
      // older frame's picture, which must not be shown as this one.
      {"conversion refused", [] { IpuSim::FailNextBufUpdates(1); },
       source_.Frame(), BufferState::BufferFree, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoneLog log;
    RenderContext context(&log, &DoneLog::Callback);
    c.fault();
    FrameRequest request = MakeRequest(c.srcPhys);
    RenderRequest(context.renderer, request);
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.Calls()[0], (Done{c.srcPhys, 1, {}}));
    EXPECT_EQ(context.renderer.renderDrops(), 1);
    EXPECT_EQ(context.presentation.display().Size(), 0);
    const OutputBuffer& buffer = context.renderer.buffers[0];
    EXPECT_EQ(buffer.state.load(), c.stateAfter);
    EXPECT_EQ(buffer.mem.size > 0, c.keepsMemory);

    // The same buffer serves the next request.
    request = MakeRequest(source_.Frame(1));
    RenderRequest(context.renderer, request);
    ASSERT_EQ(log.Count(), 2u);
    EXPECT_EQ(log.Calls()[1], (Done{source_.Frame(1), 0, {}}));
    EXPECT_EQ(buffer.state.load(), BufferState::BufferReady);
    EXPECT_EQ(buffer.dropsBefore, 1);
  }
}

}  // namespace
}  // namespace orv
