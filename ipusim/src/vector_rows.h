// The rows without table lookups, written once over a vector of 16-bit
// lanes: the SSE2 rows (convert_rows_sse2.cc) and the AVX2 rows
// (convert_rows_avx2.cc) are these loops over their own vector type.
//
// A row steps one vector, `V::Lanes` samples or pixels, at a time, or as
// many as one load of bytes fills where it reads source rows. A row
// that does not end on a whole step ends with one more step that overlaps
// the one before and writes some elements again, with the same values;
// rows shorter than one step go through the reference loop. All loads and
// stores are unaligned ones.
//
// The file that includes this defines IPUSIM_VECTOR_TARGET first: the
// function attribute that gives its instructions to every function here
// and to its vector type's operations, so that the rest of the build keeps
// the baseline. The operations and steps are always inlined, so that each
// row is one loop with no calls inside. V gives, all on whole vectors:
// - Vec, Lanes;
// - Load, Store; StoreUnpacked(p, lo, hi), of the UnpackLo16 and UnpackHi16
//   (or ...8) results of the same operands, storing their elements in the
//   operands' order, which in-lane unpacking on wider vectors leaves out of
//   order;
// - LoadBytesHigh: Lanes bytes, each in the high half of its lane;
//   ByteVectors, how many vectors one load of bytes fills, and
//   WidenBytes(p, out), which fills them with ByteVectors * Lanes bytes
//   zero-extended into the lanes, and WidenBytesHigh(p, out), the same
//   bytes in the lanes' high halves;
// - Set1, Zero, Add, Sub, MulHigh (signed high halves), MulLow, And, Or,
//   Xor, Min, Max, ShiftLeft<n>, ShiftRight<n> (arithmetic),
//   ShiftRightLogical<n>;
// - PackUs (signed 16-bit lanes of both into unsigned saturated bytes, in
//   each 128-bit half first those of `a`), UnpackLo8, UnpackHi8, UnpackLo16,
//   UnpackHi16 (within each 128-bit half).

#ifndef IPUSIM_SRC_VECTOR_ROWS_H_
#define IPUSIM_SRC_VECTOR_ROWS_H_

#if !defined(IPUSIM_VECTOR_TARGET)
#error "IPUSIM_VECTOR_TARGET must name the rows' instruction set"
#endif

#include <cstddef>
#include <cstdint>

#include "convert_rows.h"

#define IPUSIM_VECTOR_INLINE \
  IPUSIM_VECTOR_TARGET inline __attribute__((always_inline))

