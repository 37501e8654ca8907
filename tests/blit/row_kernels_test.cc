// The rows the copies use, and each hand-written variant this build and
// core have, byte for byte against the reference loops: every width from 0
// to 150 (around the steps of 8, 11, 16, 22, 32 and 64 pixels of the
// variants, and the tails after them), source and destination at every byte
// alignment, each run ending right before a page that cannot be touched, so
// that a read or write past it crashes, and pictures with padded strides
// whose gaps must stay untouched. And the variant that the rows without a
// suffix run: the one chosen for the core the tests run on, or the one the
// test run chose.

#include <gtest/gtest.h>
#include <sys/auxv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blit/row_kernel_sets.h"
#include "blit/row_kernels.h"
#include "support/guarded_bytes.h"

namespace orv {
namespace {

using RowFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t);

#if defined(__arm__)
bool CoreHasNeon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif

struct Variant {
  std::string name;
  RowFunction row;
  RowFunction reference;
  std::size_t srcBytes;  // per pixel
  std::size_t dstBytes;
};

std::vector<Variant> Variants() {
  std::vector<Variant> variants = {
      {"Rgb565ToBgr32Row", Rgb565ToBgr32Row, Rgb565ToBgr32RowReference, 2, 4},
      {"Bgr32ToRgb565Row", Bgr32ToRgb565Row, Bgr32ToRgb565RowReference, 4, 2},
      {"Bgr32ToBgr32Row", Bgr32ToBgr32Row, Bgr32ToBgr32RowReference, 4, 4},
  };
#if defined(__SSE2__)
  variants.push_back({"Rgb565ToBgr32RowSse2", Rgb565ToBgr32RowSse2,
                      Rgb565ToBgr32RowReference, 2, 4});
  variants.push_back({"Bgr32ToRgb565RowSse2", Bgr32ToRgb565RowSse2,
                      Bgr32ToRgb565RowReference, 4, 2});
  variants.push_back({"Bgr32ToBgr32RowSse2", Bgr32ToBgr32RowSse2,
                      Bgr32ToBgr32RowReference, 4, 4});
#endif
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    variants.push_back({"Bgr32ToBgr32RowAvx2", Bgr32ToBgr32RowAvx2,
                        Bgr32ToBgr32RowReference, 4, 4});
  }
#endif
#if defined(__arm__)
  variants.push_back({"Rgb565ToBgr32RowArmv7", Rgb565ToBgr32RowArmv7,
                      Rgb565ToBgr32RowReference, 2, 4});
  variants.push_back({"Bgr32ToRgb565RowArmv7", Bgr32ToRgb565RowArmv7,
                      Bgr32ToRgb565RowReference, 4, 2});
  variants.push_back({"Bgr32ToBgr32RowArmv7", Bgr32ToBgr32RowArmv7,
                      Bgr32ToBgr32RowReference, 4, 4});
  // Only a core with NEON can run these; on one without, the rows without a
  // suffix must have chosen the ARMv7 ones (checked below).
  if (CoreHasNeon()) {
    variants.push_back({"Rgb565ToBgr32RowNeon", Rgb565ToBgr32RowNeon,
                        Rgb565ToBgr32RowReference, 2, 4});
    variants.push_back({"Bgr32ToRgb565RowNeon", Bgr32ToRgb565RowNeon,
                        Bgr32ToRgb565RowReference, 4, 2});
    variants.push_back({"Bgr32ToBgr32RowNeon", Bgr32ToBgr32RowNeon,
                        Bgr32ToBgr32RowReference, 4, 4});
  }
#endif
  return variants;
}

constexpr std::uint32_t MaxWidth = 150;  // pixels

void FillPattern(std::uint8_t* bytes, std::size_t n, std::uint32_t seed) {
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 24);
  }
}

TEST(RowKernelsTest, EveryWidthAndAlignmentMatchesTheReference) {
  for (const Variant& v : Variants()) {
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

TEST(RowKernelsTest, PaddedStridesLeaveTheGapsUntouched) {
  constexpr std::uint32_t Rows = 3;
  constexpr std::size_t SrcPadBytes = 20;  // past each source row
  constexpr std::size_t DstPadBytes = 13;  // past each destination row
  for (const Variant& v : Variants()) {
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
TEST(RowKernelsTest, TheLibraryChoosesTheVariantExpectedForThisCore) {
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

// The rows run the library's choice, or the variant that the test run
// chose (row_kernels_choice.cc).
TEST(RowKernelsTest, TheRowsRunTheChosenVariant) {
  const char* chosen = std::getenv("ORV_ROW_KERNELS");
  EXPECT_STREQ(RowKernelsName(),
               chosen != nullptr ? chosen : FastestRowKernelSet().name);
}

TEST(RowKernelsTest, BlackFillsWriteExactlyTheirPixels) {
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
