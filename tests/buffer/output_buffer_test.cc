/*
 * Checks how an output buffer gets, reuses and gives back its IPU memory, and what that memory
 * holds when it is new. A fixture listens to the simulated IPU library and logs its allocate and
 * free calls, so a test can tell reused memory from new memory by the calls made as well as by the
 * buffer's fields. Taking the log empties it, which lets a test set up a buffer, discard those
 * calls and then look at one step alone. Refusals come either from a request larger than the
 * simulated pool or from an injected failure.
 */
#include "buffer/output_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "ipusim/control.h"

namespace orv {
namespace {

// Records the memory calls that reach the IPU library.
class OutputBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    // The observer holds the fixture's address, so it must not run once the fixture is gone. Calls
    // other than Allocate and Free are dropped here, which lets the tests compare exact call
    // counts.
    IpuSim::SetObserver([this](const IpuSim::CallRecord& r) {
      if (r.call != IpuSim::Call::Allocate && r.call != IpuSim::Call::Free) {
        return;
      }
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back(r);
    });
  }
  void TearDown() override { IpuSim::ResetControls(); }

  // Swaps the log with an empty vector under the lock, so each result holds only the calls since
  // the previous take.
  std::vector<IpuSim::CallRecord> TakeCalls() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<IpuSim::CallRecord> taken;
    taken.swap(calls_);
    return taken;
  }

  // Guards calls_, which the observer appends to and TakeCalls empties.
  std::mutex mutex_;
  std::vector<IpuSim::CallRecord> calls_;
};

TEST_F(OutputBufferTest, NewBufferHoldsNothing) {
  OutputBuffer b;
  EXPECT_EQ(b.state.load(), BufferState::BufferUnallocated);
  EXPECT_EQ(b.mem.size, 0);
  EXPECT_EQ(b.mem.pixels, nullptr);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.stride, 0);
  b.Free();
  EXPECT_TRUE(TakeCalls().empty()) << "a buffer without memory frees nothing";
}

TEST_F(OutputBufferTest, AllocateGivesStrideRoundedMemory) {
  OutputBuffer b;
  ASSERT_TRUE(b.Allocate(321, 243, PixelFormat::FormatRgb565));
  EXPECT_EQ(b.state.load(), BufferState::BufferFree);
  EXPECT_EQ(b.width, 321);
  // The stride is the width rounded up to a multiple of 8: 321 becomes 328. The size counts whole
  // strides, so 328 * 243 * 2 = 159408 bytes.
  EXPECT_EQ(b.stride, 328);
  EXPECT_EQ(b.height, 243);
  EXPECT_EQ(b.mem.size, 328 * 243 * 2);
  EXPECT_NE(b.mem.physAddr, 0u);
  ASSERT_NE(b.mem.pixels, nullptr);
  // Both addresses in the descriptor must lead to the same memory: the physical one, mapped back,
  // gives the CPU pointer.
  EXPECT_EQ(IpuSim::CpuAddress(b.mem.physAddr), b.mem.pixels);
  std::vector<IpuSim::CallRecord> calls = TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, IpuSim::Call::Allocate);
}

// Each row: a first and a second Allocate, and whether the second one
// needs new memory.
struct ReuseCase {
  // Becomes part of the gtest test name, so it must be unique in the table and contain no spaces.
  const char* name;
  std::int32_t width1, height1;
  PixelFormat format1;
  std::int32_t width2, height2;
  PixelFormat format2;
  bool reallocates;
  std::int32_t widthAfter;
  // In bytes, counted from the rounded stride and not from widthAfter.
  std::int32_t sizeAfter;
};

