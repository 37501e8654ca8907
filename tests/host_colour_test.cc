// The host's colour correction: what the IPU's BT.601 makes of a corrected
// BT.709 (or full-range) colour is the colour the source meant, and every
// variant of the rows gives the plain rows' bytes, in place or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "colour_rows.h"
#include "orv_host/colour_correction.h"

namespace OrvHost {
namespace {

struct Rgb {
  double r, g, b;
};

struct Weights {
  double kr, kb;
};

constexpr Weights Bt601{0.299, 0.114};
constexpr Weights Bt709{0.2126, 0.0722};

// R'G'B' in levels 0..255 to Y'CbCr levels, limited or full range.
void Encode(const Weights& w, bool full, const Rgb& c, double* y, double* u,
            double* v) {
  const double kg = 1 - w.kr - w.kb;
  const double luma = (w.kr * c.r + kg * c.g + w.kb * c.b) / 255;
  const double pb = (c.b / 255 - luma) / (2 * (1 - w.kb));
  const double pr = (c.r / 255 - luma) / (2 * (1 - w.kr));
  *y = full ? 255 * luma : 16 + 219 * luma;
  *u = 128 + (full ? 255 : 224) * pb;
  *v = 128 + (full ? 255 : 224) * pr;
}

// Limited-range BT.601 Y'CbCr levels to R'G'B' levels: the IPU's reading.
Rgb DecodeBt601(double y, double u, double v) {
  const double luma = (y - 16) / 219;
  const double pb = (u - 128) / 224;
  const double pr = (v - 128) / 224;
  const double r = luma + 2 * (1 - Bt601.kr) * pr;
  const double b = luma + 2 * (1 - Bt601.kb) * pb;
  const double g =
      (luma - Bt601.kr * r - Bt601.kb * b) / (1 - Bt601.kr - Bt601.kb);
  return {255 * r, 255 * g, 255 * b};
}

std::uint8_t Level(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

TEST(HostColourCorrection, TheIpusReadingOfCorrectedColoursIsTheSourceColour) {
  struct Case {
    YuvMatrix matrix;
    Weights weights;
    YuvRange range;
  };
  const Case cases[] = {{YuvMatrix::Bt709, Bt709, YuvRange::Limited},
                        {YuvMatrix::Bt709, Bt709, YuvRange::Full},
                        {YuvMatrix::Bt601, Bt601, YuvRange::Full}};
  for (const Case& c : cases) {
    const ColourCorrection correction({c.matrix, c.range});
    EXPECT_FALSE(correction.Identity());
    double worst = 0;
    for (int r = 0; r <= 255; r += 15) {
      for (int g = 0; g <= 255; g += 15) {
        for (int b = 0; b <= 255; b += 15) {
          const Rgb colour{double(r), double(g), double(b)};
          double y, u, v;
          Encode(c.weights, c.range == YuvRange::Full, colour, &y, &u, &v);
          // One 2x2 block of one colour.
          std::uint8_t luma[4] = {Level(y), Level(y), Level(y), Level(y)};
          std::uint8_t cb = Level(u);
          std::uint8_t cr = Level(v);
          const I420Planes planes{luma, &cb, &cr, 2, 1};
          correction.Apply(planes, planes, 2, 2);
          const Rgb seen = DecodeBt601(luma[0], cb, cr);
          // Only colours that the IPU's 8-bit limited range can hold.
          if (seen.r < 0 || seen.g < 0 || seen.b < 0 || seen.r > 255 ||
              seen.g > 255 || seen.b > 255)
            continue;
          worst = std::max({worst, std::abs(seen.r - r), std::abs(seen.g - g),
                            std::abs(seen.b - b)});
        }
      }
    }
    // Two roundings to 8 bits (the source's and the corrected) cost up to
    // about 2.5 levels in one channel.
    EXPECT_LT(worst, 3.0) << correction.Describe();
  }
}

TEST(HostColourCorrection, Bt601LimitedIsLeftAsItIs) {
  const ColourCorrection none({YuvMatrix::Bt601, YuvRange::Limited});
  EXPECT_TRUE(none.Identity());
  EXPECT_EQ(none.Describe(), "");
  EXPECT_EQ(ColourCorrection({YuvMatrix::Bt709, YuvRange::Limited}).Describe(),
            "BT.709 to BT.601");
  EXPECT_EQ(GuessMatrix(1920, 1080), YuvMatrix::Bt709);
  EXPECT_EQ(GuessMatrix(1280, 720), YuvMatrix::Bt709);
  EXPECT_EQ(GuessMatrix(720, 576), YuvMatrix::Bt601);
  EXPECT_EQ(GuessMatrix(640, 360), YuvMatrix::Bt601);
}

// Random planes with rows of `stride`, to compare variants on.
struct Picture {
  Picture(std::uint32_t w, std::uint32_t h, std::mt19937* random)
      : width(w),
        height(h),
        stride(w + 7),
        chromaStride((w + 1) / 2 + 3),
        y(stride * (h + 1)),
        u(chromaStride * ((h + 1) / 2)),
        v(u.size()) {
    std::uniform_int_distribution<int> level(0, 255);
    for (auto* plane : {&y, &u, &v})
      for (std::uint8_t& s : *plane)
        s = static_cast<std::uint8_t>(level(*random));
  }
  I420Planes Planes() {
    return {y.data(), u.data(), v.data(), stride, chromaStride};
  }
  std::uint32_t width, height;
  std::size_t stride, chromaStride;
  std::vector<std::uint8_t> y, u, v;
};

void ApplyWith(CorrectRowsFunction rows, const CorrectionCoefficients& c,
               const I420Planes& src, const I420Planes& dst,
               std::uint32_t width, std::uint32_t height) {
  for (std::uint32_t line = 0; line < height; line += 2) {
    const std::size_t next = line + 1 < height ? line + 1 : line;
    const std::size_t chroma = line / 2;
    rows(c,
         {src.y + line * src.yStride, src.y + next * src.yStride,
          src.u + chroma * src.chromaStride, src.v + chroma * src.chromaStride,
          dst.y + line * dst.yStride, dst.y + next * dst.yStride,
          dst.u + chroma * dst.chromaStride, dst.v + chroma * dst.chromaStride},
         (width + 1) / 2);
  }
}

TEST(HostColourCorrection, EveryVariantGivesThePlainRowsBytesInPlaceOrNot) {
  std::mt19937 random(21);
  const ColourCorrection corrections[] = {
      ColourCorrection({YuvMatrix::Bt709, YuvRange::Limited}),
      ColourCorrection({YuvMatrix::Bt2020, YuvRange::Limited}),
      ColourCorrection({YuvMatrix::Bt709, YuvRange::Full})};
  const std::uint32_t sizes[][2] = {{64, 2}, {33, 7}, {2, 1}, {50, 9}, {17, 3}};
  for (const ColourCorrection& correction : corrections) {
    for (const auto& size : sizes) {
      Picture source(size[0], size[1], &random);
      Picture plain = source;
      Picture chosen = source;
      Picture inPlace = source;
      const CorrectionCoefficients& c = correction.Coefficients();
      ApplyWith(CorrectRowsPlain, c, source.Planes(), plain.Planes(), size[0],
                size[1]);
      ApplyWith(ChosenCorrectRows(), c, source.Planes(), chosen.Planes(),
                size[0], size[1]);
      correction.Apply(inPlace.Planes(), inPlace.Planes(), size[0], size[1]);
      EXPECT_EQ(chosen.y, plain.y) << ColourKernelsName() << " " << size[0];
      EXPECT_EQ(chosen.u, plain.u) << ColourKernelsName() << " " << size[0];
      EXPECT_EQ(chosen.v, plain.v) << ColourKernelsName() << " " << size[0];
      EXPECT_EQ(inPlace.y, plain.y) << size[0] << "x" << size[1];
      EXPECT_EQ(inPlace.u, plain.u);
      EXPECT_EQ(inPlace.v, plain.v);
#if defined(__arm__)
      Picture armv7 = source;
      ApplyWith(CorrectRowsArmv7, c, source.Planes(), armv7.Planes(), size[0],
                size[1]);
      EXPECT_EQ(armv7.y, plain.y);
      EXPECT_EQ(armv7.u, plain.u);
      EXPECT_EQ(armv7.v, plain.v);
#endif
    }
  }
}

// The run names the blit rows it expects for its core (ORV_EXPECT_ROW_KERNELS);
// the colour rows follow the same choice on ARM, and have only the plain
// rows elsewhere. So the byte comparison above covers the NEON rows on a
// core with NEON and the ARMv7 rows on one without.
TEST(HostColourCorrection, TheRowsChosenAreTheOnesForThisCore) {
  const char* expected = std::getenv("ORV_EXPECT_ROW_KERNELS");
  if (expected == nullptr)
    GTEST_SKIP() << "ORV_EXPECT_ROW_KERNELS names no expected variant";
  const std::string blit = expected;
  EXPECT_STREQ(ColourKernelsName(),
               blit == "neon" || blit == "armv7" ? expected : "plain");
}

}  // namespace
}  // namespace OrvHost