namespace IpuSim {
namespace VectorRows {

template <class V>
IPUSIM_VECTOR_INLINE typename V::Vec Centre() {
  return V::Set1(static_cast<std::int16_t>(0x8000));
}

// Luma as samples, from samples or from source bytes.
template <class V>
IPUSIM_VECTOR_INLINE typename V::Vec LumaSamples(const std::int16_t* luma) {
  return V::Load(luma);
}

template <class V>
IPUSIM_VECTOR_INLINE typename V::Vec LumaSamples(const std::uint8_t* luma) {
  return V::Xor(V::LoadBytesHigh(luma), Centre<V>());
}

// The pre-shift channels, as the reference works them out.
template <class V>
struct Channels {
  typename V::Vec red, green, blue;
};

template <class V>
IPUSIM_VECTOR_INLINE Channels<V> SamplesToChannels(typename V::Vec luma,
                                                   const std::int16_t* u,
                                                   const std::int16_t* v) {
  using Vec = typename V::Vec;
  const Vec cb = V::Load(u);
  const Vec cr = V::Load(v);
  const Vec y = V::Add(V::MulHigh(luma, V::Set1(YScale)), V::Set1(LumaOffset));
  const Vec green = V::Add(V::MulHigh(cb, V::Set1(UToGreen)),
                           V::MulHigh(cr, V::Set1(VToGreen)));
  return {V::template ShiftRight<ChannelBits>(
              V::Add(y, V::MulHigh(cr, V::Set1(VToRed)))),
          V::template ShiftRight<ChannelBits>(V::Sub(y, green)),
          V::template ShiftRight<ChannelBits>(
              V::Add(y, V::MulHigh(cb, V::Set1(UToBlue))))};
}

// Into [0, 255].
template <class V>
IPUSIM_VECTOR_INLINE typename V::Vec Clamp(typename V::Vec channel) {
  return V::Min(V::Max(channel, V::Zero()), V::Set1(255));
}

// The samples of ByteVectors * Lanes bytes of two source rows:
// top * 256 + (bottom - top) * w, exact modulo 2^16, and the result itself
// fits in 16 bits.
template <class V>
IPUSIM_VECTOR_INLINE void BlendRowsStep(const std::uint8_t* top,
                                        const std::uint8_t* bottom,
                                        typename V::Vec weight,
                                        std::int16_t* dst) {
  typename V::Vec t[V::ByteVectors];
  typename V::Vec b[V::ByteVectors];
  V::WidenBytes(top, t);
  V::WidenBytes(bottom, b);
  for (std::size_t j = 0; j < V::ByteVectors; ++j) {
    const typename V::Vec blend =
        V::Add(V::template ShiftLeft<RowWeightBits>(t[j]),
               V::MulLow(V::Sub(b[j], t[j]), weight));
    V::Store(dst + j * V::Lanes, V::Xor(blend, Centre<V>()));
  }
}

// A row on a source row: the samples are the top row's.
template <class V>
IPUSIM_VECTOR_INLINE void WidenRowStep(const std::uint8_t* top,
                                       std::int16_t* dst) {
  typename V::Vec t[V::ByteVectors];
  V::WidenBytesHigh(top, t);
  for (std::size_t j = 0; j < V::ByteVectors; ++j) {
    V::Store(dst + j * V::Lanes, V::Xor(t[j], Centre<V>()));
  }
}

// Samples k to k + Lanes into the 2 * Lanes columns between them, from
// column 2k + 1.
template <class V>
IPUSIM_VECTOR_INLINE void UpsampleStep(const std::int16_t* src,
                                       std::int16_t* between) {
  using Vec = typename V::Vec;
  const Vec near = V::Load(src);
  const Vec far = V::Load(src + 1);
  const Vec nearQuarter = V::template ShiftRight<2>(near);
  const Vec farQuarter = V::template ShiftRight<2>(far);
  const Vec left = V::Add(V::Sub(near, nearQuarter), farQuarter);
  const Vec right = V::Add(V::Sub(far, farQuarter), nearQuarter);
  V::StoreUnpacked(between, V::UnpackLo16(left, right),
                   V::UnpackHi16(left, right));
}

// The output formats, each storing V::Lanes pixels of their channels.
struct Bgr32 {
  static constexpr std::size_t BytesPerPixel = 4;

  template <class V>
  static IPUSIM_VECTOR_INLINE void Store(const Channels<V>& c,
                                         std::uint8_t* dst) {
    using Vec = typename V::Vec;
    // Per 128-bit half: blue and red bytes, green and 0xFF bytes, then
    // blue-green and red-alpha pairs, then pixels.
    const Vec blueRed = V::PackUs(c.blue, c.red);
    const Vec greenAlpha = V::PackUs(c.green, V::Set1(255));
    const Vec blueGreen = V::UnpackLo8(blueRed, greenAlpha);
    const Vec redAlpha = V::UnpackHi8(blueRed, greenAlpha);
    V::StoreUnpacked(dst, V::UnpackLo16(blueGreen, redAlpha),
                     V::UnpackHi16(blueGreen, redAlpha));
  }
};

struct Rgb565 {
  static constexpr std::size_t BytesPerPixel = 2;

