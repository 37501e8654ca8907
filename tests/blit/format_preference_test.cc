// The format preference: which row copies count, how the counts choose the
// format, their division past the limit, Reset, and a frame converted after
// the preference changed.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blit/format_preference.h"
#include "support/blit_test_frame.h"
#include "support/each_row_kernel_set.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"

namespace orv {
namespace {

using blit_test::FormatWidth;
using blit_test::FrameDisplay;
using blit_test::FramePixels;
using blit_test::Position;
using OrvIpuRender::OrvIpuBlit;
using OrvIpuRender::SendMessage;

constexpr std::int32_t FrameWidth = 128;    // pixels
constexpr std::uint32_t MaxCount = 0xFFFF;  // the largest run a copy asks for

// Shows a frame of 128 x 2 pixels in RGB565 and drives the counts through real OrvIpuBlit calls;
// the tests then read the counts and the preferred format straight from the context.
class FormatPreferenceTest : public ::testing::Test {
 protected:
  // The output holds the largest run at 4 bytes a pixel, 65535 * 4 = 262140 bytes, so a Copy of
  // any count used here fits, at either depth.
  FormatPreferenceTest()
      : pixels_(FramePixels<std::uint16_t>(FrameWidth, 2)),
        out_(std::size_t{MaxCount} * 4) {
    display_.Show(pixels_.data(), PixelFormat::FormatRgb565, FrameWidth, 2,
                  FrameWidth);
  }

  // Copies from row 1. The pixels written are not looked at: only the effect on the counts
  // matters.
  void Copy(std::uint32_t depth, std::uint32_t count, std::uint32_t x = 0) {
    OrvIpuBlit(display_.handle(), Position(x, 1), FormatWidth(depth, count),
               out_.data());
  }
  // Puts the counts at a chosen value directly, since values near 0x80000000 cannot be reached by
  // copying row after row.
  void SetCounts(std::uint32_t rows16, std::uint32_t rows32) {
    context().formatCounts.SetCounts(rows16, rows32);
  }
  PixelFormat Preferred() { return context().formatCounts.preferredFormat(); }
  RenderContext& context() { return display_.context(); }

