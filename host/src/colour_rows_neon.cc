// The colour correction's rows with NEON, eight chroma pairs (sixteen luma
// columns of two rows) at a time. Compiled for NEON and run only on cores
// that have it; it includes nothing that could put NEON code into inline
// functions shared with the rest of the program.

#include <arm_neon.h>

#include "colour_rows.h"

namespace OrvHost {
namespace {

struct Coefficients {
  explicit Coefficients(const CorrectionCoefficients& c)
      : yFromU(vdupq_n_s16(c.yFromU)),
        yFromV(vdupq_n_s16(c.yFromV)),
        uFromU(vdupq_n_s16(c.uFromU)),
        uFromV(vdupq_n_s16(c.uFromV)),
        vFromU(vdupq_n_s16(c.vFromU)),
        vFromV(vdupq_n_s16(c.vFromV)),
        lumaOffset(vdupq_n_s16(c.lumaOffset)),
        lumaScale(vdupq_n_s16(c.lumaScale)) {}
  int16x8_t yFromU, yFromV, uFromU, uFromV, vFromU, vFromV, lumaOffset,
      lumaScale;
};

// Corrects the eight chroma pairs at `u` and `v` into `outU` and `outV`,
// and gives their luma changes, 7 fraction bits.
inline int16x8_t CorrectChroma(const Coefficients& k, const std::uint8_t* u,
                               const std::uint8_t* v, std::uint8_t* outU,
                               std::uint8_t* outV) {
  const uint16x8_t centre = vdupq_n_u16(0x8000);
  const uint8x8_t signFlip = vdup_n_u8(0x80);
  const int16x8_t au =
      vreinterpretq_s16_u16(veorq_u16(vshll_n_u8(vld1_u8(u), 8), centre));
  const int16x8_t av =
      vreinterpretq_s16_u16(veorq_u16(vshll_n_u8(vld1_u8(v), 8), centre));
  const int16x8_t uq =
      vaddq_s16(vqrdmulhq_s16(au, k.uFromU), vqrdmulhq_s16(av, k.uFromV));
  const int16x8_t vq =
      vaddq_s16(vqrdmulhq_s16(au, k.vFromU), vqrdmulhq_s16(av, k.vFromV));
  const int16x8_t dy = vaddq_s16(
      vaddq_s16(vqrdmulhq_s16(au, k.yFromU), vqrdmulhq_s16(av, k.yFromV)),
      k.lumaOffset);
  vst1_u8(outU, veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(uq, 7)), signFlip));
  vst1_u8(outV, veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(vq, 7)), signFlip));
  return dy;
}

// The rows from pair `first` on, done by the plain rows.
void PlainRest(const CorrectionCoefficients& c, const CorrectionRows& r,
               std::uint32_t pairs) {
  const std::uint32_t first = pairs / 8 * 8;
  if (first < pairs) CorrectRowsPlain(c, RowsFrom(r, first), pairs - first);
}

}  // namespace

void CorrectLimitedRowsNeon(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const std::uint8_t* u = r.u;
  const std::uint8_t* v = r.v;
  const std::uint8_t* y0 = r.y0;
  const std::uint8_t* y1 = r.y1;
  std::uint8_t* outU = r.outU;
  std::uint8_t* outV = r.outV;
  std::uint8_t* outY0 = r.outY0;
  std::uint8_t* outY1 = r.outY1;
  // Pointers step on, so that each load and store moves its own.
  for (std::uint32_t n = pairs / 8; n > 0; --n) {
    const uint8x16_t luma0 = vld1q_u8(y0);
    const uint8x16_t luma1 = vld1q_u8(y1);
    const int16x8_t dy = CorrectChroma(k, u, v, outU, outV);
    // Each chroma pair's change for its two luma columns: the byte in both
    // halves of a 16-bit lane.
    const uint16x8_t up = vmovl_u8(vqrshrun_n_s16(dy, 7));
    const uint16x8_t down = vmovl_u8(vqrshrun_n_s16(vnegq_s16(dy), 7));
    const uint8x16_t upWide = vreinterpretq_u8_u16(vsliq_n_u16(up, up, 8));
    const uint8x16_t downWide =
        vreinterpretq_u8_u16(vsliq_n_u16(down, down, 8));
    vst1q_u8(outY0, vqsubq_u8(vqaddq_u8(luma0, upWide), downWide));
    vst1q_u8(outY1, vqsubq_u8(vqaddq_u8(luma1, upWide), downWide));
    u += 8;
    v += 8;
    y0 += 16;
    y1 += 16;
    outU += 8;
    outV += 8;
    outY0 += 16;
    outY1 += 16;
  }
  PlainRest(c, r, pairs);
}

namespace {

// Sixteen luma columns scaled, q(y * 128, scale), plus their pairs' changes
// `dy` (columns 0-7 and 8-15), rounded off their 7 fraction bits.
inline uint8x16_t ScaleLuma(uint8x16_t y, int16x8_t scale, int16x8x2_t dy) {
  const int16x8_t low =
      vreinterpretq_s16_u16(vshll_n_u8(vget_low_u8(y), 7));
  const int16x8_t high =
      vreinterpretq_s16_u16(vshll_n_u8(vget_high_u8(y), 7));
  return vcombine_u8(
      vqrshrun_n_s16(vqaddq_s16(vqrdmulhq_s16(low, scale), dy.val[0]), 7),
      vqrshrun_n_s16(vqaddq_s16(vqrdmulhq_s16(high, scale), dy.val[1]), 7));
}

}  // namespace

void CorrectFullRangeRowsNeon(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const std::uint8_t* u = r.u;
  const std::uint8_t* v = r.v;
  const std::uint8_t* y0 = r.y0;
  const std::uint8_t* y1 = r.y1;
  std::uint8_t* outU = r.outU;
  std::uint8_t* outV = r.outV;
  std::uint8_t* outY0 = r.outY0;
  std::uint8_t* outY1 = r.outY1;
  for (std::uint32_t n = pairs / 8; n > 0; --n) {
    const uint8x16_t luma0 = vld1q_u8(y0);
    const uint8x16_t luma1 = vld1q_u8(y1);
    const int16x8_t dy = CorrectChroma(k, u, v, outU, outV);
    const int16x8x2_t dyOfColumns = vzipq_s16(dy, dy);
    vst1q_u8(outY0, ScaleLuma(luma0, k.lumaScale, dyOfColumns));
    vst1q_u8(outY1, ScaleLuma(luma1, k.lumaScale, dyOfColumns));
    u += 8;
    v += 8;
    y0 += 16;
    y1 += 16;
    outU += 8;
    outV += 8;
    outY0 += 16;
    outY1 += 16;
  }
  PlainRest(c, r, pairs);
}

}  // namespace OrvHost
