// The colour correction's rows with SSE2, the x86_64 baseline: the
// operations on eight chroma pairs (sixteen luma columns of two rows) that
// the rows of colour_rows_vector.h step over.
//
// SSE2 has no rounding multiply of 16-bit lanes, so the terms are built from
// products that fit 16 bits. With a = s * 256 for the centred chroma s,
// q(a, c) = (s * c + 64) >> 7, which is s * (c >> 7) plus
// (s * (c & 127) + 64) >> 7; the first product wraps only where the sum
// comes back into range, and wrapping lanes add up to the right sum. And
// for luma, q(y * 128, scale) = (y * scale + 128) >> 8, which is
// (y * scale) >> 7 minus (y * scale) >> 8, two unsigned high products (a
// full range's scale is positive, and at most 1).

#include <emmintrin.h>

#include "colour_rows.h"
#include "colour_rows_vector.h"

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

struct Sse2 {
  using Vector = __m128i;
  static constexpr std::uint32_t Pairs = 8;
  struct Columns {
    __m128i low;
    __m128i high;
  };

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

  // The centred chroma s of eight bytes.
  static __m128i Chroma(const std::uint8_t* p) {
    return _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                          _mm_setzero_si128()),
        _mm_set1_epi16(128));
  }

  static __m128i Term(__m128i s, const Split& c) {
    const __m128i rounded = _mm_srai_epi16(
        _mm_add_epi16(_mm_mullo_epi16(s, c.low), _mm_set1_epi16(64)), 7);
    return _mm_add_epi16(_mm_mullo_epi16(s, c.high), rounded);
  }

  static void StoreChroma(std::uint8_t* p, __m128i q) {
    const __m128i centred = _mm_packs_epi16(
        _mm_srai_epi16(_mm_adds_epi16(q, _mm_set1_epi16(64)), 7),
        _mm_setzero_si128());
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(p),
        _mm_xor_si128(centred, _mm_set1_epi8(static_cast<char>(0x80))));
  }

  static __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(std::uint8_t* p, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
  }

  static __m128i Splat(std::int16_t n) { return _mm_set1_epi16(n); }
  static __m128i AddSaturated(__m128i a, __m128i b) {
    return _mm_adds_epi16(a, b);
  }
  static __m128i SubtractSaturated(__m128i a, __m128i b) {
    return _mm_subs_epi16(a, b);
  }
  static __m128i AddBytesSaturated(__m128i a, __m128i b) {
    return _mm_adds_epu8(a, b);
  }
  static __m128i SubtractBytesSaturated(__m128i a, __m128i b) {
    return _mm_subs_epu8(a, b);
  }

  static __m128i DoubledBytes(__m128i q) {
    const __m128i level =
        _mm_max_epi16(_mm_srai_epi16(q, 7), _mm_setzero_si128());
    return _mm_or_si128(level, _mm_slli_epi16(level, 8));
  }

  static Columns LumaColumns(__m128i dy) {
    return {_mm_unpacklo_epi16(dy, dy), _mm_unpackhi_epi16(dy, dy)};
  }

  static __m128i ScaleLuma(const Coefficients& k, __m128i y, __m128i dyLow,
                           __m128i dyHigh) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(zero, y);
    const __m128i high = _mm_unpackhi_epi8(zero, y);
    const __m128i scaledLow =
        _mm_sub_epi16(_mm_mulhi_epu16(low, k.lumaScaleTwice),
                      _mm_mulhi_epu16(low, k.lumaScale));
    const __m128i scaledHigh =
        _mm_sub_epi16(_mm_mulhi_epu16(high, k.lumaScaleTwice),
                      _mm_mulhi_epu16(high, k.lumaScale));
    return _mm_packus_epi16(
        _mm_srai_epi16(_mm_adds_epi16(scaledLow, dyLow), 7),
        _mm_srai_epi16(_mm_adds_epi16(scaledHigh, dyHigh), 7));
  }
};

}  // namespace

void CorrectLimitedRowsSse2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs) {
  vector_rows::CorrectLimitedRows<Sse2>(c, r, pairs);
}

void CorrectFullRangeRowsSse2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs) {
  vector_rows::CorrectFullRangeRows<Sse2>(c, r, pairs);
}

}  // namespace OrvHost
