// The conversion's row kernels, every set this build carries and this
// processor runs byte for byte against the reference loops: every width
// from 1 to 70 (around the 8-, 16- and 32-element steps), rows starting at
// every alignment, each row ending right before a page that cannot be
// touched, so that a read or write past it crashes, and the bytes left
// after each output must stay as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert_row_sets.h"
#include "convert_rows.h"
#include "support/guarded_bytes.h"

namespace {

using IpuSim::ColumnWeightBits;
using IpuSim::ConvertRowSet;
using IpuSim::ReferenceConvertRows;
using orv::GuardedBytes;

constexpr std::uint32_t MaxWidth = 70;
constexpr std::size_t MaxSlack = 3;  // elements between a row and its guard

// `count` elements of T, then `slack` more and the page with no access.
template <typename T>
GuardedBytes GuardedRow(std::size_t count, std::size_t slack) {
  return GuardedBytes(count * sizeof(T), slack * sizeof(T));
}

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

// Runs with each set but the reference loops; skips a set that the core
// cannot run.
class IpuSimRowsTest : public ::testing::TestWithParam<ConvertRowSet> {
 protected:
  void SetUp() override {
    if (!GetParam().CoreRuns()) {
      GTEST_SKIP() << "this core cannot run the " << GetParam().name << " rows";
    }
  }
};
// A build with only the reference loops has no set to check.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(IpuSimRowsTest);

std::string Where(const std::string& name, std::uint32_t width,
                  std::size_t slack) {
  return name + " width " + std::to_string(width) + " slack " +
         std::to_string(slack);
}

// The library's choice: the first set of the table that the core runs,
// which on x86-64 is the AVX2 set exactly when the processor has the
// instructions; every set is found by its name or refused for this core.
TEST(IpuSimRowSetsTest, TheFastestSetThatTheProcessorRunsIsChosen) {
  const IpuSim::ConvertRowSetList sets = IpuSim::ConvertRowSets();
  const ConvertRowSet* firstRunnable =
      std::find_if(sets.begin(), sets.end(),
                   [](const ConvertRowSet& set) { return set.CoreRuns(); });
  EXPECT_EQ(&IpuSim::FastestConvertRowSet(), firstRunnable);
  EXPECT_EQ(&IpuSim::ActiveConvertRowSet(), firstRunnable);
  EXPECT_STREQ((sets.end() - 1)->name, ReferenceConvertRows.name);
  for (const ConvertRowSet& set : sets) {
    EXPECT_EQ(IpuSim::FindConvertRowSet(set.name),
              set.CoreRuns() ? &set : nullptr)
        << set.name;
  }
  EXPECT_EQ(IpuSim::FindConvertRowSet("none"), nullptr);
#if defined(__x86_64__)
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_STREQ(IpuSim::FastestConvertRowSet().name, avx2 ? "avx2" : "sse2");
#else
  EXPECT_STREQ(IpuSim::FastestConvertRowSet().name, "reference");
#endif
}

TEST_P(IpuSimRowsTest, BlendSourceRowsMatchTheReference) {
  // Both ends of the weight range, as rows on a source row and next to one
  // have them, and weights between.
  const std::uint32_t weights[] = {0, 1, 77, 128, 255, 256};
  const ConvertRowSet& set = GetParam();
  for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
    for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
      SCOPED_TRACE(Where(set.name, width, slack));
      auto topRow = GuardedRow<std::uint8_t>(width, slack);
      auto bottomRow = GuardedRow<std::uint8_t>(width, MaxSlack - slack);
      auto dst = GuardedRow<std::int16_t>(width, slack);
      std::uint8_t* top = topRow.data();
      std::uint8_t* bottom = bottomRow.data();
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
        ReferenceConvertRows.blendSourceRows(top, bottom, weight, want.data(),
                                             width);
        set.blendSourceRows(top, bottom, weight, dst.as<std::int16_t>(), width);
        ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 2), 0)
            << "weight " << weight;
        ASSERT_TRUE(dst.SlackUntouched()) << "weight " << weight;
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

TEST_P(IpuSimRowsTest, BlendSampleColumnsMatchTheReference) {
  const ConvertRowSet& set = GetParam();
  for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
    for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
      SCOPED_TRACE(Where(set.name, width, slack));
      Random random(width * 7 + static_cast<std::uint32_t>(slack));
      const ColumnTable table = MakeColumns(width, &random);
      auto srcRow = GuardedRow<std::int16_t>(table.sourceCount, 0);
      auto dst = GuardedRow<std::int16_t>(width, slack);
      std::int16_t* src = srcRow.as<std::int16_t>();
      FillSamples(src, table.sourceCount, &random);
      std::vector<std::int16_t> want(width);
      ReferenceConvertRows.blendSampleColumns(
          src, table.first.data(), table.weights.data(), want.data(), width);
      set.blendSampleColumns(src, table.first.data(), table.weights.data(),
                             dst.as<std::int16_t>(), width);
      ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 2), 0);
      ASSERT_TRUE(dst.SlackUntouched());
    }
  }
}

