// SSE2 rows, the baseline of every x86-64 processor: 8 samples or pixels a
// step in 16-bit lanes, or 16 where bytes are packed. A row that does not
// end on a whole step ends with one more step that overlaps the one before
// and writes some elements again, with the same values; rows shorter than
// one step go through the reference loop. All loads and stores are
// unaligned ones.

#include "convert_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace IpuSim {
namespace {

// Column, upsampling and RGB565 steps advance by this many elements; the steps that end in packed
// bytes, or start from 16 source bytes, advance by ByteStep.
constexpr std::size_t Step = 8;       // 16-bit lanes in a vector
constexpr std::size_t ByteStep = 16;  // 8-bit lanes in a vector

// XOR with 0x8000 flips the top bit, which maps an unsigned 16-bit value v to the signed sample v
// - 32768. Byte 200 in the high half is 51200 and becomes 18432.
inline __m128i Centre() { return _mm_set1_epi16(static_cast<short>(0x8000)); }

inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void Store(void* p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// The sample pairs of four columns at `index`, each pair one 32-bit lane,
// loaded straight into a vector register.
inline __m128i GatherPairs(const std::int16_t* src,
                           const std::uint64_t index[2]) {
  // Each load takes 4 bytes, the samples at the index and the one after it. Both must be readable,
  // even where the second has weight 0. On this little-endian target the low half of index[0] is
  // the first column and the high half the second.
  const __m128i p0 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[0]));
  const __m128i p1 = _mm_loadu_si32(src + (index[0] >> 32));
  const __m128i p2 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[1]));
  const __m128i p3 = _mm_loadu_si32(src + (index[1] >> 32));
  // The unpacks join the pairs as p0, p1, p2, p3, so that lane n meets weight pair n in
  // BlendPairs.
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1),
                            _mm_unpacklo_epi32(p2, p3));
}

// Column indices, read two at a time.
struct EightColumns {
  // Columns 0 to 3 are in `low` and 4 to 7 in `high`, two 32-bit indices in each element.
  std::uint64_t low[2];
  std::uint64_t high[2];
};

inline EightColumns LoadColumns(const std::uint32_t* first) {
  EightColumns columns;
  // memcpy reads the 32-bit indices as 64-bit words without breaking alignment or aliasing rules.
  std::memcpy(columns.low, first, sizeof columns.low);
  std::memcpy(columns.high, first + 4, sizeof columns.high);
  return columns;
}

// The dot products of 8 sample pairs with their weight pairs, rounded.
inline __m128i BlendPairs(__m128i low, __m128i high,
                          const std::int16_t* weights) {
  // Adding half before the arithmetic shift rounds to nearest, with ties going up. At equal
  // weights, samples 100 and 103 give 101.5 and then 102, while -100 and -103 give -101.5 and then
  // -101.
  const __m128i half = _mm_set1_epi32(1 << (ColumnWeightBits - 1));
  const __m128i lowSum = _mm_madd_epi16(low, Load(weights));
  const __m128i highSum = _mm_madd_epi16(high, Load(weights + Step));
  // The pack keeps column order, low four first. It saturates, but weights that sum to 1 <<
  // ColumnWeightBits give a result between the two samples, so nothing is cut off.
  return _mm_packs_epi32(
      _mm_srai_epi32(_mm_add_epi32(lowSum, half), ColumnWeightBits),
      _mm_srai_epi32(_mm_add_epi32(highSum, half), ColumnWeightBits));
}

// `src` is the start of the row for each step, because the indices count from there; the caller
// advances just the other three pointers.
inline void ColumnsStep(const std::int16_t* src, const std::uint32_t* first,
                        const std::int16_t* weights, std::int16_t* dst) {
  const EightColumns columns = LoadColumns(first);
  Store(dst, BlendPairs(GatherPairs(src, columns.low),
                        GatherPairs(src, columns.high), weights));
}

// U and V share their column positions, so one load of the indices serves both planes.
inline void ChromaColumnsStep(const std::int16_t* u, const std::int16_t* v,
                              const std::uint32_t* first,
                              const std::int16_t* weights, std::int16_t* uDst,
                              std::int16_t* vDst) {
  const EightColumns columns = LoadColumns(first);
  Store(uDst, BlendPairs(GatherPairs(u, columns.low),
                         GatherPairs(u, columns.high), weights));
  Store(vDst, BlendPairs(GatherPairs(v, columns.low),
                         GatherPairs(v, columns.high), weights));
}

// Luma of 8 pixels as samples, from samples or from source bytes.
inline __m128i LumaSamples(const std::int16_t* luma) { return Load(luma); }

