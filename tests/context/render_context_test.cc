/*
 * Checks a context's life from attach to detach: what a new one holds, what null arguments do, how
 * the length of the display queue is counted and what a detach frees. ContextOf turns the handle
 * from AttachIpuRender into the context, and the tests then drive its buffers and display queue
 * directly, without sending a frame through the library. Effects outside the context are read from
 * the simulator's counters and call observer, and the simulator's controls are reset around each
 * test.
 */
#include "context/render_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu_render.h"

namespace orv {
namespace {

void IgnoreFrame(void*, std::uint32_t, std::int32_t) {}

// AttachIpuRender takes the callback as a void pointer, hence the cast; the context must give back
// the same function.
void* CallbackAddress() { return reinterpret_cast<void*>(&IgnoreFrame); }

class RenderContextTest : public ::testing::Test {
 protected:
  void SetUp() override { IpuSim::ResetControls(); }
  void TearDown() override { IpuSim::ResetControls(); }
};

// The counters are read again after the detach, so this also covers that a context whose buffers
// never got memory is destroyed without a single Free.
TEST_F(RenderContextTest, NewContextHasDefaultsAndMakesNoIpuCall) {
  const IpuSim::Counts before = IpuSim::GetCounts();
  int user = 0;
  void* handle = OrvIpuRender::AttachIpuRender(&user, CallbackAddress());
  ASSERT_NE(handle, nullptr);
  const RenderContext& c = *ContextOf(handle);
  EXPECT_EQ(c.renderer.worker.thread(), pthread_t{});
  EXPECT_FALSE(c.renderer.requests.ThreadRunning());
  EXPECT_FALSE(c.renderer.worker.StopRequested());
  EXPECT_TRUE(c.renderer.requests.IsEmpty());
  for (const OutputBuffer& b : c.renderer.buffers) {
    EXPECT_EQ(b.state.load(), BufferState::BufferUnallocated);
    EXPECT_EQ(b.mem.size, 0);
    EXPECT_EQ(b.mem.pixels, nullptr);
  }
  EXPECT_EQ(c.presentation.display().Size(), 0);
  EXPECT_EQ(c.presentation.display().current(), nullptr);
  EXPECT_EQ(c.presentation.clock(), 0u);
  EXPECT_EQ(c.presentation.outWidth(), 320u);
  EXPECT_EQ(c.presentation.outHeight(), 240u);
  EXPECT_EQ(c.presentation.displayDrops(), 0);
  EXPECT_EQ(c.renderer.renderDrops(), 0);
  EXPECT_EQ(c.renderer.userData, &user);
  EXPECT_EQ(c.renderer.callback, &IgnoreFrame);
  EXPECT_EQ(c.presentation.dueLead(), 10u);
  EXPECT_EQ(c.presentation.lateThreshold(), 200u);
  EXPECT_EQ(c.formatCounts.preferredFormat(), PixelFormat::FormatRgb565);
  EXPECT_EQ(c.formatCounts.rows16(), 0u);
  EXPECT_EQ(c.formatCounts.rows32(), 0u);
  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle), 0);
  OrvIpuRender::DetachIpuRender(handle, nullptr);

  const IpuSim::Counts after = IpuSim::GetCounts();
  EXPECT_EQ(after.allocations, before.allocations);
  EXPECT_EQ(after.frees, before.frees);
  EXPECT_EQ(after.taskInits, before.taskInits);
}

// Other tests here attach with null user data and a real callback and get a context, so it is the
// missing callback that is refused.
TEST_F(RenderContextTest, NullCallbackIsRefused) {
  EXPECT_EQ(OrvIpuRender::AttachIpuRender(nullptr, nullptr), nullptr);
}

TEST_F(RenderContextTest, NullHandleIsHarmless) {
  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(nullptr), 0);
  int anything = 0;
  OrvIpuRender::DetachIpuRender(nullptr, &anything);
  OrvIpuRender::DetachIpuRender(nullptr, nullptr);
}

// Thirteen pushes leave the write position at 2 and the read position at 9, so the ring has 13 - 2
// = 11 positions. Write minus read alone would give -7; adding 11 gives the expected 4.
TEST_F(RenderContextTest, QueueLengthFollowsTheWrappedIndices) {
  void* handle = OrvIpuRender::AttachIpuRender(nullptr, CallbackAddress());
  RenderContext& c = *ContextOf(handle);
  OutputBuffer& b = c.renderer.buffers[0];
  // displayRead 9, then four buffers: displayWrite 2.
  for (int i = 0; i < 9; ++i) {
    b.state.store(BufferState::BufferRendering);
    ASSERT_TRUE(c.presentation.display().Push(&b));
    ASSERT_EQ(c.presentation.display().Pop(), &b);
  }
  for (int i = 0; i < 4; ++i) {
    c.renderer.buffers[i].state.store(BufferState::BufferRendering);
    ASSERT_TRUE(c.presentation.display().Push(&c.renderer.buffers[i]));
  }
  EXPECT_EQ(c.presentation.display().WritePosition(), 2);
  EXPECT_EQ(OrvIpuRender::GetDisplayQueueLength(handle), 4);
  OrvIpuRender::DetachIpuRender(handle, nullptr);
}

// Destroying a context frees each buffer that holds memory, last to first,
// and flushes what waited for display first.
TEST_F(RenderContextTest, DetachFreesHeldBuffersFromLastToFirst) {
  void* handle = OrvIpuRender::AttachIpuRender(nullptr, CallbackAddress());
  RenderContext& c = *ContextOf(handle);
  std::uint32_t phys[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(c.renderer.buffers[i].Allocate(64 + 8 * i, 32,
                                               PixelFormat::FormatRgb565));
    // The addresses are copied now because the buffers go away with the context, and the order of
    // the frees is compared after that.
    phys[i] = c.renderer.buffers[i].mem.physAddr;
  }
  // Buffer 1 waits for display and buffer 0 is on display.
  c.renderer.buffers[0].state.store(BufferState::BufferRendering);
  c.renderer.buffers[1].state.store(BufferState::BufferRendering);
  ASSERT_TRUE(c.presentation.display().Push(&c.renderer.buffers[0]));
  ASSERT_TRUE(c.presentation.display().Push(&c.renderer.buffers[1]));
  // Pop takes the oldest entry, buffer 0, and leaves buffer 1 queued, so the detach meets one
  // shown, one waiting and two unqueued buffers, each holding memory.
  c.presentation.display().SetCurrent(c.presentation.display().Pop());

  std::mutex mutex;
  std::vector<std::uint32_t> freed;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& r) {
    if (r.call != IpuSim::Call::Free) return;
    std::lock_guard<std::mutex> hold(mutex);
    freed.push_back(r.mem.physAddr);
  });
  const std::size_t inUse = IpuSim::BytesInUse();
  const IpuSim::Counts before = IpuSim::GetCounts();
  OrvIpuRender::DetachIpuRender(handle, nullptr);
  const IpuSim::Counts after = IpuSim::GetCounts();
  EXPECT_EQ(after.frees - before.frees, 4u);
  EXPECT_LT(IpuSim::BytesInUse(), inUse);
  EXPECT_EQ(freed,
            (std::vector<std::uint32_t>{phys[3], phys[2], phys[1], phys[0]}));
}

}  // namespace
}  // namespace orv