  template <class V>
  static IPUSIM_VECTOR_INLINE void Store(const Channels<V>& c,
                                         std::uint8_t* dst) {
    using Vec = typename V::Vec;
    const Vec red =
        V::template ShiftLeft<8>(V::And(Clamp<V>(c.red), V::Set1(0xF8)));
    const Vec green =
        V::template ShiftLeft<3>(V::And(Clamp<V>(c.green), V::Set1(0xFC)));
    const Vec blue = V::template ShiftRightLogical<3>(Clamp<V>(c.blue));
    V::Store(dst, V::Or(V::Or(red, green), blue));
  }
};

template <class V>
IPUSIM_VECTOR_TARGET void BlendSourceRows(const std::uint8_t* top,
                                          const std::uint8_t* bottom,
                                          std::uint32_t bottomWeight,
                                          std::int16_t* dst,
                                          std::uint32_t width) {
  constexpr std::size_t Step = V::Lanes * V::ByteVectors;
  if (width < Step) {
    BlendSourceRowsToSamplesReference(top, bottom, bottomWeight, dst, width);
    return;
  }
  const std::size_t last = width - Step;
  if (bottomWeight == 0) {
    for (std::size_t i = 0; i < last; i += Step) {
      WidenRowStep<V>(top + i, dst + i);
    }
    WidenRowStep<V>(top + last, dst + last);
    return;
  }
  const typename V::Vec weight =
      V::Set1(static_cast<std::int16_t>(bottomWeight));
  for (std::size_t i = 0; i < last; i += Step) {
    BlendRowsStep<V>(top + i, bottom + i, weight, dst + i);
  }
  BlendRowsStep<V>(top + last, bottom + last, weight, dst + last);
}

template <class V>
IPUSIM_VECTOR_TARGET void UpsampleChroma(const std::int16_t* src,
                                         std::int16_t* dst,
                                         std::uint32_t width) {
  constexpr std::size_t Step = V::Lanes;
  if (width <= Step) {
    UpsampleChromaRowReference(src, dst, width);
    return;
  }
  // Steps start at samples 0 to width - Step - 1, each reading Step + 1.
  const std::size_t last = width - Step - 1;
  for (std::size_t k = 0; k < last; k += Step) {
    UpsampleStep<V>(src + k, dst + 1 + 2 * k);
  }
  UpsampleStep<V>(src + last, dst + 1 + 2 * last);
  dst[0] = src[0];
  dst[2 * std::size_t{width} - 1] = src[width - 1];
}

template <class V, class Format, typename Luma>
IPUSIM_VECTOR_INLINE void PixelsStep(const Luma* luma, const std::int16_t* u,
                                     const std::int16_t* v, std::uint8_t* dst) {
  Format::template Store<V>(SamplesToChannels<V>(LumaSamples<V>(luma), u, v),
                            dst);
}

// The pixels of a row of Format, rows shorter than a step by `Reference`.
template <class V, class Format, typename Luma,
          ToPixelsFunction<Luma> Reference>
IPUSIM_VECTOR_TARGET void ToPixels(const Luma* luma, const std::int16_t* u,
                                   const std::int16_t* v, std::uint8_t* dst,
                                   std::uint32_t width) {
  constexpr std::size_t Step = V::Lanes;
  constexpr std::size_t Bytes = Format::BytesPerPixel;
  if (width < Step) {
    Reference(luma, u, v, dst, width);
    return;
  }
  const std::size_t last = width - Step;
  for (std::size_t i = 0; i < last; i += Step) {
    PixelsStep<V, Format>(luma + i, u + i, v + i, dst + Bytes * i);
  }
  PixelsStep<V, Format>(luma + last, u + last, v + last, dst + Bytes * last);
}

// The set of V's rows, with the column blends given: those fill vectors
// one lookup at a time, which is written for each instruction set apart.
template <class V>
constexpr ConvertRowSet VectorRowSet(const char* name,
                                     SampleColumnsFunction sampleColumns,
                                     ChromaColumnsFunction chromaColumns,
                                     bool (*coreHas)()) {
  return {name,
          BlendSourceRows<V>,
          sampleColumns,
          chromaColumns,
          UpsampleChroma<V>,
          ToPixels<V, Bgr32, std::int16_t, SamplesToBgr32RowReference>,
          ToPixels<V, Rgb565, std::int16_t, SamplesToRgb565RowReference>,
          ToPixels<V, Bgr32, std::uint8_t, LumaBytesToBgr32RowReference>,
          ToPixels<V, Rgb565, std::uint8_t, LumaBytesToRgb565RowReference>,
          coreHas};
}

}  // namespace VectorRows
}  // namespace IpuSim

#endif  // IPUSIM_SRC_VECTOR_ROWS_H_