// Interleaving zero below each byte multiplies it by 256, and centring follows: byte 128 becomes 0
// and byte 16 becomes -28672. The load takes exactly 8 bytes, so the last step of a row stays
// inside it.
inline __m128i LumaSamples(const std::uint8_t* luma) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
  return _mm_xor_si128(_mm_unpacklo_epi8(_mm_setzero_si128(), bytes), Centre());
}

// The pre-shift channels of 8 pixels, as the reference works them out.
struct Channels {
  // Signed 16-bit lanes, already shifted down by ChannelBits but not yet clamped: values below 0
  // or above 255 can occur, and whoever packs them must saturate.
  __m128i red, green, blue;
};

inline Channels SamplesToChannels(__m128i luma, const std::int16_t* u,
                                  const std::int16_t* v) {
  const __m128i cb = Load(u);
  const __m128i cr = Load(v);
  // mulhi keeps the top 16 bits of each signed product, which rounds down. Each product is cut on
  // its own before the sums, so merging or reordering the multiplications would change low bits of
  // the result.
  const __m128i y = _mm_add_epi16(_mm_mulhi_epi16(luma, _mm_set1_epi16(YScale)),
                                  _mm_set1_epi16(LumaOffset));
  const __m128i green =
      _mm_add_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(UToGreen)),
                    _mm_mulhi_epi16(cr, _mm_set1_epi16(VToGreen)));
  return {_mm_srai_epi16(
              _mm_add_epi16(y, _mm_mulhi_epi16(cr, _mm_set1_epi16(VToRed))),
              ChannelBits),
          _mm_srai_epi16(_mm_sub_epi16(y, green), ChannelBits),
          _mm_srai_epi16(
              _mm_add_epi16(y, _mm_mulhi_epi16(cb, _mm_set1_epi16(UToBlue))),
              ChannelBits)};
}

// Into [0, 255], in 16-bit lanes.
inline __m128i Clamp(__m128i channel) {
  // Signed comparisons take -5 to 0 and 300 to 255. RGB565 packing needs this before it masks, or
  // stray high bits would land in the wrong field.
  return _mm_min_epi16(_mm_max_epi16(channel, _mm_setzero_si128()),
                       _mm_set1_epi16(255));
}

// top * 256 + (bottom - top) * w: exact modulo 2^16, and the result itself
// fits in 16 bits.
inline void BlendRowsStep(const std::uint8_t* top, const std::uint8_t* bottom,
                          __m128i weight, std::int16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = Load(top);
  const __m128i b = Load(bottom);
  const __m128i tLow = _mm_unpacklo_epi8(t, zero);
  const __m128i tHigh = _mm_unpackhi_epi8(t, zero);
  // Top 200, bottom 100 and weight 64 give 51200 - 6400 = 44800, which is 175 * 256. The
  // difference may be negative and the product may wrap, yet the low 16 bits of the sum are right,
  // because the true result lies between 0 and 65280.
  const __m128i low = _mm_add_epi16(
      _mm_slli_epi16(tLow, RowWeightBits),
      _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), tLow), weight));
  const __m128i high = _mm_add_epi16(
      _mm_slli_epi16(tHigh, RowWeightBits),
      _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), tHigh),
                      weight));
  // The sum is still unsigned here; centring has to come last to make it a signed sample.
  Store(dst, _mm_xor_si128(low, Centre()));
  Store(dst + Step, _mm_xor_si128(high, Centre()));
}

// A row on a source row: the samples are the top row's, placed in the high
// bytes.
inline void WidenRowStep(const std::uint8_t* top, std::int16_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = Load(top);
  // Gives what BlendRowsStep gives for weight 0, without a multiplication and without reading a
  // bottom row.
  Store(dst, _mm_xor_si128(_mm_unpacklo_epi8(zero, t), Centre()));
  Store(dst + Step, _mm_xor_si128(_mm_unpackhi_epi8(zero, t), Centre()));
}

// Samples k to k + 8 into the 16 columns between them, from column 2k + 1.
inline void UpsampleStep(const std::int16_t* src, std::int16_t* between) {
  const __m128i near = Load(src);
  const __m128i far = Load(src + 1);
  // Quarters are taken before adding because three times a sample would not fit in 16 bits. For
  // 100 and 200 they are 25 and 50, which makes left 125 and right 175.
  const __m128i nearQuarter = _mm_srai_epi16(near, 2);
  const __m128i farQuarter = _mm_srai_epi16(far, 2);
  const __m128i left =
      _mm_add_epi16(_mm_sub_epi16(near, nearQuarter), farQuarter);
  const __m128i right =
      _mm_add_epi16(_mm_sub_epi16(far, farQuarter), nearQuarter);
  // Interleaving puts the left and right value of each gap side by side: the gap after sample k
  // fills columns 2k + 1 and 2k + 2.
  Store(between, _mm_unpacklo_epi16(left, right));
  Store(between + Step, _mm_unpackhi_epi16(left, right));
}

