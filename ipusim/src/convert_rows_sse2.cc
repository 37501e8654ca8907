// SSE2 rows, the baseline of every x86-64 processor: 8 samples or pixels a
// step in 16-bit lanes, or 16 where bytes are packed; the last few go
// through the reference loop. All loads and stores are unaligned ones.

#include "convert_rows.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace IpuSim {
namespace {

constexpr std::size_t Step = 8;        // 16-bit lanes in a vector
constexpr std::size_t ByteStep = 16;   // 8-bit lanes in a vector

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
  const __m128i p0 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[0]));
  const __m128i p1 = _mm_loadu_si32(src + (index[0] >> 32));
  const __m128i p2 = _mm_loadu_si32(src + static_cast<std::uint32_t>(index[1]));
  const __m128i p3 = _mm_loadu_si32(src + (index[1] >> 32));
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
  std::memcpy(columns.low, first, sizeof columns.low);
  std::memcpy(columns.high, first + 4, sizeof columns.high);
  return columns;
}

// The dot products of 8 sample pairs with their weight pairs, rounded.
inline __m128i BlendPairs(__m128i low, __m128i high,
                          const std::int16_t* weights) {
  const __m128i half = _mm_set1_epi32(1 << (ColumnWeightBits - 1));
  const __m128i lowSum = _mm_madd_epi16(low, Load(weights));
  const __m128i highSum = _mm_madd_epi16(high, Load(weights + Step));
  return _mm_packs_epi32(
      _mm_srai_epi32(_mm_add_epi32(lowSum, half), ColumnWeightBits),
      _mm_srai_epi32(_mm_add_epi32(highSum, half), ColumnWeightBits));
}

// The pre-shift channels of 8 pixels, as SamplesToRgb works them out.
struct Channels {
  __m128i red, green, blue;
};

inline Channels SamplesToChannels(const std::int16_t* luma,
                                  const std::int16_t* u,
                                  const std::int16_t* v) {
  const __m128i cb = Load(u);
  const __m128i cr = Load(v);
  const __m128i y = _mm_add_epi16(
      _mm_mulhi_epi16(Load(luma), _mm_set1_epi16(YScale)),
      _mm_set1_epi16(LumaOffset));
  const __m128i green = _mm_add_epi16(
      _mm_mulhi_epi16(cb, _mm_set1_epi16(UToGreen)),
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
  return _mm_min_epi16(_mm_max_epi16(channel, _mm_setzero_si128()),
                       _mm_set1_epi16(255));
}

}  // namespace

void BlendSourceRowsToSamplesSse2(const std::uint8_t* top,
                                  const std::uint8_t* bottom,
                                  std::uint32_t bottomWeight,
                                  std::int16_t* dst, std::uint32_t width) {
  // top * 256 + (bottom - top) * w: exact modulo 2^16, and the result
  // itself fits in 16 bits.
  const __m128i weight = _mm_set1_epi16(static_cast<short>(bottomWeight));
  const __m128i centre = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + ByteStep <= width; i += ByteStep) {
    const __m128i t = Load(top + i);
    const __m128i b = Load(bottom + i);
    const __m128i tLow = _mm_unpacklo_epi8(t, zero);
    const __m128i tHigh = _mm_unpackhi_epi8(t, zero);
    const __m128i low = _mm_add_epi16(
        _mm_slli_epi16(tLow, RowWeightBits),
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(b, zero), tLow),
                        weight));
    const __m128i high = _mm_add_epi16(
        _mm_slli_epi16(tHigh, RowWeightBits),
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(b, zero), tHigh),
                        weight));
    Store(dst + i, _mm_xor_si128(low, centre));
    Store(dst + i + Step, _mm_xor_si128(high, centre));
  }
  BlendSourceRowsToSamplesReference(top + i, bottom + i, bottomWeight,
                                    dst + i,
                                    static_cast<std::uint32_t>(width - i));
}

// The 32-bit lanes of a sample pair and its weight pair give the dot
// product in one multiply-add; weights of at most 4096 keep it exact.
void BlendSampleColumnsSse2(const std::int16_t* src,
                            const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* dst,
                            std::uint32_t width) {
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const EightColumns columns = LoadColumns(first + i);
    Store(dst + i, BlendPairs(GatherPairs(src, columns.low),
                              GatherPairs(src, columns.high),
                              weights + 2 * i));
  }
  BlendSampleColumnsReference(src, first + i, weights + 2 * i, dst + i,
                              static_cast<std::uint32_t>(width - i));
}

