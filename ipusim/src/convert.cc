#include "convert.h"

#include <cstddef>
#include <cstring>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "output pixels are stored as little-endian words");

// Row kernels get a second build for processors with 256-bit integer
// vectors, chosen when the library is loaded; elsewhere the baseline
// build, vectorized for the target's own vector unit, is the only one.
// Sanitized builds keep to the baseline: the loader runs the choosing
// function before a sanitizer's runtime is set up, and it crashes there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define IPUSIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define IPUSIM_SANITIZED 1
#endif
#endif
#if defined(__x86_64__) && defined(__ELF__) && !defined(IPUSIM_SANITIZED)
#define IPUSIM_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define IPUSIM_ROW_KERNEL
#endif

namespace IpuSim {
namespace {

// BT.601 limited range: Y in [16, 235], U and V in [16, 240] around 128.
// Channels are worked out in 16-bit lanes, which vectorize best, with
// ChannelBits fraction bits: each term is the high half of a 16 x 16-bit
// product of a sample (8 fraction bits) and a coefficient (13), and every
// sum stays inside int16 for any sample value.
constexpr int SampleBits = 8;
constexpr int ChannelBits = 5;
constexpr std::uint16_t YScale = 9539;  // 255 / 219, 13 fraction bits
constexpr std::int16_t VToRed = 13075;  // 1.402 * 255 / 224
constexpr std::int16_t UToGreen = 3209;
constexpr std::int16_t VToGreen = 6660;
constexpr std::int16_t UToBlue = 16525;  // 1.772 * 255 / 224
// Minus black (16 * 255 / 219) in channel units, plus a half for rounding.
constexpr std::int16_t ChannelBias = (1 << (ChannelBits - 1)) - 596;
constexpr std::uint16_t ChromaZero = 128 << SampleBits;

constexpr std::int32_t ColumnWeightHalf = 1 << (ColumnWeightBits - 1);
constexpr std::uint32_t RowWeightOne = 1u << RowWeightBits;
static_assert(RowWeightBits == SampleBits,
              "the row blend yields samples with SampleBits fraction bits");

inline std::int16_t MulHigh(std::uint16_t sample, std::uint16_t scale) {
  return static_cast<std::int16_t>(std::uint32_t{sample} * scale >> 16);
}

inline std::int16_t MulHigh(std::int16_t sample, std::int16_t scale) {
  return static_cast<std::int16_t>(std::int32_t{sample} * scale >> 16);
}

inline std::uint8_t ToChannel(std::int16_t value) {
  const auto channel = static_cast<std::int16_t>(value >> ChannelBits);
  return static_cast<std::uint8_t>(channel < 0     ? 0
                                   : channel > 255 ? 255
                                                   : channel);
}

struct Rgb {
  std::uint8_t red, green, blue;
};

inline Rgb YuvToRgb(std::uint16_t luma, std::uint16_t u, std::uint16_t v) {
  const auto y = static_cast<std::int16_t>(MulHigh(luma, YScale) + ChannelBias);
  const auto cb = static_cast<std::int16_t>(u - ChromaZero);
  const auto cr = static_cast<std::int16_t>(v - ChromaZero);
  return {ToChannel(static_cast<std::int16_t>(y + MulHigh(cr, VToRed))),
          ToChannel(static_cast<std::int16_t>(y - MulHigh(cb, UToGreen) -
                                              MulHigh(cr, VToGreen))),
          ToChannel(static_cast<std::int16_t>(y + MulHigh(cb, UToBlue)))};
}

// Two source rows into one row of samples with 8 fraction bits.
IPUSIM_ROW_KERNEL void BlendRows(const std::uint8_t* top,
                                 const std::uint8_t* bottom,
                                 std::uint32_t bottomWeight,
                                 std::uint32_t count, std::uint16_t* dst) {
  const std::uint32_t topWeight = RowWeightOne - bottomWeight;
  for (std::uint32_t i = 0; i < count; ++i) {
    dst[i] = static_cast<std::uint16_t>(top[i] * topWeight +
                                        bottom[i] * bottomWeight);
  }
}

// Chroma rows, U and V interleaved, so that the column blend reads the
// two samples of both planes with one load.
IPUSIM_ROW_KERNEL void BlendChromaRows(
    const std::uint8_t* uTop, const std::uint8_t* uBottom,
    const std::uint8_t* vTop, const std::uint8_t* vBottom,
    std::uint32_t bottomWeight, std::uint32_t count, std::uint32_t* uvDst) {
  const std::uint32_t topWeight = RowWeightOne - bottomWeight;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t u = uTop[i] * topWeight + uBottom[i] * bottomWeight;
    const std::uint32_t v = vTop[i] * topWeight + vBottom[i] * bottomWeight;
    uvDst[i] = u | v << 16;
  }
}

// `left` moved `weight` (out of 1 << ColumnWeightBits) of the way to
// `right`, rounded.
inline std::uint16_t Lerp(std::int32_t left, std::int32_t right,
                          std::int32_t weight) {
  return static_cast<std::uint16_t>(
      left +
      (((right - left) * weight + ColumnWeightHalf) >> ColumnWeightBits));
}

// A row buffer into the window's columns, keeping 8 fraction bits. Each
// column reads its sample and the next as one word; the row buffers hold a
// spare sample at the end for that.
void BlendColumns(const std::uint16_t* row, const SampleAxis& axis,
                  std::uint32_t count, std::uint16_t* dst) {
  const std::uint32_t* first = axis.first.data();
  const std::uint16_t* weight = axis.weight.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t pair;
    std::memcpy(&pair, row + first[i], sizeof pair);
    dst[i] = Lerp(pair & 0xFFFF, pair >> 16, weight[i]);
  }
}