template <typename Luma>
inline void Bgr32Step(const Luma* luma, const std::int16_t* u,
                      const std::int16_t* v, std::uint8_t* dst) {
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  // Channels need 16-bit lanes, so 16 pixels are worked out as two halves and joined again by the
  // packs below.
  const Channels low = SamplesToChannels(LumaSamples(luma), u, v);
  const Channels high =
      SamplesToChannels(LumaSamples(luma + Step), u + Step, v + Step);
  // Unsigned saturation in the pack does the clamping to [0, 255], so Clamp is not needed on this
  // path.
  const __m128i blue = _mm_packus_epi16(low.blue, high.blue);
  const __m128i green = _mm_packus_epi16(low.green, high.green);
  const __m128i red = _mm_packus_epi16(low.red, high.red);
  const __m128i blueGreenLow = _mm_unpacklo_epi8(blue, green);
  const __m128i blueGreenHigh = _mm_unpackhi_epi8(blue, green);
  const __m128i redAlphaLow = _mm_unpacklo_epi8(red, opaque);
  const __m128i redAlphaHigh = _mm_unpackhi_epi8(red, opaque);
  // Pairing blue with green and red with alpha, then interleaving those pairs, gives the byte
  // order B, G, R, 0xFF in memory. The four stores cover 64 bytes.
  Store(dst, _mm_unpacklo_epi16(blueGreenLow, redAlphaLow));
  Store(dst + 16, _mm_unpackhi_epi16(blueGreenLow, redAlphaLow));
  Store(dst + 32, _mm_unpacklo_epi16(blueGreenHigh, redAlphaHigh));
  Store(dst + 48, _mm_unpackhi_epi16(blueGreenHigh, redAlphaHigh));
}

template <typename Luma>
inline void Rgb565Step(const Luma* luma, const std::int16_t* u,
                       const std::int16_t* v, std::uint8_t* dst) {
  const Channels c = SamplesToChannels(LumaSamples(luma), u, v);
  const __m128i red =
      _mm_slli_epi16(_mm_and_si128(Clamp(c.red), _mm_set1_epi16(0xF8)), 8);
  const __m128i green =
      _mm_slli_epi16(_mm_and_si128(Clamp(c.green), _mm_set1_epi16(0xFC)), 3);
  const __m128i blue = _mm_srli_epi16(Clamp(c.blue), 3);
  Store(dst, _mm_or_si128(_mm_or_si128(red, green), blue));
}

// Overloads on the luma type let the row templates below name one fallback for samples and for
// source bytes.
void Bgr32Reference(const std::int16_t* luma, const std::int16_t* u,
                    const std::int16_t* v, std::uint8_t* dst,
                    std::uint32_t width) {
  SamplesToBgr32RowReference(luma, u, v, dst, width);
}

void Bgr32Reference(const std::uint8_t* luma, const std::int16_t* u,
                    const std::int16_t* v, std::uint8_t* dst,
                    std::uint32_t width) {
  LumaBytesToBgr32RowReference(luma, u, v, dst, width);
}

void Rgb565Reference(const std::int16_t* luma, const std::int16_t* u,
                     const std::int16_t* v, std::uint8_t* dst,
                     std::uint32_t width) {
  SamplesToRgb565RowReference(luma, u, v, dst, width);
}

void Rgb565Reference(const std::uint8_t* luma, const std::int16_t* u,
                     const std::int16_t* v, std::uint8_t* dst,
                     std::uint32_t width) {
  LumaBytesToRgb565RowReference(luma, u, v, dst, width);
}

template <typename Luma>
void ToBgr32Row(const Luma* luma, const std::int16_t* u, const std::int16_t* v,
                std::uint8_t* dst, std::uint32_t width) {
  // Besides covering short rows, this keeps the unsigned subtraction below from wrapping.
  if (width < ByteStep) {
    Bgr32Reference(luma, u, v, dst, width);
    return;
  }
  // For width 40 `last` is 24: steps run at 0 and 16, then at 24, which writes pixels 24 to 31
  // again. For width 32 it is 16 and nothing overlaps. The strict comparison in the loop leaves
  // the final step to the call after it.
  const std::size_t last = width - ByteStep;
  for (std::size_t i = 0; i < last; i += ByteStep) {
    Bgr32Step(luma + i, u + i, v + i, dst + 4 * i);
  }
  Bgr32Step(luma + last, u + last, v + last, dst + 4 * last);
}

