/*
 * Corrects two luma rows and their chroma row in fixed point, with one variant for any machine and
 * another for ARM cores without NEON. Each chroma pair yields new chroma and one luma change,
 * which is then applied to the 2x2 luma samples it covers. The plain variant is the reference: the
 * faster ones hand it full-range sources and the pairs left over at the end of a row. The ARMv7
 * variant takes its products from the tables that FillTerms makes, so those must be filled before
 * it runs. The choice of variant is made once at start-up.
 */
#include "colour_rows.h"

#if defined(__arm__)
#include <arm_acle.h>
#include <sys/auxv.h>

#include <cstring>
#endif

namespace OrvHost {
namespace {

// round(a * c / 2^15): vqrdmulh's result, which never saturates here
// since no coefficient is -32768.
inline std::int32_t Q(std::int32_t a, std::int32_t c) {
  // With a between -32768 and 32767 and c never below -32767, the product plus the rounding half
  // stays within 32 bits.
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
  // Centred chroma with 8 fraction bits. Coefficients are stored at half their value, so the
  // products come out with 7. For u = 228 and a coefficient of 1627, au is 25600 and the product
  // 1271, a luma change of 10 after rounding.
  const std::int32_t au = (std::int32_t{u} - 128) * 256;
  const std::int32_t av = (std::int32_t{v} - 128) * 256;
  const std::int32_t uq = Q(au, c.uFromU) + Q(av, c.uFromV);
  const std::int32_t vq = Q(au, c.vFromU) + Q(av, c.vFromV);
  PairResult r;
  // Adding 64, half a unit at 7 fraction bits, rounds to nearest. The clamp is done on the centred
  // value, before 128 is put back, so strong colours stop at 0 or 255 instead of wrapping.
  r.u = static_cast<std::uint8_t>(Clamp((uq + 64) >> 7, -128, 127) + 128);
  r.v = static_cast<std::uint8_t>(Clamp((vq + 64) >> 7, -128, 127) + 128);
  r.dy = Q(au, c.yFromU) + Q(av, c.yFromV) + c.lumaOffset;
  return r;
}

inline std::uint8_t ShiftLuma(std::uint8_t y, std::int32_t up,
                              std::int32_t down) {
  // At most one of the two amounts is non-zero, so the sum and the difference never cancel each
  // other. The pair mirrors the saturating byte instructions that the ARM variants use.
  return static_cast<std::uint8_t>(Clamp(Clamp(y + up, 0, 255) - down, 0, 255));
}

}  // namespace

// Stores every product of a chroma sample and a coefficient, so that the ARMv7 rows need only
// additions. Entry 0 of each row goes to luma, 1 to u and 2 to v; the last is zero. Using the same
// Q as CorrectPair keeps the results identical. The luma offset is not included.
void FillTerms(CorrectionCoefficients* c) {
  for (int s = 0; s < 256; ++s) {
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
    // All four luma samples are read before any is written, since the output may be the input and
    // both rows may be one row.
    const std::uint8_t y00 = r.y0[x];
    const std::uint8_t y01 = r.y0[x + 1];
    const std::uint8_t y10 = r.y1[x];
    const std::uint8_t y11 = r.y1[x + 1];
    if (c.scaledLuma) {
      auto scale = [&c, &p](std::uint8_t y) {
        // Luma is raised to 7 fraction bits to match the change, which already holds the offset,
        // so there is one rounding at the end.
        return static_cast<std::uint8_t>(Clamp(
            (Q(std::int32_t{y} * 128, c.lumaScale) + p.dy + 64) >> 7, 0, 255));
      };
      r.outY0[x] = scale(y00);
      r.outY0[x + 1] = scale(y01);
      r.outY1[x] = scale(y10);
      r.outY1[x + 1] = scale(y11);
    } else {
      // The change is split into a rise and a fall, both rounded: a dy of 1271 gives up 10 and
      // down 0, and -1271 gives up 0 and down 10.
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

#if defined(__arm__)
// Without NEON: two chroma pairs at a time, whose four luma columns of each
// row move as one word with the saturating byte additions of ARMv6.
void CorrectRowsArmv7(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs) {
  // The byte additions below can shift luma but not scale it.
  if (c.scaledLuma) {
    CorrectRowsPlain(c, r, pairs);
    return;
  }
  // The rounding half is folded in here once. That is why the fall below is computed from 128 -
  // dy, which equals 64 minus the unrounded change.
  const std::int32_t lumaOffset = c.lumaOffset + 64;
  const std::uint8_t* u = r.u;
  const std::uint8_t* v = r.v;
  const std::uint8_t* y0 = r.y0;
  const std::uint8_t* y1 = r.y1;
  std::uint8_t* outU = r.outU;
  std::uint8_t* outV = r.outV;
  std::uint8_t* outY0 = r.outY0;
  std::uint8_t* outY1 = r.outY1;
  std::uint32_t i = 0;
  for (; i + 2 <= pairs; i += 2) {
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    for (int k = 0; k < 2; ++k) {
      const std::int16_t* tu = c.termsOfU[u[i + k]];
      const std::int16_t* tv = c.termsOfV[v[i + k]];
      const std::int32_t dy = tu[0] + tv[0] + lumaOffset;
      outU[i + k] =
          static_cast<std::uint8_t>(__ssat((tu[1] + tv[1] + 64) >> 7, 8) + 128);
      outV[i + k] =
          static_cast<std::uint8_t>(__ssat((tu[2] + tv[2] + 64) >> 7, 8) + 128);
      // The first pair's byte lands in bits 0 to 7 and the second's in bits 16 to 23, leaving a
      // gap beside each for its second luma column.
      up |= static_cast<std::uint32_t>(__usat(dy >> 7, 8)) << (16 * k);
      down |= static_cast<std::uint32_t>(__usat((128 - dy) >> 7, 8))
              << (16 * k);
    }
    // Fills the gaps, so that both columns of a pair move alike: rises of 3 and 5, 0x00050003,
    // become 0x05050303.
    up |= up << 8;
    down |= down << 8;
    const std::size_t x = 2 * std::size_t{i};
    std::uint32_t w0;
    std::uint32_t w1;
    // Copied with memcpy because the rows need not be word-aligned. Both words are loaded before
    // either is stored, which keeps shared rows correct.
    std::memcpy(&w0, y0 + x, 4);
    std::memcpy(&w1, y1 + x, 4);
    w0 = __uqsub8(__uqadd8(w0, up), down);
    w1 = __uqsub8(__uqadd8(w1, up), down);
    std::memcpy(outY0 + x, &w0, 4);
    std::memcpy(outY1 + x, &w1, 4);
  }
  // An odd number of pairs leaves one over. Luma pointers advance by two columns for each pair,
  // chroma pointers by one.
  if (i < pairs) {
    const CorrectionRows rest = {y0 + 2 * i, y1 + 2 * i,    u + i,
                                 v + i,      outY0 + 2 * i, outY1 + 2 * i,
                                 outU + i,   outV + i};
    CorrectRowsPlain(c, rest, pairs - i);
  }
}
#endif

namespace {

CorrectRowsFunction ChooseRows() {
#if defined(__arm__)
  // The NEON rows would be illegal instructions on a core without the unit, so the kernel's
  // capability bits are asked first.
  if ((getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0) return CorrectRowsNeon;
  return CorrectRowsArmv7;
#else
  return CorrectRowsPlain;
#endif
}

// Set during static initialisation, before any correction can run, and
// only read afterwards.
const CorrectRowsFunction chosen = ChooseRows();

}  // namespace

CorrectRowsFunction ChosenCorrectRows() { return chosen; }

const char* ColourKernelsName() {
#if defined(__arm__)
  // Names the chosen variant; full-range sources still go through the plain rows.
  if (chosen == CorrectRowsNeon) return "neon";
  return "armv7";
#else
  return "plain";
#endif
}

}  // namespace OrvHost
