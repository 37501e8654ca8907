// The colour correction's rows without NEON: each chroma pair's terms come
// from the tables of CorrectionCoefficients, two pairs at a time.

#include <arm_acle.h>

#include <cstddef>
#include <cstring>

#include "colour_rows.h"

namespace OrvHost {
namespace {

// The new chroma of pair `i`, and its luma change with 7 fraction bits
// plus 64, the rounding of the luma's own shift.
inline std::int32_t CorrectChroma(const CorrectionCoefficients& c,
                                  const CorrectionRows& r, std::uint32_t i) {
  const std::int16_t* tu = c.termsOfU[r.u[i]];
  const std::int16_t* tv = c.termsOfV[r.v[i]];
  r.outU[i] =
      static_cast<std::uint8_t>(__ssat((tu[1] + tv[1] + 64) >> 7, 8) + 128);
  r.outV[i] =
      static_cast<std::uint8_t>(__ssat((tu[2] + tv[2] + 64) >> 7, 8) + 128);
  return tu[0] + tv[0] + c.lumaOffset + 64;
}

}  // namespace

// The four luma columns of two pairs in each row move as one word, with the
// saturating byte additions of ARMv6.
void CorrectLimitedRowsArmv7(const CorrectionCoefficients& c,
                             const CorrectionRows& r, std::uint32_t pairs) {
  std::uint32_t i = 0;
  for (; i + 2 <= pairs; i += 2) {
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    for (std::uint32_t k = 0; k < 2; ++k) {
      const std::int32_t dy = CorrectChroma(c, r, i + k);
      up |= static_cast<std::uint32_t>(__usat(dy >> 7, 8)) << (16 * k);
      down |= static_cast<std::uint32_t>(__usat((128 - dy) >> 7, 8))
              << (16 * k);
    }
    up |= up << 8;
    down |= down << 8;
    const std::size_t x = 2 * std::size_t{i};
    std::uint32_t w0;
    std::uint32_t w1;
    std::memcpy(&w0, r.y0 + x, 4);
    std::memcpy(&w1, r.y1 + x, 4);
    w0 = __uqsub8(__uqadd8(w0, up), down);
    w1 = __uqsub8(__uqadd8(w1, up), down);
    std::memcpy(r.outY0 + x, &w0, 4);
    std::memcpy(r.outY1 + x, &w1, 4);
  }
  if (i < pairs) CorrectRowsPlain(c, RowsFrom(r, i), pairs - i);
}

// Each luma sample is one multiply-accumulate and one saturation: with
// q(y * 128, s) = (y * s + 128) >> 8, the plain rows'
// (q(y * 128, s) + dy + 64) >> 7 is (y * s + 128 + 256 * (dy + 64)) >> 15.
void CorrectFullRangeRowsArmv7(const CorrectionCoefficients& c,
                               const CorrectionRows& r, std::uint32_t pairs) {
  const std::int32_t scale = c.lumaScale;
  std::uint32_t i = 0;
  for (; i + 2 <= pairs; i += 2) {
    for (std::uint32_t k = 0; k < 2; ++k) {
      const std::int32_t added = 128 + 256 * CorrectChroma(c, r, i + k);
      const std::size_t x = 2 * std::size_t{i + k};
      auto luma = [scale, added](std::uint8_t y) {
        return static_cast<std::uint8_t>(
            __usat((std::int32_t{y} * scale + added) >> 15, 8));
      };
      const std::uint8_t y00 = r.y0[x];
      const std::uint8_t y01 = r.y0[x + 1];
      const std::uint8_t y10 = r.y1[x];
      const std::uint8_t y11 = r.y1[x + 1];
      r.outY0[x] = luma(y00);
      r.outY0[x + 1] = luma(y01);
      r.outY1[x] = luma(y10);
      r.outY1[x + 1] = luma(y11);
    }
  }
  if (i < pairs) CorrectRowsPlain(c, RowsFrom(r, i), pairs - i);
}

}  // namespace OrvHost
