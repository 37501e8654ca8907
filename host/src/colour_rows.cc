/*
 * Defines the colour correction in plain integer arithmetic, one chroma pair and its four luma
 * samples at a time. CorrectPair computes the new chroma and one luma change that all four samples
 * share; FillTerms tabulates the same rounded products for each possible chroma byte.
 */
#include "colour_rows.h"

#include <cstddef>

namespace OrvHost {
namespace {

// round(a * c / 2^15): vqrdmulh's result, which never saturates here
// since no coefficient is -32768.
inline std::int32_t Q(std::int32_t a, std::int32_t c) {
  // The product stays below 2^30 in magnitude for 16-bit inputs, so it fits 32 bits even with the
  // rounding term; exact halves round upwards.
  return (a * c + (1 << 14)) >> 15;
}

inline std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// One chroma pair: the new chroma and the luma change, 7 fraction bits.
struct PairResult {
  std::uint8_t u;
  std::uint8_t v;
  std::int32_t dy;
};

inline PairResult CorrectPair(const CorrectionCoefficients& c, std::uint8_t u,
                              std::uint8_t v) {
  // Centred chroma gets 8 fraction bits and spans -32768 to 32512. Multiplying by a coefficient
  // whose 1.0 is 16384 leaves 7 fraction bits, which the + 64 and >> 7 below round away.
  const std::int32_t au = (std::int32_t{u} - 128) * 256;
  const std::int32_t av = (std::int32_t{v} - 128) * 256;
  const std::int32_t uq = Q(au, c.uFromU) + Q(av, c.uFromV);
  const std::int32_t vq = Q(au, c.vFromU) + Q(av, c.vFromV);
  PairResult r;
  r.u = static_cast<std::uint8_t>(Clamp((uq + 64) >> 7, -128, 127) + 128);
  r.v = static_cast<std::uint8_t>(Clamp((vq + 64) >> 7, -128, 127) + 128);
  r.dy = Q(au, c.yFromU) + Q(av, c.yFromV) + c.lumaOffset;
  return r;
}

inline std::uint8_t ShiftLuma(std::uint8_t y, std::int32_t up,
                              std::int32_t down) {
  return static_cast<std::uint8_t>(Clamp(Clamp(y + up, 0, 255) - down, 0, 255));
}

}  // namespace

void FillTerms(CorrectionCoefficients* c) {
  for (int s = 0; s < 256; ++s) {
    // Scaling and rounding must match CorrectPair, so that the entries for u and v add up to its
    // sums. The order is luma, U, V, zero; lumaOffset is not included.
    const std::int32_t a = (s - 128) * 256;
    const std::int16_t u[4] = {static_cast<std::int16_t>(Q(a, c->yFromU)),
                               static_cast<std::int16_t>(Q(a, c->uFromU)),
                               static_cast<std::int16_t>(Q(a, c->vFromU)), 0};
    const std::int16_t v[4] = {static_cast<std::int16_t>(Q(a, c->yFromV)),
                               static_cast<std::int16_t>(Q(a, c->uFromV)),
                               static_cast<std::int16_t>(Q(a, c->vFromV)), 0};
    for (int k = 0; k < 4; ++k) {
      c->termsOfU[s][k] = u[k];
      c->termsOfV[s][k] = v[k];
    }
  }
}

void CorrectRowsPlain(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs) {
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const PairResult p = CorrectPair(c, r.u[i], r.v[i]);
    const std::size_t x = 2 * std::size_t{i};
    // All four samples are read before any is written: with in-place rows, or y0 and y1 being one
    // row, a later read would pick up corrected luma.
    const std::uint8_t y00 = r.y0[x];
    const std::uint8_t y01 = r.y0[x + 1];
    const std::uint8_t y10 = r.y1[x];
    const std::uint8_t y11 = r.y1[x + 1];
    if (c.scaledLuma) {
      auto scale = [&c, &p](std::uint8_t y) {
        // With scale 28142 and offset 2048, neutral chroma maps 0 to 16 and 255 to 235.
        return static_cast<std::uint8_t>(Clamp(
            (Q(std::int32_t{y} * 128, c.lumaScale) + p.dy + 64) >> 7, 0, 255));
      };
      r.outY0[x] = scale(y00);
      r.outY0[x + 1] = scale(y01);
      r.outY1[x] = scale(y10);
      r.outY1[x + 1] = scale(y11);
    } else {
      // At most one of the two is non-zero, and halves round away from zero. With yFromU 1627, u =
      // 228 and v = 128 give dy = 1271, so up is 10 and down 0; dy = -1271 gives the reverse.
      const std::int32_t up = Clamp((p.dy + 64) >> 7, 0, 255);
      const std::int32_t down = Clamp((64 - p.dy) >> 7, 0, 255);
      r.outY0[x] = ShiftLuma(y00, up, down);
      r.outY0[x + 1] = ShiftLuma(y01, up, down);
      r.outY1[x] = ShiftLuma(y10, up, down);
      r.outY1[x + 1] = ShiftLuma(y11, up, down);
    }
    r.outU[i] = p.u;
    r.outV[i] = p.v;
  }
}

CorrectionRows RowsFrom(const CorrectionRows& r, std::uint32_t first) {
  const std::size_t x = 2 * std::size_t{first};
  return {r.y0 + x,    r.y1 + x,    r.u + first,    r.v + first,
          r.outY0 + x, r.outY1 + x, r.outU + first, r.outV + first};
}

}  // namespace OrvHost