TEST_P(IpuSimRowsTest, BlendChromaColumnsMatchTheReference) {
  const ConvertRowSet& set = GetParam();
  for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
    for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
      SCOPED_TRACE(Where(set.name, width, slack));
      Random random(width * 11 + static_cast<std::uint32_t>(slack));
      const ColumnTable table = MakeColumns(width, &random);
      auto uRow = GuardedRow<std::int16_t>(table.sourceCount, 0);
      auto vRow = GuardedRow<std::int16_t>(table.sourceCount, 1);
      auto uDst = GuardedRow<std::int16_t>(width, slack);
      auto vDst = GuardedRow<std::int16_t>(width, MaxSlack - slack);
      std::int16_t* u = uRow.as<std::int16_t>();
      std::int16_t* v = vRow.as<std::int16_t>();
      FillSamples(u, table.sourceCount, &random);
      FillSamples(v, table.sourceCount, &random);
      std::vector<std::int16_t> wantU(width);
      std::vector<std::int16_t> wantV(width);
      ReferenceConvertRows.blendChromaColumns(
          u, v, table.first.data(), table.weights.data(), wantU.data(),
          wantV.data(), width);
      set.blendChromaColumns(u, v, table.first.data(), table.weights.data(),
                             uDst.as<std::int16_t>(), vDst.as<std::int16_t>(),
                             width);
      ASSERT_EQ(std::memcmp(uDst.data(), wantU.data(), width * 2), 0);
      ASSERT_EQ(std::memcmp(vDst.data(), wantV.data(), width * 2), 0);
      ASSERT_TRUE(uDst.SlackUntouched());
      ASSERT_TRUE(vDst.SlackUntouched());
    }
  }
}

TEST_P(IpuSimRowsTest, UpsampleChromaRowMatchesTheReference) {
  const ConvertRowSet& set = GetParam();
  for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
    for (std::size_t slack = 0; slack <= MaxSlack; ++slack) {
      SCOPED_TRACE(Where(set.name, width, slack));
      Random random(width * 13 + static_cast<std::uint32_t>(slack));
      auto srcRow = GuardedRow<std::int16_t>(width, slack);
      auto dst = GuardedRow<std::int16_t>(2 * std::size_t{width}, slack);
      std::int16_t* src = srcRow.as<std::int16_t>();
      FillSamples(src, width, &random);
      std::vector<std::int16_t> want(2 * std::size_t{width});
      ReferenceConvertRows.upsampleChroma(src, want.data(), width);
      set.upsampleChroma(src, dst.as<std::int16_t>(), width);
      ASSERT_EQ(std::memcmp(dst.data(), want.data(), width * 4), 0);
      ASSERT_TRUE(dst.SlackUntouched());
    }
  }
}

// The conversions into pixels of one luma type, by output format.
template <typename Luma>
struct ToPixels {
  const char* format;
  std::size_t bytesPerPixel;
  IpuSim::ToPixelsFunction<Luma> ConvertRowSet::*row;
};

const ToPixels<std::int16_t> SamplesToPixels[] = {
    {"Bgr32", 4, &ConvertRowSet::samplesToBgr32},
    {"Rgb565", 2, &ConvertRowSet::samplesToRgb565},
};
const ToPixels<std::uint8_t> LumaBytesToPixels[] = {
    {"Bgr32", 4, &ConvertRowSet::lumaBytesToBgr32},
    {"Rgb565", 2, &ConvertRowSet::lumaBytesToRgb565},
};

// Samples anywhere in int16, so that every channel also clamps at both
// ends; the output rows start at every byte alignment.
template <typename Luma, std::size_t Formats>
void CheckToPixels(const ConvertRowSet& set, const char* lumaName,
                   const ToPixels<Luma> (&formats)[Formats]) {
  for (const ToPixels<Luma>& format : formats) {
    for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
      for (std::size_t slack = 0; slack < 4 * format.bytesPerPixel; ++slack) {
        SCOPED_TRACE(Where(
            std::string(lumaName) + " to " + format.format + " " + set.name,
            width, slack));
        Random random(width * 17 + static_cast<std::uint32_t>(slack));
        const std::size_t bytes = width * format.bytesPerPixel;
        auto lumaRow = GuardedRow<Luma>(width, slack % 4);
        auto uRow = GuardedRow<std::int16_t>(width, (slack + 1) % 4);
        auto vRow = GuardedRow<std::int16_t>(width, (slack + 2) % 4);
        GuardedBytes dst(bytes, slack);
        Luma* luma = lumaRow.template as<Luma>();
        std::int16_t* u = uRow.as<std::int16_t>();
        std::int16_t* v = vRow.as<std::int16_t>();
        FillSamples(luma, width, &random);
        FillSamples(u, width, &random);
        FillSamples(v, width, &random);
        std::vector<std::uint8_t> want(bytes);
        (ReferenceConvertRows.*format.row)(luma, u, v, want.data(), width);
        (set.*format.row)(luma, u, v, dst.data(), width);
        ASSERT_EQ(std::memcmp(dst.data(), want.data(), bytes), 0);
        ASSERT_TRUE(dst.SlackUntouched());
      }
    }
  }
}

TEST_P(IpuSimRowsTest, SamplesToPixelsMatchTheReference) {
  CheckToPixels(GetParam(), "Samples", SamplesToPixels);
}

TEST_P(IpuSimRowsTest, LumaBytesToPixelsMatchTheReference) {
  CheckToPixels(GetParam(), "LumaBytes", LumaBytesToPixels);
}

INSTANTIATE_TEST_SUITE_P(, IpuSimRowsTest, IpuSim::VectorRowSetValues(),
                         IpuSim::ConvertRowSetName);

}  // namespace
