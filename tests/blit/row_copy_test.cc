// OrvIpuBlit: every pairing of frame format and depth, the run's place in
// the frame, black without a frame, a null handle, and runs that reach
// outside the frame, which are clipped to it and filled with black. Each
// destination has a guard past the run that must stay untouched, and each
// frame's pixels are exactly its stride x height, so that a sanitizer build
// catches any read outside the frame.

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

using blit_test::FormatWidth;
using blit_test::FrameDisplay;
using blit_test::FramePixels;
using blit_test::Position;
using OrvIpuRender::OrvIpuBlit;

// Differs from 0x00 and 0xFF, the bytes that black is made of, so black written past a run is
// noticed too.
constexpr std::uint8_t Untouched = 0xA5;
constexpr std::size_t GuardBytes = 16;

// Any depth but 16 takes 4 bytes, the same rule that OrvIpuBlit is tested for below.
std::size_t OutBytes(std::uint32_t depth) { return depth == 16 ? 2 : 4; }

// A destination of `count` pixels at `depth` and a guard after them.
class Dest {
 public:
  // Three pixels at depth 16 give 6 bytes and then the 16 of the guard; a count of 0 leaves the
  // guard alone. bytes_ must stay declared before data_, whose size is computed from it.
  Dest(std::uint32_t count, std::uint32_t depth)
      : depth_(depth),
        bytes_(count * OutBytes(depth)),
        data_(bytes_ + GuardBytes, Untouched) {}

  void* data() { return data_.data(); }
  // Starts from 0 because at depth 16 only two bytes are copied in; the other two must not hold
  // leftovers when the value is compared.
  std::uint32_t Pixel(std::size_t i) const {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, &data_[i * OutBytes(depth_)], OutBytes(depth_));
    return pixel;
  }
  bool GuardIntact() const {
    for (std::size_t i = bytes_; i < data_.size(); ++i) {
      if (data_[i] != Untouched) return false;
    }
    return true;
  }
  // Covers the pixels as well as the guard, for calls that must write nothing at all.
  bool AllUntouched() const {
    for (std::uint8_t b : data_) {
      if (b != Untouched) return false;
    }
    return true;
  }

 private:
  std::uint32_t depth_;
  std::size_t bytes_;
  std::vector<std::uint8_t> data_;
};

// What one source word becomes at `depth`.
std::uint32_t Converted(std::uint32_t word, PixelFormat format,
                        std::uint32_t depth) {
  // The expected value comes from the single-pixel conversions, so the row code is checked against
  // them. Equal formats pass unchanged at depth 16, while at 32 a BGR32 word still gets its top
  // byte set.
  if (depth == 16) {
    return format == PixelFormat::FormatRgb565 ? word : PackRgb565(word);
  }
  return format == PixelFormat::FormatRgb565
             ? ExpandRgb565(static_cast<std::uint16_t>(word))
             : (word | 0xFF000000u);
}

// Black at 32 bits is not zero: the top byte is set, as in every converted pixel.
std::uint32_t Black(std::uint32_t depth) {
  return depth == 16 ? 0u : 0xFF000000u;
}

// A frame of either format whose pixels the test owns.
class Frame {
 public:
  // Fills only the vector of the frame's own format and leaves the other empty. The size is stride
  // x height, so the padding columns hold pixels as well, and a run that wrongly showed them would
  // differ from black.
  Frame(PixelFormat format, std::int32_t width, std::int32_t height,
        std::int32_t stride)
      : format_(format),
        pixels16_(format == PixelFormat::FormatRgb565
                      ? FramePixels<std::uint16_t>(stride, height)
                      : std::vector<std::uint16_t>()),
        pixels32_(format == PixelFormat::FormatBgr32
                      ? FramePixels<std::uint32_t>(stride, height)
                      : std::vector<std::uint32_t>()) {
    void* pixels = format == PixelFormat::FormatRgb565
                       ? static_cast<void*>(pixels16_.data())
                       : pixels32_.data();
    // The display is given a pointer into the vector, which is therefore never resized afterwards.
    // display_ is declared last and so destroyed first, while the pixels still exist.
    display_.Show(pixels, format, width, height, stride);
  }
  void* handle() { return display_.handle(); }
  RenderContext& context() { return display_.context(); }
  // The index counts words from the start of the frame, padding included: row * stride + column.
  std::uint32_t Word(std::size_t i) const {
    return format_ == PixelFormat::FormatRgb565 ? pixels16_[i] : pixels32_[i];
  }
  // Writes in place, so a change made after the frame is shown is seen by the next copy.
  void SetWord(std::size_t i, std::uint32_t word) {
    if (format_ == PixelFormat::FormatRgb565) {
      pixels16_[i] = static_cast<std::uint16_t>(word);
    } else {
      pixels32_[i] = word;
    }
  }

