// The stand-in's conversion against a plain double-precision model of the
// same definition: BT.601 limited range, bilinear scaling with
// centre-aligned samples clamped to the crop (chroma to the samples that
// cover it), chroma sited centred between its luma pairs. Frames sit against
// inaccessible pages, so that reading or writing past them faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert_row_sets.h"
#include "convert_rows.h"
#include "ipusim/control.h"
#include "orv_ipu/ipu_lib.h"
#include "support/guarded_bytes.h"

namespace {

constexpr std::uint32_t Sentinel32 = 0xDEADBEEFu;
constexpr std::uint8_t SentinelByte = 0xA7;

// A block of the stand-in's memory, freed when it goes.
class IpuBlock {
 public:
  explicit IpuBlock(std::size_t bytes) {
    mem_.size = static_cast<std::int32_t>(bytes);
    EXPECT_EQ(vek_ipu_lib_task_control(IpuCommandAllocate, &mem_, nullptr), 0);
  }
  ~IpuBlock() { vek_ipu_lib_task_control(IpuCommandFree, &mem_, nullptr); }
  IpuBlock(const IpuBlock&) = delete;
  IpuBlock& operator=(const IpuBlock&) = delete;

  const IpuMemDesc& mem() const { return mem_; }

 private:
  IpuMemDesc mem_{};
};

// A frame in contiguous memory from the stand-in, placed against a page
// that cannot be touched: against its end (`guardAfter`) or its start. A
// read or write just past that end of the frame faults, although the page
// belongs to the same live block.
class GuardedFrame {
 public:
  GuardedFrame(std::size_t frameBytes, bool guardAfter)
      : block_(orv::GuardedBytes::BlockBytes(frameBytes, 0)),
        bytes_(block_.mem().pixels, frameBytes, 0,
               guardAfter ? orv::GuardAt::End : orv::GuardAt::Start) {}

  std::uint32_t phys() const {
    return block_.mem().physAddr + static_cast<std::uint32_t>(bytes_.offset());
  }
  std::uint8_t* bytes() { return bytes_.data(); }

 private:
  IpuBlock block_;
  // Gone first, so that the guard page is accessible again before the
  // block is freed.
  orv::GuardedBytes bytes_;
};

enum class Pattern { Bars, Gradient, Noise };

struct Geometry {
  std::uint32_t sourceWidth, sourceHeight;
  std::uint16_t cropX, cropY;
  std::uint32_t cropWidth, cropHeight;
  std::uint32_t frameWidth, frameHeight;  // output frame
  std::uint16_t windowX, windowY;
  std::uint32_t windowWidth, windowHeight;

