// Row kernels of the conversion: blending source rows, blending columns,
// doubling chroma, and turning rows of samples into RGB pixels.
//
// Between the steps a row holds samples: int16 values of 1/256 of a level
// minus 128 levels (SampleCentre), so that chroma samples are signed around
// their zero and a blend of two samples is a signed dot product. Each
// step's exact integer result is set here, once for all variants:
// - BlendSourceRowsToSamples: top * (256 - w) + bottom * w - SampleCentre.
// - BlendSampleColumns: for output i, with a and b the samples at first[i]
//   and first[i] + 1 and (wa, wb) the weight pair i, which sums to 4096:
//   (a * wa + b * wb + 2048) >> 12. The sample at first[i] + 1 is always
//   read, also with weight 0.
// - UpsampleChromaRow: see below.
// - SamplesTo...Row and LumaBytesTo...Row: BT.601 limited range in 16-bit
//   lanes with 5 fraction bits: y = MulHigh(luma, YScale) + LumaOffset,
//   each chroma term MulHigh(sample, coefficient), where MulHigh(a, b) is
//   (a * b) >> 16, then each channel >> 5 clamped to [0, 255].
// Shifts of negative values round towards minus infinity.
//
// Each kernel has a reference loop that defines it, and every variant
// gives the same results; a conversion runs one set of variants, the
// fastest that the core runs unless the control interface chose another.
// Pointers need no alignment beyond their types', nothing outside the
// `width` elements of each row is read or written (save what
// BlendSampleColumns reads through `first`), and no row may overlap
// another. Pure functions, safe on any thread; choosing the set too.

#ifndef IPUSIM_SRC_CONVERT_ROWS_H_
#define IPUSIM_SRC_CONVERT_ROWS_H_

#include <cstddef>
#include <cstdint>

namespace IpuSim {

constexpr std::int32_t SampleCentre = 128 << 8;

// Weight resolution of the row blend (source rows into samples, weights
// out of 1 << RowWeightBits) and of the column blend (each pair sums to
// 1 << ColumnWeightBits), in bits.
constexpr int RowWeightBits = 8;
constexpr int ColumnWeightBits = 12;

// BT.601 limited range, Y in [16, 235], U and V in [16, 240] around 128,
// as 16-bit coefficients with 13 fraction bits: each product's high half
// has 5 fraction bits (ChannelBits), and every sum stays inside int16 for
// any sample.
constexpr int ChannelBits = 5;
constexpr std::int16_t YScale = 9539;   // 255 / 219
constexpr std::int16_t VToRed = 13075;  // 1.402 * 255 / 224
constexpr std::int16_t UToGreen = 3209;
constexpr std::int16_t VToGreen = 6660;
constexpr std::int16_t UToBlue = 16525;  // 1.772 * 255 / 224
// Puts back the centre that luma samples lack, takes away black (16 * 255
// / 219 in channel units) and adds a half for rounding.
constexpr std::int16_t LumaOffset =
    (SampleCentre * YScale >> 16) - 596 + (1 << (ChannelBits - 1));

// Pointers to the kernels below, by kind.
using BlendSourceRowsFunction = void (*)(const std::uint8_t* top,
                                         const std::uint8_t* bottom,
                                         std::uint32_t bottomWeight,
                                         std::int16_t* dst,
                                         std::uint32_t width);
using SampleColumnsFunction = void (*)(const std::int16_t* src,
                                       const std::uint32_t* first,
                                       const std::int16_t* weights,
                                       std::int16_t* dst, std::uint32_t width);
using ChromaColumnsFunction = void (*)(const std::int16_t* u,
                                       const std::int16_t* v,
                                       const std::uint32_t* first,
                                       const std::int16_t* weights,
                                       std::int16_t* uDst, std::int16_t* vDst,
                                       std::uint32_t width);
using UpsampleFunction = void (*)(const std::int16_t* src, std::int16_t* dst,
                                  std::uint32_t width);
template <typename Luma>
using ToPixelsFunction = void (*)(const Luma* luma, const std::int16_t* u,
                                  const std::int16_t* v, std::uint8_t* dst,
                                  std::uint32_t width);

// One variant's kernels, each with the meaning of its reference loop below.
struct ConvertRowSet {
  const char* name;  // "avx2", "sse2" or "reference"
  BlendSourceRowsFunction blendSourceRows;
  SampleColumnsFunction blendSampleColumns;
  ChromaColumnsFunction blendChromaColumns;
  UpsampleFunction upsampleChroma;
  ToPixelsFunction<std::int16_t> samplesToBgr32;
  ToPixelsFunction<std::int16_t> samplesToRgb565;
  ToPixelsFunction<std::uint8_t> lumaBytesToBgr32;
  ToPixelsFunction<std::uint8_t> lumaBytesToRgb565;
  // Whether the core has the set's instructions; null for a set that every
  // core of the build's target runs.
  bool (*coreHas)();