 private:
  PixelFormat format_;
  std::vector<std::uint16_t> pixels16_;
  std::vector<std::uint32_t> pixels32_;
  FrameDisplay display_;
};

struct Pairing {
  const char* name;
  PixelFormat format;
  std::uint32_t depth;
};

// Both frame formats at both output forms; the tests that loop over this table cover each
// conversion and each plain copy.
const Pairing Pairings[] = {
    {"Rgb565 at 16", PixelFormat::FormatRgb565, 16},
    {"Bgr32 at 16", PixelFormat::FormatBgr32, 16},
    {"Rgb565 at 32", PixelFormat::FormatRgb565, 32},
    {"Bgr32 at 32", PixelFormat::FormatBgr32, 32},
};

class OrvIpuBlitTest : public EachRowKernelSet {};

// The run starts at word 1 * 1008 + 2 = 1010. The longest one ends exactly at the last column, 2 +
// 1001 = 1003, so no count here is clipped.
TEST_P(OrvIpuBlitTest, EachPairingWritesExactlyCountPixels) {
  constexpr std::int32_t Width = 1003;  // pixels
  constexpr std::int32_t Stride = 1008;
  constexpr std::uint32_t Y = 1;
  constexpr std::uint32_t X = 2;
  for (const Pairing& p : Pairings) {
    Frame frame(p.format, Width, 2, Stride);
    // Small and odd counts leave pixels over for a kernel that works in groups of an even size; 0
    // must write nothing, which the guard check shows.
    for (std::uint32_t count : {0u, 1u, 2u, 3u, 5u, 7u, 1001u}) {
      SCOPED_TRACE(std::string(p.name) + " count " + std::to_string(count));
      Dest dest(count, p.depth);
      OrvIpuBlit(frame.handle(), Position(X, Y), FormatWidth(p.depth, count),
                 dest.data());
      for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(dest.Pixel(i),
                  Converted(frame.Word(Y * Stride + X + i), p.format, p.depth))
            << "pixel " << i;
      }
      EXPECT_TRUE(dest.GuardIntact());
    }
  }
}

// Multiplying by the width instead of the stride would start at 2 * 321 + 5 = 647, which is why
// the two differ here.
TEST_P(OrvIpuBlitTest, RunStartsAtRowTimesStridePlusColumn) {
  // Width 321 is held with a stride of 328: row 2, column 5 is pixel 661.
  for (const Pairing& p : Pairings) {
    SCOPED_TRACE(p.name);
    Frame frame(p.format, 321, 3, 328);
    Dest dest(3, p.depth);
    OrvIpuBlit(frame.handle(), Position(5, 2), FormatWidth(p.depth, 3),
               dest.data());
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(dest.Pixel(i),
                Converted(frame.Word(661 + i), p.format, p.depth));
    }
  }
}

