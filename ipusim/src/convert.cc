#include "convert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert_rows.h"

namespace IpuSim {
namespace {

constexpr std::size_t RowAlignmentBytes = 64;  // a cache line
constexpr std::size_t RowAlignment = RowAlignmentBytes / sizeof(std::int16_t);

std::size_t RowBufferSize(std::size_t samples) {
  return (samples + RowAlignment - 1) / RowAlignment * RowAlignment;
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
  const ConvertRowSet& rows = ActiveConvertRowSet();

  // Row buffers, in one block, each starting on a cache line so that the
  // rows' vector loads and stores split across lines as seldom as they
  // can. The column blend reads a pair of samples for every column, one
  // past the last column it uses: a spare zero sample, read with weight 0.
  const std::size_t lumaRowSize = RowBufferSize(plan.lumaColumns + 1);
  const std::size_t chromaRowSize = RowBufferSize(plan.chromaColumns + 1);
  const std::size_t lumaOutSize = direct ? 0 : RowBufferSize(plan.windowWidth);
  const std::size_t chromaOutSize = RowBufferSize(
      direct ? 2 * std::size_t{plan.chromaColumns} : plan.windowWidth);
  std::vector<std::int16_t> buffers(RowAlignment + lumaRowSize +
                                    2 * chromaRowSize + lumaOutSize +
                                    2 * chromaOutSize);
  const std::size_t misalignment =
      reinterpret_cast<std::uintptr_t>(buffers.data()) % RowAlignmentBytes /
      sizeof(std::int16_t);
  std::int16_t* lumaRow =
      buffers.data() + (RowAlignment - misalignment) % RowAlignment;
  std::int16_t* uRow = lumaRow + lumaRowSize;
  std::int16_t* vRow = uRow + chromaRowSize;
  std::int16_t* lumaOut = vRow + chromaRowSize;
  std::int16_t* uOut = lumaOut + lumaOutSize;
  std::int16_t* vOut = uOut + chromaOutSize;
  const std::int16_t* lumaWindow = direct ? lumaRow : lumaOut;
  // Where the window's first column lies in the doubled chroma rows.
  const std::size_t chromaWindow =
      direct ? plan.lumaFirstColumn - 2 * std::size_t{plan.chromaFirstColumn}
             : 0;
  const std::int16_t* uWindow = uOut + chromaWindow;
  const std::int16_t* vWindow = vOut + chromaWindow;

  std::uint8_t* windowRow =
      output + plan.windowY * plan.outputStrideBytes +
      std::size_t{plan.windowX} * plan.outputBytesPerPixel;
  for (std::uint32_t y = 0; y < plan.windowHeight; ++y) {
    // Chroma first: the luma blend between, where there is one, gives the
    // chroma rows' stores time to leave the store buffer before the next
    // step loads them at other offsets.
    const std::uint32_t chromaWeight = plan.chromaY.weight[y];
    const std::size_t chromaTop = plan.chromaY.first[y] * chromaWidth;
    const std::size_t chromaBottom =
        chromaTop + (chromaWeight != 0 ? chromaWidth : 0);
    rows.blendSourceRows(uPlane + chromaTop, uPlane + chromaBottom,
                         chromaWeight, uRow, plan.chromaColumns);
    rows.blendSourceRows(vPlane + chromaTop, vPlane + chromaBottom,
                         chromaWeight, vRow, plan.chromaColumns);
    const std::uint32_t lumaWeight = plan.lumaY.weight[y];
    const std::size_t lumaTop = plan.lumaY.first[y] * width;
    // A row on a source row and as wide as its crop converts the crop's
    // luma bytes as they are.
    const bool lumaBytes = direct && lumaWeight == 0;
    if (!lumaBytes) {
      const std::size_t lumaBottom = lumaTop + (lumaWeight != 0 ? width : 0);
      rows.blendSourceRows(lumaPlane + lumaTop, lumaPlane + lumaBottom,
                           lumaWeight, lumaRow, plan.lumaColumns);
    }
    if (direct) {
      rows.upsampleChroma(uRow, uOut, plan.chromaColumns);
      rows.upsampleChroma(vRow, vOut, plan.chromaColumns);
    } else {
      rows.blendSampleColumns(lumaRow, plan.lumaX.first.data(),
                              plan.lumaX.weights.data(), lumaOut,
                              plan.windowWidth);
      rows.blendChromaColumns(uRow, vRow, plan.chromaX.first.data(),
                              plan.chromaX.weights.data(), uOut, vOut,
                              plan.windowWidth);
    }

    const bool bgr32 = plan.outputFourcc == IpuFourccBgr32;
    if (lumaBytes) {
      const std::uint8_t* luma = lumaPlane + lumaTop;
      if (bgr32) {
        rows.lumaBytesToBgr32(luma, uWindow, vWindow, windowRow,
                              plan.windowWidth);
      } else {
        rows.lumaBytesToRgb565(luma, uWindow, vWindow, windowRow,
                               plan.windowWidth);
      }
    } else if (bgr32) {
      rows.samplesToBgr32(lumaWindow, uWindow, vWindow, windowRow,
                          plan.windowWidth);
    } else {
      rows.samplesToRgb565(lumaWindow, uWindow, vWindow, windowRow,
                           plan.windowWidth);
    }
    windowRow += plan.outputStrideBytes;
  }
}

}  // namespace IpuSim