// The interleaved chroma row buffer into the window's columns: U and V of a
// column and of the next, one load.
void BlendChromaColumns(const std::uint32_t* uvRow, const SampleAxis& axis,
                        std::uint32_t count, std::uint16_t* uDst,
                        std::uint16_t* vDst) {
  const std::uint32_t* first = axis.first.data();
  const std::uint16_t* weight = axis.weight.data();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t quad;
    std::memcpy(&quad, uvRow + first[i], sizeof quad);
    const std::int32_t w = weight[i];
    uDst[i] = Lerp(quad & 0xFFFF, (quad >> 32) & 0xFFFF, w);
    vDst[i] = Lerp((quad >> 16) & 0xFFFF, quad >> 48, w);
  }
}

// Three quarters of `near` and one of `far`, in 16-bit lanes: each quarter
// is truncated, by less than 1/256 of a sample.
inline std::uint16_t QuarterWay(std::uint16_t near, std::uint16_t far) {
  return static_cast<std::uint16_t>(near - (near >> 2) + (far >> 2));
}

// A chroma row into twice as many columns, for a window as wide as its
// crop. Luma column 2j sits a quarter of a sample before chroma sample j,
// column 2j + 1 a quarter after, so between neighbours k and k + 1 lie the
// columns 2k + 1 (weight 1/4 on k + 1) and 2k + 2 (weight 3/4); the first
// and last columns take the edge samples, as the clamped positions do.
// `dst` gets 2 * count samples, column 2k for chroma sample k.
IPUSIM_ROW_KERNEL void UpsampleChroma(const std::uint16_t* row,
                                      std::uint32_t count, std::uint16_t* dst) {
  dst[0] = row[0];
  std::uint16_t* between = dst + 1;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    between[2 * k] = QuarterWay(row[k], row[k + 1]);
    between[2 * k + 1] = QuarterWay(row[k + 1], row[k]);
  }
  dst[2 * std::size_t{count} - 1] = row[count - 1];
}

IPUSIM_ROW_KERNEL void YuvToBgr32Row(const std::uint16_t* luma,
                                     const std::uint16_t* u,
                                     const std::uint16_t* v,
                                     std::uint32_t count, std::uint32_t* dst) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Rgb rgb = YuvToRgb(luma[i], u[i], v[i]);
    dst[i] = 0xFF000000u | std::uint32_t{rgb.red} << 16 |
             std::uint32_t{rgb.green} << 8 | rgb.blue;
  }
}

IPUSIM_ROW_KERNEL void YuvToRgb565Row(const std::uint16_t* luma,
                                      const std::uint16_t* u,
                                      const std::uint16_t* v,
                                      std::uint32_t count, std::uint16_t* dst) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const Rgb rgb = YuvToRgb(luma[i], u[i], v[i]);
    dst[i] = static_cast<std::uint16_t>((rgb.red >> 3) << 11 |
                                        (rgb.green >> 2) << 5 | rgb.blue >> 3);
  }
}

}  // namespace

