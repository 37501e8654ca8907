// OrvIpuBlitRGBAPic: the rectangle's rows at the destination stride with the
// gaps untouched, both frame formats, no frame, empty pictures, pictures
// larger than the frame (clipped, the rest black), and no counting.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blit/rgb565.h"
#include "support/blit_test_frame.h"
#include "support/each_row_kernel_set.h"
#include "orv_ipu_render.h"

namespace orv {
namespace {

using blit_test::FrameDisplay;
using blit_test::FramePixels;
using blit_test::PictureSize;
using OrvIpuRender::OrvIpuBlitRGBAPic;

constexpr std::uint8_t Untouched = 0xA5;
constexpr std::uint32_t Black = 0xFF000000u;

// A destination of `rows` rows `stride` bytes apart and a guard after them.
class Picture {
 public:
  Picture(std::uint32_t rows, std::uint32_t stride)
      : stride_(stride), bytes_(std::size_t{rows} * stride + 64, Untouched) {}
  void* data() { return bytes_.data(); }
  std::uint32_t Pixel(std::uint32_t row, std::uint32_t column) const {
    std::uint32_t pixel;
    std::memcpy(&pixel, &bytes_[row * stride_ + column * 4], 4);
    return pixel;
  }
  // True when every byte from `from` to `to` (exclusive) is untouched.
  bool UntouchedBetween(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to && i < bytes_.size(); ++i) {
      if (bytes_[i] != Untouched) return false;
    }
    return true;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::uint32_t stride_;
  std::vector<std::uint8_t> bytes_;
};

// Checks every row: `columns` pixels from `want`, then untouched bytes up to
// the next row (or through the guard after the last).
template <typename Want>
void ExpectPicture(const Picture& picture, std::uint32_t rows,
                   std::uint32_t columns, std::uint32_t stride, Want want) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (std::uint32_t c = 0; c < columns; ++c) {
      ASSERT_EQ(picture.Pixel(r, c), want(r, c))
          << "row " << r << " column " << c;
    }
    const std::size_t end = std::size_t{r} * stride + columns * 4;
    const std::size_t next =
        r + 1 < rows ? std::size_t{r + 1} * stride : picture.size();
    EXPECT_TRUE(picture.UntouchedBetween(end, next)) << "after row " << r;
  }
}

class OrvIpuBlitRGBAPicTest : public EachRowKernelSet {};

TEST_P(OrvIpuBlitRGBAPicTest, Rgb565RowsAreExpandedAtTheDestinationStride) {
  // Stride 104 with 100 columns: the 4 pixels past column 99 are not shown.
  const auto pixels = FramePixels<std::uint16_t>(104, 3);
  FrameDisplay display;
  display.Show(const_cast<std::uint16_t*>(pixels.data()),
               PixelFormat::FormatRgb565, 100, 3, 104);
  Picture picture(3, 400 + 12);
  OrvIpuBlitRGBAPic(display.handle(), PictureSize(100, 3), 400 + 12,
                    picture.data());
  ExpectPicture(picture, 3, 100, 412, [&](std::uint32_t r, std::uint32_t c) {
    return ExpandRgb565(pixels[r * 104 + c]);
  });
}

