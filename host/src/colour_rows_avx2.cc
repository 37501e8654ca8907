// The colour correction's rows with AVX2, sixteen chroma pairs (32 luma
// columns of two rows) at a time. Compiled for AVX2 and run only on cores
// that have it; it includes nothing that could put AVX2 code into inline
// functions shared with the rest of the program.
//
// The rounding multiply of 16-bit lanes is q(a, c) itself, as it is with
// NEON: it wraps only for -32768 times -32768, and no coefficient is
// -32768. The sums saturate, which changes no result (colour_rows_sse2.cc).
// The 256-bit packs and unpacks work within each half, so the results are
// put back in order once, where they are stored.

#include <immintrin.h>

#include <cstddef>

#include "colour_rows.h"

namespace OrvHost {
namespace {

struct Coefficients {
  explicit Coefficients(const CorrectionCoefficients& c)
      : yFromU(_mm256_set1_epi16(c.yFromU)),
        yFromV(_mm256_set1_epi16(c.yFromV)),
        uFromU(_mm256_set1_epi16(c.uFromU)),
        uFromV(_mm256_set1_epi16(c.uFromV)),
        vFromU(_mm256_set1_epi16(c.vFromU)),
        vFromV(_mm256_set1_epi16(c.vFromV)),
        lumaOffset(_mm256_set1_epi16(c.lumaOffset)),
        lumaScale(_mm256_set1_epi16(c.lumaScale)) {}
  __m256i yFromU, yFromV, uFromU, uFromV, vFromU, vFromV, lumaOffset,
      lumaScale;
};

// (C - 128) << 8 of sixteen chroma bytes.
inline __m256i Centred(const std::uint8_t* p) {
  const __m256i wide = _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_xor_si256(_mm256_slli_epi16(wide, 8),
                          _mm256_set1_epi16(static_cast<short>(0x8000)));
}

// A chroma result with 7 fraction bits as sixteen offset bytes, in order.
inline __m128i ChromaBytes(__m256i q) {
  const __m256i shifted =
      _mm256_srai_epi16(_mm256_adds_epi16(q, _mm256_set1_epi16(64)), 7);
  const __m256i packed = _mm256_permute4x64_epi64(
      _mm256_packs_epi16(shifted, shifted), 0x08);
  return _mm_xor_si128(_mm256_castsi256_si128(packed),
                       _mm_set1_epi8(static_cast<char>(0x80)));
}

// Corrects the sixteen chroma pairs at `u` and `v` into `outU` and `outV`,
// and gives their luma changes, 7 fraction bits.
inline __m256i CorrectChroma(const Coefficients& k, const std::uint8_t* u,
                             const std::uint8_t* v, std::uint8_t* outU,
                             std::uint8_t* outV) {
  const __m256i au = Centred(u);
  const __m256i av = Centred(v);
  const __m256i uq = _mm256_adds_epi16(_mm256_mulhrs_epi16(au, k.uFromU),
                                       _mm256_mulhrs_epi16(av, k.uFromV));
  const __m256i vq = _mm256_adds_epi16(_mm256_mulhrs_epi16(au, k.vFromU),
                                       _mm256_mulhrs_epi16(av, k.vFromV));
  const __m256i dy = _mm256_adds_epi16(
      _mm256_adds_epi16(_mm256_mulhrs_epi16(au, k.yFromU),
                        _mm256_mulhrs_epi16(av, k.yFromV)),
      k.lumaOffset);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outU), ChromaBytes(uq));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outV), ChromaBytes(vq));
  return dy;
}

inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store32(std::uint8_t* p, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
}

// Each 16-bit lane's byte in both bytes of the lane, for a result with 7
// fraction bits, rounded and clamped to 0..255.
inline __m256i DoubledBytes(__m256i q) {
  const __m256i level =
      _mm256_max_epi16(_mm256_srai_epi16(q, 7), _mm256_setzero_si256());
  return _mm256_or_si256(level, _mm256_slli_epi16(level, 8));
}

// 32 luma columns scaled, q(y * 128, scale), plus their pairs' changes with
// the rounding added (columns 0-15 and 16-31), shifted to bytes.
inline __m256i ScaleLuma(const Coefficients& k, __m256i y, __m256i dyLow,
                         __m256i dyHigh) {
  const __m256i low = _mm256_slli_epi16(
      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y)), 7);
  const __m256i high = _mm256_slli_epi16(
      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y, 1)), 7);
  const __m256i packed = _mm256_packus_epi16(
      _mm256_srai_epi16(
          _mm256_adds_epi16(_mm256_mulhrs_epi16(low, k.lumaScale), dyLow), 7),
      _mm256_srai_epi16(
          _mm256_adds_epi16(_mm256_mulhrs_epi16(high, k.lumaScale), dyHigh),
          7));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}

void PlainRest(const CorrectionCoefficients& c, const CorrectionRows& r,
               std::uint32_t pairs) {
  const std::uint32_t first = pairs / 16 * 16;
  if (first < pairs) CorrectRowsPlain(c, RowsFrom(r, first), pairs - first);
}

}  // namespace

void CorrectLimitedRowsAvx2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const __m256i rounding = _mm256_set1_epi16(64);
  for (std::uint32_t i = 0; i + 16 <= pairs; i += 16) {
    const std::size_t x = 2 * std::size_t{i};
    const __m256i luma0 = Load32(r.y0 + x);
    const __m256i luma1 = Load32(r.y1 + x);
    const __m256i dy =
        CorrectChroma(k, r.u + i, r.v + i, r.outU + i, r.outV + i);
    const __m256i up = DoubledBytes(_mm256_adds_epi16(dy, rounding));
    const __m256i down = DoubledBytes(_mm256_subs_epi16(rounding, dy));
    Store32(r.outY0 + x,
            _mm256_subs_epu8(_mm256_adds_epu8(luma0, up), down));
    Store32(r.outY1 + x,
            _mm256_subs_epu8(_mm256_adds_epu8(luma1, up), down));
  }
  PlainRest(c, r, pairs);
}

void CorrectFullRangeRowsAvx2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const __m256i rounding = _mm256_set1_epi16(64);
  for (std::uint32_t i = 0; i + 16 <= pairs; i += 16) {
    const std::size_t x = 2 * std::size_t{i};
    const __m256i luma0 = Load32(r.y0 + x);
    const __m256i luma1 = Load32(r.y1 + x);
    const __m256i dy = _mm256_adds_epi16(
        CorrectChroma(k, r.u + i, r.v + i, r.outU + i, r.outV + i), rounding);
    // Pairs 0-3 and 8-11, 4-7 and 12-15, each twice, into columns in order.
    const __m256i first = _mm256_unpacklo_epi16(dy, dy);
    const __m256i second = _mm256_unpackhi_epi16(dy, dy);
    const __m256i dyLow = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i dyHigh = _mm256_permute2x128_si256(first, second, 0x31);
    Store32(r.outY0 + x, ScaleLuma(k, luma0, dyLow, dyHigh));
    Store32(r.outY1 + x, ScaleLuma(k, luma1, dyLow, dyHigh));
  }
  PlainRest(c, r, pairs);
}

}  // namespace OrvHost
