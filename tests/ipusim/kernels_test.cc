// The conversion's row kernels, each hand-written variant this build and
// processor have (and the one in use) byte for byte against the reference
// loops: every width from 1 to 70 (around the 8-, 16- and 32-element
// steps), rows starting at every alignment, each row ending right before a
// page that cannot be touched, so that a read or write past it crashes, and
// the bytes left after each output must stay as they were.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert_rows.h"

namespace {

using IpuSim::ColumnWeightBits;

constexpr std::uint32_t MaxWidth = 70;
constexpr std::size_t MaxSlack = 3;  // elements between a row and its guard
constexpr std::uint8_t Untouched = 0xA5;

// `count` elements of T followed by `slack` elements and then a page with no
// access; the page before the elements is accessible, so that a row can
// start at any alignment.
template <typename T>
class GuardedRow {
 public:
  GuardedRow(std::size_t count, std::size_t slack)
      : count_(count), slack_(slack) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = (count + slack) * sizeof(T);
    const std::size_t pages = (bytes + page - 1) / page + 1;
    mapped_ = (pages + 1) * page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    base_ = static_cast<std::uint8_t*>(base);
    EXPECT_EQ(mprotect(base_ + pages * page, page, PROT_NONE), 0);
    std::memset(base_, Untouched, pages * page);
    data_ = reinterpret_cast<T*>(base_ + pages * page - bytes);
  }
  ~GuardedRow() { munmap(base_, mapped_); }
  GuardedRow(const GuardedRow&) = delete;
  GuardedRow& operator=(const GuardedRow&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

  bool SlackUntouched() const {
    const auto* slack = reinterpret_cast<const std::uint8_t*>(data_ + count_);
    for (std::size_t i = 0; i < slack_ * sizeof(T); ++i) {
      if (slack[i] != Untouched) return false;
    }
    return true;
  }

 private:
  std::size_t count_;
  std::size_t slack_;
  std::uint8_t* base_;
  std::size_t mapped_;
  T* data_;
};

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  // Any sample, with the extremes of int16 often enough to matter.
  std::int16_t Sample() {
    const std::uint32_t pick = Next() % 16;
    if (pick == 0) return std::numeric_limits<std::int16_t>::min();
    if (pick == 1) return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(Next());
  }

 private:
  std::uint32_t state_;
};

template <typename T>
void FillSamples(T* row, std::size_t count, Random* random) {
  for (std::size_t i = 0; i < count; ++i) {
    row[i] = static_cast<T>(random->Sample());
  }
}

template <typename Row>
struct Variant {
  std::string name;
  Row row;
};

using BlendRowsFn = void (*)(const std::uint8_t*, const std::uint8_t*,
                             std::uint32_t, std::int16_t*, std::uint32_t);
using ColumnsFn = void (*)(const std::int16_t*, const std::uint32_t*,
                           const std::int16_t*, std::int16_t*, std::uint32_t);
using ChromaColumnsFn = void (*)(const std::int16_t*, const std::int16_t*,
                                 const std::uint32_t*, const std::int16_t*,
                                 std::int16_t*, std::int16_t*, std::uint32_t);
using UpsampleFn = void (*)(const std::int16_t*, std::int16_t*, std::uint32_t);