void BlendChromaColumnsSse2(const std::int16_t* u, const std::int16_t* v,
                            const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* uDst,
                            std::int16_t* vDst, std::uint32_t width) {
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const EightColumns columns = LoadColumns(first + i);
    Store(uDst + i,
          BlendPairs(GatherPairs(u, columns.low), GatherPairs(u, columns.high),
                     weights + 2 * i));
    Store(vDst + i,
          BlendPairs(GatherPairs(v, columns.low), GatherPairs(v, columns.high),
                     weights + 2 * i));
  }
  BlendChromaColumnsReference(u, v, first + i, weights + 2 * i, uDst + i,
                              vDst + i, static_cast<std::uint32_t>(width - i));
}

void UpsampleChromaRowSse2(const std::int16_t* src, std::int16_t* dst,
                           std::uint32_t width) {
  if (width <= Step) {
    UpsampleChromaRowReference(src, dst, width);
    return;
  }
  dst[0] = src[0];
  std::int16_t* between = dst + 1;
  // Each step reads samples k to k + 8 and writes the 16 columns between
  // them.
  std::size_t k = 0;
  for (; k + Step < width; k += Step) {
    const __m128i near = Load(src + k);
    const __m128i far = Load(src + k + 1);
    const __m128i nearQuarter = _mm_srai_epi16(near, 2);
    const __m128i farQuarter = _mm_srai_epi16(far, 2);
    const __m128i left =
        _mm_add_epi16(_mm_sub_epi16(near, nearQuarter), farQuarter);
    const __m128i right =
        _mm_add_epi16(_mm_sub_epi16(far, farQuarter), nearQuarter);
    Store(between + 2 * k, _mm_unpacklo_epi16(left, right));
    Store(between + 2 * k + Step, _mm_unpackhi_epi16(left, right));
  }
  // The rest, from sample k on, as a row of its own. That row starts with
  // an edge column, where this one has the column before sample k, already
  // written above.
  const std::int16_t beforeRest = dst[2 * k];
  UpsampleChromaRowReference(src + k, dst + 2 * k,
                             static_cast<std::uint32_t>(width - k));
  dst[2 * k] = beforeRest;
}

void SamplesToBgr32RowSse2(const std::int16_t* luma, const std::int16_t* u,
                           const std::int16_t* v, std::uint8_t* dst,
                           std::uint32_t width) {
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  std::size_t i = 0;
  for (; i + ByteStep <= width; i += ByteStep) {
    const Channels low = SamplesToChannels(luma + i, u + i, v + i);
    const Channels high =
        SamplesToChannels(luma + i + Step, u + i + Step, v + i + Step);
    const __m128i blue = _mm_packus_epi16(low.blue, high.blue);
    const __m128i green = _mm_packus_epi16(low.green, high.green);
    const __m128i red = _mm_packus_epi16(low.red, high.red);
    const __m128i blueGreenLow = _mm_unpacklo_epi8(blue, green);
    const __m128i blueGreenHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i redAlphaLow = _mm_unpacklo_epi8(red, opaque);
    const __m128i redAlphaHigh = _mm_unpackhi_epi8(red, opaque);
    std::uint8_t* out = dst + 4 * i;
    Store(out, _mm_unpacklo_epi16(blueGreenLow, redAlphaLow));
    Store(out + 16, _mm_unpackhi_epi16(blueGreenLow, redAlphaLow));
    Store(out + 32, _mm_unpacklo_epi16(blueGreenHigh, redAlphaHigh));
    Store(out + 48, _mm_unpackhi_epi16(blueGreenHigh, redAlphaHigh));
  }
  SamplesToBgr32RowReference(luma + i, u + i, v + i, dst + 4 * i,
                             static_cast<std::uint32_t>(width - i));
}

void SamplesToRgb565RowSse2(const std::int16_t* luma, const std::int16_t* u,
                            const std::int16_t* v, std::uint8_t* dst,
                            std::uint32_t width) {
  const __m128i redMask = _mm_set1_epi16(0xF8);
  const __m128i greenMask = _mm_set1_epi16(0xFC);
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const Channels c = SamplesToChannels(luma + i, u + i, v + i);
    const __m128i red =
        _mm_slli_epi16(_mm_and_si128(Clamp(c.red), redMask), 8);
    const __m128i green =
        _mm_slli_epi16(_mm_and_si128(Clamp(c.green), greenMask), 3);
    const __m128i blue = _mm_srli_epi16(Clamp(c.blue), 3);
    Store(dst + 2 * i, _mm_or_si128(_mm_or_si128(red, green), blue));
  }
  SamplesToRgb565RowReference(luma + i, u + i, v + i, dst + 2 * i,
                              static_cast<std::uint32_t>(width - i));
}

}  // namespace IpuSim

#endif  // defined(__SSE2__)
