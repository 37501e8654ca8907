// The host's colour correction: what the IPU's BT.601 makes of a corrected
// BT.709 (or full-range) colour is the colour the source meant, and every
// set of rows that this build carries (ColourRowSets(), one test each,
// named after the set; a set whose instructions the core lacks is skipped)
// gives the plain rows' bytes, in place or not, touching nothing past the
// rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "colour_rows.h"
#include "support/guarded_bytes.h"
#include "orv_host/colour_correction.h"

namespace OrvHost {

// gtest shows a test's parameter by its set's name.
void PrintTo(const ColourRowSet& set, std::ostream* os) { *os << set.name; }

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

// A random I420 picture whose planes each end right before a page that
// faults, their rows as long as the rows take them (whole 2x2 blocks) and
// padded to strides apart, so that a variant that reads or writes past a
// row's end either faults or changes a byte that the plain rows keep.
class Picture {
 public:
  Picture(std::uint32_t width, std::uint32_t height, std::mt19937* random)
      : pairs_((width + 1) / 2),
        rows_(height),
        yStride_(2 * pairs_ + 5),
        chromaStride_(pairs_ + 3),
        y_(PlaneBytes(2 * pairs_, yStride_, rows_), 0),
        u_(PlaneBytes(pairs_, chromaStride_, (rows_ + 1) / 2), 0),
        v_(PlaneBytes(pairs_, chromaStride_, (rows_ + 1) / 2), 0) {
    std::uniform_int_distribution<int> level(0, 255);
    for (const Plane& plane : Planes3()) {
      for (std::size_t i = 0; i < plane.bytes; ++i)
        plane.data[i] = static_cast<std::uint8_t>(level(*random));
    }
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  void CopyFrom(Picture& other) {
    const auto mine = Planes3();
    const auto theirs = other.Planes3();
    for (int p = 0; p < 3; ++p)
      std::memcpy(mine[p].data, theirs[p].data, mine[p].bytes);
  }
  bool SameAs(Picture& other) {
    const auto mine = Planes3();
    const auto theirs = other.Planes3();
    for (int p = 0; p < 3; ++p) {
      if (std::memcmp(mine[p].data, theirs[p].data, mine[p].bytes) != 0)
        return false;
    }
    return true;
  }
  I420Planes Planes() {
    return {y_.data(), u_.data(), v_.data(), yStride_, chromaStride_};
  }

 private:
  struct Plane {
    std::uint8_t* data;
    std::size_t bytes;
  };
  static std::size_t PlaneBytes(std::size_t row, std::size_t stride,
                                std::uint32_t rows) {
    return stride * (rows - 1) + row;
  }
  std::array<Plane, 3> Planes3() {
    const std::uint32_t chromaRows = (rows_ + 1) / 2;
    return {Plane{y_.data(), PlaneBytes(2 * pairs_, yStride_, rows_)},
            Plane{u_.data(), PlaneBytes(pairs_, chromaStride_, chromaRows)},
            Plane{v_.data(), PlaneBytes(pairs_, chromaStride_, chromaRows)}};
  }

  std::uint32_t pairs_;
  std::uint32_t rows_;
  std::size_t yStride_;
  std::size_t chromaStride_;
  orv::GuardedBytes y_;
  orv::GuardedBytes u_;
  orv::GuardedBytes v_;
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

class HostColourRows : public ::testing::TestWithParam<ColourRowSet> {
 protected:
  void SetUp() override {
    set_ = FindColourRowSet(GetParam().name);
    if (set_ == nullptr) {
      GTEST_SKIP() << "this core cannot run the " << GetParam().name
                   << " rows";
    }
  }
  const ColourRowSet* set_ = nullptr;
};

// Every width up to a few steps of the widest variant (16 pairs), odd and
// even heights, and HD rows; each correction kind, with and without luma
// change from chroma.
TEST_P(HostColourRows, GiveThePlainRowsBytesInPlaceOrNot) {
  std::mt19937 random(21);
  const ColourCorrection corrections[] = {
      ColourCorrection({YuvMatrix::Bt709, YuvRange::Limited}),
      ColourCorrection({YuvMatrix::Bt2020, YuvRange::Limited}),
      ColourCorrection({YuvMatrix::Bt709, YuvRange::Full}),
      ColourCorrection({YuvMatrix::Bt601, YuvRange::Full})};
  std::vector<std::uint32_t> widths;
  for (std::uint32_t w = 1; w <= 70; ++w) widths.push_back(w);
  widths.insert(widths.end(), {1279, 1920});
  for (const ColourCorrection& correction : corrections) {
    const CorrectionCoefficients& c = correction.Coefficients();
    for (std::uint32_t width : widths) {
      for (std::uint32_t height : {1u, 2u, 5u}) {
        SCOPED_TRACE(std::string(set_->name) + " " + correction.Describe() +
                     " " + std::to_string(width) + "x" +
                     std::to_string(height));
        Picture source(width, height, &random);
        Picture want(width, height, &random);
        Picture copy(width, height, &random);
        Picture inPlace(width, height, &random);
        want.CopyFrom(copy);
        ApplyWith(CorrectRowsPlain, c, source.Planes(), want.Planes(), width,
                  height);
        ApplyWith(RowsFor(*set_, c), c, source.Planes(), copy.Planes(), width,
                  height);
        EXPECT_TRUE(copy.SameAs(want)) << "into another frame";
        Picture wantInPlace(width, height, &random);
        wantInPlace.CopyFrom(source);
        inPlace.CopyFrom(source);
        ApplyWith(CorrectRowsPlain, c, wantInPlace.Planes(),
                  wantInPlace.Planes(), width, height);
        ApplyWith(RowsFor(*set_, c), c, inPlace.Planes(), inPlace.Planes(),
                  width, height);
        EXPECT_TRUE(inPlace.SameAs(wantInPlace)) << "in place";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    , HostColourRows,
    ::testing::ValuesIn(ColourRowSets().begin(), ColourRowSets().end()),
    [](const ::testing::TestParamInfo<ColourRowSet>& info) {
      return std::string(info.param.name);
    });

// Apply runs the chosen set's rows.
TEST(HostColourCorrection, ApplyGivesThePlainRowsBytes) {
  std::mt19937 random(5);
  for (YuvRange range : {YuvRange::Limited, YuvRange::Full}) {
    const ColourCorrection correction({YuvMatrix::Bt709, range});
    Picture picture(97, 9, &random);
    Picture want(97, 9, &random);
    want.CopyFrom(picture);
    ApplyWith(CorrectRowsPlain, correction.Coefficients(), want.Planes(),
              want.Planes(), 97, 9);
    correction.Apply(picture.Planes(), picture.Planes(), 97, 9);
    EXPECT_TRUE(picture.SameAs(want)) << correction.Describe();
  }
}

bool ProcessorReports(const std::string& flag) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) {
      if (word == flag) return true;
    }
    return false;
  }
  return false;
}

// The run names the blit rows it expects for its core (ORV_EXPECT_ROW_KERNELS);
// the colour rows follow the same choice on ARM, and on x86_64 take AVX2
// where the kernel reports that the processor has it.
TEST(HostColourCorrection, TheRowsChosenAreTheOnesForThisCore) {
  const char* expected = std::getenv("ORV_EXPECT_ROW_KERNELS");
  if (expected == nullptr)
    GTEST_SKIP() << "ORV_EXPECT_ROW_KERNELS names no expected variant";
  std::string colour = expected;
  if (colour == "sse2" && ProcessorReports("avx2")) colour = "avx2";
  EXPECT_EQ(ColourKernelsName(), colour);
  EXPECT_STREQ(activeColourRows->name, ColourKernelsName());
}

// The correction runs the first set that the core runs. Sets are found by
// their own names, each name once, and only where the core runs them; the
// plain rows, last, run on every core.
TEST(HostColourCorrection, RunsTheFastestSetThatTheCoreRuns) {
  const ColourRowSetList sets = ColourRowSets();
  ASSERT_GT(sets.count, 0u);
  const ColourRowSet* firstRunnable = std::find_if(
      sets.begin(), sets.end(),
      [](const ColourRowSet& set) { return set.CoreRuns(); });
  EXPECT_EQ(activeColourRows, firstRunnable);
  EXPECT_EQ(&FastestColourRowSet(), firstRunnable);
  EXPECT_STREQ(sets.end()[-1].name, "plain");
  EXPECT_TRUE(sets.end()[-1].CoreRuns());
  std::set<std::string> names;
  for (const ColourRowSet& set : sets) {
    SCOPED_TRACE(set.name);
    EXPECT_TRUE(names.insert(set.name).second) << "named twice";
    EXPECT_EQ(FindColourRowSet(set.name), set.CoreRuns() ? &set : nullptr);
  }
  EXPECT_EQ(FindColourRowSet("none"), nullptr);
}

}  // namespace
}  // namespace OrvHost
