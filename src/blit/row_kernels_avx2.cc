// AVX2 row for x86-64 processors with 256-bit integer vectors: the 32-bit
// copy, 16 pixels (one 64-byte line) a step in two 32-byte stores. On a
// frame that lives in the last-level cache this copy is bound by its
// stores: where memcpy stores 32 or 64 bytes at a time, SSE2's 16-byte
// stores took about 1.25x its time, and 32-byte ones match it
// (docs/performance.md). The conversions to and from RGB565 keep their SSE2
// rows.
// The function carries its instruction set itself, so that the rest of the
// library keeps the baseline and the dispatch can choose it at run time.

#include "blit/row_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

namespace orv {

__attribute__((target("avx2"))) void Bgr32ToBgr32RowAvx2(
    const std::uint8_t* src, std::uint8_t* dst, std::uint32_t width) {
  constexpr std::size_t Step = 16;  // pixels
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000));
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    for (std::size_t k = 0; k < 64; k += 32) {
      const __m256i p =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i + k),
                          _mm256_or_si256(p, alpha));
    }
  }
  Bgr32ToBgr32RowReference(src + 4 * i, dst + 4 * i,
                           static_cast<std::uint32_t>(width - i));
}

}  // namespace orv

#endif  // defined(__x86_64__)
