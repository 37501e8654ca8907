// AVX2 rows, for x86-64 processors that have 256-bit integer vectors:
// 16 samples or pixels a step, the rows' ends handled as in the SSE2 rows.
// Only the rows without table lookups have this variant: the column blends'
// lookups fill vectors a lane at a time, which wider vectors do not speed
// up. The functions carry their instruction set themselves, so that the
// rest of the build keeps the baseline and the conversion can choose them
// at run time.

#include "convert_rows.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

// Helpers that use 256-bit intrinsics need this attribute as well as the kernels: the compiler
// rejects such intrinsics, or their inlining, in a function built for the baseline target.
#define IPUSIM_AVX2 __attribute__((target("avx2")))

namespace IpuSim {
namespace {

constexpr std::size_t Step = 16;  // 16-bit lanes in a vector

// XOR with 0x8000 flips a lane's top bit, which modulo 2^16 is the same as subtracting
// SampleCentre: 0x7D00, or 32000, becomes 0xFD00, or -768.
IPUSIM_AVX2 inline __m256i Centre() {
  return _mm256_set1_epi16(static_cast<short>(0x8000));
}

// Unaligned access is required: callers promise no alignment, and the last step of a row starts at
// whatever offset ends it exactly.
IPUSIM_AVX2 inline __m256i Load(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

IPUSIM_AVX2 inline void Store(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// 16 bytes widened into 16-bit lanes, in order.
IPUSIM_AVX2 inline __m256i LoadBytes(const std::uint8_t* p) {
  // This widening crosses the 128-bit halves, so the lanes come out in source order and need no
  // permute, unlike the unpack instructions below. It reads exactly 16 bytes.
  return _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Luma of 16 pixels as samples, from samples or from source bytes.
IPUSIM_AVX2 inline __m256i LumaSamples(const std::int16_t* luma) {
  return Load(luma);
}

IPUSIM_AVX2 inline __m256i LumaSamples(const std::uint8_t* luma) {
  // Equals the scalar byte * 256 - SampleCentre: 255 becomes 0xFF00, then 0x7F00, which is 32512.
  return _mm256_xor_si256(_mm256_slli_epi16(LoadBytes(luma), RowWeightBits),
                          Centre());
}

// Sixteen lanes per channel, already shifted down to whole levels but not clamped: they can lie
// below 0 or above 255, and each pixel format clamps them in its own way.
struct Channels {
  __m256i red, green, blue;
};

IPUSIM_AVX2 inline Channels SamplesToChannels(__m256i luma,
                                              const std::int16_t* u,
                                              const std::int16_t* v) {
  const __m256i cb = Load(u);
  const __m256i cr = Load(v);
  const __m256i y =
      _mm256_add_epi16(_mm256_mulhi_epi16(luma, _mm256_set1_epi16(YScale)),
                       _mm256_set1_epi16(LumaOffset));
  // The two green terms are summed before being subtracted, where the reference subtracts them one
  // by one. The result is the same because each product is cut to its high half first.
  const __m256i green =
      _mm256_add_epi16(_mm256_mulhi_epi16(cb, _mm256_set1_epi16(UToGreen)),
                       _mm256_mulhi_epi16(cr, _mm256_set1_epi16(VToGreen)));
  // The adds wrap rather than saturate, which is sound only because the sums stay inside int16.
  // Blue has the widest range: y lies in -581 to 8958 and its chroma term in -8263 to 8262, so the
  // sum lies in -8844 to 17220. A larger coefficient would need this checked again.
  return {
      _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_mulhi_epi16(
                                                cr, _mm256_set1_epi16(VToRed))),
                        ChannelBits),
      _mm256_srai_epi16(_mm256_sub_epi16(y, green), ChannelBits),
      _mm256_srai_epi16(
          _mm256_add_epi16(y,
                           _mm256_mulhi_epi16(cb, _mm256_set1_epi16(UToBlue))),
          ChannelBits)};
}

// For RGB565 only; the 32-bit path gets the same limits from its saturating pack.
IPUSIM_AVX2 inline __m256i Clamp(__m256i channel) {
  return _mm256_min_epi16(_mm256_max_epi16(channel, _mm256_setzero_si256()),
                          _mm256_set1_epi16(255));
}

// The 128-bit halves of `a` and `b` in the order low a, low b, high a,
// high b: what in-lane interleaving leaves out of order.
IPUSIM_AVX2 inline void StoreHalvesInOrder(void* p, __m256i a, __m256i b) {
  auto* out = static_cast<std::uint8_t*>(p);
  // Selector 0x20 joins the two low halves and 0x31 the two high ones. With 32-bit pixels, a holds
  // pixels 0-3 and 8-11 and b holds 4-7 and 12-15, so the stores write 0-7 and then 8-15, 64 bytes
  // in all.
  Store(out, _mm256_permute2x128_si256(a, b, 0x20));
  Store(out + 32, _mm256_permute2x128_si256(a, b, 0x31));
}

// top * 256 + (bottom - top) * w, exact modulo 2^16 as in the SSE2 rows.
IPUSIM_AVX2 inline void BlendRowsStep(const std::uint8_t* top,
                                      const std::uint8_t* bottom,
                                      __m256i weight, std::int16_t* dst) {
  const __m256i t = LoadBytes(top);
  // The product may wrap, as -255 * 255 does not fit in 16 bits, but the true blend lies in 0 to
  // 65280, so its low 16 bits are the exact answer. Top 100, bottom 200 and weight 64 give 25600 +
  // 6400 = 32000, stored as -768, as in the reference.
  const __m256i blend = _mm256_add_epi16(
      _mm256_slli_epi16(t, RowWeightBits),
      _mm256_mullo_epi16(_mm256_sub_epi16(LoadBytes(bottom), t), weight));
  Store(dst, _mm256_xor_si256(blend, Centre()));
}

// The weight 0 case of BlendRowsStep, without the multiply and without touching a bottom row. It
// serves chroma rows too, despite going through LumaSamples.
IPUSIM_AVX2 inline void WidenRowStep(const std::uint8_t* top,
                                     std::int16_t* dst) {
  Store(dst, LumaSamples(top));
}

// Samples k to k + 16 into the 32 columns between them, from column
// 2k + 1.
IPUSIM_AVX2 inline void UpsampleStep(const std::int16_t* src,
                                     std::int16_t* between) {
  const __m256i near = Load(src);
  // Starts one sample later, so a step reads 17 samples, not 16. This sets the width limit in
  // UpsampleChromaRowAvx2.
  const __m256i far = Load(src + 1);
  const __m256i nearQuarter = _mm256_srai_epi16(near, 2);
  const __m256i farQuarter = _mm256_srai_epi16(far, 2);
  // Left holds the odd columns 2k + 1, mostly near, and right the even columns 2k + 2, mostly far.
  // The quarters are shifted before the sums, as in QuarterWay, to keep its rounding.
  const __m256i left =
      _mm256_add_epi16(_mm256_sub_epi16(near, nearQuarter), farQuarter);
  const __m256i right =
      _mm256_add_epi16(_mm256_sub_epi16(far, farQuarter), nearQuarter);
  StoreHalvesInOrder(between, _mm256_unpacklo_epi16(left, right),
                     _mm256_unpackhi_epi16(left, right));
}

template <typename Luma>
IPUSIM_AVX2 inline void Bgr32Step(const Luma* luma, const std::int16_t* u,
                                  const std::int16_t* v, std::uint8_t* dst) {
  const Channels c = SamplesToChannels(LumaSamples(luma), u, v);
  // Per 128-bit half, 8 pixels: blue and red bytes, green and 0xFF bytes,
  // then blue-green and red-alpha pairs, then pixels.
  const __m256i blueRed = _mm256_packus_epi16(c.blue, c.red);
  // The pack saturates signed lanes to 0 to 255, so it is also the clamp for this format. The
  // constant 255 fills the top byte of each pixel.
  const __m256i greenAlpha =
      _mm256_packus_epi16(c.green, _mm256_set1_epi16(255));
  // In each half blueRed holds 8 blue bytes and then 8 red ones, so the low unpack pairs blue with
  // green and the high one red with 0xFF.
  const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenAlpha);
  const __m256i redAlpha = _mm256_unpackhi_epi8(blueRed, greenAlpha);
  // Joining the pairs gives bytes in the order blue, green, red, 0xFF, which read as a
  // little-endian word is the layout wanted.
  StoreHalvesInOrder(dst, _mm256_unpacklo_epi16(blueGreen, redAlpha),
                     _mm256_unpackhi_epi16(blueGreen, redAlpha));
}

template <typename Luma>
IPUSIM_AVX2 inline void Rgb565Step(const Luma* luma, const std::int16_t* u,
                                   const std::int16_t* v, std::uint8_t* dst) {
  const Channels c = SamplesToChannels(LumaSamples(luma), u, v);
  // Clamping must come before the mask, or a negative lane would leave stray high bits. The mask
  // and one shift replace the reference's two: red 200 gives 0xC800, the same as 25 << 11, and
  // green 100 gives 800, the same as 25 << 5.
  const __m256i red = _mm256_slli_epi16(
      _mm256_and_si256(Clamp(c.red), _mm256_set1_epi16(0xF8)), 8);
  const __m256i green = _mm256_slli_epi16(
      _mm256_and_si256(Clamp(c.green), _mm256_set1_epi16(0xFC)), 3);
  const __m256i blue = _mm256_srli_epi16(Clamp(c.blue), 3);
  // Nothing was interleaved, so the pixels are still in order and one 32-byte store is enough.
  Store(dst, _mm256_or_si256(_mm256_or_si256(red, green), blue));
}

// These overloads let the row templates fall back on the right reference loop from the luma
// pointer's type alone.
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
IPUSIM_AVX2 void ToBgr32Row(const Luma* luma, const std::int16_t* u,
                            const std::int16_t* v, std::uint8_t* dst,
                            std::uint32_t width) {
  // Narrower rows cannot fill one vector without reading and writing past their ends, and width -
  // Step would wrap.
  if (width < Step) {
    Bgr32Reference(luma, u, v, dst, width);
    return;
  }
  // The final step is placed to end exactly at the row's end and may redo pixels. For width 40,
  // last is 24: steps start at 0, 16 and 24, and pixels 24 to 31 are written twice with equal
  // values. That holds because no row overlaps another. For width 16 only the final step runs.
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    Bgr32Step(luma + i, u + i, v + i, dst + 4 * i);
  }
  Bgr32Step(luma + last, u + last, v + last, dst + 4 * last);
}

template <typename Luma>
IPUSIM_AVX2 void ToRgb565Row(const Luma* luma, const std::int16_t* u,
                             const std::int16_t* v, std::uint8_t* dst,
                             std::uint32_t width) {
  if (width < Step) {
    Rgb565Reference(luma, u, v, dst, width);
    return;
  }
  // The same overlapping end as in ToBgr32Row, with 2 bytes per pixel in the offsets.
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    Rgb565Step(luma + i, u + i, v + i, dst + 2 * i);
  }
  Rgb565Step(luma + last, u + last, v + last, dst + 2 * last);
}

}  // namespace

