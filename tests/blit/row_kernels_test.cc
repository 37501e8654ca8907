// Each set of row kernels that this build carries, byte for byte against
// the reference loops: every width from 0 to 150 (around the steps of 8,
// 11, 16, 22, 32 and 64 pixels of the variants, and the tails after them),
// source and destination at every byte alignment, each run ending right
// before a page that cannot be touched, so that a read or write past it
// crashes, and pictures with padded strides whose gaps must stay
// untouched. And the table itself: which set the library chooses for the
// core the tests run on, and which sets it lets the rows run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "blit/row_kernel_sets.h"
#include "blit/row_kernels.h"
#include "support/each_row_kernel_set.h"
#include "support/guarded_bytes.h"

namespace orv {
namespace {

struct Row {
  std::string name;
  RowFunction row;
  RowFunction reference;
  std::size_t srcBytes;  // per pixel
  std::size_t dstBytes;
};

// The set's rows, and the rows without a suffix, which run the set while
// the test has chosen it.
std::vector<Row> RowsOf(const RowKernelSet& set) {
  const std::string name = set.name;
  return {
      {"Rgb565ToBgr32Row", Rgb565ToBgr32Row, Rgb565ToBgr32RowReference, 2, 4},
      {"Bgr32ToRgb565Row", Bgr32ToRgb565Row, Bgr32ToRgb565RowReference, 4, 2},
      {"Bgr32ToBgr32Row", Bgr32ToBgr32Row, Bgr32ToBgr32RowReference, 4, 4},
      {name + " Rgb565ToBgr32", set.rgb565ToBgr32, Rgb565ToBgr32RowReference,
       2, 4},
      {name + " Bgr32ToRgb565", set.bgr32ToRgb565, Bgr32ToRgb565RowReference,
       4, 2},
      {name + " Bgr32ToBgr32", set.bgr32ToBgr32, Bgr32ToBgr32RowReference, 4,
       4},
  };
}

class RowKernelsTest : public EachRowKernelSet {};

constexpr std::uint32_t MaxWidth = 150;  // pixels

void FillPattern(std::uint8_t* bytes, std::size_t n, std::uint32_t seed) {
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 24);
  }
}

TEST_P(RowKernelsTest, EveryWidthAndAlignmentMatchesTheReference) {
  for (const Row& v : RowsOf(GetParam())) {
    for (std::uint32_t width = 0; width <= MaxWidth; ++width) {
      for (std::size_t srcSlack = 0; srcSlack < 4; ++srcSlack) {
        for (std::size_t dstSlack = 0; dstSlack < 4; ++dstSlack) {
          SCOPED_TRACE(v.name + " width " + std::to_string(width) + " slack " +
                       std::to_string(srcSlack) + "/" +
                       std::to_string(dstSlack));
          const std::size_t srcLen = width * v.srcBytes;
          const std::size_t dstLen = width * v.dstBytes;
          GuardedBytes src(srcLen, srcSlack);
          GuardedBytes dst(dstLen, dstSlack);
          FillPattern(src.data(), srcLen, width);
          std::vector<std::uint8_t> want(dstLen);
          v.reference(src.data(), want.data(), width);

          v.row(src.data(), dst.data(), width);

          ASSERT_TRUE(std::equal(want.begin(), want.end(), dst.data()));
          for (std::size_t i = 0; i < dstSlack; ++i) {
            ASSERT_EQ(dst.data()[dstLen + i], Untouched) << "byte " << i;
          }
        }
      }
    }
  }
}

