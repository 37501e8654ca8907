// SSE2 rows, the baseline of every x86-64 processor: 8 samples or pixels a
// step in 16-bit lanes. The rows without lookups are vector_rows.h's over
// these vectors; the column blends, written here, end their rows as those
// do. All loads and stores are unaligned ones.

#include "convert_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

// The baseline: the rows need no attribute.
#define IPUSIM_VECTOR_TARGET
#include "vector_rows.h"

namespace IpuSim {
namespace {

constexpr std::size_t Step = 8;  // 16-bit lanes in a vector

// Same member names as Avx2Vectors, so that the row templates can be instantiated over either.
// Lanes are 16 bits wide and the arithmetic wraps, save in PackUs, which saturates.
struct Sse2Vectors {
  using Vec = __m128i;
  static constexpr std::size_t Lanes = Step;

  static IPUSIM_VECTOR_INLINE Vec Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
  }
  static IPUSIM_VECTOR_INLINE void Store(void* p, Vec v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
  }
  // Unpacking 128-bit vectors already leaves `lo` before `hi` in element order, so two plain
  // stores do. The AVX2 version has to permute because its unpacks work inside each 128-bit half.
  static IPUSIM_VECTOR_INLINE void StoreUnpacked(void* p, Vec lo, Vec hi) {
    Store(p, lo);
    Store(static_cast<std::uint8_t*>(p) + sizeof(Vec), hi);
  }
  // Reads only 8 bytes, one per lane. With zero as the first operand each byte lands in the high
  // half of its lane, giving b * 256: 0x80 becomes 0x8000, which is -32768 as a signed lane.
  static IPUSIM_VECTOR_INLINE Vec LoadBytesHigh(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(
        Zero(), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // Sixteen bytes widen to two vectors of eight lanes here, so WidenBytes and WidenBytesHigh read
  // twice as many elements as Lanes.
  static constexpr std::size_t ByteVectors = 2;
  static IPUSIM_VECTOR_INLINE void WidenBytes(const std::uint8_t* p,
                                              Vec (&out)[ByteVectors]) {
    const Vec bytes = Load(p);
    out[0] = _mm_unpacklo_epi8(bytes, Zero());
    out[1] = _mm_unpackhi_epi8(bytes, Zero());
  }
  static IPUSIM_VECTOR_INLINE void WidenBytesHigh(const std::uint8_t* p,
                                                  Vec (&out)[ByteVectors]) {
    const Vec bytes = Load(p);
    // The operands are swapped against WidenBytes: zero goes to the low half of each lane, so the
    // lane holds b * 256 and not b.
    out[0] = _mm_unpacklo_epi8(Zero(), bytes);
    out[1] = _mm_unpackhi_epi8(Zero(), bytes);
  }
  static IPUSIM_VECTOR_INLINE Vec Set1(std::int16_t x) {
    return _mm_set1_epi16(x);
  }
  static IPUSIM_VECTOR_INLINE Vec Zero() { return _mm_setzero_si128(); }
  static IPUSIM_VECTOR_INLINE Vec Add(Vec a, Vec b) {
    return _mm_add_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Sub(Vec a, Vec b) {
    return _mm_sub_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec MulHigh(Vec a, Vec b) {
    return _mm_mulhi_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec MulLow(Vec a, Vec b) {
    return _mm_mullo_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec And(Vec a, Vec b) {
    return _mm_and_si128(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Or(Vec a, Vec b) {
    return _mm_or_si128(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Xor(Vec a, Vec b) {
    return _mm_xor_si128(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Min(Vec a, Vec b) {
    return _mm_min_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec Max(Vec a, Vec b) {
    return _mm_max_epi16(a, b);
  }
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftLeft(Vec v) {
    return _mm_slli_epi16(v, N);
  }
  // Arithmetic shift, which copies the sign: -1 stays -1, where ShiftRightLogical by 2 would give
  // 16383.
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftRight(Vec v) {
    return _mm_srai_epi16(v, N);
  }
  template <int N>
  static IPUSIM_VECTOR_INLINE Vec ShiftRightLogical(Vec v) {
    return _mm_srli_epi16(v, N);
  }
  // Clamps signed lanes to [0, 255], so -3 becomes 0 and 300 becomes 255. The bytes of `a` fill
  // the low half of the result, those of `b` the high half.
  static IPUSIM_VECTOR_INLINE Vec PackUs(Vec a, Vec b) {
    return _mm_packus_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackLo8(Vec a, Vec b) {
    return _mm_unpacklo_epi8(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackHi8(Vec a, Vec b) {
    return _mm_unpackhi_epi8(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackLo16(Vec a, Vec b) {
    return _mm_unpacklo_epi16(a, b);
  }
  static IPUSIM_VECTOR_INLINE Vec UnpackHi16(Vec a, Vec b) {
    return _mm_unpackhi_epi16(a, b);
  }
};

inline __m128i Load(const void* p) { return Sse2Vectors::Load(p); }
inline void Store(void* p, __m128i v) { Sse2Vectors::Store(p, v); }

// The sample pairs of four columns at `index`, each pair one 32-bit lane,
// loaded straight into a vector register.
inline __m128i GatherPairs(const std::int16_t* src,
                           const std::uint64_t index[2]) {
  // Each load takes 4 bytes, the samples at the index and the one after it. x86 is little-endian,
  // so the low half of an index word is the earlier column and the high half the later one.
  const __m128i p0 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[0]));
  const __m128i p1 = _mm_loadu_si32(src + (index[0] >> 32));
  const __m128i p2 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[1]));
  const __m128i p3 = _mm_loadu_si32(src + (index[1] >> 32));
  // Puts the pairs in column order p0, p1, p2, p3, which is the order of the weight pairs they are
  // multiplied with.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1),
                            _mm_unpacklo_epi32(p2, p3));
}

// Column indices, read two at a time.
struct EightColumns {
  std::uint64_t low[2];
  std::uint64_t high[2];
};

inline EightColumns LoadColumns(const std::uint32_t* first) {
  EightColumns columns;
  // Copying the bytes lets two 32-bit indices be read as one 64-bit word without breaking the
  // alignment or aliasing rules.
  std::memcpy(columns.low, first, sizeof columns.low);
  std::memcpy(columns.high, first + 4, sizeof columns.high);
  return columns;
}

// The dot products of 8 sample pairs with their weight pairs, rounded.
inline __m128i BlendPairs(__m128i low, __m128i high,
                          const std::int16_t* weights) {
  // Added before the shift, this rounds to nearest with halves going up: samples -3 and -2 at
  // weights 2048 and 2048 sum to -10240, then -8192, and the shift by 12 gives -2.
  const __m128i half = _mm_set1_epi32(1 << (ColumnWeightBits - 1));
  const __m128i lowSum = _mm_madd_epi16(low, Load(weights));
  // Eight columns have sixteen weights, so the second vector starts at the pair of column 4.
  const __m128i highSum = _mm_madd_epi16(high, Load(weights + Step));
  // Weights from 0 to 4096 that sum to 4096 keep each blend between its two samples, so the
  // saturation of this pack never changes a value.
  return _mm_packs_epi32(
      _mm_srai_epi32(_mm_add_epi32(lowSum, half), ColumnWeightBits),
      _mm_srai_epi32(_mm_add_epi32(highSum, half), ColumnWeightBits));
}

inline void ColumnsStep(const std::int16_t* src, const std::uint32_t* first,
                        const std::int16_t* weights, std::int16_t* dst) {
  const EightColumns columns = LoadColumns(first);
  Store(dst, BlendPairs(GatherPairs(src, columns.low),
                        GatherPairs(src, columns.high), weights));
}

inline void ChromaColumnsStep(const std::int16_t* u, const std::int16_t* v,
                              const std::uint32_t* first,
                              const std::int16_t* weights, std::int16_t* uDst,
                              std::int16_t* vDst) {
  // One load of the indices serves both planes, which share columns and weights.
  const EightColumns columns = LoadColumns(first);
  Store(uDst, BlendPairs(GatherPairs(u, columns.low),
                         GatherPairs(u, columns.high), weights));
  Store(vDst, BlendPairs(GatherPairs(v, columns.low),
                         GatherPairs(v, columns.high), weights));
}

}  // namespace

// The 32-bit lanes of a sample pair and its weight pair give the dot
// product in one multiply-add; weights of at most 4096 keep it exact.
void BlendSampleColumnsSse2(const std::int16_t* src, const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* dst,
                            std::uint32_t width) {
  // Shorter rows cannot fill a vector, and `width - Step` would wrap around as an unsigned value.
  if (width < Step) {
    BlendSampleColumnsReference(src, first, weights, dst, width);
    return;
  }
  const std::size_t last = width - Step;
  // Stops before `last`, as the step after the loop covers the row's final eight columns. With
  // width 20, `last` is 12: the loop does columns 0 and 8, then the final step writes 12 to 19.
  // Columns 12 to 15 are computed twice with equal results, which relies on `dst` not overlapping
  // `src`. With width 8 the loop does not run.
  for (std::size_t i = 0; i < last; i += Step) {
    // The weights advance twice as fast as the columns, having two entries for each.
    ColumnsStep(src, first + i, weights + 2 * i, dst + i);
  }
  ColumnsStep(src, first + last, weights + 2 * last, dst + last);
}

// Walks the row as BlendSampleColumnsSse2 does, with an overlapping last step. `uDst` is stored
// before `v` is read, so the rows must stay apart here too.
void BlendChromaColumnsSse2(const std::int16_t* u, const std::int16_t* v,
                            const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* uDst,
                            std::int16_t* vDst, std::uint32_t width) {
  if (width < Step) {
    BlendChromaColumnsReference(u, v, first, weights, uDst, vDst, width);
    return;
  }
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    ChromaColumnsStep(u, v, first + i, weights + 2 * i, uDst + i, vDst + i);
  }
  ChromaColumnsStep(u, v, first + last, weights + 2 * last, uDst + last,
                    vDst + last);
}

// The extern declaration in convert_rows.h gives this constant external linkage; a constexpr
// variable at namespace scope would otherwise be local to its file.
constexpr ConvertRowSet Sse2ConvertRows = VectorRows::VectorRowSet<Sse2Vectors>(
    "sse2", BlendSampleColumnsSse2, BlendChromaColumnsSse2, nullptr);

}  // namespace IpuSim

#endif  // defined(__SSE2__)
