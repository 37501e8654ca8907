// orv-play's inputs: the YUV4MPEG2 reader and the built-in clip.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clip_generator.h"
#include "play_scratch.h"
#include "y4m_reader.h"

namespace OrvPlay {
namespace {

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so a reader can open the returned path at once. Binary mode keeps each newline a single
// byte, as the byte counts in these tests need.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch("input_" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A 4x2 4:2:0 frame is 8 luma and 2 x 2 chroma bytes.
constexpr std::size_t TinyFrameBytes = 12;

std::string TinyFrame(char fill) { return std::string(TinyFrameBytes, fill); }

// The second frame header carries parameters, so the frames are not evenly spaced. Counted from
// the end of the stream header, the pixels start at 6, at 6 + 12 + 14 = 32 and at 32 + 12 + 6 =
// 50. A reader that assumed a fixed step of 18 bytes would look for the second frame's pixels at
// 24.
TEST(Y4mReaderTest, AcceptsEvery420TagAndReadsFramesInOrder) {
  const char* headers[] = {
      "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg",
      "YUV4MPEG2 W4 H2 F30000:1001 C420paldv",
      "YUV4MPEG2 W4 H2 F25:1 C420mpeg2 XYSCSS=420MPEG2",
      "YUV4MPEG2 W4 H2 F24:1 C420",
      "YUV4MPEG2 W4 H2 F30:1",  // no C tag: 420jpeg
      "YUV4MPEG2  F30:1  W4 H2 It",
  };
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    const std::string path =
        WriteFile("ok.y4m", std::string(header) + "\nFRAME\n" + TinyFrame('a') +
                                "FRAME Ip XTAG\n" + TinyFrame('b') + "FRAME\n" +
                                TinyFrame('c'));
    std::string error;
    // With a limit of 0 the whole file is indexed, hence the count of three below.
    std::unique_ptr<Y4mReader> reader = Y4mReader::Open(path, 0, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Format().width, 4u);
    EXPECT_EQ(reader->Format().height, 2u);
    ASSERT_EQ(reader->FrameCount(), 3);
    // Out of order on purpose: frames are found by their offsets.
    for (int index : {2, 0, 1}) {
      // Zero is none of the fill letters, so a byte that ReadFrame left unwritten fails the
      // comparison.
      std::vector<std::uint8_t> frame(TinyFrameBytes, 0);
      ASSERT_TRUE(reader->ReadFrame(index, frame.data(), &error)) << error;
      EXPECT_EQ(frame,
                std::vector<std::uint8_t>(
                    TinyFrameBytes, static_cast<std::uint8_t>('a' + index)));
    }
  }
}

// Chroma dimensions round up: 15 + 2 x 6 = 27 bytes make exactly one frame. Rounded down, the
// planes would be 2x1 and the frame 19 bytes, leaving 8 bytes where the next frame header should
// be.
TEST(Y4mReaderTest, FrameRateAndOddSizes) {
  // 5x3: luma 15 bytes, chroma planes 3x2 each.
  const std::string path = WriteFile(
      "odd.y4m", "YUV4MPEG2 W5 H3 F30000:1001\nFRAME\n" + std::string(27, 'x'));
  std::string error;
  std::unique_ptr<Y4mReader> reader = Y4mReader::Open(path, 0, &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->Format().rateNumerator, 30000u);
  EXPECT_EQ(reader->Format().rateDenominator, 1001u);
  EXPECT_EQ(reader->FrameCount(), 1);
}

// The name serves as both the trace label and the file name, so it has to be unique and valid in a
// path.
struct BadInput {
  const char* name;
  std::string bytes;
  const char* message;  // expected in the error after the path
};

TEST(Y4mReaderTest, RefusesBadFilesNamingFileAndFrame) {
  const std::string good = "YUV4MPEG2 W4 H2 F30:1 C420jpeg\n";
  // Several cases hold a header and no frames, yet expect a header error: the header must be
  // judged before frames are looked for. The 4:2:2 case carries a complete frame of 8 + 2 x 4 = 16
  // bytes, so only its chroma tag can be the reason for refusal. Frame errors give the index from
  // 0 and the ordinal from 1.
  const BadInput cases[] = {
      {"422", "YUV4MPEG2 W4 H2 F30:1 C422\nFRAME\n" + std::string(16, 'a'),
       "header: chroma 'C422' is not 8-bit 4:2:0"},
      {"444", "YUV4MPEG2 W4 H2 F30:1 C444\n", "chroma 'C444' is not"},
      {"mono", "YUV4MPEG2 W4 H2 F30:1 Cmono\n", "chroma 'Cmono' is not"},
      {"10bit", "YUV4MPEG2 W4 H2 F30:1 C420p10\n", "chroma 'C420p10' is not"},
      {"nomagic", "RIFF....\n", "header: not a YUV4MPEG2 file"},
      {"empty", "", "header: not a YUV4MPEG2 file"},
      {"unterminated", "YUV4MPEG2 W4 H2 F30:1", "header: not a YUV4MPEG2 file"},
      {"nowidth", "YUV4MPEG2 H2 F30:1\n", "header: no frame width"},
      {"noheight", "YUV4MPEG2 W4 F30:1\n", "header: no frame height"},
      {"norate", "YUV4MPEG2 W4 H2\n", "header: no frame rate"},
      {"badrate", "YUV4MPEG2 W4 H2 F30\n", "frame rate 'F30' is not"},
      {"zerorate", "YUV4MPEG2 W4 H2 F30:0\n", "frame rate 'F30:0' is not"},
      {"zerowidth", "YUV4MPEG2 W0 H2 F30:1\n", "frame width 'W0' is not"},
      {"hugewidth", "YUV4MPEG2 W99999 H2 F30:1\n", "frame width 'W99999'"},
      {"noframes", good, "has no frames"},
      {"badframe",
       good + "FRAME\n" + TinyFrame('a') + "FRAMX\n" + TinyFrame('b'),
       "frame 1 (the 2nd): broken frame header"},
      {"cutframeheader", good + "FRAME\n" + TinyFrame('a') + "FRA",
       "frame 1 (the 2nd): broken frame header"},
      {"truncated",
       good + "FRAME\n" + TinyFrame('a') + "FRAME\n" + TinyFrame('b') +
           "FRAME\n" + std::string(5, 'c'),
       "frame 2 (the 3rd) is truncated: it has 5 of its 12 bytes"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(std::string(c.name) + ".y4m", c.bytes);
    std::string error;
    EXPECT_FALSE(Y4mReader::Open(path, 0, &error));
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the path is the prefix of the message.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(Y4mReaderTest, MissingFileAndFrameLimit) {
  std::string error;
  EXPECT_FALSE(Y4mReader::Open(Scratch("no-such.y4m"), 0, &error));
  EXPECT_NE(error.find("no-such.y4m: cannot open"), std::string::npos) << error;

  // Frames past the limit are not looked at, so a truncated tail is no
  // error when it is not played.
  const std::string path =
      WriteFile("limit.y4m", "YUV4MPEG2 W4 H2 F30:1\nFRAME\n" + TinyFrame('a') +
                                 "FRAME\n" + TinyFrame('b') + "FRAME\nxx");
  std::unique_ptr<Y4mReader> reader = Y4mReader::Open(path, 2, &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->FrameCount(), 2);
  // Raising the limit to 3 brings in the last frame, which has 2 of its 12 bytes, and the same
  // file is now refused.
  EXPECT_FALSE(Y4mReader::Open(path, 3, &error));
  EXPECT_NE(error.find("frame 2 (the 3rd) is truncated"), std::string::npos);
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
  // One frame on, column 156 shows what column 160 showed before, the first column of bar 1. By
  // frame 40 the shift is 160 columns, a whole bar, and by frame 320 it is 1280, the full width.
  EXPECT_EQ(ClipGenerator::BarAt(1, 156, Width), 1);
  EXPECT_EQ(ClipGenerator::BarAt(40, 0, Width), 1);
  EXPECT_EQ(ClipGenerator::BarAt(0, 1279, Width), 7);
  EXPECT_EQ(ClipGenerator::BarAt(320, 0, Width), 0);  // a full turn

  // The buffers hold whole I420 frames, but the checks below index only the luma plane, which
  // comes first with one byte per pixel.
  std::vector<std::uint8_t> first(I420Bytes(Width, Height));
  std::vector<std::uint8_t> second(first.size());
  std::string error;
  ASSERT_TRUE(clip.ReadFrame(12, first.data(), &error));
  ASSERT_TRUE(clip.ReadFrame(13, second.data(), &error));
  // Luma of a bars row is the bar's: white 235, black 16.
  const std::size_t row = std::size_t{600} * Width;
  // At frame 12 the bars have moved 48 columns, so column 100 shows position 148, still in bar 0,
  // and column 1200 shows position 1248, in bar 7.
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
      // The flag accumulates, so one differing pixel anywhere in the scanned area is enough.
      boxDiffers |= v != second[std::size_t{y} * Width + x];
    }
  }
  EXPECT_TRUE(boxDiffers);
}

}  // namespace
}  // namespace OrvPlay