class AllocateReuseTest : public OutputBufferTest,
                          public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(AllocateReuseTest, ReusesOnlyForTheSameStrideHeightAndFormat) {
  const ReuseCase& c = GetParam();
  OutputBuffer b;
  ASSERT_TRUE(b.Allocate(c.width1, c.height1, c.format1));
  // Discards the first Allocate's call, so that the log below shows only what the second one did.
  TakeCalls();
  // A frame's pixels, which reused memory keeps.
  std::vector<std::uint8_t> held(static_cast<std::size_t>(b.mem.size));
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so cleared or shifted
  // memory would not match it.
  for (std::size_t i = 0; i < held.size(); ++i)
    held[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::memcpy(b.mem.pixels, held.data(), held.size());
  const std::uint32_t physBefore = b.mem.physAddr;
  b.state.store(BufferState::BufferFree);
  ASSERT_TRUE(b.Allocate(c.width2, c.height2, c.format2));
  EXPECT_EQ(b.state.load(), BufferState::BufferFree);
  EXPECT_EQ(b.width, c.widthAfter);
  EXPECT_EQ(b.mem.size, c.sizeAfter);
  std::vector<IpuSim::CallRecord> calls = TakeCalls();
  if (c.reallocates) {
    // The order matters: the old block goes back before the new one is requested, so the two are
    // never held together.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, IpuSim::Call::Free);
    EXPECT_EQ(calls[1].call, IpuSim::Call::Allocate);
  } else {
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(b.mem.physAddr, physBefore);
    EXPECT_EQ(std::memcmp(b.mem.pixels, held.data(), held.size()), 0)
        << "reused memory is left as it was";
  }
}

// The widths lie on both sides of a stride step: 320 stays 320 while 321 and 322 both give 328,
// and 97 and 100 both give 104. A new width within the same stride must still be stored, although
// the memory stays. FormatChanges keeps stride and height, but 4 bytes per pixel instead of 2
// double the size.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocateReuseTest,
    ::testing::Values(
        ReuseCase{"Same", 320, 240, PixelFormat::FormatRgb565, 320, 240,
                  PixelFormat::FormatRgb565, false, 320, 320 * 240 * 2},
        ReuseCase{"StrideGrows", 320, 240, PixelFormat::FormatRgb565, 321, 240,
                  PixelFormat::FormatRgb565, true, 321, 328 * 240 * 2},
        ReuseCase{"SameStrideWider", 321, 240, PixelFormat::FormatRgb565, 322,
                  240, PixelFormat::FormatRgb565, false, 322, 328 * 240 * 2},
        ReuseCase{"SameStrideNarrower", 100, 48, PixelFormat::FormatRgb565, 97,
                  48, PixelFormat::FormatRgb565, false, 97, 104 * 48 * 2},
        ReuseCase{"SameStrideWider32", 97, 48, PixelFormat::FormatBgr32, 100,
                  48, PixelFormat::FormatBgr32, false, 100, 104 * 48 * 4},
        ReuseCase{"HeightChanges", 320, 240, PixelFormat::FormatRgb565, 320,
                  241, PixelFormat::FormatRgb565, true, 320, 320 * 241 * 2},
        ReuseCase{"FormatChanges", 320, 240, PixelFormat::FormatRgb565, 320,
                  240, PixelFormat::FormatBgr32, true, 320, 320 * 240 * 4}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(OutputBufferTest, RefusedMemoryLeavesTheBufferUnallocated) {
  OutputBuffer b;
  ASSERT_TRUE(b.Allocate(640, 480, PixelFormat::FormatBgr32));
  // 8192 x 16384 x 4 bytes is more than the whole pool: a real refusal,
  // and the old memory was given back first.
  ASSERT_GT(std::size_t{8192} * 16384 * 4, IpuSim::PoolSize());
  // Taken while the 640 x 480 block is still held, so the lower figure after the refusal shows
  // that this block went back and nothing replaced it.
  const std::size_t inUse = IpuSim::BytesInUse();
  EXPECT_FALSE(b.Allocate(8192, 16384, PixelFormat::FormatBgr32));
  EXPECT_EQ(b.state.load(), BufferState::BufferUnallocated);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.stride, 0);
  EXPECT_EQ(b.mem.size, 0);
  EXPECT_EQ(b.mem.physAddr, 0u);
  EXPECT_EQ(b.mem.pixels, nullptr);
  EXPECT_LT(IpuSim::BytesInUse(), inUse);

  // The buffer is tried again later, and works.
  ASSERT_TRUE(b.Allocate(640, 480, PixelFormat::FormatBgr32));
  EXPECT_EQ(b.state.load(), BufferState::BufferFree);
}

TEST_F(OutputBufferTest, InjectedRefusalOnAFreshBuffer) {
  OutputBuffer b;
  // Refuses just one request, so the same Allocate call repeated below must succeed. A refused
  // attempt may therefore leave no stride or size behind that would pass for reusable memory.
  IpuSim::FailNextAllocations(1);
  EXPECT_FALSE(b.Allocate(320, 240, PixelFormat::FormatRgb565));
  EXPECT_EQ(b.state.load(), BufferState::BufferUnallocated);
  EXPECT_EQ(b.stride, 0);
  EXPECT_TRUE(b.Allocate(320, 240, PixelFormat::FormatRgb565));
}

// Free clears the memory fields and the stride, but the format and the timestamp outlast it.
TEST_F(OutputBufferTest, FreeGivesMemoryBackAndKeepsFormat) {
  OutputBuffer b;
  const std::size_t before = IpuSim::BytesInUse();
  ASSERT_TRUE(b.Allocate(100, 50, PixelFormat::FormatBgr32));
  EXPECT_GT(IpuSim::BytesInUse(), before);
  b.timestamp = 77;
  b.Free();
  EXPECT_EQ(IpuSim::BytesInUse(), before);
  EXPECT_EQ(b.state.load(), BufferState::BufferUnallocated);
  EXPECT_EQ(b.mem.size, 0);
  EXPECT_EQ(b.stride, 0);
  EXPECT_EQ(b.format, PixelFormat::FormatBgr32);
  EXPECT_EQ(b.timestamp, 77u);
  b.Free();
  std::vector<IpuSim::CallRecord> calls = TakeCalls();
  ASSERT_EQ(calls.size(), 2u) << "the second Free has nothing to give back";
  EXPECT_EQ(calls[1].call, IpuSim::Call::Free);
}

// The IPU writes only the first WindowRows() rows. New memory may hold a
// picture of another buffer (the pool hands a freed block out again), so the
// rows below the window must come out black, and the rows above it are left
// for the IPU, untouched.
TEST_F(OutputBufferTest, NewMemoryHasBlackRowsBelowTheWindow) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    PixelFormat format;
    std::int32_t windowRows;
  };
  // The expected window is the height rounded down to a multiple of 4: 270 gives 268, 243 gives
  // 240, 3 gives 0, and 272 stays whole.
  const Case cases[] = {
      {"two rows below, RGB565", 480, 270, PixelFormat::FormatRgb565, 268},
      {"three rows below, 32-bit", 321, 243, PixelFormat::FormatBgr32, 240},
      {"no whole group of rows", 8, 3, PixelFormat::FormatBgr32, 0},
      {"whole groups only", 480, 272, PixelFormat::FormatRgb565, 272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A white picture in a block of the same size, given back just before:
    // first fit hands that block out again.
    const std::int32_t stride = (c.width + 7) & ~7;
    // The size has to equal what Allocate will request, stride padding included, or the pool might
    // pick another block. For 321 x 243 at 4 bytes that is 328 * 243 * 4 = 318816.
    IpuMemDesc dirty{0, 0, stride * c.height * BytesPerPixel(c.format),
                     nullptr};
    ASSERT_GE(vek_ipu_lib_task_control(IpuCommandAllocate, &dirty, nullptr), 0);
    std::memset(dirty.pixels, 0xFF, static_cast<std::size_t>(dirty.size));
    vek_ipu_lib_task_control(IpuCommandFree, &dirty, nullptr);

    OutputBuffer b;
    ASSERT_TRUE(b.Allocate(c.width, c.height, c.format));
    // Without the white block the row checks would mean nothing, so the test stops here if the
    // pool returned another one.
    ASSERT_EQ(b.mem.physAddr, dirty.physAddr)
        << "the fixture needs the pool to hand the white block out again";
    EXPECT_EQ(b.WindowRows(), c.windowRows);
    // Covers the full stride, so the padding right of the picture is checked too: at width 321 and
    // 4 bytes per pixel, 28 of the 1312 bytes.
    const std::size_t rowBytes =
        static_cast<std::size_t>(stride) * BytesPerPixel(c.format);
    const auto* bytes = static_cast<const std::uint8_t*>(b.mem.pixels);
    for (std::int32_t row = 0; row < c.height; ++row) {
      // White left in a window row shows that Allocate did not write there; below the window each
      // byte must be zero.
      const std::uint8_t want = row < c.windowRows ? 0xFF : 0x00;
      // Counts the wrong bytes so that a bad row gives one failure instead of one for each byte.
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < rowBytes; ++i) {
        wrong += bytes[row * rowBytes + i] != want;
      }
      EXPECT_EQ(wrong, 0u) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace orv