TEST_P(OrvIpuBlitTest, KnownPixelsConvert) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::uint32_t depth;
    std::vector<std::uint32_t> in;
    std::vector<std::uint32_t> out;
  };
  // The inputs are chosen to show one rule each: full channels expand with their low bits clear,
  // an existing top byte such as 0xAB is replaced by 0xFF, and it is ignored when packing to 16
  // bits.
  const Case cases[] = {
      {"Rgb565 at 32",
       PixelFormat::FormatRgb565,
       32,
       {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000},
       {0xFFF8FCF8, 0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFF000000}},
      {"Bgr32 at 32",
       PixelFormat::FormatBgr32,
       32,
       {0x00123456, 0xAB123456},
       {0xFF123456, 0xFF123456}},
      {"Bgr32 at 16",
       PixelFormat::FormatBgr32,
       16,
       {0xFFF8FCF8, 0x00123456, 0x00F80000},
       {0xFFFF, 0x11AA, 0xF800}},
      {"Rgb565 at 16",
       PixelFormat::FormatRgb565,
       16,
       {0x1234, 0xFFFF, 0x0001},
       {0x1234, 0xFFFF, 0x0001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto count = static_cast<std::uint32_t>(c.in.size());
    Frame frame(c.format, 8, 1, 8);
    // Only the first words are replaced; the frame is 8 pixels wide, which is enough for the
    // longest case of 5.
    for (std::uint32_t i = 0; i < count; ++i) frame.SetWord(i, c.in[i]);
    Dest dest(count, c.depth);
    OrvIpuBlit(frame.handle(), Position(0, 0), FormatWidth(c.depth, count),
               dest.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(dest.Pixel(i), c.out[i]) << std::hex << c.in[i];
    }
  }
}

// 0x1234 must come out as 0xFF1044A0 for each of these depths, in 4 bytes, with the guard behind
// them intact.
TEST_P(OrvIpuBlitTest, DepthsOtherThan16WriteThe32BitForm) {
  Frame frame(PixelFormat::FormatRgb565, 8, 1, 8);
  frame.SetWord(0, 0x1234);
  for (std::uint32_t depth : {0u, 24u, 32u, 0xFFFFu}) {
    Dest dest(1, 32);
    OrvIpuBlit(frame.handle(), Position(0, 0), FormatWidth(depth, 1),
               dest.data());
    EXPECT_EQ(dest.Pixel(0), 0xFF1044A0u) << "depth " << depth;
    EXPECT_TRUE(dest.GuardIntact()) << "depth " << depth;
  }
}

TEST_P(OrvIpuBlitTest, WithoutAFrameTheRunIsBlackAndNotCounted) {
  FrameDisplay display;
  RenderContext& context = display.context();
  for (std::uint32_t depth : {16u, 32u, 24u, 0u}) {
    // 64 and 100 are wide enough to be counted if a frame were shown, so the zero counts at the
    // end are due to the missing frame and not to short runs.
    for (std::uint32_t count : {0u, 5u, 64u, 100u}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + " count " +
                   std::to_string(count));
      // The destination has two forms only, so the odd depths 24 and 0 are given room for 32 bits
      // a pixel.
      Dest dest(count, depth == 16 ? 16 : 32);
      OrvIpuBlit(display.handle(), Position(3, 4), FormatWidth(depth, count),
                 dest.data());
      for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(dest.Pixel(i), Black(depth)) << "pixel " << i;
      }
      EXPECT_TRUE(dest.GuardIntact());
    }
  }
  EXPECT_EQ(context.formatCounts.rows16(), 0u);
  EXPECT_EQ(context.formatCounts.rows32(), 0u);
  EXPECT_EQ(context.formatCounts.preferredFormat(), PixelFormat::FormatRgb565);
}

TEST_P(OrvIpuBlitTest, NullHandleWritesNothing) {
  Dest dest(100, 32);
  OrvIpuBlit(nullptr, Position(0, 0), FormatWidth(32, 100), dest.data());
  EXPECT_TRUE(dest.AllUntouched());
}

