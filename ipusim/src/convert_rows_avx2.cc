// AVX2 rows, for x86-64 processors that have 256-bit integer vectors: 16
// samples or pixels a step, vector_rows.h's rows over these vectors. Only
// the rows without table lookups have this variant: the column blends'
// lookups fill vectors a lane at a time, which wider vectors do not speed
// up, so the set takes the SSE2 ones. The functions carry their
// instruction set themselves, so that the rest of the build keeps the
// baseline and the conversion can choose them at run time.

#include "convert_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#define IPUSIM_VECTOR_TARGET __attribute__((target("avx2")))
#include "vector_rows.h"

namespace IpuSim {
namespace {

struct Avx2Vectors {
  using Vec = __m256i;
  static constexpr std::size_t Lanes = 16;

  static IPUSIM_VECTOR_INLINE Vec Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  static IPUSIM_VECTOR_INLINE void Store(void* p, Vec v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
  // The 128-bit halves in the order low lo, low hi, high lo, high hi.
  static IPUSIM_VECTOR_INLINE void StoreUnpacked(void* p, Vec lo, Vec hi) {
    Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(static_cast<std::uint8_t*>(p) + sizeof(Vec),
          _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  static constexpr std::size_t ByteVectors = 1;
  static IPUSIM_VECTOR_INLINE void WidenBytes(const std::uint8_t* p,
                                              Vec (&out)[ByteVectors]) {
    out[0] = _mm256_cvtepu8_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static IPUSIM_VECTOR_INLINE void WidenBytesHigh(const std::uint8_t* p,
                                                  Vec (&out)[ByteVectors]) {
    out[0] = LoadBytesHigh(p);
  }
  static IPUSIM_VECTOR_INLINE Vec LoadBytesHigh(const std::uint8_t* p) {
    Vec bytes[ByteVectors];
    WidenBytes(p, bytes);
    return ShiftLeft<8>(bytes[0]);
  }
  static IPUSIM_VECTOR_INLINE Vec Set1(std::int16_t x) {
    return _mm256_set1_epi16(x);
  }
  static IPUSIM_VECTOR_INLINE Vec Zero() { return _mm256_setzero_si256(); }
  static IPUSIM_VECTOR_INLINE Vec Add(Vec a, Vec b) {
    return _mm256_add_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Sub(Vec a, Vec b) {
    return _mm256_sub_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec MulHigh(Vec a, Vec b) {
    return _mm256_mulhi_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec MulLow(Vec a, Vec b) {
    return _mm256_mullo_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec And(Vec a, Vec b) {
    return _mm256_and_si256(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Or(Vec a, Vec b) {
    return _mm256_or_si256(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Xor(Vec a, Vec b) {
    return _mm256_xor_si256(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Min(Vec a, Vec b) {
    return _mm256_min_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Max(Vec a, Vec b) {
    return _mm256_max_epi16(a, b);
  }
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftLeft(Vec v) {
    return _mm256_slli_epi16(v, N);
  }
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftRight(Vec v) {
    return _mm256_srai_epi16(v, N);
  }
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftRightLogical(Vec v) {
    return _mm256_srli_epi16(v, N);
  }
  static IPUSIM_VECTOR_INLINE Vec PackUs(Vec a, Vec b) {
    return _mm256_packus_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackLo8(Vec a, Vec b) {
    return _mm256_unpacklo_epi8(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackHi8(Vec a, Vec b) {
    return _mm256_unpackhi_epi8(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackLo16(Vec a, Vec b) {
    return _mm256_unpacklo_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackHi16(Vec a, Vec b) {
    return _mm256_unpackhi_epi16(a, b);
  }
};

// Baseline code: it decides whether the rest may run.
bool CoreHasAvx2() {
  // The sets are looked at during static initialisation, before the
  // runtime's own constructor may have read the processor's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace

constexpr ConvertRowSet Avx2ConvertRows = VectorRows::VectorRowSet<Avx2Vectors>(
    "avx2", BlendSampleColumnsSse2, BlendChromaColumnsSse2, CoreHasAvx2);

}  // namespace IpuSim

#endif  // defined(__x86_64__)