  std::uint32_t ChromaWidth() const { return (sourceWidth + 1) / 2; }
  std::uint32_t ChromaHeight() const { return (sourceHeight + 1) / 2; }
  std::size_t SourceBytes() const {
    return std::size_t{sourceWidth} * sourceHeight +
           2 * std::size_t{ChromaWidth()} * ChromaHeight();
  }
  bool Scaled() const {
    return cropWidth != windowWidth || cropHeight != windowHeight;
  }
};

// An I420 frame in plain memory.
struct I420 {
  explicit I420(const Geometry& g)
      : width(g.sourceWidth),
        height(g.sourceHeight),
        chromaWidth(g.ChromaWidth()),
        chromaHeight(g.ChromaHeight()),
        bytes(g.SourceBytes()) {}
  std::uint8_t& Y(std::uint32_t x, std::uint32_t y) {
    return bytes[std::size_t{y} * width + x];
  }
  std::uint8_t& U(std::uint32_t x, std::uint32_t y) {
    return bytes[std::size_t{width} * height + std::size_t{y} * chromaWidth +
                 x];
  }
  std::uint8_t& V(std::uint32_t x, std::uint32_t y) {
    return bytes[std::size_t{width} * height +
                 std::size_t{chromaWidth} * chromaHeight +
                 std::size_t{y} * chromaWidth + x];
  }
  std::uint32_t width, height, chromaWidth, chromaHeight;
  std::vector<std::uint8_t> bytes;
};

struct Yuv {
  std::uint8_t y, u, v;
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv BarColours[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                              {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                              {35, 212, 114},  {16, 128, 128}};

I420 MakeFrame(const Geometry& g, Pattern pattern) {
  I420 f(g);
  const std::uint32_t w = f.width, h = f.height;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  auto bar = [w](std::uint32_t x) { return BarColours[x * 8 / w]; };
  auto ramp = [](std::uint32_t i, std::uint32_t n, int low, int span) {
    return static_cast<std::uint8_t>(low + (n > 1 ? span * i / (n - 1) : 0));
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      f.Y(x, y) = pattern == Pattern::Bars       ? bar(x).y
                  : pattern == Pattern::Gradient ? ramp(x, w, 16, 219)
                                                 : next();
    }
  }
  for (std::uint32_t y = 0; y < f.chromaHeight; ++y) {
    for (std::uint32_t x = 0; x < f.chromaWidth; ++x) {
      const std::uint32_t lumaX = std::min(2 * x, w - 1);
      f.U(x, y) = pattern == Pattern::Bars ? bar(lumaX).u
                  : pattern == Pattern::Gradient
                      ? ramp(y, f.chromaHeight, 16, 224)
                      : next();
      f.V(x, y) =
          pattern == Pattern::Bars ? bar(lumaX).v
          : pattern == Pattern::Gradient
              ? ramp(x + y, f.chromaWidth + f.chromaHeight - 1, 240, -224)
              : next();
    }
  }
  return f;
}

struct Rgb {
  int r, g, b;
};

double Bilinear(const std::uint8_t* plane, std::size_t stride, double x,
                double y, std::uint32_t lastX, std::uint32_t lastY) {
  const auto x0 = static_cast<std::uint32_t>(x);
  const auto y0 = static_cast<std::uint32_t>(y);
  const std::uint32_t x1 = std::min(x0 + 1, lastX);
  const std::uint32_t y1 = std::min(y0 + 1, lastY);
  const double fx = x - x0, fy = y - y0;
  auto at = [&](std::uint32_t px, std::uint32_t py) {
    return static_cast<double>(plane[py * stride + px]);
  };
  const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
  const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
  return top * (1 - fy) + bottom * fy;
}

double LumaPosition(std::uint32_t d, std::uint32_t cropStart,
                    std::uint32_t cropCount, std::uint32_t outCount) {
  const double p = (d + 0.5) * cropCount / outCount - 0.5;
  return cropStart + std::clamp(p, 0.0, cropCount - 1.0);
}

int ToChannel(double value) {
  return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
}

// The model: window pixel (x, y) of the conversion of `g`.
Rgb Reference(I420& f, const Geometry& g, std::uint32_t x, std::uint32_t y) {
  const double lumaX = LumaPosition(x, g.cropX, g.cropWidth, g.windowWidth);
  const double lumaY = LumaPosition(y, g.cropY, g.cropHeight, g.windowHeight);
  const std::uint32_t chromaLastX = (g.cropX + g.cropWidth - 1) / 2;
  const std::uint32_t chromaLastY = (g.cropY + g.cropHeight - 1) / 2;
  const double chromaX =
      std::clamp(lumaX / 2 - 0.25, g.cropX / 2 * 1.0, chromaLastX * 1.0);
  const double chromaY =
      std::clamp(lumaY / 2 - 0.25, g.cropY / 2 * 1.0, chromaLastY * 1.0);
  const double luma =
      Bilinear(&f.Y(0, 0), f.width, lumaX, lumaY, g.cropX + g.cropWidth - 1,
               g.cropY + g.cropHeight - 1);
  const double cb = Bilinear(&f.U(0, 0), f.chromaWidth, chromaX, chromaY,
                             chromaLastX, chromaLastY) -
                    128;
  const double cr = Bilinear(&f.V(0, 0), f.chromaWidth, chromaX, chromaY,
                             chromaLastX, chromaLastY) -
                    128;
  const double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
  const double lumaScale = 255.0 / 219, chromaScale = 255.0 / 224;
  const double yy = lumaScale * (luma - 16);
  return {ToChannel(yy + 2 * (1 - kr) * chromaScale * cr),
          ToChannel(yy - 2 * (1 - kb) * kb / kg * chromaScale * cb -
                    2 * (1 - kr) * kr / kg * chromaScale * cr),
          ToChannel(yy + 2 * (1 - kb) * chromaScale * cb)};
}

// Runs one task of `g` on `frame` into a sentinel-filled output block and
// returns the block; the task must be accepted and converted.
class IpuSimConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { IpuSim::ResetControls(); }
  void TearDown() override { IpuSim::ResetControls(); }

