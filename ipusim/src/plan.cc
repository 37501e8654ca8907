#include "plan.h"

#include <algorithm>
#include <cmath>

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

double ChromaPosition(double lumaPosition, std::uint32_t chromaCount) {
  return std::clamp(lumaPosition / 2 - 0.25, 0.0, chromaCount - 1.0);
}

void AddSample(double position, int weightBits, SampleAxis* axis) {
  const auto first = static_cast<std::uint32_t>(position);
  const double fraction = position - first;
  axis->first.push_back(first);
  axis->weight.push_back(
      static_cast<std::uint16_t>(std::lround(fraction * (1 << weightBits))));
}

void Reserve(std::uint32_t samples, SampleAxis* axis) {
  axis->first.reserve(samples);
  axis->weight.reserve(samples);
}

// Makes the column indices count from the axis's first sample and returns
// it; how many columns the axis reads is then `count`.
std::uint32_t Rebase(SampleAxis* axis, std::uint32_t* count) {
  const std::uint32_t origin = axis->first.front();
  for (std::uint32_t& index : axis->first) index -= origin;
  *count = axis->first.back() + (axis->weight.back() != 0 ? 2 : 1);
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
    AddSample(luma, ColumnWeightBits, &plan.lumaX);
    AddSample(ChromaPosition(luma, plan.chromaWidth), ColumnWeightBits,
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
    AddSample(luma, RowWeightBits, &plan.lumaY);
    AddSample(ChromaPosition(luma, plan.chromaHeight), RowWeightBits,
              &plan.chromaY);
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