void ConvertFrame(const ConversionPlan& plan, const std::uint8_t* source,
                  std::uint8_t* output) {
  const std::size_t width = plan.sourceWidth;
  const std::size_t chromaWidth = plan.chromaWidth;
  const std::uint8_t* lumaPlane = source + plan.lumaFirstColumn;
  const std::uint8_t* uPlane =
      source + width * plan.sourceHeight + plan.chromaFirstColumn;
  const std::uint8_t* vPlane = uPlane + chromaWidth * plan.chromaHeight;
  const bool direct = plan.lumaColumnsDirect;

  // Row buffers. The column blends read words that reach one sample past
  // the last column they use: a spare zero sample, read with weight 0.
  std::vector<std::uint16_t> lumaRow(plan.lumaColumns + std::size_t{1});
  std::vector<std::uint16_t> uRow(direct ? plan.chromaColumns : 0);
  std::vector<std::uint16_t> vRow(direct ? plan.chromaColumns : 0);
  std::vector<std::uint32_t> uvRow(direct ? 0 : plan.chromaColumns + 1);
  std::vector<std::uint16_t> lumaOut(direct ? 0 : plan.windowWidth);
  const std::size_t chromaOutSize =
      direct ? 2 * std::size_t{plan.chromaColumns} : plan.windowWidth;
  std::vector<std::uint16_t> uOut(chromaOutSize);
  std::vector<std::uint16_t> vOut(chromaOutSize);
  const std::uint16_t* lumaWindow = direct ? lumaRow.data() : lumaOut.data();
  // Where the window's first column lies in the upsampled chroma rows.
  const std::size_t chromaWindow =
      direct ? plan.lumaFirstColumn - 2 * std::size_t{plan.chromaFirstColumn}
             : 0;

  std::uint8_t* windowRow =
      output + plan.windowY * plan.outputStrideBytes +
      std::size_t{plan.windowX} * plan.outputBytesPerPixel;
  for (std::uint32_t y = 0; y < plan.windowHeight; ++y) {
    const std::size_t lumaTop = plan.lumaY.first[y] * width;
    const std::size_t lumaBottom =
        lumaTop + (plan.lumaY.weight[y] != 0 ? width : 0);
    BlendRows(lumaPlane + lumaTop, lumaPlane + lumaBottom, plan.lumaY.weight[y],
              plan.lumaColumns, lumaRow.data());
    const std::size_t chromaTop = plan.chromaY.first[y] * chromaWidth;
    const std::size_t chromaBottom =
        chromaTop + (plan.chromaY.weight[y] != 0 ? chromaWidth : 0);
    const std::uint32_t chromaWeight = plan.chromaY.weight[y];
    if (direct) {
      BlendRows(uPlane + chromaTop, uPlane + chromaBottom, chromaWeight,
                plan.chromaColumns, uRow.data());
      BlendRows(vPlane + chromaTop, vPlane + chromaBottom, chromaWeight,
                plan.chromaColumns, vRow.data());
      UpsampleChroma(uRow.data(), plan.chromaColumns, uOut.data());
      UpsampleChroma(vRow.data(), plan.chromaColumns, vOut.data());
    } else {
      BlendChromaRows(uPlane + chromaTop, uPlane + chromaBottom,
                      vPlane + chromaTop, vPlane + chromaBottom, chromaWeight,
                      plan.chromaColumns, uvRow.data());
      BlendColumns(lumaRow.data(), plan.lumaX, plan.windowWidth,
                   lumaOut.data());
      BlendChromaColumns(uvRow.data(), plan.chromaX, plan.windowWidth,
                         uOut.data(), vOut.data());
    }

    const std::uint16_t* u = uOut.data() + chromaWindow;
    const std::uint16_t* v = vOut.data() + chromaWindow;
    if (plan.outputFourcc == IpuFourccBgr32) {
      YuvToBgr32Row(lumaWindow, u, v, plan.windowWidth,
                    reinterpret_cast<std::uint32_t*>(windowRow));
    } else {
      YuvToRgb565Row(lumaWindow, u, v, plan.windowWidth,
                     reinterpret_cast<std::uint16_t*>(windowRow));
    }
    windowRow += plan.outputStrideBytes;
  }
}

}  // namespace IpuSim