// Runs that reach past the frame's right or bottom edge or start outside it.
// The frame is 20 x 4 pixels with a stride of 24, so columns 20 to 23 are
// padding that no run may show.
TEST_P(OrvIpuBlitTest, RunsOutsideTheFrameAreClippedAndBlack) {
  constexpr std::int32_t Width = 20;
  constexpr std::int32_t Height = 4;
  constexpr std::int32_t Stride = 24;
  struct Case {
    std::uint32_t y, x, count;
    std::uint32_t inside;  // pixels copied from the frame; the rest are black
  };
  // For a start inside the frame, inside is the smaller of count and 20 - x: row 3, column 15 with
  // 10 pixels shows 5 and then 5 black ones. A start at column 20 or beyond, or at row 4 or
  // beyond, shows none, even where the padding still holds pixels.
  const Case cases[] = {
      {0, 0, 20, 20},       {3, 19, 1, 1},
      {3, 15, 10, 5},       {1, 19, 64, 1},
      {2, 20, 3, 0},        {0, 23, 2, 0},
      {4, 0, 5, 0},         {65535, 0, 64, 0},
      {0, 65535, 65535, 0}, {65535, 65535, 65535, 0},
      {2, 10, 65535, 10},
  };
  for (const Pairing& p : Pairings) {
    Frame frame(p.format, Width, Height, Stride);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " y " + std::to_string(c.y) + " x " +
                   std::to_string(c.x) + " count " + std::to_string(c.count));
      Dest dest(c.count, p.depth);
      OrvIpuBlit(frame.handle(), Position(c.x, c.y),
                 FormatWidth(p.depth, c.count), dest.data());
      for (std::uint32_t i = 0; i < c.inside; ++i) {
        ASSERT_EQ(dest.Pixel(i), Converted(frame.Word(c.y * Stride + c.x + i),
                                           p.format, p.depth))
            << "pixel " << i;
      }
      // The rest of the run must be written as black, not left alone: the destination was filled
      // with the untouched byte, so a skipped pixel fails here.
      for (std::uint32_t i = c.inside; i < c.count; ++i) {
        ASSERT_EQ(dest.Pixel(i), Black(p.depth)) << "pixel " << i;
      }
      EXPECT_TRUE(dest.GuardIntact());
    }
  }
}

// Frames whose fields no output buffer has: nothing is read beyond the
// stride x height pixels they hold.
TEST_P(OrvIpuBlitTest, MalformedFramesAreNotReadOutside) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::int32_t width, height, stride;
    std::uint32_t inside;  // of a run of 8 pixels from row 1, column 0
  };
  // With a width of 20 and a stride of 5, row 1 starts at word 5 of the 10 held, so only 5 of the
  // 8 pixels can be copied; going by the width would read up to word 12. An unknown format or a
  // negative size shows nothing.
  const Case cases[] = {
      {"unknown format", static_cast<PixelFormat>(7), 8, 2, 8, 0},
      {"width above stride", PixelFormat::FormatBgr32, 20, 2, 5, 5},
      {"negative height", PixelFormat::FormatBgr32, 8, -2, 8, 0},
      {"negative width", PixelFormat::FormatBgr32, -8, 2, 8, 0},
  };
  for (const Case& c : cases) {
    // Allocates two rows of 4-byte words whatever the case's height says. FrameDisplay is used
    // directly because Frame sizes its pixels from the format and height, which are the malformed
    // fields here.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.stride) * 2,
                                      0x00123456u);
    FrameDisplay display;
    display.Show(pixels.data(), c.format, c.width, c.height, c.stride);
    Dest dest(8, 32);
    OrvIpuBlit(display.handle(), Position(0, 1), FormatWidth(32, 8),
               dest.data());
    for (std::uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(dest.Pixel(i), i < c.inside ? 0xFF123456u : Black(32))
          << c.name << " pixel " << i;
    }
    EXPECT_TRUE(dest.GuardIntact()) << c.name;
  }
}

// Runs every test of the suite once for each value that RowKernelSetValues gives, so all of those
// kernel sets must meet the same expectations.
INSTANTIATE_TEST_SUITE_P(, OrvIpuBlitTest, RowKernelSetValues(),
                         RowKernelSetName);

}  // namespace
}  // namespace orv