// The variants of `name`: the row in use, and those suffixed Sse2 and Avx2
// where they exist.
#if defined(__SSE2__)
#define IPUSIM_SSE2_VARIANT(name) variants.push_back({"Sse2", name##Sse2});
#else
#define IPUSIM_SSE2_VARIANT(name)
#endif
#if defined(__x86_64__)
#define IPUSIM_AVX2_VARIANT(name) \
  if (IpuSim::ProcessorHasAvx2()) variants.push_back({"Avx2", name##Avx2});
#else
#define IPUSIM_AVX2_VARIANT(name)
#endif

std::vector<Variant<BlendRowsFn>> BlendRowsVariants() {
  std::vector<Variant<BlendRowsFn>> variants{
      {"InUse", IpuSim::BlendSourceRowsToSamples}};
  IPUSIM_SSE2_VARIANT(IpuSim::BlendSourceRowsToSamples)
  IPUSIM_AVX2_VARIANT(IpuSim::BlendSourceRowsToSamples)
  return variants;
}

std::vector<Variant<ColumnsFn>> ColumnsVariants() {
  std::vector<Variant<ColumnsFn>> variants{
      {"InUse", IpuSim::BlendSampleColumns}};
  IPUSIM_SSE2_VARIANT(IpuSim::BlendSampleColumns)
  return variants;
}

std::vector<Variant<ChromaColumnsFn>> ChromaColumnsVariants() {
  std::vector<Variant<ChromaColumnsFn>> variants{
      {"InUse", IpuSim::BlendChromaColumns}};
  IPUSIM_SSE2_VARIANT(IpuSim::BlendChromaColumns)
  return variants;
}

std::vector<Variant<UpsampleFn>> UpsampleVariants() {
  std::vector<Variant<UpsampleFn>> variants{
      {"InUse", IpuSim::UpsampleChromaRow}};
  IPUSIM_SSE2_VARIANT(IpuSim::UpsampleChromaRow)
  IPUSIM_AVX2_VARIANT(IpuSim::UpsampleChromaRow)
  return variants;
}

template <typename Luma>
using ToPixelsFn = void (*)(const Luma*, const std::int16_t*,
                            const std::int16_t*, std::uint8_t*, std::uint32_t);

template <typename Luma>
struct ToPixels {
  const char* format;
  std::size_t bytesPerPixel;
  ToPixelsFn<Luma> reference;
  std::vector<Variant<ToPixelsFn<Luma>>> variants;
};

// The conversions of each output format; IPUSIM_PIXEL_ROWS names them,
// SamplesTo or LumaBytesTo, by luma type.
#define IPUSIM_PIXEL_ROWS(Luma, prefix)                                 \
  std::vector<ToPixels<Luma>> ToPixelsVariants(const Luma*) {           \
    std::vector<ToPixels<Luma>> formats;                                \
    {                                                                   \
      std::vector<Variant<ToPixelsFn<Luma>>> variants{                  \
          {"InUse", IpuSim::prefix##Bgr32Row}};                         \
      IPUSIM_SSE2_VARIANT(IpuSim::prefix##Bgr32Row)                     \
      IPUSIM_AVX2_VARIANT(IpuSim::prefix##Bgr32Row)                     \
      formats.push_back(                                                \
          {"Bgr32", 4, IpuSim::prefix##Bgr32RowReference, variants});   \
    }                                                                   \
    {                                                                   \
      std::vector<Variant<ToPixelsFn<Luma>>> variants{                  \
          {"InUse", IpuSim::prefix##Rgb565Row}};                        \
      IPUSIM_SSE2_VARIANT(IpuSim::prefix##Rgb565Row)                    \
      IPUSIM_AVX2_VARIANT(IpuSim::prefix##Rgb565Row)                    \
      formats.push_back(                                                \
          {"Rgb565", 2, IpuSim::prefix##Rgb565RowReference, variants}); \
    }                                                                   \
    return formats;                                                     \
  }
IPUSIM_PIXEL_ROWS(std::int16_t, SamplesTo)
IPUSIM_PIXEL_ROWS(std::uint8_t, LumaBytesTo)

std::string Where(const std::string& name, std::uint32_t width,
                  std::size_t slack) {
  return name + " width " + std::to_string(width) + " slack " +
         std::to_string(slack);
}

TEST(IpuSimRowsTest, BlendSourceRowsMatchTheReference) {
  // Both ends of the weight range, as rows on a source row and next to one
  // have them, and weights between.
  const std::uint32_t weights[] = {0, 1, 77, 128, 255, 256};
  for (const auto& v : BlendRowsVariants()) {
    for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
      for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
        SCOPED_TRACE(Where(v.name, width, slack));
        GuardedRow<std::uint8_t> top(width, slack);
        GuardedRow<std::uint8_t> bottom(width, MaxSlack - slack);
        GuardedRow<std::int16_t> dst(width, slack);
        Random random(width);
        for (std::uint32_t i = 0; i < width; ++i) {
          top[i] = static_cast<std::uint8_t>(random.Next());
          bottom[i] = static_cast<std::uint8_t>(random.Next());
        }
        // The extremes of the sum.
        top[0] = 255;
        bottom[width - 1] = 255;
        for (std::uint32_t weight : weights) {
          std::vector<std::int16_t> want(width);
          IpuSim::BlendSourceRowsToSamplesReference(top.data(), bottom.data(),
                                                    weight, want.data(), width);
          v.row(top.data(), bottom.data(), weight, dst.data(), width);
          ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 2), 0)
              << "weight " << weight;
          ASSERT_TRUE(dst.SlackUntouched()) << "weight " << weight;
        }
      }
    }
  }
}

// Columns that stand still, step by one, two or three samples, with
// weights anywhere in [0, 4096]; the last pair ends at the source row's
// end, against the guard page.
struct ColumnTable {
  std::vector<std::uint32_t> first;
  std::vector<std::int16_t> weights;
  std::size_t sourceCount;
};

ColumnTable MakeColumns(std::uint32_t width, Random* random) {
  ColumnTable table;
  std::uint32_t at = random->Next() % 3;
  for (std::uint32_t i = 0; i < width; ++i) {
    table.first.push_back(at);
    const std::uint32_t pick = random->Next() % 8;
    const auto weight = static_cast<std::int16_t>(
        pick == 0   ? 0
        : pick == 1 ? 1 << ColumnWeightBits
                    : random->Next() % ((1 << ColumnWeightBits) + 1));
    table.weights.push_back(
        static_cast<std::int16_t>((1 << ColumnWeightBits) - weight));
    table.weights.push_back(weight);
    at += random->Next() % 4;
  }
  table.sourceCount = table.first.back() + std::size_t{2};
  return table;
}

TEST(IpuSimRowsTest, BlendSampleColumnsMatchTheReference) {
  for (const auto& v : ColumnsVariants()) {
    for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
      for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
        SCOPED_TRACE(Where(v.name, width, slack));
        Random random(width * 7 + static_cast<std::uint32_t>(slack));
        const ColumnTable table = MakeColumns(width, &random);
        GuardedRow<std::int16_t> src(table.sourceCount, 0);
        GuardedRow<std::int16_t> dst(width, slack);
        FillSamples(src.data(), table.sourceCount, &random);
        std::vector<std::int16_t> want(width);
        IpuSim::BlendSampleColumnsReference(src.data(), table.first.data(),
                                            table.weights.data(), want.data(),
                                            width);
        v.row(src.data(), table.first.data(), table.weights.data(), dst.data(),
              width);
        ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 2), 0);
        ASSERT_TRUE(dst.SlackUntouched());
      }
    }
  }
}

TEST(IpuSimRowsTest, BlendChromaColumnsMatchTheReference) {
  for (const auto& v : ChromaColumnsVariants()) {
    for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
      for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
        SCOPED_TRACE(Where(v.name, width, slack));
        Random random(width * 11 + static_cast<std::uint32_t>(slack));
        const ColumnTable table = MakeColumns(width, &random);
        GuardedRow<std::int16_t> u(table.sourceCount, 0);
        GuardedRow<std::int16_t> vRow(table.sourceCount, 1);
        GuardedRow<std::int16_t> uDst(width, slack);
        GuardedRow<std::int16_t> vDst(width, MaxSlack - slack);
        FillSamples(u.data(), table.sourceCount, &random);
        FillSamples(vRow.data(), table.sourceCount, &random);
        std::vector<std::int16_t> wantU(width);
        std::vector<std::int16_t> wantV(width);
        IpuSim::BlendChromaColumnsReference(
            u.data(), vRow.data(), table.first.data(), table.weights.data(),
            wantU.data(), wantV.data(), width);
        v.row(u.data(), vRow.data(), table.first.data(), table.weights.data(),
              uDst.data(), vDst.data(), width);
        ASSERT_EQ(std::memcmp(uDst.data(), wantU.data(), width * 2), 0);
        ASSERT_EQ(std::memcmp(vDst.data(), wantV.data(), width * 2), 0);
        ASSERT_TRUE(uDst.SlackUntouched());
        ASSERT_TRUE(vDst.SlackUntouched());
      }
    }
  }
}

TEST(IpuSimRowsTest, UpsampleChromaRowMatchesTheReference) {
  for (const auto& v : UpsampleVariants()) {
    for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
      for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
        SCOPED_TRACE(Where(v.name, width, slack));
        Random random(width * 13 + static_cast<std::uint32_t>(slack));
        GuardedRow<std::int16_t> src(width, slack);
        GuardedRow<std::int16_t> dst(2 * std::size_t{width}, slack);
        FillSamples(src.data(), width, &random);
        std::vector<std::int16_t> want(2 * std::size_t{width});
        IpuSim::UpsampleChromaRowReference(src.data(), want.data(), width);
        v.row(src.data(), dst.data(), width);
        ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 4), 0);
        ASSERT_TRUE(dst.SlackUntouched());
      }
    }
  }
}

