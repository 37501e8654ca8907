// The colour correction's rows without NEON: each chroma pair's terms come
// from the tables of CorrectionCoefficients, two pairs at a time. The rows'
// pointers are copied into locals that step on, since a store of a byte
// could otherwise change them, for all the compiler knows.

#include <arm_acle.h>

#include <cstring>

#include "colour_rows.h"

namespace OrvHost {
namespace {

using Terms = const std::int16_t (*)[4];

// Corrects one chroma pair into `outU` and `outV`, and gives its luma
// change before the coefficients' luma offset, 7 fraction bits. The plain
// rows' clamp((q + 64) >> 7, -128, 127) + 128 is
// clamp((q + 64 + 128 * 128) >> 7, 0, 255), one saturation.
inline std::int32_t CorrectPair(Terms termsOfU, Terms termsOfV,
                                std::uint8_t u, std::uint8_t v,
                                std::uint8_t* outU, std::uint8_t* outV) {
  const std::int16_t* tu = termsOfU[u];
  const std::int16_t* tv = termsOfV[v];
  constexpr std::int32_t Centred = 64 + 128 * 128;
  *outU = static_cast<std::uint8_t>(__usat((tu[1] + tv[1] + Centred) >> 7, 8));
  *outV = static_cast<std::uint8_t>(__usat((tu[2] + tv[2] + Centred) >> 7, 8));
  return tu[0] + tv[0];
}

}  // namespace

// The four luma columns of two pairs in each row move as one word, with the
// saturating byte additions of ARMv6.
void CorrectLimitedRowsArmv7(const CorrectionCoefficients& c,
                             const CorrectionRows& r, std::uint32_t pairs) {
  const Terms termsOfU = c.termsOfU;
  const Terms termsOfV = c.termsOfV;
  // The rounding of the luma change's shift, with the offset.
  const std::int32_t added = c.lumaOffset + 64;
  const std::uint8_t* u = r.u;
  const std::uint8_t* v = r.v;
  const std::uint8_t* y0 = r.y0;
  const std::uint8_t* y1 = r.y1;
  std::uint8_t* outU = r.outU;
  std::uint8_t* outV = r.outV;
  std::uint8_t* outY0 = r.outY0;
  std::uint8_t* outY1 = r.outY1;
  for (std::uint32_t n = pairs / 2; n > 0; --n) {
    const std::int32_t dy0 =
        CorrectPair(termsOfU, termsOfV, u[0], v[0], outU, outV) + added;
    const std::int32_t dy1 =
        CorrectPair(termsOfU, termsOfV, u[1], v[1], outU + 1, outV + 1) +
        added;
    std::uint32_t up = static_cast<std::uint32_t>(__usat(dy0 >> 7, 8)) |
                       static_cast<std::uint32_t>(__usat(dy1 >> 7, 8)) << 16;
    std::uint32_t down =
        static_cast<std::uint32_t>(__usat((128 - dy0) >> 7, 8)) |
        static_cast<std::uint32_t>(__usat((128 - dy1) >> 7, 8)) << 16;
    up |= up << 8;
    down |= down << 8;
    std::uint32_t w0;
    std::uint32_t w1;
    std::memcpy(&w0, y0, 4);
    std::memcpy(&w1, y1, 4);
    w0 = __uqsub8(__uqadd8(w0, up), down);
    w1 = __uqsub8(__uqadd8(w1, up), down);
    std::memcpy(outY0, &w0, 4);
    std::memcpy(outY1, &w1, 4);
    u += 2;
    v += 2;
    outU += 2;
    outV += 2;
    y0 += 4;
    y1 += 4;
    outY0 += 4;
    outY1 += 4;
  }
  const std::uint32_t first = pairs / 2 * 2;
  if (first < pairs) CorrectRowsPlain(c, RowsFrom(r, first), pairs - first);
}

namespace {

// Pairs of the full-range rows at a time: their luma changes are kept for
// the luma rows that follow, so that the chroma pass and each luma pass
// keep their pointers and constants in registers. Even, for the luma
// rows' two pairs at a time.
constexpr std::uint32_t Chunk = 64;

// One pair's chroma terms, the pairs of halfwords of its two tables'
// entries added as one, saturating, which changes no result (the sums'
// results are clamped well inside 16 bits). Gives 128 + 256 * (dy + 64)
// of the pair (with `offset` holding the coefficients' part), for its luma.
inline std::int32_t CorrectPairFullRange(Terms termsOfU, Terms termsOfV,
                                         std::uint8_t u, std::uint8_t v,
                                         std::uint8_t* outU,
                                         std::uint8_t* outV,
                                         std::int32_t offset) {
  std::int32_t tu01;
  std::int32_t tu2;
  std::int32_t tv01;
  std::int32_t tv2;
  std::memcpy(&tu01, termsOfU[u], 4);
  std::memcpy(&tu2, termsOfU[u] + 2, 4);
  std::memcpy(&tv01, termsOfV[v], 4);
  std::memcpy(&tv2, termsOfV[v] + 2, 4);
  const auto lumaAndU = static_cast<std::uint32_t>(__qadd16(tu01, tv01));
  const auto vAndNone = static_cast<std::uint32_t>(__qadd16(tu2, tv2));
  constexpr std::int32_t Centred = 64 + 128 * 128;
  const std::int32_t uq = static_cast<std::int16_t>(lumaAndU >> 16);
  const std::int32_t vq = static_cast<std::int16_t>(vAndNone & 0xFFFF);
  const std::int32_t dy = static_cast<std::int16_t>(lumaAndU & 0xFFFF);
  *outU = static_cast<std::uint8_t>(__usat((uq + Centred) >> 7, 8));
  *outV = static_cast<std::uint8_t>(__usat((vq + Centred) >> 7, 8));
  return dy * 256 + offset;
}

// Each luma sample is one multiply-accumulate and one saturation: with
// q(y * 128, s) = (y * s + 128) >> 8, the plain rows'
// (q(y * 128, s) + dy + 64) >> 7 is (y * s + 128 + 256 * (dy + 64)) >> 15,
// and `added` holds 128 + 256 * (dy + 64) for each pair. Four columns, two
// pairs, at a time: the even and the odd bytes of a word as halfwords,
// multiplied by the halfword each needs.
void ScaleLumaRow(const std::uint8_t* y, std::uint8_t* out,
                  const std::int32_t* added, std::uint32_t pairs,
                  std::int32_t scale) {
  for (std::uint32_t n = pairs / 2; n > 0; --n) {
    std::uint32_t w;
    std::memcpy(&w, y, 4);
    const std::int32_t even = static_cast<std::int32_t>(__uxtb16(w));
    const std::int32_t odd =
        static_cast<std::int32_t>(__uxtb16((w >> 8) | (w << 24)));
    const std::int32_t a0 = added[0];
    const std::int32_t a1 = added[1];
    const auto level = [](std::int32_t x) {
      return static_cast<std::uint32_t>(__usat(x >> 15, 8));
    };
    w = level(__smlabb(scale, even, a0)) |
        level(__smlabb(scale, odd, a0)) << 8 |
        level(__smlabt(scale, even, a1)) << 16 |
        level(__smlabt(scale, odd, a1)) << 24;
    std::memcpy(out, &w, 4);
    added += 2;
    y += 4;
    out += 4;
  }
  if (pairs % 2 != 0) {
    const std::int32_t a = added[0];
    const std::uint8_t first = y[0];
    const std::uint8_t second = y[1];
    out[0] = static_cast<std::uint8_t>(
        __usat((std::int32_t{first} * scale + a) >> 15, 8));
    out[1] = static_cast<std::uint8_t>(
        __usat((std::int32_t{second} * scale + a) >> 15, 8));
  }
}

}  // namespace

void CorrectFullRangeRowsArmv7(const CorrectionCoefficients& c,
                               const CorrectionRows& r, std::uint32_t pairs) {
  const Terms termsOfU = c.termsOfU;
  const Terms termsOfV = c.termsOfV;
  const std::int32_t offset = 128 + 256 * (c.lumaOffset + 64);
  std::int32_t added[Chunk];
  for (std::uint32_t first = 0; first < pairs; first += Chunk) {
    const std::uint32_t count = pairs - first < Chunk ? pairs - first : Chunk;
    const CorrectionRows rows = RowsFrom(r, first);
    const std::uint8_t* u = rows.u;
    const std::uint8_t* v = rows.v;
    std::uint8_t* outU = rows.outU;
    std::uint8_t* outV = rows.outV;
    // The chroma rows are apart from the luma rows, so the chroma pass may
    // write first.
    for (std::uint32_t i = 0; i < count; ++i) {
      added[i] = CorrectPairFullRange(termsOfU, termsOfV, u[i], v[i],
                                      outU + i, outV + i, offset);
    }
    ScaleLumaRow(rows.y0, rows.outY0, added, count, c.lumaScale);
    // The last row of an odd height is both rows: corrected once.
    if (rows.y1 != rows.y0 || rows.outY1 != rows.outY0)
      ScaleLumaRow(rows.y1, rows.outY1, added, count, c.lumaScale);
  }
}

}  // namespace OrvHost
