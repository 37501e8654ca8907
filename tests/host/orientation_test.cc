// Orientation from a display matrix, and a picture turned upright.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orv_host/orientation.h"

namespace OrvHost {
namespace {

constexpr std::int32_t One = 1 << 16;

TEST(HostOrientation, DisplayMatricesGiveQuarterTurnsAndMirrors) {
  // Turns are clockwise quarter turns made after the left-right mirror, so an upside-down flip
  // (One, 0, 0, -One) counts as a mirror and two turns.
  struct Case {
    std::int32_t a, b, c, d;
    int turns;
    bool mirror;
  };
  // (a, b, c, d) of the matrix's upper 2x2, as libav stores it.
  const Case cases[] = {{One, 0, 0, One, 0, false},
                        {0, One, -One, 0, 1, false},  // a phone held upright
                        {-One, 0, 0, -One, 2, false},
                        {0, -One, One, 0, 3, false},
                        {-One, 0, 0, One, 0, true},
                        {One, 0, 0, -One, 2, true},
                        {0, One, One, 0, 3, true}};
  for (const Case& c : cases) {
    // The third column is 2.30 fixed point where the others are 16.16, so 1 << 30 is its 1.0.
    const std::int32_t matrix[9] = {c.a, c.b, 0, c.c, c.d, 0, 0, 0, 1 << 30};
    const Orientation o = OrientationFromMatrix(matrix);
    EXPECT_EQ(o.quarterTurns, c.turns) << c.a << " " << c.b;
    EXPECT_EQ(o.mirror, c.mirror) << c.a << " " << c.b;
  }
  EXPECT_EQ(Describe(Orientation{1, false}), "turned 90 degrees clockwise");
  EXPECT_EQ(Describe(Orientation{}), "upright");
}

TEST(HostOrientation, TurnedPicturesPutTheTopLeftCornerWhereTheTurnTakesIt) {
  // 3x2:  0 1 2
  //       3 4 5
  const std::vector<std::uint32_t> src = {0, 1, 2, 3, 4, 5};
  struct Case {
    Orientation o;
    std::uint32_t width, height;
    std::vector<std::uint32_t> expected;
  };
  // The mirror comes before the turn: with {1, true} the rows become 2 1 0 and 5 4 3, and the
  // clockwise turn then reads the columns from the bottom up, giving 5 2, 4 1, 3 0. The other
  // order would give 0 3, 1 4, 2 5.
  const Case cases[] = {
      {{1, false}, 2, 3, {3, 0, 4, 1, 5, 2}},
      {{2, false}, 3, 2, {5, 4, 3, 2, 1, 0}},
      {{3, false}, 2, 3, {2, 5, 1, 4, 0, 3}},
      {{0, true}, 3, 2, {2, 1, 0, 5, 4, 3}},
      {{1, true}, 2, 3, {5, 2, 4, 1, 3, 0}},
  };
  for (const Case& c : cases) {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    TurnedSize(c.o, 3, 2, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // No source pixel is 99, so one left unwritten shows up in the comparison.
    std::vector<std::uint32_t> dst(6, 99);
    TurnPicture(c.o, src.data(), 3 * 4, 3, 2, 4, dst.data(), w * 4);
    // The same picture in 2-byte pixels, with strides still in bytes, has to land in the same
    // places.
    std::vector<std::uint16_t> narrow(src.begin(), src.end());
    std::vector<std::uint16_t> narrowOut(6, 99);
    TurnPicture(c.o, narrow.data(), 3 * 2, 3, 2, 2, narrowOut.data(), w * 2);
    EXPECT_EQ(std::vector<std::uint32_t>(narrowOut.begin(), narrowOut.end()),
              c.expected);
    EXPECT_EQ(dst, c.expected) << Describe(c.o);
  }
}

}  // namespace
}  // namespace OrvHost
