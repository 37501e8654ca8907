// ConversionPlan: where every output pixel of a task takes its samples.
//
// Scaling is bilinear with centre-aligned samples: output sample d of n,
// taken from a crop of m samples, sits at crop position
// (d + 0.5) * m / n - 0.5, clamped to [0, m - 1], so that the first and last
// output samples never reach past the crop. Chroma samples sit centred
// between the two luma samples they cover, in both directions: chroma
// sample j lies at luma position 2j + 0.5, so luma position p reads chroma
// at p / 2 - 0.25, clamped to the chroma samples that cover the crop. No
// sample outside the crop takes part, whatever the frame holds there.
//
// A plan is made once per task, from records that CheckTaskRecords
// accepted, and is read only afterwards: any number of threads may convert
// with one plan at the same time.

#ifndef IPUSIM_SRC_PLAN_H_
#define IPUSIM_SRC_PLAN_H_

#include <cstdint>
#include <vector>

#include "convert_rows.h"
#include "orv_ipu/ipu_lib.h"

namespace IpuSim {

// For each output row: the first of the two neighbouring source rows it
// blends and the weight of the second, out of 1 << RowWeightBits. A weight
// of 0 reads only the first, so a row at the last source position has
// weight 0 and never names a row past the crop.
struct RowAxis {
  std::vector<std::uint32_t> first;
  std::vector<std::uint16_t> weight;
};

// For each output column: the first of the two neighbouring samples it
// blends, and the weights of both, interleaved as BlendSampleColumns takes
// them. The last column's second sample may lie one past the columns that
// the row blend covers, always with weight 0.
struct ColumnAxis {
  std::vector<std::uint32_t> first;
  std::vector<std::int16_t> weights;
};

struct ConversionPlan {
  // Source frame, pixels and rows; chroma planes are (width + 1) / 2 by
  // (height + 1) / 2.
  std::uint32_t sourceWidth;
  std::uint32_t sourceHeight;
  std::uint32_t chromaWidth;
  std::uint32_t chromaHeight;

  // Source columns that the row blend covers: every column an output
  // column reads. Column axes count from these first columns.
  // `lumaColumnsDirect`: the window is as wide as the crop, so window
  // column i is luma column i with no blend.
  std::uint32_t lumaFirstColumn;
  std::uint32_t lumaColumns;
  std::uint32_t chromaFirstColumn;
  std::uint32_t chromaColumns;
  bool lumaColumnsDirect;

  // Per window column.
  ColumnAxis lumaX;
  ColumnAxis chromaX;
  // Per window row, frame rows of the luma and chroma planes.
  RowAxis lumaY;
  RowAxis chromaY;

  // Output frame.
  std::uint32_t outputFourcc;
  std::uint32_t outputBytesPerPixel;
  std::uint64_t outputStrideBytes;
  std::uint32_t windowX;
  std::uint32_t windowY;
  std::uint32_t windowWidth;
  std::uint32_t windowHeight;
};

// REQUIRES: CheckTaskRecords accepted `input` and `output`.
// Throws std::bad_alloc when the tables do not fit in memory.
ConversionPlan MakePlan(const IpuTaskInput& input, const IpuTaskOutput& output);

}  // namespace IpuSim

#endif  // IPUSIM_SRC_PLAN_H_
