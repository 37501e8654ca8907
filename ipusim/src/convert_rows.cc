#include "convert_rows.h"

#include <atomic>
#include <cstddef>
#include <cstring>

// The pixel loops copy whole words with memcpy, so the host's byte order decides which channel
// comes first in memory.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "output pixels are stored as little-endian words");
// MulHigh, ToChannel, QuarterWay and the column blend all shift values that may be negative, and
// the vector variants use arithmetic shifts; another rounding here would make the results differ.
static_assert((-1 >> 1) == -1, "shifts of negative values round down");

namespace IpuSim {
namespace {

constexpr std::int32_t RowWeightOne = 1 << RowWeightBits;
constexpr std::int32_t ColumnWeightHalf = 1 << (ColumnWeightBits - 1);

// The product fits in 32 bits: the largest magnitude, 32768 * 16525, is about 541 million.
inline std::int32_t MulHigh(std::int32_t sample, std::int32_t coefficient) {
  return sample * coefficient >> 16;
}

// Drops the fraction bits before clamping, so a slightly negative sum such as -1 shifts to -1 and
// becomes 0, and 8176 becomes 255.
inline std::uint32_t ToChannel(std::int32_t value) {
  const std::int32_t channel = value >> ChannelBits;
  return static_cast<std::uint32_t>(channel < 0     ? 0
                                    : channel > 255 ? 255
                                                    : channel);
}

struct Rgb {
  std::uint32_t red, green, blue;
};

// The channels stay inside int16 before the shift, as the 16-bit lanes of
// the hand-written variants hold them.
inline Rgb SamplesToRgb(std::int32_t luma, std::int32_t u, std::int32_t v) {
  // White, luma byte 235, is sample 27392: MulHigh gives 3987, and adding LumaOffset, 4189, gives
  // 8176, which is channel 255. Black, byte 16, is sample -28672: -4174 + 4189 = 15, which is
  // channel 0.
  const std::int32_t y = MulHigh(luma, YScale) + LumaOffset;
  return {ToChannel(y + MulHigh(v, VToRed)),
          ToChannel(y - MulHigh(u, UToGreen) - MulHigh(v, VToGreen)),
          ToChannel(y + MulHigh(u, UToBlue))};
}

// Takes three quarters of near and one of far without leaving int16, since each quarter is shifted
// before the sum. For near 100 and far 200 it gives 100 - 25 + 50 = 125.
inline std::int16_t QuarterWay(std::int32_t near, std::int32_t far) {
  return static_cast<std::int16_t>(near - (near >> 2) + (far >> 2));
}

// Luma as a sample, from a sample or from a source byte.
inline std::int32_t LumaSample(std::int16_t sample) { return sample; }
// Matches a row blend with weight 0: byte 0 gives -32768 and byte 255 gives 32512, so both luma
// paths yield the same pixels.
inline std::int32_t LumaSample(std::uint8_t byte) {
  return (std::int32_t{byte} << RowWeightBits) - SampleCentre;
}

template <typename Luma>
void ToBgr32Row(const Luma* luma, const std::int16_t* u, const std::int16_t* v,
                std::uint8_t* dst, std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const Rgb rgb = SamplesToRgb(LumaSample(luma[i]), u[i], v[i]);
    const std::uint32_t pixel =
        0xFF000000u | rgb.red << 16 | rgb.green << 8 | rgb.blue;
    // memcpy because dst is a byte pointer with no promised alignment for a 32-bit store.
    std::memcpy(dst + 4 * i, &pixel, sizeof pixel);
  }
}

template <typename Luma>
void ToRgb565Row(const Luma* luma, const std::int16_t* u, const std::int16_t* v,
                 std::uint8_t* dst, std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const Rgb rgb = SamplesToRgb(LumaSample(luma[i]), u[i], v[i]);
    // Channels are truncated to 5, 6 and 5 bits, not rounded. Red 200, green 100 and blue 50
    // become 25, 25 and 6, packed as 0xCB26.
    const auto pixel = static_cast<std::uint16_t>(
        (rgb.red >> 3) << 11 | (rgb.green >> 2) << 5 | rgb.blue >> 3);
    std::memcpy(dst + 2 * i, &pixel, sizeof pixel);
  }
}

}  // namespace

void BlendSourceRowsToSamplesReference(const std::uint8_t* top,
                                       const std::uint8_t* bottom,
                                       std::uint32_t bottomWeight,
                                       std::int16_t* dst, std::uint32_t width) {
  const auto w = static_cast<std::int32_t>(bottomWeight);
  for (std::size_t i = 0; i < width; ++i) {
    // With w in 0 to 256 the blend lies in 0 to 65280, so taking off SampleCentre brings it into
    // int16. Top 100, bottom 200 and w 64 give 19200 + 12800 - 32768 = -768. Bottom is read even
    // when w is 0, so it must point to a readable row.
    dst[i] = static_cast<std::int16_t>(top[i] * (RowWeightOne - w) +
                                       bottom[i] * w - SampleCentre);
  }
}

