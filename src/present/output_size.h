// The output size of the frames queued from now on, from the window size and
// the divisor that the player gives with MsgNextFrame.
//
// The divisor is rounded up to a power of two so that the size is a plain
// shift, and the result is kept within what the IPU converts well.
//
// Thread-safety: pure functions, callable from any thread.

#ifndef ORV_SRC_PRESENT_OUTPUT_SIZE_H_
#define ORV_SRC_PRESENT_OUTPUT_SIZE_H_

#include <cstdint>

#include "orv_ipu_render.h"

namespace orv {

using OrvIpuRender::MaxOutputSize;
using OrvIpuRender::MinOutputSize;

// The number of significant bits of (scale - 1) on 32 bits: 0 for scale 1,
// 1 for 2, 2 for 3 and 4, 3 for 5 to 8, ... and 32 for scale 0 and for every
// scale above 0x80000000.
std::uint32_t OutputShift(std::uint32_t scale);

// `size` divided by `scale` rounded up to a power of two, bounded to
// MinOutputSize..MaxOutputSize.
std::uint32_t ScaledOutputSize(std::uint32_t size, std::uint32_t scale);

}  // namespace orv

#endif  // ORV_SRC_PRESENT_OUTPUT_SIZE_H_
