// orv-play's inputs: a hand-written YUV4MPEG2 file and the built-in clip.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "input/clip_generator.h"
#include "input/libav_source.h"
#include "scratch.h"

namespace OrvPlay {
namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch("input_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The picture of a frame in IPU memory as packed I420: its luma rows, then
// each chroma plane's, at the picture's width (chroma half, rounded up).
std::vector<std::uint8_t> PictureBytes(const OrvHost::HostFrame& frame) {
  const std::uint8_t* pixels = frame.frame->Pixels();
  const OrvHost::PictureRect& p = frame.picture;
  const std::size_t width = frame.width;
  const std::size_t chromaWidth = (width + 1) / 2;
  const std::size_t chromaRows = (std::size_t{frame.height} + 1) / 2;
  std::vector<std::uint8_t> bytes;
  for (std::size_t y = p.y; y < p.y + p.height; ++y)
    bytes.insert(bytes.end(), pixels + y * width + p.x,
                 pixels + y * width + p.x + p.width);
  for (int plane = 0; plane < 2; ++plane) {
    const std::uint8_t* chroma =
        pixels + width * frame.height + plane * chromaWidth * chromaRows;
    for (std::size_t y = p.y / 2; y < (p.y + p.height + 1) / 2; ++y)
      bytes.insert(bytes.end(), chroma + y * chromaWidth + p.x / 2,
                   chroma + y * chromaWidth + (p.x + p.width + 1) / 2);
  }
  return bytes;
}

TEST(Y4mInputTest, ReadsFramesInOrderWithTheHeadersRateAndOddSizes) {
  // 5x3: luma 15 bytes, chroma planes 3x2 each.
  const std::string path = WriteFile(
      "odd.y4m", "YUV4MPEG2 W5 H3 F30000:1001 Ip C420jpeg\nFRAME\n" +
                     std::string(27, 'a') + "FRAME\n" + std::string(27, 'b') +
                     "FRAME\n" + std::string(27, 'c'));
  std::string error;
  OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
  std::unique_ptr<LibavSource> source =
      LibavSource::Open(path, &pool, true, &error);
  ASSERT_TRUE(source) << error;
  const VideoFormat f = source->Format();
  EXPECT_EQ(f.width, 5u);
  EXPECT_EQ(f.height, 3u);
  EXPECT_EQ(f.rateNumerator, 30000u);
  EXPECT_EQ(f.rateDenominator, 1001u);
  ASSERT_EQ(I420Bytes(f.width, f.height), 27u);
  for (int index = 0; index < 3; ++index) {
    OrvHost::HostFrame frame;
    std::int64_t timeUs = -1;
    ASSERT_EQ(source->ReadNext(&pool, &frame, &timeUs, &error),
              ReadResult::Frame)
        << error;
    EXPECT_EQ(timeUs, (index * 1001000 + 15) / 30);  // to the nearest us
    EXPECT_EQ(
        PictureBytes(frame),
        std::vector<std::uint8_t>(27, static_cast<std::uint8_t>('a' + index)));
    pool.Release(frame.frame);
  }
  OrvHost::HostFrame frame;
  std::int64_t timeUs = 0;
  EXPECT_EQ(source->ReadNext(&pool, &frame, &timeUs, &error), ReadResult::End);
}

TEST(ClipGeneratorTest, BarsScrollAndTheFrameNumberChanges) {
  constexpr std::uint32_t Width = 1280;
  constexpr std::uint32_t Height = 720;
  ClipGenerator clip(Width, Height, 300);
  EXPECT_EQ(clip.FrameCount(), 300);
  EXPECT_EQ(clip.Format().rateNumerator, 30u);

  // Eight bars of 160 columns, moving left by 4 columns a frame.
  EXPECT_EQ(ClipGenerator::BarAt(0, 0, Width), 0);
  EXPECT_EQ(ClipGenerator::BarAt(0, 159, Width), 0);
  EXPECT_EQ(ClipGenerator::BarAt(0, 160, Width), 1);
  EXPECT_EQ(ClipGenerator::BarAt(1, 156, Width), 1);
  EXPECT_EQ(ClipGenerator::BarAt(40, 0, Width), 1);
  EXPECT_EQ(ClipGenerator::BarAt(0, 1279, Width), 7);
  EXPECT_EQ(ClipGenerator::BarAt(320, 0, Width), 0);  // a full turn

  std::vector<std::uint8_t> first(I420Bytes(Width, Height));
  std::vector<std::uint8_t> second(first.size());
  clip.MakeFrame(12, first.data());
  clip.MakeFrame(13, second.data());
  // Luma of a bars row is the bar's: white 235, black 16.
  const std::size_t row = std::size_t{600} * Width;
  EXPECT_EQ(first[row + 100], 235);
  EXPECT_EQ(first[row + 1200], 16);
  // The box rows differ between the two frames (digit 2 against 3) and
  // hold only black and white.
  bool boxDiffers = false;
  for (std::uint32_t y = ClipGenerator::BoxTop;
       y < ClipGenerator::BoxTop + ClipGenerator::BoxHeight; ++y) {
    for (std::uint32_t x = ClipGenerator::BoxLeft; x < 270; ++x) {
      const std::uint8_t v = first[std::size_t{y} * Width + x];
      EXPECT_TRUE(v == 16 || v == 235) << x << "," << y;
      boxDiffers |= v != second[std::size_t{y} * Width + x];
    }
  }
  EXPECT_TRUE(boxDiffers);
}

}  // namespace
}  // namespace OrvPlay
