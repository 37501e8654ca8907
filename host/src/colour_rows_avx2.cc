// The colour correction's rows with AVX2: the operations on sixteen chroma
// pairs (32 luma columns of two rows) that the rows of colour_rows_vector.h
// step over. Compiled for AVX2 and run only on cores that have it; what it
// includes puts AVX2 code only into its own instantiations, never into
// inline functions shared with the rest of the program.
//
// The rounding multiply of 16-bit lanes is q(a, c) itself, as it is with
// NEON: it wraps only for -32768 times -32768, and no coefficient is
// -32768. The 256-bit packs and unpacks work within each half, so the
// results are put back in order once, where they are stored.

#include <immintrin.h>

#include "colour_rows.h"
#include "colour_rows_vector.h"

namespace OrvHost {
namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr std::uint32_t Pairs = 16;
  struct Columns {
    __m256i low;
    __m256i high;
  };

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
  static __m256i Chroma(const std::uint8_t* p) {
    const __m256i wide = _mm256_cvtepu8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_xor_si256(_mm256_slli_epi16(wide, 8),
                            _mm256_set1_epi16(static_cast<short>(0x8000)));
  }

  static __m256i Term(__m256i a, __m256i c) { return _mm256_mulhrs_epi16(a, c); }

  static void StoreChroma(std::uint8_t* p, __m256i q) {
    const __m256i shifted =
        _mm256_srai_epi16(_mm256_adds_epi16(q, _mm256_set1_epi16(64)), 7);
    const __m256i packed = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(shifted, shifted), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_xor_si128(_mm256_castsi256_si128(packed),
                                   _mm_set1_epi8(static_cast<char>(0x80))));
  }

  static __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(std::uint8_t* p, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
  }

  static __m256i Splat(std::int16_t n) { return _mm256_set1_epi16(n); }
  static __m256i AddSaturated(__m256i a, __m256i b) {
    return _mm256_adds_epi16(a, b);
  }
  static __m256i SubtractSaturated(__m256i a, __m256i b) {
    return _mm256_subs_epi16(a, b);
  }
  static __m256i AddBytesSaturated(__m256i a, __m256i b) {
    return _mm256_adds_epu8(a, b);
  }
  static __m256i SubtractBytesSaturated(__m256i a, __m256i b) {
    return _mm256_subs_epu8(a, b);
  }

  static __m256i DoubledBytes(__m256i q) {
    const __m256i level =
        _mm256_max_epi16(_mm256_srai_epi16(q, 7), _mm256_setzero_si256());
    return _mm256_or_si256(level, _mm256_slli_epi16(level, 8));
  }

  // Pairs 0-3 and 8-11, 4-7 and 12-15, each twice, into columns in order.
  static Columns LumaColumns(__m256i dy) {
    const __m256i first = _mm256_unpacklo_epi16(dy, dy);
    const __m256i second = _mm256_unpackhi_epi16(dy, dy);
    return {_mm256_permute2x128_si256(first, second, 0x20),
            _mm256_permute2x128_si256(first, second, 0x31)};
  }

  static __m256i ScaleLuma(const Coefficients& k, __m256i y, __m256i dyLow,
                           __m256i dyHigh) {
    const __m256i low = _mm256_slli_epi16(
        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y)), 7);
    const __m256i high = _mm256_slli_epi16(
        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y, 1)), 7);
    const __m256i packed = _mm256_packus_epi16(
        _mm256_srai_epi16(
            _mm256_adds_epi16(_mm256_mulhrs_epi16(low, k.lumaScale), dyLow),
            7),
        _mm256_srai_epi16(
            _mm256_adds_epi16(_mm256_mulhrs_epi16(high, k.lumaScale), dyHigh),
            7));
    return _mm256_permute4x64_epi64(packed, 0xD8);
  }
};

}  // namespace

void CorrectLimitedRowsAvx2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs) {
  vector_rows::CorrectLimitedRows<Avx2>(c, r, pairs);
}

void CorrectFullRangeRowsAvx2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs) {
  vector_rows::CorrectFullRangeRows<Avx2>(c, r, pairs);
}

}  // namespace OrvHost
