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
  std::uint32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    const int16x8_t au = vreinterpretq_s16_u16(
        veorq_u16(vshll_n_u8(vld1_u8(r.u + i), 8), centre));
    const int16x8_t av = vreinterpretq_s16_u16(
        veorq_u16(vshll_n_u8(vld1_u8(r.v + i), 8), centre));
    const int16x8_t uq =
        vaddq_s16(vqrdmulhq_s16(au, uFromU), vqrdmulhq_s16(av, uFromV));
    const int16x8_t vq =
        vaddq_s16(vqrdmulhq_s16(au, vFromU), vqrdmulhq_s16(av, vFromV));
    const int16x8_t dy = vaddq_s16(
        vaddq_s16(vqrdmulhq_s16(au, yFromU), vqrdmulhq_s16(av, yFromV)),
        lumaOffset);
    const uint8x8_t up = vqrshrun_n_s16(dy, 7);
    const uint8x8_t down = vqrshrun_n_s16(vnegq_s16(dy), 7);
    const uint8x8x2_t up2 = vzip_u8(up, up);
    const uint8x8x2_t down2 = vzip_u8(down, down);
    const uint8x16_t upWide = vcombine_u8(up2.val[0], up2.val[1]);
    const uint8x16_t downWide = vcombine_u8(down2.val[0], down2.val[1]);
    const uint8x16_t y0 = vld1q_u8(r.y0 + 2 * i);
    const uint8x16_t y1 = vld1q_u8(r.y1 + 2 * i);
    vst1q_u8(r.outY0 + 2 * i, vqsubq_u8(vqaddq_u8(y0, upWide), downWide));
    vst1q_u8(r.outY1 + 2 * i, vqsubq_u8(vqaddq_u8(y1, upWide), downWide));
    vst1_u8(r.outU + i,
            veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(uq, 7)), signFlip));
    vst1_u8(r.outV + i,
            veor_u8(vreinterpret_u8_s8(vqrshrn_n_s16(vq, 7)), signFlip));
  }
  if (i < pairs) {
    const CorrectionRows rest = {r.y0 + 2 * i, r.y1 + 2 * i,    r.u + i,
                                 r.v + i,      r.outY0 + 2 * i, r.outY1 + 2 * i,
                                 r.outU + i,   r.outV + i};
    CorrectRowsPlain(c, rest, pairs - i);
  }
}

}  // namespace OrvHost
