// The host's frame pool over the IPU stand-in's memory: holds, a frame
// never handed out twice, a pool run dry, frames grown for a larger size.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "ipusim/control.h"
#include "orv_host/frame_layout.h"
#include "orv_host/frame_pool.h"

namespace OrvHost {
namespace {

using std::chrono::milliseconds;

// A 64 x 48 picture in 4:2:0: 3072 bytes of luma and 1536 of chroma, 4608 in all.
constexpr std::size_t FrameBytes = 64 * 48 * 3 / 2;

TEST(HostFramePool, HandsOutEachFrameOnceUntilEveryHolderReleasesIt) {
  // With a wait of zero, Acquire on a dry pool has to return null, so the test can probe it
  // between releases on one thread.
  FramePool pool(3, milliseconds(0));
  std::string error;
  std::set<PoolFrame*> seen;
  PoolFrame* frames[3];
  for (PoolFrame*& frame : frames) {
    frame = pool.Acquire(FrameBytes, &error);
    ASSERT_NE(frame, nullptr) << error;
    EXPECT_TRUE(seen.insert(frame).second);
    EXPECT_GE(frame->mem.size, static_cast<std::int32_t>(FrameBytes));
    EXPECT_EQ(pool.Find(frame->mem.physAddr), frame);
    // The last byte of the picture has to lead back to its frame too, not just the start address.
    EXPECT_EQ(pool.FindByAddress(frame->Pixels() + FrameBytes - 1), frame);
  }
  EXPECT_EQ(pool.Held(), 3);
  // The decoder's reference and the IPU hold frame 0; the hand lets go.
  pool.Hold(frames[0]);
  pool.Release(frames[0]);
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), nullptr);
  // Acquire counts as the first hold. The count went to 2 and 1 above and does so again here, so
  // the frame stays out until the third release takes it to 0.
  pool.Hold(frames[0]);
  pool.Release(frames[0]);
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), nullptr);
  pool.Release(frames[0]);
  // The last holder gone, the frame comes back, and only that one.
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), frames[0]);
  EXPECT_EQ(pool.Allocated(), 3);
}

TEST(HostFramePool, RunDryFailsWithAMessageThatSaysSo) {
  FramePool pool(2, milliseconds(20));
  std::string error;
  ASSERT_NE(pool.Acquire(FrameBytes, &error), nullptr);
  ASSERT_NE(pool.Acquire(FrameBytes, &error), nullptr);
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), nullptr);
  EXPECT_NE(error.find("all 2 source frames"), std::string::npos) << error;
  EXPECT_EQ(pool.LastError(), error);
}

TEST(HostFramePool, DryPoolWaitsForAFrameToComeBack) {
  // The wait is only an upper bound. The release may come before or during the second Acquire, and
  // either way the same frame must come back, so the result does not hang on thread timing.
  FramePool pool(1, std::chrono::minutes(5));
  std::string error;
  PoolFrame* only = pool.Acquire(FrameBytes, &error);
  ASSERT_NE(only, nullptr) << error;
  std::thread releaser([&pool, only] { pool.Release(only); });
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), only) << error;
  releaser.join();
}

TEST(HostFramePool, AFreeFrameTooSmallIsAllocatedAnewAtTheLargerSize) {
  FramePool pool(1, milliseconds(0));
  std::string error;
  PoolFrame* small = pool.Acquire(FrameBytes, &error);
  ASSERT_NE(small, nullptr) << error;
  pool.Release(small);
  const std::size_t larger = 4 * FrameBytes + 4096 * 4;
  // The pool is limited to one frame, so the free one has to make way for 34816 bytes, and lookup
  // must find the new memory.
  PoolFrame* big = pool.Acquire(larger, &error);
  ASSERT_NE(big, nullptr) << error;
  EXPECT_GE(big->mem.size, static_cast<std::int32_t>(larger));
  EXPECT_EQ(pool.Allocated(), 1);
  EXPECT_EQ(pool.Find(big->mem.physAddr), big);
}

TEST(HostFramePool, RefusedMemoryIsReportedAndLeavesNoFrame) {
  FramePool pool(2, milliseconds(0));
  std::string error;
  IpuSim::FailNextAllocations(1);
  EXPECT_EQ(pool.Acquire(FrameBytes, &error), nullptr);
  EXPECT_NE(error.find("refused memory"), std::string::npos) << error;
  // A refused frame must not be counted. The one failure is used up by now, so the next Acquire
  // gets its memory.
  EXPECT_EQ(pool.Allocated(), 0);
  EXPECT_NE(pool.Acquire(FrameBytes, &error), nullptr) << error;
  IpuSim::ResetControls();
}

TEST(HostFrameLayout, PlanesFollowEachOtherAtThePaddedWidth) {
  struct Case {
    std::uint32_t width, height, align, paddedWidth, paddedHeight;
  };
  const Case cases[] = {{1920, 1088, 64, 1920, 1088},
                        {1920, 1080, 16, 1920, 1080},
                        {640, 360, 64, 640, 360},
                        {101, 51, 16, 128, 52},
                        {2, 2, 1, 2, 2}};
  for (const Case& c : cases) {
    // The chroma width must be a multiple of align, so the luma width is padded to twice that and
    // the height to an even number: 101 x 51 at 16 gives 128 x 52, with U at 6656 and V at 6656 +
    // 64 * 26 = 8320.
    const FrameLayout l = PaddedLayout(c.width, c.height, c.align);
    EXPECT_EQ(l.width, c.paddedWidth) << c.width;
    EXPECT_EQ(l.height, c.paddedHeight) << c.height;
    EXPECT_EQ(l.ChromaWidth() % c.align, 0u);
    EXPECT_EQ(l.uOffset, std::size_t{l.width} * l.height);
    EXPECT_EQ(l.vOffset, l.uOffset + std::size_t{l.width / 2} * (l.height / 2));
    EXPECT_EQ(l.bytes, l.vOffset + std::size_t{l.width / 2} * (l.height / 2) +
                           FrameTailBytes);
  }
}

}  // namespace
}  // namespace OrvHost