  FrameDisplay display_;
  std::vector<std::uint16_t> pixels_;
  std::vector<std::uint8_t> out_;
};

// Both sides of the threshold: a run one pixel short of MinCountedWidth leaves both counts at 0,
// and a run of exactly that width adds one to the count of its own depth.
TEST_F(FormatPreferenceTest, OnlyRunsOfAtLeast64PixelsCount) {
  Copy(16, MinCountedWidth - 1);
  Copy(32, MinCountedWidth - 1);
  EXPECT_EQ(context().formatCounts.rows16(), 0u);
  EXPECT_EQ(context().formatCounts.rows32(), 0u);
  Copy(16, MinCountedWidth);
  EXPECT_EQ(context().formatCounts.rows16(), 1u);
  Copy(32, FrameWidth);
  EXPECT_EQ(context().formatCounts.rows32(), 1u);
}

// The first run starts far right of the frame and shows none of its pixels; the second has only
// 128 - 100 = 28 inside, fewer than the threshold. Both still count, because the width asked for
// decides and not the width copied.
TEST_F(FormatPreferenceTest, ARunIsCountedAsAskedEvenWhereItIsClipped) {
  Copy(16, 100, 65535);
  Copy(32, MaxCount, 100);
  EXPECT_EQ(context().formatCounts.rows16(), 1u);
  EXPECT_EQ(context().formatCounts.rows32(), 1u);
}

// BGR32 needs strictly more copies than RGB565. The counts go from 0:0 (RGB565) to 0:1 (BGR32) and
// then to 1:1, where the tie turns the preference back.
TEST_F(FormatPreferenceTest, FirstCountedCopyDecidesAndATieGivesRgb565) {
  EXPECT_EQ(Preferred(), PixelFormat::FormatRgb565);
  Copy(32, 64);
  EXPECT_EQ(context().formatCounts.rows32(), 1u);
  EXPECT_EQ(Preferred(), PixelFormat::FormatBgr32);
  Copy(16, 64);
  EXPECT_EQ(context().formatCounts.rows16(), 1u);
  EXPECT_EQ(Preferred(), PixelFormat::FormatRgb565);

  // The same tie away from zero: 5:6 becomes 6:6 with one more 16-bit copy.
  SetCounts(5, 6);
  Copy(16, 64);
  EXPECT_EQ(context().formatCounts.rows16(), 6u);
  EXPECT_EQ(Preferred(), PixelFormat::FormatRgb565);
}

TEST_F(FormatPreferenceTest, EveryDepthBut16CountsAs32Bit) {
  for (std::uint32_t depth : {0u, 24u, 32u, 15u}) {
    // Each depth starts from 0:0, so that the single copy alone decides both the counts and the
    // format.
    SetCounts(0, 0);
    Copy(depth, 64);
    EXPECT_EQ(context().formatCounts.rows16(), 0u) << "depth " << depth;
    EXPECT_EQ(context().formatCounts.rows32(), 1u) << "depth " << depth;
    EXPECT_EQ(Preferred(), PixelFormat::FormatBgr32) << "depth " << depth;
  }
}

// The copy adds its one first, and only a count then above 0x80000000 has both counts divided, so
// that their proportion is roughly kept.
TEST_F(FormatPreferenceTest, CountsAreDividedBy16OnlyAboveTheLimit) {
  struct Case {
    std::uint32_t rows16, rows32, depth;
    std::uint32_t wantRows16, wantRows32;
    PixelFormat wantFormat;
  };
  // In the second case 0x80000000 + 1 is above the limit, so it becomes 0x08000000 and the other
  // count, 5 / 16, becomes 0. In the third the 32-bit count triggers the division, and 0x7FFFFFF0
  // / 16 gives 0x07FFFFFF.
  const Case cases[] = {
      // Reaching the limit itself divides nothing.
      {0x7FFFFFFF, 0x7FFFFFFF, 16, 0x80000000, 0x7FFFFFFF,
       PixelFormat::FormatRgb565},
      {0x80000000, 5, 16, 0x08000000, 0, PixelFormat::FormatRgb565},
      {0x7FFFFFF0, 0x80000000, 32, 0x07FFFFFF, 0x08000000,
       PixelFormat::FormatBgr32},
      // The format comes from the counts before the division, which leaves
      // them equal here.
      {0x80000000, 0x80000000, 32, 0x08000000, 0x08000000,
       PixelFormat::FormatBgr32},
  };
  for (const Case& c : cases) {
    SetCounts(c.rows16, c.rows32);
    Copy(c.depth, 64);
    EXPECT_EQ(context().formatCounts.rows16(), c.wantRows16)
        << std::hex << c.rows16;
    EXPECT_EQ(context().formatCounts.rows32(), c.wantRows32)
        << std::hex << c.rows32;
    EXPECT_EQ(Preferred(), c.wantFormat) << std::hex << c.rows16;
  }
}

TEST_F(FormatPreferenceTest, ResetClearsTheCountsAndKeepsTheFrameOnDisplay) {
  // The preference must first leave RGB565, its starting value, or the check after the reset would
  // prove nothing.
  Copy(32, 64);
  Copy(32, 64);
  ASSERT_EQ(Preferred(), PixelFormat::FormatBgr32);
  const OutputBuffer* shown = context().presentation.display().current();

  EXPECT_EQ(SendMessage(display_.handle(), OrvIpuRender::MsgReset, 0, 0), 0);

  EXPECT_EQ(context().formatCounts.rows16(), 0u);
  EXPECT_EQ(context().formatCounts.rows32(), 0u);
  EXPECT_EQ(Preferred(), PixelFormat::FormatRgb565);
  EXPECT_EQ(context().presentation.display().current(), shown);
  std::uint16_t pixel = 0;
  // Reading row 1, column 3 shows that the frame's memory is still usable after the reset, not
  // merely that the pointer is unchanged. That pixel is word 128 + 3 of the frame.
  OrvIpuBlit(display_.handle(), Position(3, 1), FormatWidth(16, 1), &pixel);
  EXPECT_EQ(pixel, pixels_[FrameWidth + 3]);
}

class FormatPreferencePipelineTest : public EachRowKernelSet {};

// Through the whole pipeline and the stand-in: once the player copies in
// 32 bits, the next frame is converted into a 32-bit buffer and its rows
// come out with the top byte set.
TEST_P(FormatPreferencePipelineTest, LaterFrameIsConvertedInThePreferredFormat) {
  IpuSim::ResetControls();
  render_test::DoneLog log;
  render_test::SourceFrame source;
  ASSERT_NE(source.Frame(0), 0u);
  void* handle = OrvIpuRender::AttachIpuRender(
      &log, reinterpret_cast<void*>(&render_test::DoneLog::Callback));
  auto* context = static_cast<RenderContext*>(handle);
  using render_test::SourceFrame;

  // Queues source frame k, waits until it has been reported, then makes it the frame on display.
  // The log is never emptied, so frame k is the callback number k + 1 and the calls must go k = 0,
  // 1 in order.
  auto queueAndShow = [&](std::uint32_t k) {
    OrvIpuRender::QueueFrameParams queue =
        render_test::WholeFrameRecord(source.Frame(k), k);
    ASSERT_EQ(SendMessage(handle, OrvIpuRender::MsgQueueFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&queue)),
              0);
    // Conversion runs on the render thread, so asking for the next frame before the callback could
    // find none ready.
    ASSERT_TRUE(log.WaitForCount(k + 1));
    OrvIpuRender::NextFrameParams next{
        sizeof(next), 320, 240, {}, 0, 0, OrvIpuRender::NoClock, 1};
    ASSERT_EQ(SendMessage(handle, OrvIpuRender::MsgNextFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&next)),
              0);
    ASSERT_EQ(next.width, 320u);
  };

  // Nothing has been copied yet, so the first frame is converted in the starting format.
  queueAndShow(0);
  ASSERT_EQ(context->presentation.display().current()->format,
            PixelFormat::FormatRgb565);
  std::vector<std::uint32_t> row(320);
  // A run of 320 pixels is wide enough to count, and 0:1 turns the preference to BGR32. The frame
  // on display stays RGB565; only a later conversion follows the new preference.
  OrvIpuBlit(handle, Position(0, 10), FormatWidth(32, 320), row.data());
  EXPECT_EQ(context->formatCounts.preferredFormat(), PixelFormat::FormatBgr32);

  queueAndShow(1);
  EXPECT_EQ(context->presentation.display().current()->format,
            PixelFormat::FormatBgr32);
  OrvIpuBlit(handle, Position(0, 10), FormatWidth(32, 320), row.data());
  for (std::uint32_t pixel : row) ASSERT_EQ(pixel >> 24, 0xFFu);
  // The source is mid grey, not black.
  EXPECT_NE(row[160] & 0x00FFFFFFu, 0u);

  SendMessage(handle, OrvIpuRender::MsgReset, 0, 0);
  OrvIpuRender::DetachIpuRender(handle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, FormatPreferencePipelineTest, RowKernelSetValues(),
                         RowKernelSetName);

}  // namespace
}  // namespace orv