// Samples anywhere in int16, so that every channel also clamps at both
// ends; the output rows start at every byte alignment.
template <typename Luma>
void CheckToPixels(const char* lumaName) {
  for (const ToPixels<Luma>& format :
       ToPixelsVariants(static_cast<const Luma*>(nullptr))) {
    for (const auto& v : format.variants) {
      for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
        for (std::size_t slack = 0; slack < 4 * format.bytesPerPixel; ++slack) {
          SCOPED_TRACE(Where(
              std::string(lumaName) + " to " + format.format + " " + v.name,
              width, slack));
          Random random(width * 17 + static_cast<std::uint32_t>(slack));
          const std::size_t bytes = width * format.bytesPerPixel;
          GuardedRow<Luma> luma(width, slack % 4);
          GuardedRow<std::int16_t> u(width, (slack + 1) % 4);
          GuardedRow<std::int16_t> vRow(width, (slack + 2) % 4);
          GuardedRow<std::uint8_t> dst(bytes, slack);
          FillSamples(luma.data(), width, &random);
          FillSamples(u.data(), width, &random);
          FillSamples(vRow.data(), width, &random);
          std::vector<std::uint8_t> want(bytes);
          format.reference(luma.data(), u.data(), vRow.data(), want.data(),
                           width);
          v.row(luma.data(), u.data(), vRow.data(), dst.data(), width);
          ASSERT_EQ(std::memcmp(dst.data(), want.data(), bytes), 0);
          ASSERT_TRUE(dst.SlackUntouched());
        }
      }
    }
  }
}

TEST(IpuSimRowsTest, SamplesToPixelsMatchTheReference) {
  CheckToPixels<std::int16_t>("Samples");
}

TEST(IpuSimRowsTest, LumaBytesToPixelsMatchTheReference) {
  CheckToPixels<std::uint8_t>("LumaBytes");
}

}  // namespace