template <typename Luma>
void ToRgb565Row(const Luma* luma, const std::int16_t* u, const std::int16_t* v,
                 std::uint8_t* dst, std::uint32_t width) {
  if (width < Step) {
    Rgb565Reference(luma, u, v, dst, width);
    return;
  }
  // Width 20 gives steps at 0, 8 and 12, with pixels 12 to 15 written twice. Offsets into `dst`
  // are in bytes, two per pixel.
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    Rgb565Step(luma + i, u + i, v + i, dst + 2 * i);
  }
  Rgb565Step(luma + last, u + last, v + last, dst + 2 * last);
}

}  // namespace

void BlendSourceRowsToSamplesSse2(const std::uint8_t* top,
                                  const std::uint8_t* bottom,
                                  std::uint32_t bottomWeight, std::int16_t* dst,
                                  std::uint32_t width) {
  if (width < ByteStep) {
    BlendSourceRowsToSamplesReference(top, bottom, bottomWeight, dst, width);
    return;
  }
  const std::size_t last = width - ByteStep;
  // This branch does not touch `bottom`, so a row on the last source row needs no row below it.
  if (bottomWeight == 0) {
    for (std::size_t i = 0; i < last; i += ByteStep) {
      WidenRowStep(top + i, dst + i);
    }
    WidenRowStep(top + last, dst + last);
    return;
  }
  // A full weight of 256 works too: MakePlan can round a fraction such as 0.999 up to it, and the
  // blend then yields bottom * 256.
  const __m128i weight = _mm_set1_epi16(static_cast<short>(bottomWeight));
  for (std::size_t i = 0; i < last; i += ByteStep) {
    BlendRowsStep(top + i, bottom + i, weight, dst + i);
  }
  BlendRowsStep(top + last, bottom + last, weight, dst + last);
}

// The 32-bit lanes of a sample pair and its weight pair give the dot
// product in one multiply-add; weights of at most 4096 keep it exact.
void BlendSampleColumnsSse2(const std::int16_t* src, const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* dst,
                            std::uint32_t width) {
  if (width < Step) {
    BlendSampleColumnsReference(src, first, weights, dst, width);
    return;
  }
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    // Weights come in pairs, hence 2 * i. The final overlapping step reads its inputs again, so
    // `dst` must not overlap `src`.
    ColumnsStep(src, first + i, weights + 2 * i, dst + i);
  }
  ColumnsStep(src, first + last, weights + 2 * last, dst + last);
}

void BlendChromaColumnsSse2(const std::int16_t* u, const std::int16_t* v,
                            const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* uDst,
                            std::int16_t* vDst, std::uint32_t width) {
  if (width < Step) {
    BlendChromaColumnsReference(u, v, first, weights, uDst, vDst, width);
    return;
  }
  // Both planes are stepped together, and the last step overlaps in both by the same columns.
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    ChromaColumnsStep(u, v, first + i, weights + 2 * i, uDst + i, vDst + i);
  }
  ChromaColumnsStep(u, v, first + last, weights + 2 * last, uDst + last,
                    vDst + last);
}

void UpsampleChromaRowSse2(const std::int16_t* src, std::int16_t* dst,
                           std::uint32_t width) {
  // `width` counts source samples, and the output is twice as long. Exactly 8 samples also go to
  // the reference, since one step reads 9.
  if (width <= Step) {
    UpsampleChromaRowReference(src, dst, width);
    return;
  }
  // Steps start at samples 0 to width - 9, each reading 9 samples.
  const std::size_t last = width - Step - 1;
  // With 20 samples `last` is 11, so steps start at 0, 8 and 11 and fill columns 1 to 38.
  for (std::size_t k = 0; k < last; k += Step) {
    UpsampleStep(src + k, dst + 1 + 2 * k);
  }
  UpsampleStep(src + last, dst + 1 + 2 * last);
  // The two end columns have a neighbour on one side alone, so they copy the end samples.
  dst[0] = src[0];
  // Widening before doubling keeps the index from wrapping in 32 bits.
  dst[2 * std::size_t{width} - 1] = src[width - 1];
}

// The element type of `luma` selects both the loader and the reference fallback inside the
// template.
void SamplesToBgr32RowSse2(const std::int16_t* luma, const std::int16_t* u,
                           const std::int16_t* v, std::uint8_t* dst,
                           std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

void SamplesToRgb565RowSse2(const std::int16_t* luma, const std::int16_t* u,
                            const std::int16_t* v, std::uint8_t* dst,
                            std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

// Takes luma straight from source bytes, which spares a separate pass that widens them to samples.
void LumaBytesToBgr32RowSse2(const std::uint8_t* luma, const std::int16_t* u,
                             const std::int16_t* v, std::uint8_t* dst,
                             std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

void LumaBytesToRgb565RowSse2(const std::uint8_t* luma, const std::int16_t* u,
                              const std::int16_t* v, std::uint8_t* dst,
                              std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

}  // namespace IpuSim

#endif  // defined(__SSE2__)
