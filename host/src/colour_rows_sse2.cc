// The colour correction's rows with SSE2, the x86_64 baseline, eight chroma
// pairs (sixteen luma columns of two rows) at a time.
//
// SSE2 has no rounding multiply of 16-bit lanes, so the terms are built from
// products that fit 16 bits. With a = s * 256 for the centred chroma s,
// q(a, c) = (s * c + 64) >> 7, which is s * (c >> 7) plus
// (s * (c & 127) + 64) >> 7; the first product wraps only where the sum
// comes back into range, and wrapping lanes add up to the right sum. And
// for luma, q(y * 128, scale) = (y * scale + 128) >> 8, which is
// (y * scale) >> 7 minus (y * scale) >> 8, two unsigned high products (a
// full range's scale is positive, and at most 1). The sums saturate, which
// changes no result: every result is clamped to a range well inside 16 bits
// after its shift.

#include <emmintrin.h>

#include <cstddef>

#include "colour_rows.h"

namespace OrvHost {
namespace {

// One coefficient split into the two factors of the terms.
struct Split {
  explicit Split(std::int16_t c)
      : high(_mm_set1_epi16(static_cast<std::int16_t>((c - (c & 127)) / 128))),
        low(_mm_set1_epi16(static_cast<std::int16_t>(c & 127))) {}
  __m128i high;
  __m128i low;
};

inline __m128i Term(__m128i s, const Split& c) {
  const __m128i rounded = _mm_srai_epi16(
      _mm_add_epi16(_mm_mullo_epi16(s, c.low), _mm_set1_epi16(64)), 7);
  return _mm_add_epi16(_mm_mullo_epi16(s, c.high), rounded);
}

struct Coefficients {
  explicit Coefficients(const CorrectionCoefficients& c)
      : yFromU(c.yFromU),
        yFromV(c.yFromV),
        uFromU(c.uFromU),
        uFromV(c.uFromV),
        vFromU(c.vFromU),
        vFromV(c.vFromV),
        lumaOffset(_mm_set1_epi16(c.lumaOffset)),
        lumaScale(_mm_set1_epi16(c.lumaScale)),
        lumaScaleTwice(_mm_set1_epi16(
            static_cast<std::int16_t>(2 * std::uint16_t(c.lumaScale)))) {}
  Split yFromU, yFromV, uFromU, uFromV, vFromU, vFromV;
  __m128i lumaOffset;
  __m128i lumaScale;
  __m128i lumaScaleTwice;
};

// A chroma result with 7 fraction bits as offset bytes, in the low eight.
inline __m128i ChromaBytes(__m128i q) {
  const __m128i centred = _mm_packs_epi16(
      _mm_srai_epi16(_mm_adds_epi16(q, _mm_set1_epi16(64)), 7),
      _mm_setzero_si128());
  return _mm_xor_si128(centred, _mm_set1_epi8(static_cast<char>(0x80)));
}

// Corrects the eight chroma pairs at `u` and `v` into `outU` and `outV`,
// and gives their luma changes, 7 fraction bits.
inline __m128i CorrectChroma(const Coefficients& k, const std::uint8_t* u,
                             const std::uint8_t* v, std::uint8_t* outU,
                             std::uint8_t* outV) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i centre = _mm_set1_epi16(128);
  const __m128i su = _mm_sub_epi16(
      _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero),
      centre);
  const __m128i sv = _mm_sub_epi16(
      _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero),
      centre);
  const __m128i uq = _mm_adds_epi16(Term(su, k.uFromU), Term(sv, k.uFromV));
  const __m128i vq = _mm_adds_epi16(Term(su, k.vFromU), Term(sv, k.vFromV));
  const __m128i dy = _mm_adds_epi16(
      _mm_adds_epi16(Term(su, k.yFromU), Term(sv, k.yFromV)), k.lumaOffset);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outU), ChromaBytes(uq));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outV), ChromaBytes(vq));
  return dy;
}

inline __m128i Load16(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(std::uint8_t* p, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
}

// Each 16-bit lane's byte in both bytes of the lane, for a result with 7
// fraction bits, rounded and clamped to 0..255.
inline __m128i DoubledBytes(__m128i q) {
  const __m128i level =
      _mm_max_epi16(_mm_srai_epi16(q, 7), _mm_setzero_si128());
  return _mm_or_si128(level, _mm_slli_epi16(level, 8));
}

// Sixteen luma columns scaled, q(y * 128, scale), plus their pairs' changes
// with the rounding added (columns 0-7 and 8-15), shifted to bytes.
inline __m128i ScaleLuma(const Coefficients& k, __m128i y, __m128i dyLow,
                         __m128i dyHigh) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(zero, y);
  const __m128i high = _mm_unpackhi_epi8(zero, y);
  const __m128i scaledLow = _mm_sub_epi16(_mm_mulhi_epu16(low, k.lumaScaleTwice),
                                          _mm_mulhi_epu16(low, k.lumaScale));
  const __m128i scaledHigh =
      _mm_sub_epi16(_mm_mulhi_epu16(high, k.lumaScaleTwice),
                    _mm_mulhi_epu16(high, k.lumaScale));
  return _mm_packus_epi16(
      _mm_srai_epi16(_mm_adds_epi16(scaledLow, dyLow), 7),
      _mm_srai_epi16(_mm_adds_epi16(scaledHigh, dyHigh), 7));
}

void PlainRest(const CorrectionCoefficients& c, const CorrectionRows& r,
               std::uint32_t pairs) {
  const std::uint32_t first = pairs / 8 * 8;
  if (first < pairs) CorrectRowsPlain(c, RowsFrom(r, first), pairs - first);
}

}  // namespace

void CorrectLimitedRowsSse2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const __m128i rounding = _mm_set1_epi16(64);
  for (std::uint32_t i = 0; i + 8 <= pairs; i += 8) {
    const std::size_t x = 2 * std::size_t{i};
    const __m128i luma0 = Load16(r.y0 + x);
    const __m128i luma1 = Load16(r.y1 + x);
    const __m128i dy = CorrectChroma(k, r.u + i, r.v + i, r.outU + i, r.outV + i);
    const __m128i up = DoubledBytes(_mm_adds_epi16(dy, rounding));
    const __m128i down = DoubledBytes(_mm_subs_epi16(rounding, dy));
    Store16(r.outY0 + x, _mm_subs_epu8(_mm_adds_epu8(luma0, up), down));
    Store16(r.outY1 + x, _mm_subs_epu8(_mm_adds_epu8(luma1, up), down));
  }
  PlainRest(c, r, pairs);
}

void CorrectFullRangeRowsSse2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs) {
  const Coefficients k(c);
  const __m128i rounding = _mm_set1_epi16(64);
  for (std::uint32_t i = 0; i + 8 <= pairs; i += 8) {
    const std::size_t x = 2 * std::size_t{i};
    const __m128i luma0 = Load16(r.y0 + x);
    const __m128i luma1 = Load16(r.y1 + x);
    const __m128i dy = _mm_adds_epi16(
        CorrectChroma(k, r.u + i, r.v + i, r.outU + i, r.outV + i), rounding);
    const __m128i dyLow = _mm_unpacklo_epi16(dy, dy);
    const __m128i dyHigh = _mm_unpackhi_epi16(dy, dy);
    Store16(r.outY0 + x, ScaleLuma(k, luma0, dyLow, dyHigh));
    Store16(r.outY1 + x, ScaleLuma(k, luma1, dyLow, dyHigh));
  }
  PlainRest(c, r, pairs);
}

}  // namespace OrvHost