IPUSIM_AVX2 void BlendSourceRowsToSamplesAvx2(const std::uint8_t* top,
                                              const std::uint8_t* bottom,
                                              std::uint32_t bottomWeight,
                                              std::int16_t* dst,
                                              std::uint32_t width) {
  if (width < Step) {
    BlendSourceRowsToSamplesReference(top, bottom, bottomWeight, dst, width);
    return;
  }
  const std::size_t last = width - Step;
  // Rows that fall on a source row take this path, which never reads bottom.
  if (bottomWeight == 0) {
    for (std::size_t i = 0; i < last; i += Step) {
      WidenRowStep(top + i, dst + i);
    }
    WidenRowStep(top + last, dst + last);
    return;
  }
  // Weights up to 256 fit a signed 16-bit lane, so the cast keeps their value.
  const __m256i weight = _mm256_set1_epi16(static_cast<short>(bottomWeight));
  for (std::size_t i = 0; i < last; i += Step) {
    BlendRowsStep(top + i, bottom + i, weight, dst + i);
  }
  BlendRowsStep(top + last, bottom + last, weight, dst + last);
}

IPUSIM_AVX2 void UpsampleChromaRowAvx2(const std::int16_t* src,
                                       std::int16_t* dst, std::uint32_t width) {
  // A width of exactly 16 also goes to the reference, since one step needs 17 samples.
  if (width <= Step) {
    UpsampleChromaRowReference(src, dst, width);
    return;
  }
  // The last start that still leaves 17 samples. For width 40 it is 23: that step reads samples 23
  // to 39 and writes columns 47 to 78, overlapping the step at 16 with equal values.
  const std::size_t last = width - Step - 1;
  for (std::size_t k = 0; k < last; k += Step) {
    UpsampleStep(src + k, dst + 1 + 2 * k);
  }
  UpsampleStep(src + last, dst + 1 + 2 * last);
  // The steps cover columns 1 to 2 * width - 2, so the two edge columns are set here from the edge
  // samples.
  dst[0] = src[0];
  dst[2 * std::size_t{width} - 1] = src[width - 1];
}

// The luma pointer's type selects the template instance here and in the three kernels below, and
// with it the conversion to samples and the fallback loop.
IPUSIM_AVX2 void SamplesToBgr32RowAvx2(const std::int16_t* luma,
                                       const std::int16_t* u,
                                       const std::int16_t* v, std::uint8_t* dst,
                                       std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

IPUSIM_AVX2 void SamplesToRgb565RowAvx2(const std::int16_t* luma,
                                        const std::int16_t* u,
                                        const std::int16_t* v,
                                        std::uint8_t* dst,
                                        std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

IPUSIM_AVX2 void LumaBytesToBgr32RowAvx2(const std::uint8_t* luma,
                                         const std::int16_t* u,
                                         const std::int16_t* v,
                                         std::uint8_t* dst,
                                         std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

IPUSIM_AVX2 void LumaBytesToRgb565RowAvx2(const std::uint8_t* luma,
                                          const std::int16_t* u,
                                          const std::int16_t* v,
                                          std::uint8_t* dst,
                                          std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

}  // namespace IpuSim

#endif  // defined(__x86_64__)