TEST_P(OrvIpuBlitRGBAPicTest, Bgr32RowsGetTheTopByteSet) {
  auto pixels = FramePixels<std::uint32_t>(328, 2);
  pixels[0] = 0x00123456;
  pixels[1] = 0xAB123456;
  FrameDisplay display;
  display.Show(pixels.data(), PixelFormat::FormatBgr32, 321, 2, 328);
  Picture picture(2, 321 * 4);
  OrvIpuBlitRGBAPic(display.handle(), PictureSize(321, 2), 321 * 4,
                    picture.data());
  EXPECT_EQ(picture.Pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(picture.Pixel(0, 1), 0xFF123456u);
  // With destStride equal to the row length the rows form one block; row 1
  // starts from word 328 of the frame.
  ExpectPicture(picture, 2, 321, 321 * 4,
                [&](std::uint32_t r, std::uint32_t c) {
                  return pixels[r * 328 + c] | 0xFF000000u;
                });
}

TEST_P(OrvIpuBlitRGBAPicTest, KnownRgb565PixelsExpand) {
  std::vector<std::uint16_t> pixels = {0xFFFF, 0xF800, 0, 0, 0, 0, 0, 0};
  FrameDisplay display;
  display.Show(pixels.data(), PixelFormat::FormatRgb565, 8, 1, 8);
  Picture picture(1, 8);
  OrvIpuBlitRGBAPic(display.handle(), PictureSize(2, 1), 8, picture.data());
  EXPECT_EQ(picture.Pixel(0, 0), 0xFFF8FCF8u);
  EXPECT_EQ(picture.Pixel(0, 1), 0xFFF80000u);
}

TEST_P(OrvIpuBlitRGBAPicTest, WithoutAFrameThePictureIsBlack) {
  FrameDisplay display;
  Picture picture(2, 16);
  OrvIpuBlitRGBAPic(display.handle(), PictureSize(3, 2), 16, picture.data());
  // Words at byte offsets 0, 4, 8 and 16, 20, 24; bytes 12 to 15 untouched.
  ExpectPicture(picture, 2, 3, 16,
                [](std::uint32_t, std::uint32_t) { return Black; });
}

TEST_P(OrvIpuBlitRGBAPicTest, EmptyPicturesWriteNothing) {
  std::vector<std::uint16_t> pixels(8 * 8, 0x1234);
  FrameDisplay withFrame;
  withFrame.Show(pixels.data(), PixelFormat::FormatRgb565, 8, 8, 8);
  FrameDisplay withoutFrame;
  for (void* handle : {withFrame.handle(), withoutFrame.handle()}) {
    for (std::uint32_t size : {PictureSize(0, 5), PictureSize(5, 0), 0u}) {
      Picture picture(5, 32);
      OrvIpuBlitRGBAPic(handle, size, 32, picture.data());
      EXPECT_TRUE(picture.UntouchedBetween(0, picture.size()))
          << std::hex << size;
    }
  }
}

TEST_P(OrvIpuBlitRGBAPicTest, NullHandleWritesNothing) {
  Picture picture(4, 64);
  OrvIpuBlitRGBAPic(nullptr, PictureSize(16, 4), 64, picture.data());
  EXPECT_TRUE(picture.UntouchedBetween(0, picture.size()));
}

// A picture larger than the 10 x 3 frame (stride 16): its columns past 9 and
// rows past 2 are black, and nothing outside the frame's pixels is read.
TEST_P(OrvIpuBlitRGBAPicTest, BeyondTheFrameThePictureIsBlack) {
  const auto pixels16 = FramePixels<std::uint16_t>(16, 3);
  const auto pixels32 = FramePixels<std::uint32_t>(16, 3);
  for (PixelFormat format :
       {PixelFormat::FormatRgb565, PixelFormat::FormatBgr32}) {
    FrameDisplay display;
    display.Show(
        format == PixelFormat::FormatRgb565
            ? const_cast<std::uint16_t*>(pixels16.data())
            : static_cast<void*>(const_cast<std::uint32_t*>(pixels32.data())),
        format, 10, 3, 16);
    auto want = [&](std::uint32_t r, std::uint32_t c) {
      if (r >= 3 || c >= 10) return Black;
      return format == PixelFormat::FormatRgb565
                 ? ExpandRgb565(pixels16[r * 16 + c])
                 : pixels32[r * 16 + c] | 0xFF000000u;
    };
    for (std::uint32_t columns : {10u, 11u, 40u}) {
      for (std::uint32_t rows : {3u, 4u, 7u}) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) +
                     " columns " + std::to_string(columns) + " rows " +
                     std::to_string(rows));
        const std::uint32_t stride = columns * 4 + 8;
        Picture picture(rows, stride);
        OrvIpuBlitRGBAPic(display.handle(), PictureSize(columns, rows), stride,
                          picture.data());
        ExpectPicture(picture, rows, columns, stride, want);
      }
    }
  }
}

TEST_P(OrvIpuBlitRGBAPicTest, CountsNothing) {
  std::vector<std::uint16_t> pixels(128 * 4, 0x1234);
  FrameDisplay display;
  display.Show(pixels.data(), PixelFormat::FormatRgb565, 128, 4, 128);
  RenderContext& context = display.context();
  context.formatCounts.SetCounts(3, 7);  // prefers BGR32
  Picture picture(4, 128 * 4);
  OrvIpuBlitRGBAPic(display.handle(), PictureSize(128, 4), 128 * 4,
                    picture.data());
  EXPECT_EQ(context.formatCounts.rows16(), 3u);
  EXPECT_EQ(context.formatCounts.rows32(), 7u);
  EXPECT_EQ(context.formatCounts.preferredFormat(), PixelFormat::FormatBgr32);
}

INSTANTIATE_TEST_SUITE_P(, OrvIpuBlitRGBAPicTest, RowKernelSetValues(),
                         RowKernelSetName);

}  // namespace
}  // namespace orv
