// The single-pixel conversions, pinned by known values and by the round trip
// of every RGB565 word, one at a time and through the rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "blit/rgb565.h"
#include "blit/row_kernels.h"

namespace orv {
namespace {

// One pair serves both directions: the expand test goes from rgb565 to bgr32, the pack test from
// bgr32 to rgb565.
struct PixelCase {
  std::uint16_t rgb565;
  std::uint32_t bgr32;
};

TEST(ExpandRgb565Test, PutsEachChannelAtTheTopOfItsByte) {
  // 0x1234 holds the channels 2, 17 and 20; shifted left by 3, 2 and 3 bits they are 0x10, 0x44
  // and 0xA0.
  const PixelCase cases[] = {
      {0xFFFF, 0xFFF8FCF8}, {0xF800, 0xFFF80000}, {0x07E0, 0xFF00FC00},
      {0x001F, 0xFF0000F8}, {0x0000, 0xFF000000}, {0x1234, 0xFF1044A0},
  };
  for (const PixelCase& c : cases) {
    EXPECT_EQ(ExpandRgb565(c.rgb565), c.bgr32) << std::hex << c.rgb565;
  }
}

TEST(PackRgb565Test, KeepsTheTopBitsOfEachChannelAndIgnoresTheTopByte) {
  // 0x123456 keeps 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, which pack to 0x11AA whatever
  // the top byte is.
  const PixelCase cases[] = {
      {0xFFFF, 0xFFF8FCF8},
      {0x11AA, 0x00123456},
      {0x11AA, 0xAB123456},
      {0xF800, 0x00F80000},
      {0x07E0, 0x0000FC00},
      {0x001F, 0x000000F8},
      // The low bits of each channel are dropped.
      {0x0000, 0x00070307},
  };
  for (const PixelCase& c : cases) {
    EXPECT_EQ(PackRgb565(c.bgr32), c.rgb565) << std::hex << c.bgr32;
  }
}

TEST(Rgb565RoundTripTest, EveryWordComesBack) {
  // The counter is wider than the word: a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for (std::uint32_t p = 0; p <= 0xFFFF; ++p) {
    const auto word = static_cast<std::uint16_t>(p);
    ASSERT_EQ(PackRgb565(ExpandRgb565(word)), word) << std::hex << p;
  }
}

TEST(Rgb565RoundTripTest, EveryWordComesBackThroughTheRows) {
  constexpr std::uint32_t Words = 0x10000;
  std::vector<std::uint16_t> words(Words);
  for (std::uint32_t p = 0; p < Words; ++p) {
    words[p] = static_cast<std::uint16_t>(p);
  }
  std::vector<std::uint8_t> wide(Words * 4);
  std::vector<std::uint16_t> back(Words);
  Rgb565ToBgr32Row(reinterpret_cast<const std::uint8_t*>(words.data()),
                   wide.data(), Words);
  Bgr32ToRgb565Row(wide.data(), reinterpret_cast<std::uint8_t*>(back.data()),
                   Words);
  EXPECT_EQ(back, words);
  // The round trip alone would miss two row errors that cancel out, so the wide pixels are also
  // compared with the single-pixel conversion.
  for (std::uint32_t p = 0; p < Words; ++p) {
    std::uint32_t pixel;
    std::memcpy(&pixel, &wide[p * 4], 4);
    ASSERT_EQ(pixel, ExpandRgb565(words[p])) << std::hex << p;
  }
}

}  // namespace
}  // namespace orv