  bool CoreRuns() const { return coreHas == nullptr || coreHas(); }
};

// The sets in an order that does not change.
struct ConvertRowSetList {
  const ConvertRowSet* first;
  std::size_t count;

  const ConvertRowSet* begin() const { return first; }
  const ConvertRowSet* end() const { return first + count; }
};

// Every set that this build carries, fastest first, whether or not the
// core runs it; the reference set, last, runs everywhere.
ConvertRowSetList ConvertRowSets();

// The set named `name` if this build carries it and the core it runs on
// has its instructions, else null.
const ConvertRowSet* FindConvertRowSet(const char* name);

// The fastest set that the core runs: what conversions use unless the
// control interface chose another.
const ConvertRowSet& FastestConvertRowSet();

// The set that conversions use, read once by each; the control interface
// sets another for the conversions that start after it.
const ConvertRowSet& ActiveConvertRowSet();
void SetActiveConvertRowSet(const ConvertRowSet& set);

// The kernels in the order of a conversion's steps, as the reference loops
// that define them, which make a set of their own.
extern const ConvertRowSet ReferenceConvertRows;

// Source rows of 8-bit samples blended into samples, `bottomWeight` out of
// 256 on `bottom`.
void BlendSourceRowsToSamplesReference(const std::uint8_t* top,
                                       const std::uint8_t* bottom,
                                       std::uint32_t bottomWeight,
                                       std::int16_t* dst, std::uint32_t width);

// `width` outputs, each from two neighbouring samples of `src`; `weights`
// holds `width` interleaved pairs.
void BlendSampleColumnsReference(const std::int16_t* src,
                                 const std::uint32_t* first,
                                 const std::int16_t* weights, std::int16_t* dst,
                                 std::uint32_t width);

// Both chroma rows through the same columns: BlendSampleColumns of `u`
// into `uDst` and of `v` into `vDst`.
void BlendChromaColumnsReference(const std::int16_t* u, const std::int16_t* v,
                                 const std::uint32_t* first,
                                 const std::int16_t* weights,
                                 std::int16_t* uDst, std::int16_t* vDst,
                                 std::uint32_t width);

// `width` chroma samples into 2 * `width` columns, for a window as wide as
// its crop: column 2j sits a quarter of a sample before chroma sample j,
// column 2j + 1 a quarter after, so between samples k and k + 1 lie the
// columns 2k + 1, three quarters of k and one of k + 1, and 2k + 2, the
// other way round; the first and last columns take the edge samples, as
// the clamped positions do. Each quarter is taken as n - (n >> 2) + (f >> 2)
// of the near sample n and far one f, low by less than 1/128 of a level.
void UpsampleChromaRowReference(const std::int16_t* src, std::int16_t* dst,
                                std::uint32_t width);

// 32-bit pixels, little-endian words with blue in bits 7-0, green 15-8,
// red 23-16 and 0xFF in 31-24; and RGB565 words, red in bits 15-11.
void SamplesToBgr32RowReference(const std::int16_t* luma, const std::int16_t* u,
                                const std::int16_t* v, std::uint8_t* dst,
                                std::uint32_t width);
void SamplesToRgb565RowReference(const std::int16_t* luma,
                                 const std::int16_t* u, const std::int16_t* v,
                                 std::uint8_t* dst, std::uint32_t width);
// The same with luma straight from a source row, each byte b the sample
// b * 256 - SampleCentre: for rows on a source row and as wide as their crop,
// which need no luma blend.
void LumaBytesToBgr32RowReference(const std::uint8_t* luma,
                                  const std::int16_t* u, const std::int16_t* v,
                                  std::uint8_t* dst, std::uint32_t width);
void LumaBytesToRgb565RowReference(const std::uint8_t* luma,
                                   const std::int16_t* u, const std::int16_t* v,
                                   std::uint8_t* dst, std::uint32_t width);

// The hand-written sets, where the target has the instructions, defined as
// constants in their own files. The column blends, whose lookups fill
// vectors a lane at a time, have only an SSE2 variant, which the AVX2 set
// shares: wider vectors do not speed them up.
#if defined(__SSE2__)
extern const ConvertRowSet Sse2ConvertRows;
void BlendSampleColumnsSse2(const std::int16_t* src, const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* dst,
                            std::uint32_t width);
void BlendChromaColumnsSse2(const std::int16_t* u, const std::int16_t* v,
                            const std::uint32_t* first,
                            const std::int16_t* weights, std::int16_t* uDst,
                            std::int16_t* vDst, std::uint32_t width);
#endif
// For x86-64 processors that have the instructions.
#if defined(__x86_64__)
extern const ConvertRowSet Avx2ConvertRows;
#endif

}  // namespace IpuSim

#endif  // IPUSIM_SRC_CONVERT_ROWS_H_