  // Converts `frame` as `g` gives into an output frame of sentinels and
  // returns the output frame. Guard pages sit after both frames for 32-bit
  // output and before both for RGB565.
  static std::vector<std::uint8_t> Run(const Geometry& g, std::uint32_t fourcc,
                                       const I420& frame) {
    const bool bgr32 = fourcc == IpuFourccBgr32;
    const std::size_t outputBytes =
        std::size_t{g.frameWidth} * g.frameHeight * (bgr32 ? 4 : 2);
    GuardedFrame source(frame.bytes.size(), bgr32);
    GuardedFrame output(outputBytes, bgr32);
    std::memcpy(source.bytes(), frame.bytes.data(), frame.bytes.size());
    if (bgr32) {
      for (std::size_t i = 0; i < outputBytes; i += 4) {
        std::memcpy(output.bytes() + i, &Sentinel32, 4);
      }
    } else {
      std::memset(output.bytes(), SentinelByte, outputBytes);
    }
    IpuTaskInput in{};
    in.frameWidth = g.sourceWidth;
    in.frameHeight = g.sourceHeight;
    in.fourcc = IpuFourccI420;
    in.cropX = g.cropX;
    in.cropY = g.cropY;
    in.cropWidth = g.cropWidth;
    in.cropHeight = g.cropHeight;
    in.physAddr = source.phys();
    IpuTaskOutput out{};
    out.frameWidth = g.frameWidth;
    out.frameHeight = g.frameHeight;
    out.fourcc = fourcc;
    out.physAddr = output.phys();
    out.windowX = g.windowX;
    out.windowY = g.windowY;
    out.windowWidth = g.windowWidth;
    out.windowHeight = g.windowHeight;
    IpuTaskHandle handle;
    const int init =
        vek_ipu_lib_task_init(&in, nullptr, &out, IpuTaskMode, &handle);
    const int update = init < 0
                           ? init
                           : vek_ipu_lib_task_buf_update(
                                 &handle, in.physAddr, 0, 0, nullptr, nullptr);
    vek_ipu_lib_task_uninit(&handle);
    EXPECT_EQ(init, 0);
    EXPECT_EQ(update, 0);
    return {output.bytes(), output.bytes() + outputBytes};
  }
};

struct ConvertCase {
  const char* name;
  Pattern pattern;
  Geometry g;
};

class IpuSimConvertAccuracyTest : public IpuSimConvertTest,
                                  public ::testing::WithParamInterface<
                                      std::tuple<ConvertCase, std::uint32_t>> {
};

// Within 2 of the model per channel at 1:1 and 3 when scaling, for the
// 32-bit words; RGB565 fields within 1 of the model's channels truncated to
// their widths. Outside the window nothing changes.
TEST_P(IpuSimConvertAccuracyTest, MatchesReference) {
  const auto& [c, fourcc] = GetParam();
  const Geometry& g = c.g;
  I420 frame = MakeFrame(g, c.pattern);
  const bool bgr32 = fourcc == IpuFourccBgr32;
  const std::size_t bpp = bgr32 ? 4 : 2;
  const std::vector<std::uint8_t> output = Run(g, fourcc, frame);
  if (HasFailure()) return;

  const int tolerance = !bgr32 ? 1 : g.Scaled() ? 3 : 2;
  int worst = 0;
  int mismatches = 0;
  for (std::uint32_t y = 0; y < g.frameHeight; ++y) {
    for (std::uint32_t x = 0; x < g.frameWidth; ++x) {
      const bool inside = x >= g.windowX && x < g.windowX + g.windowWidth &&
                          y >= g.windowY && y < g.windowY + g.windowHeight;
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, &output[(std::size_t{y} * g.frameWidth + x) * bpp],
                  bpp);
      if (!inside) {
        const std::uint32_t untouched =
            bgr32 ? Sentinel32 : 0x0101u * SentinelByte;
        if (pixel != untouched && ++mismatches <= 5) {
          ADD_FAILURE() << "written outside the window at " << x << "," << y;
        }
        continue;
      }
      const Rgb want = Reference(frame, g, x - g.windowX, y - g.windowY);
      const int error =
          bgr32 ? std::max({std::abs(int((pixel >> 16) & 0xFF) - want.r),
                            std::abs(int((pixel >> 8) & 0xFF) - want.g),
                            std::abs(int(pixel & 0xFF) - want.b),
                            pixel >> 24 == 0xFF ? 0 : 255})
                : std::max({std::abs(int(pixel >> 11) - (want.r >> 3)),
                            std::abs(int((pixel >> 5) & 0x3F) - (want.g >> 2)),
                            std::abs(int(pixel & 0x1F) - (want.b >> 3))});
      worst = std::max(worst, error);
      if (error > tolerance && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is 0x" << std::hex
                      << pixel << std::dec << ", model " << want.r << ","
                      << want.g << "," << want.b;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  RecordProperty("worst", worst);
}

const ConvertCase ConvertCases[] = {
    {"BarsOneToOne",
     Pattern::Bars,
     {64, 48, 0, 0, 64, 48, 64, 48, 0, 0, 64, 48}},
    {"GradientOddSizePaddedStride",
     Pattern::Gradient,
     {63, 47, 0, 0, 63, 47, 72, 47, 0, 0, 63, 47}},
    {"NoiseOneToOne",
     Pattern::Noise,
     {33, 17, 0, 0, 33, 17, 33, 17, 0, 0, 33, 17}},
    {"CropOneToOneIntoWindow",
     Pattern::Gradient,
     {64, 48, 11, 5, 40, 30, 48, 36, 3, 1, 40, 30}},
    {"BarsDownscaleTwoThirds",
     Pattern::Bars,
     {480, 270, 0, 0, 480, 270, 320, 180, 0, 0, 320, 180}},
    {"GradientUpscale",
     Pattern::Gradient,
     {40, 30, 0, 0, 40, 30, 97, 61, 0, 0, 97, 61}},
    {"NoiseOddScaling",
     Pattern::Noise,
     {97, 61, 0, 0, 97, 61, 56, 113, 0, 0, 50, 113}},
    {"BarsOddCropUpscaledIntoWindow",
     Pattern::Bars,
     {64, 48, 13, 7, 37, 22, 96, 72, 5, 3, 80, 64}},
    {"NoiseRowsScaledColumnsKept",
     Pattern::Noise,
     {70, 50, 3, 2, 61, 41, 64, 64, 1, 5, 61, 57}},
    {"NoiseOddCropDownscaled",
     Pattern::Noise,
     {75, 53, 9, 3, 61, 47, 40, 32, 1, 2, 29, 23}},
    {"SinglePixelStretched",
     Pattern::Noise,
     {1, 1, 0, 0, 1, 1, 8, 3, 0, 0, 5, 3}},
    {"OneColumnCrop",
     Pattern::Gradient,
     {16, 12, 7, 0, 1, 12, 4, 12, 1, 0, 3, 6}},
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, IpuSimConvertAccuracyTest,
    ::testing::Combine(::testing::ValuesIn(ConvertCases),
                       ::testing::Values(IpuFourccBgr32, IpuFourccRgb565)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == IpuFourccBgr32 ? "Bgr32" : "Rgb565");
    });

// The control interface takes the sets that the build carries and the
// core runs, and no others.
TEST_F(IpuSimConvertTest, TheRowsChosenAreOnesTheCoreRuns) {
  EXPECT_FALSE(IpuSim::UseConversionRows("none"));
  for (const IpuSim::ConvertRowSet& set : IpuSim::ConvertRowSets()) {
    EXPECT_EQ(IpuSim::UseConversionRows(set.name), set.CoreRuns()) << set.name;
  }
}

// Runs with each set but the reference loops; skips a set that the core
// cannot run.
class IpuSimRowSetConvertTest
    : public IpuSimConvertTest,
      public ::testing::WithParamInterface<IpuSim::ConvertRowSet> {
 protected:
  void SetUp() override {
    IpuSimConvertTest::SetUp();
    if (!GetParam().CoreRuns()) {
      GTEST_SKIP() << "this core cannot run the " << GetParam().name << " rows";
    }
  }
};
// A build with only the reference loops has no set to check.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IpuSimRowSetConvertTest);

// Each case converts, in both formats, byte for byte as with the
// reference loops.
TEST_P(IpuSimRowSetConvertTest, ConvertsAsTheReferenceLoops) {
  for (const ConvertCase& c : ConvertCases) {
    const I420 frame = MakeFrame(c.g, c.pattern);
    for (std::uint32_t fourcc : {IpuFourccBgr32, IpuFourccRgb565}) {
      SCOPED_TRACE(std::string(c.name) +
                   (fourcc == IpuFourccBgr32 ? " Bgr32" : " Rgb565"));
      ASSERT_TRUE(IpuSim::UseConversionRows(IpuSim::ReferenceConvertRows.name));
      const std::vector<std::uint8_t> want = Run(c.g, fourcc, frame);
      ASSERT_TRUE(IpuSim::UseConversionRows(GetParam().name));
      EXPECT_EQ(Run(c.g, fourcc, frame), want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, IpuSimRowSetConvertTest,
                         IpuSim::VectorRowSetValues(),
                         IpuSim::ConvertRowSetName);

// What lies around a crop in its frame (a decoder's padding, the rest of a
// larger picture) never reaches the converted pixels: the same crop
// converts byte for byte alike whether its surroundings are black, white or
// noise, scaled or not, at the frame's edges and away from them, in both
// output formats.
TEST_F(IpuSimConvertTest, NothingOutsideTheCropIsRead) {
  const Geometry geometries[] = {
      {128, 64, 0, 0, 64, 48, 64, 48, 0, 0, 64, 48},
      {128, 64, 0, 0, 64, 48, 100, 70, 0, 0, 100, 70},
      {96, 64, 16, 8, 33, 30, 33, 30, 0, 0, 33, 30},
      {96, 64, 17, 9, 31, 29, 40, 20, 0, 0, 40, 20},
      {96, 64, 2, 2, 61, 45, 61, 45, 0, 0, 61, 45},
  };
  for (const Geometry& g : geometries) {
    SCOPED_TRACE(::testing::Message()
                 << g.cropWidth << "x" << g.cropHeight << "+" << g.cropX << "+"
                 << g.cropY << " in " << g.sourceWidth << "x" << g.sourceHeight
                 << " to " << g.windowWidth << "x" << g.windowHeight);
    const I420 picture = MakeFrame(g, Pattern::Noise);
    // Luma samples outside the crop; chroma samples that cover none of it.
    auto outside = [&g](std::uint32_t x, std::uint32_t y, std::uint32_t scale) {
      const std::uint32_t first = scale == 1 ? x : 2 * x;
      const std::uint32_t last = scale == 1 ? x : 2 * x + 1;
      const std::uint32_t top = scale == 1 ? y : 2 * y;
      const std::uint32_t bottom = scale == 1 ? y : 2 * y + 1;
      return last < g.cropX || first >= g.cropX + g.cropWidth ||
             bottom < g.cropY || top >= g.cropY + g.cropHeight;
    };
    for (std::uint32_t fourcc : {IpuFourccBgr32, IpuFourccRgb565}) {
      std::vector<std::vector<std::uint8_t>> outputs;
      for (int fill : {0, 255, -1}) {
        I420 frame = picture;
        std::uint32_t seed = 99;
        auto surround = [&seed, fill] {
          seed = seed * 1664525u + 1013904223u;
          return static_cast<std::uint8_t>(fill >= 0 ? fill : seed >> 24);
        };
        for (std::uint32_t y = 0; y < frame.height; ++y)
          for (std::uint32_t x = 0; x < frame.width; ++x)
            if (outside(x, y, 1)) frame.Y(x, y) = surround();
        for (std::uint32_t y = 0; y < frame.chromaHeight; ++y) {
          for (std::uint32_t x = 0; x < frame.chromaWidth; ++x) {
            if (!outside(x, y, 2)) continue;
            frame.U(x, y) = surround();
            frame.V(x, y) = surround();
          }
        }
        outputs.push_back(Run(g, fourcc, frame));
        if (HasFailure()) return;
      }
      EXPECT_EQ(outputs[0], outputs[1]);
      EXPECT_EQ(outputs[0], outputs[2]);
    }
  }
}

// Flat fields have nothing to interpolate, so their pixels are exact; they
// pin the coefficients, the clamping and the byte order of both formats.
TEST_F(IpuSimConvertTest, FlatFieldsGiveExactPixels) {
  struct Flat {
    Yuv yuv;
    std::uint32_t bgr32;
    std::uint16_t rgb565;
  };
  const Flat flats[] = {
      {{16, 128, 128}, 0xFF000000u, 0x0000},   // black
      {{235, 128, 128}, 0xFFFFFFFFu, 0xFFFF},  // white
      {{126, 128, 128}, 0xFF808080u, 0x8410},  // mid grey
      {{0, 128, 128}, 0xFF000000u, 0x0000},    // below black clamps
      {{255, 128, 128}, 0xFFFFFFFFu, 0xFFFF},  // above white clamps
      {{81, 90, 240}, 0xFFFE0000u, 0xF800},    // red
      {{145, 54, 34}, 0xFF00FF01u, 0x07E0},    // green
      {{41, 240, 110}, 0xFF0000FFu, 0x001F},   // blue
  };
  const Geometry g{6, 4, 0, 0, 6, 4, 6, 4, 0, 0, 6, 4};
  for (const Flat& flat : flats) {
    SCOPED_TRACE(::testing::Message()
                 << int(flat.yuv.y) << "," << int(flat.yuv.u) << ","
                 << int(flat.yuv.v));
    I420 frame(g);
    std::fill(frame.bytes.begin(), frame.bytes.begin() + 24, flat.yuv.y);
    std::fill(frame.bytes.begin() + 24, frame.bytes.begin() + 30, flat.yuv.u);
    std::fill(frame.bytes.begin() + 30, frame.bytes.end(), flat.yuv.v);
    const std::vector<std::uint8_t> bgr32 = Run(g, IpuFourccBgr32, frame);
    const std::vector<std::uint8_t> rgb565 = Run(g, IpuFourccRgb565, frame);
    if (HasFailure()) return;
    for (std::size_t i = 0; i < 6 * 4; ++i) {
      const std::uint8_t* b = &bgr32[4 * i];
      const std::uint8_t* h = &rgb565[2 * i];
      ASSERT_EQ(std::uint32_t{b[0]} | b[1] << 8 | b[2] << 16 |
                    std::uint32_t{b[3]} << 24,
                flat.bgr32);
      ASSERT_EQ(h[0] | h[1] << 8, flat.rgb565);
    }
  }
}

}  // namespace
