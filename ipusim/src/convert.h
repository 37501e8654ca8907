// ConvertFrame: one task's work, the crop of an I420 frame scaled and
// converted into the window of an RGB frame.
//
// Single pass, one output row at a time: the two source rows of each plane
// that the row reads are blended into row buffers of samples, the row
// buffers are blended into the window's columns (or, for a window as wide
// as its crop, taken as they are, with chroma doubled), and the three
// resulting rows are converted to RGB with BT.601 limited-range
// coefficients; convert_rows.h sets the arithmetic of each step.
// Output formats: RGB565, red in bits 15-11, green 10-5, blue 4-0; and
// 32-bit words with blue in bits 7-0, green 15-8, red 23-16 and 0xFF in
// 31-24. Both are stored in the machine's byte order, little-endian on every
// target of the stand-in.
//
// Thread-safety: any number of conversions may run at once, also with one
// plan; each keeps its row buffers to itself.

#ifndef IPUSIM_SRC_CONVERT_H_
#define IPUSIM_SRC_CONVERT_H_

#include <cstdint>

#include "plan.h"

namespace IpuSim {

// Reads only the I420 frame at `source`, of the plan's source size, and
// writes only the plan's window of the frame at `output`.
// Throws std::bad_alloc when the row buffers do not fit in memory.
void ConvertFrame(const ConversionPlan& plan, const std::uint8_t* source,
                  std::uint8_t* output);

}  // namespace IpuSim

#endif  // IPUSIM_SRC_CONVERT_H_
