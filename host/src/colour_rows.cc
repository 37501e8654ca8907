#include "colour_rows.h"

#if defined(__arm__)
#include <arm_acle.h>
#include <sys/auxv.h>

#include <cstring>
#endif

namespace OrvHost {
namespace {

// round(a * c / 2^15), saturated: vqrdmulh's result.
inline std::int32_t Q(std::int32_t a, std::int32_t c) {
  const std::int32_t p = (a * c + (1 << 14)) >> 15;
  return p > 32767 ? 32767 : p;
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

void CorrectRowsPlain(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs) {
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const PairResult p = CorrectPair(c, r.u[i], r.v[i]);
    const std::size_t x = 2 * std::size_t{i};
    const std::uint8_t y00 = r.y0[x];
    const std::uint8_t y01 = r.y0[x + 1];
    const std::uint8_t y10 = r.y1[x];
    const std::uint8_t y11 = r.y1[x + 1];
    if (c.scaledLuma) {
      auto scale = [&c, &p](std::uint8_t y) {
        return static_cast<std::uint8_t>(Clamp(
            (Q(std::int32_t{y} * 128, c.lumaScale) + p.dy + 64) >> 7, 0, 255));
      };
      r.outY0[x] = scale(y00);
      r.outY0[x + 1] = scale(y01);
      r.outY1[x] = scale(y10);
      r.outY1[x + 1] = scale(y11);
    } else {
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
  if (c.scaledLuma) {
    CorrectRowsPlain(c, r, pairs);
    return;
  }
  std::uint32_t i = 0;
  for (; i + 2 <= pairs; i += 2) {
    const PairResult a = CorrectPair(c, r.u[i], r.v[i]);
    const PairResult b = CorrectPair(c, r.u[i + 1], r.v[i + 1]);
    const auto upA =
        static_cast<std::uint32_t>(Clamp((a.dy + 64) >> 7, 0, 255));
    const auto upB =
        static_cast<std::uint32_t>(Clamp((b.dy + 64) >> 7, 0, 255));
    const auto downA =
        static_cast<std::uint32_t>(Clamp((64 - a.dy) >> 7, 0, 255));
    const auto downB =
        static_cast<std::uint32_t>(Clamp((64 - b.dy) >> 7, 0, 255));
    const std::uint32_t up = (upA | upB << 16) * 0x101u;
    const std::uint32_t down = (downA | downB << 16) * 0x101u;
    const std::size_t x = 2 * std::size_t{i};
    std::uint32_t w0;
    std::uint32_t w1;
    std::memcpy(&w0, r.y0 + x, 4);
    std::memcpy(&w1, r.y1 + x, 4);
    w0 = __uqsub8(__uqadd8(w0, up), down);
    w1 = __uqsub8(__uqadd8(w1, up), down);
    std::memcpy(r.outY0 + x, &w0, 4);
    std::memcpy(r.outY1 + x, &w1, 4);
    r.outU[i] = a.u;
    r.outV[i] = a.v;
    r.outU[i + 1] = b.u;
    r.outV[i + 1] = b.v;
  }
  if (i < pairs) {
    const CorrectionRows rest = {r.y0 + 2 * i, r.y1 + 2 * i,    r.u + i,
                                 r.v + i,      r.outY0 + 2 * i, r.outY1 + 2 * i,
                                 r.outU + i,   r.outV + i};
    CorrectRowsPlain(c, rest, pairs - i);
  }
}
#endif

namespace {

CorrectRowsFunction ChooseRows() {
#if defined(__arm__)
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
  if (chosen == CorrectRowsNeon) return "neon";
  return "armv7";
#else
  return "plain";
#endif
}

}  // namespace OrvHost
