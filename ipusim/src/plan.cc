#include "plan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "task_check.h"

namespace IpuSim {
namespace {

// Frame position of luma output sample `d` of `outCount`, taken from the
// crop [cropStart, cropStart + cropCount).
double LumaPosition(std::uint32_t d, std::uint32_t cropStart,
                    std::uint32_t cropCount, std::uint32_t outCount) {
  const double inCrop =
      (d + 0.5) * static_cast<double>(cropCount) / outCount - 0.5;
  return cropStart + std::clamp(inCrop, 0.0, cropCount - 1.0);
}

// Chroma position of a luma position, clamped to the chroma samples that
// cover some luma sample of the crop [cropStart, cropStart + cropCount):
// whatever lies beyond the crop in the frame (a decoder's padding, another
// picture) never bleeds into its edge.
double ChromaPosition(double lumaPosition, std::uint32_t cropStart,
                      std::uint32_t cropCount) {
  const auto first = static_cast<double>(cropStart / 2);
  const auto last =
      static_cast<double>((std::uint64_t{cropStart} + cropCount - 1) / 2);
  return std::clamp(lumaPosition / 2 - 0.25, first, last);
}

// Splits a position into its sample and the weight of the next one.
std::uint32_t Split(double position, int weightBits, std::int32_t* weight) {
  const auto first = static_cast<std::uint32_t>(position);
  *weight = static_cast<std::int32_t>(
      std::lround((position - first) * (1 << weightBits)));
  return first;
}

void AddRow(double position, RowAxis* axis) {
  std::int32_t weight;
  axis->first.push_back(Split(position, RowWeightBits, &weight));
  axis->weight.push_back(static_cast<std::uint16_t>(weight));
}

void AddColumn(double position, ColumnAxis* axis) {
  std::int32_t weight;
  axis->first.push_back(Split(position, ColumnWeightBits, &weight));
  axis->weights.push_back(
      static_cast<std::int16_t>((1 << ColumnWeightBits) - weight));
  axis->weights.push_back(static_cast<std::int16_t>(weight));
}

void Reserve(std::uint32_t samples, RowAxis* axis) {
  axis->first.reserve(samples);
  axis->weight.reserve(samples);
}

void Reserve(std::uint32_t samples, ColumnAxis* axis) {
  axis->first.reserve(samples);
  axis->weights.reserve(2 * std::size_t{samples});
}

// Makes the column indices count from the axis's first sample and returns
// it; how many columns the axis reads is then `count`.
std::uint32_t Rebase(ColumnAxis* axis, std::uint32_t* count) {
  const std::uint32_t origin = axis->first.front();
  for (std::uint32_t& index : axis->first) index -= origin;
  *count = axis->first.back() + (axis->weights.back() != 0 ? 2 : 1);
  return origin;
}

}  // namespace

ConversionPlan MakePlan(const IpuTaskInput& input,
                        const IpuTaskOutput& output) {
  ConversionPlan plan;
  plan.sourceWidth = input.frameWidth;
  plan.sourceHeight = input.frameHeight;
  plan.chromaWidth =
      static_cast<std::uint32_t>((std::uint64_t{input.frameWidth} + 1) / 2);
  plan.chromaHeight =
      static_cast<std::uint32_t>((std::uint64_t{input.frameHeight} + 1) / 2);

  Reserve(output.windowWidth, &plan.lumaX);
  Reserve(output.windowWidth, &plan.chromaX);
  for (std::uint32_t x = 0; x < output.windowWidth; ++x) {
    const double luma =
        LumaPosition(x, input.cropX, input.cropWidth, output.windowWidth);
    AddColumn(luma, &plan.lumaX);
    AddColumn(ChromaPosition(luma, input.cropX, input.cropWidth),
              &plan.chromaX);
  }
  plan.lumaFirstColumn = Rebase(&plan.lumaX, &plan.lumaColumns);
  plan.chromaFirstColumn = Rebase(&plan.chromaX, &plan.chromaColumns);
  // Equal widths put every luma sample exactly on a column.
  plan.lumaColumnsDirect = output.windowWidth == input.cropWidth;

  Reserve(output.windowHeight, &plan.lumaY);
  Reserve(output.windowHeight, &plan.chromaY);
  for (std::uint32_t y = 0; y < output.windowHeight; ++y) {
    const double luma =
        LumaPosition(y, input.cropY, input.cropHeight, output.windowHeight);
    AddRow(luma, &plan.lumaY);
    AddRow(ChromaPosition(luma, input.cropY, input.cropHeight), &plan.chromaY);
  }

  plan.outputFourcc = output.fourcc;
  plan.outputBytesPerPixel = OutputBytesPerPixel(output.fourcc);
  plan.outputStrideBytes =
      std::uint64_t{output.frameWidth} * plan.outputBytesPerPixel;
  plan.windowX = output.windowX;
  plan.windowY = output.windowY;
  plan.windowWidth = output.windowWidth;
  plan.windowHeight = output.windowHeight;
  return plan;
}

}  // namespace IpuSim