void BlendSampleColumnsReference(const std::int16_t* src,
                                 const std::uint32_t* first,
                                 const std::int16_t* weights, std::int16_t* dst,
                                 std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const std::int16_t* pair = src + first[i];
    // Adding half before the shift rounds to nearest. Samples 1000 and 2000 with weights 3072 and
    // 1024 give 5122048 >> 12 = 1250.
    dst[i] = static_cast<std::int16_t>((pair[0] * weights[2 * i] +
                                        pair[1] * weights[2 * i + 1] +
                                        ColumnWeightHalf) >>
                                       ColumnWeightBits);
  }
}

void BlendChromaColumnsReference(const std::int16_t* u, const std::int16_t* v,
                                 const std::uint32_t* first,
                                 const std::int16_t* weights,
                                 std::int16_t* uDst, std::int16_t* vDst,
                                 std::uint32_t width) {
  BlendSampleColumnsReference(u, first, weights, uDst, width);
  BlendSampleColumnsReference(v, first, weights, vDst, width);
}

void UpsampleChromaRowReference(const std::int16_t* src, std::int16_t* dst,
                                std::uint32_t width) {
  // Needs width of at least 1. With width 1 the loop does not run and both outputs are src[0];
  // samples 0 and 400 give 0, 100, 300, 400.
  dst[0] = src[0];
  std::int16_t* between = dst + 1;
  // Written as k + 1 < width so that no subtraction from an unsigned width can wrap.
  for (std::size_t k = 0; k + 1 < width; ++k) {
    between[2 * k] = QuarterWay(src[k], src[k + 1]);
    between[2 * k + 1] = QuarterWay(src[k + 1], src[k]);
  }
  dst[2 * std::size_t{width} - 1] = src[width - 1];
}

void SamplesToBgr32RowReference(const std::int16_t* luma, const std::int16_t* u,
                                const std::int16_t* v, std::uint8_t* dst,
                                std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

void SamplesToRgb565RowReference(const std::int16_t* luma,
                                 const std::int16_t* u, const std::int16_t* v,
                                 std::uint8_t* dst, std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

void LumaBytesToBgr32RowReference(const std::uint8_t* luma,
                                  const std::int16_t* u, const std::int16_t* v,
                                  std::uint8_t* dst, std::uint32_t width) {
  ToBgr32Row(luma, u, v, dst, width);
}

void LumaBytesToRgb565RowReference(const std::uint8_t* luma,
                                   const std::int16_t* u, const std::int16_t* v,
                                   std::uint8_t* dst, std::uint32_t width) {
  ToRgb565Row(luma, u, v, dst, width);
}

constexpr ConvertRowSet ReferenceConvertRows = {
    "reference",
    BlendSourceRowsToSamplesReference,
    BlendSampleColumnsReference,
    BlendChromaColumnsReference,
    UpsampleChromaRowReference,
    SamplesToBgr32RowReference,
    SamplesToRgb565RowReference,
    LumaBytesToBgr32RowReference,
    LumaBytesToRgb565RowReference,
    nullptr,
};

namespace {

// Fastest first; the reference loops run everywhere. On x86-64 SSE2 is the
// build's baseline and the processor says whether it has AVX2; other
// targets run the reference loops, which the compiler vectorizes. Copies
// of the constants that the variants' files define, which are in place
// before any initialisation runs code, so also before this.
const ConvertRowSet Sets[] = {
#if defined(__x86_64__)
    Avx2ConvertRows,
#endif
#if defined(__SSE2__)
    Sse2ConvertRows,
#endif
    ReferenceConvertRows,
};

// Set during static initialisation, before any conversion can run, and
// then only by the control interface. Relaxed: the sets are constants, so
// the pointer publishes nothing else, and a conversion that starts just as
// it changes may run either set, which give the same results.
std::atomic<const ConvertRowSet*> active{&FastestConvertRowSet()};

}  // namespace

ConvertRowSetList ConvertRowSets() {
  return {Sets, sizeof(Sets) / sizeof(Sets[0])};
}

const ConvertRowSet* FindConvertRowSet(const char* name) {
  for (const ConvertRowSet& set : ConvertRowSets()) {
    if (std::strcmp(set.name, name) == 0) {
      return set.CoreRuns() ? &set : nullptr;
    }
  }
  return nullptr;
}

const ConvertRowSet& FastestConvertRowSet() {
  for (const ConvertRowSet& set : ConvertRowSets()) {
    if (set.CoreRuns()) return set;
  }
  // The reference loops, last, run on every core.
  return Sets[sizeof(Sets) / sizeof(Sets[0]) - 1];
}

const ConvertRowSet& ActiveConvertRowSet() {
  return *active.load(std::memory_order_relaxed);
}

void SetActiveConvertRowSet(const ConvertRowSet& set) {
  active.store(&set, std::memory_order_relaxed);
}

}  // namespace IpuSim
