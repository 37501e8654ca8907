// The colour correction's rows with NEON, eight chroma pairs (sixteen luma
// columns of two rows) at a time. Compiled for NEON and run only on cores
// that have it; it includes nothing that could put NEON code into inline
// functions shared with the rest of the program.

#include <arm_neon.h>

#include "colour_rows.h"

namespace OrvHost {

void CorrectRowsNeon(const CorrectionCoefficients& c, const CorrectionRows& r,
                     std::uint32_t pairs) {
  if (c.scaledLuma) {
    CorrectRowsPlain(c, r, pairs);
    return;
  }
  const int16x8_t yFromU = vdupq_n_s16(c.yFromU);
  const int16x8_t yFromV = vdupq_n_s16(c.yFromV);
  const int16x8_t uFromU = vdupq_n_s16(c.uFromU);
  const int16x8_t uFromV = vdupq_n_s16(c.uFromV);
  const int16x8_t vFromU = vdupq_n_s16(c.vFromU);
  const int16x8_t vFromV = vdupq_n_s16(c.vFromV);
  const int16x8_t lumaOffset = vdupq_n_s16(c.lumaOffset);
  const uint16x8_t centre = vdupq_n_u16(0x8000);
  const uint8x8_t signFlip = vdup_n_u8(0x80);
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
    const int16x8_t au =
        vreinterpretq_s16_u16(veorq_u16(vshll_n_u8(vld1_u8(u), 8), centre));
    const int16x8_t av =
        vreinterpretq_s16_u16(veorq_u16(vshll_n_u8(vld1_u8(v), 8), centre));
    const int16x8_t uq =
        vaddq_s16(vqrdmulhq_s16(au, uFromU), vqrdmulhq_s16(av, uFromV));
    const int16x8_t vq =
        vaddq_s16(vqrdmulhq_s16(au, vFromU), vqrdmulhq_s16(av, vFromV));
    const int16x8_t dy = vaddq_s16(
        vaddq_s16(vqrdmulhq_s16(au, yFromU), vqrdmulhq_s16(av, yFromV)),
        lumaOffset);
    // Each chroma pair's change for its two luma columns: the byte in both
    // halves of a 16-bit lane.
    const uint16x8_t up = vmovl_u8(vqrshrun_n_s16(dy, 7));
    const uint16x8_t down = vmovl_u8(vqrshrun_n_s16(vnegq_s16(dy), 7));
    const uint8x16_t upWide = vreinterpretq_u8_u16(vsliq_n_u16(up, up, 8));
    const uint8x16_t downWide =
        vreinterpretq_u8_u16(vsliq_n_u16(down, down, 8));
    const uint8x16_t luma0 = vld1q_u8(y0);
    const uint8x16_t luma1 = vld1q_u8(y1);
    vst1q_u8(outY0, vqsubq_u8(vqaddq_u8(luma0, upWide), downWide));
    vst1q_u8(outY1, vqsubq_u8(vqaddq_u8(luma1, upWide), downWide));
    vst1_u8(outU, veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(uq, 7)), signFlip));
    vst1_u8(outV, veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(vq, 7)), signFlip));
    u += 8;
    v += 8;
    y0 += 16;
    y1 += 16;
    outU += 8;
    outV += 8;
    outY0 += 16;
    outY1 += 16;
  }
  const std::uint32_t i = pairs / 8 * 8;
  if (i < pairs) {
    const CorrectionRows rest = {r.y0 + 2 * i, r.y1 + 2 * i,    r.u + i,
                                 r.v + i,      r.outY0 + 2 * i, r.outY1 + 2 * i,
                                 r.outU + i,   r.outV + i};
    CorrectRowsPlain(c, rest, pairs - i);
  }
}

}  // namespace OrvHost
