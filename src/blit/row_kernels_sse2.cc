// SSE2 rows, the x86_64 baseline. Each step converts 16 pixels, one 64-byte
// line of 32-bit pixels; the last few pixels go through the reference loop.

#include "blit/row_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>

namespace orv {

namespace {

constexpr std::size_t Step = 16;  // pixels

inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Eight RGB565 pixels at `src` to eight 32-bit pixels at `dst`. Each 16-bit
// lane makes the low half of its pixel (blue, green) and the high half (red,
// 0xFF), and interleaving the halves gives the words.
inline void ExpandEight(const std::uint8_t* src, std::uint8_t* dst) {
  const __m128i blueOrRedMask = _mm_set1_epi16(0x00F8);
  const __m128i greenMask = _mm_set1_epi16(static_cast<short>(0xFC00));
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i p = Load(src);
  const __m128i blueGreen =
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 3), blueOrRedMask),
                   _mm_and_si128(_mm_slli_epi16(p, 5), greenMask));
  const __m128i redAlpha =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 8), blueOrRedMask), alpha);
  Store(dst, _mm_unpacklo_epi16(blueGreen, redAlpha));
  Store(dst + 16, _mm_unpackhi_epi16(blueGreen, redAlpha));
}

// Four 32-bit pixels to their RGB565 words, each built in the high half of
// its lane and shifted down with its sign, so that the signed saturating pack
// that follows keeps all 16 bits.
inline __m128i PackFour(__m128i w) {
  const __m128i red = _mm_and_si128(
      _mm_slli_epi32(w, 8), _mm_set1_epi32(static_cast<int>(0xF8000000)));
  const __m128i green =
      _mm_and_si128(_mm_slli_epi32(w, 11), _mm_set1_epi32(0x07E00000));
  const __m128i blue =
      _mm_and_si128(_mm_slli_epi32(w, 13), _mm_set1_epi32(0x001F0000));
  return _mm_srai_epi32(_mm_or_si128(_mm_or_si128(red, green), blue), 16);
}

}  // namespace

void Rgb565ToBgr32RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width) {
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    ExpandEight(src + 2 * i, dst + 4 * i);
    ExpandEight(src + 2 * i + 16, dst + 4 * i + 32);
  }
  Rgb565ToBgr32RowReference(src + 2 * i, dst + 4 * i,
                            static_cast<std::uint32_t>(width - i));
}

void Bgr32ToRgb565RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width) {
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const std::uint8_t* in = src + 4 * i;
    Store(dst + 2 * i,
          _mm_packs_epi32(PackFour(Load(in)), PackFour(Load(in + 16))));
    Store(dst + 2 * i + 16,
          _mm_packs_epi32(PackFour(Load(in + 32)), PackFour(Load(in + 48))));
  }
  Bgr32ToRgb565RowReference(src + 4 * i, dst + 2 * i,
                            static_cast<std::uint32_t>(width - i));
}

void Bgr32ToBgr32RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                         std::uint32_t width) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000));
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    for (std::size_t k = 0; k < 64; k += 16) {
      Store(dst + 4 * i + k, _mm_or_si128(Load(src + 4 * i + k), alpha));
    }
  }
  Bgr32ToBgr32RowReference(src + 4 * i, dst + 4 * i,
                           static_cast<std::uint32_t>(width - i));
}

}  // namespace orv

#endif  // defined(__SSE2__)