TEST_P(RowKernelsTest, PaddedStridesLeaveTheGapsUntouched) {
  constexpr std::uint32_t Rows = 3;
  constexpr std::size_t SrcPadBytes = 20;  // past each source row
  constexpr std::size_t DstPadBytes = 13;  // past each destination row
  for (const Row& v : RowsOf(GetParam())) {
    for (std::uint32_t width :
         {1u, 7u, 8u, 9u, 15u, 16u, 17u, 35u, 70u, 143u}) {
      SCOPED_TRACE(v.name + " width " + std::to_string(width));
      const std::size_t srcStride = width * v.srcBytes + SrcPadBytes;
      const std::size_t dstRow = width * v.dstBytes;
      const std::size_t dstStride = dstRow + DstPadBytes;
      // The last row of each ends at the page that faults.
      GuardedBytes src(srcStride * (Rows - 1) + width * v.srcBytes, 0);
      GuardedBytes dst(dstStride * (Rows - 1) + dstRow, 0);
      FillPattern(src.data(), srcStride * (Rows - 1) + width * v.srcBytes, 7);

      for (std::uint32_t r = 0; r < Rows; ++r) {
        v.row(src.data() + r * srcStride, dst.data() + r * dstStride, width);
      }

      std::vector<std::uint8_t> want(dstRow);
      for (std::uint32_t r = 0; r < Rows; ++r) {
        v.reference(src.data() + r * srcStride, want.data(), width);
        EXPECT_EQ(std::memcmp(dst.data() + r * dstStride, want.data(), dstRow),
                  0)
            << "row " << r;
        if (r + 1 == Rows) break;
        for (std::size_t i = dstRow; i < dstStride; ++i) {
          ASSERT_EQ(dst.data()[r * dstStride + i], Untouched)
              << "row " << r << " byte " << i;
        }
      }
    }
  }
}

// The test run names the variant that it expects the library to choose for
// the core it runs on (the library itself reads no environment); on x86-64
// "sse2" names the baseline, and a processor with AVX2 runs the AVX2 set.
TEST(RowKernelChoiceTest, TheLibraryChoosesTheVariantExpectedForThisCore) {
  const char* expected = std::getenv("ORV_EXPECT_ROW_KERNELS");
  if (expected == nullptr) {
    GTEST_SKIP() << "ORV_EXPECT_ROW_KERNELS names no expected variant";
  }
  std::string variant = expected;
#if defined(__x86_64__)
  if (variant == "sse2" && __builtin_cpu_supports("avx2")) variant = "avx2";
#endif
  EXPECT_EQ(FastestRowKernelSet().name, variant);
}

// The rows without a suffix run the set that the test chose.
TEST_P(RowKernelsTest, TheRowsRunTheChosenSet) {
  EXPECT_EQ(activeRowKernels, FindRowKernelSet(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(, RowKernelsTest, RowKernelSetValues(),
                         RowKernelSetName);

// Outside the tests that choose a set, the rows run the library's choice:
// the first set that the core runs. Sets are found by their own names, each
// name once, and only where the core runs them; the reference loops, last,
// run on every core.
TEST(RowKernelChoiceTest, TheRowsRunTheFastestSetThatTheCoreRuns) {
  const RowKernelSetList sets = RowKernelSets();
  ASSERT_GT(sets.count, 0u);
  EXPECT_EQ(activeRowKernels, &FastestRowKernelSet());
  const RowKernelSet* firstRunnable = std::find_if(
      sets.begin(), sets.end(),
      [](const RowKernelSet& set) { return set.CoreRuns(); });
  EXPECT_EQ(&FastestRowKernelSet(), firstRunnable);
  EXPECT_STREQ(sets.end()[-1].name, "reference");
  EXPECT_TRUE(sets.end()[-1].CoreRuns());
  std::set<std::string> names;
  for (const RowKernelSet& set : sets) {
    SCOPED_TRACE(set.name);
    EXPECT_TRUE(names.insert(set.name).second) << "named twice";
    EXPECT_EQ(FindRowKernelSet(set.name), set.CoreRuns() ? &set : nullptr);
  }
  EXPECT_EQ(FindRowKernelSet("none"), nullptr);
}

TEST(BlackFillRowsTest, WriteExactlyTheirPixels) {
  for (std::uint32_t width = 1; width <= MaxWidth; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    GuardedBytes wide(width * 4, 1);
    FillBgr32BlackRow(wide.data(), width);
    for (std::uint32_t i = 0; i < width; ++i) {
      std::uint32_t pixel;
      std::memcpy(&pixel, wide.data() + 4 * i, 4);
      ASSERT_EQ(pixel, 0xFF000000u) << "pixel " << i;
    }
    EXPECT_EQ(wide.data()[width * 4], Untouched);

    GuardedBytes narrow(width * 2, 1);
    FillRgb565BlackRow(narrow.data(), width);
    for (std::uint32_t i = 0; i < width * 2; ++i) {
      ASSERT_EQ(narrow.data()[i], 0) << "byte " << i;
    }
    EXPECT_EQ(narrow.data()[width * 2], Untouched);
  }
}

}  // namespace
}  // namespace orv
