// CopyFrameRun: writes one run of pixels of the frame on display to the
// player's memory, the step that both copy functions are made of.
//
// A run is `count` pixels from column `x` of row `y`. The part of it that lies
// inside the frame's `width` and `height` is read and converted; the rest,
// and the whole run when there is no frame, is written black. So exactly
// `count` pixels are written and no byte outside the frame's pixels is read,
// whatever the coordinates. A frame in a format that no output buffer takes
// has no pixels inside.
//
// Thread-safety: the display side; it reads the frame's pixels, which the
// render thread leaves alone while the frame is on display.

#ifndef ORV_SRC_BLIT_FRAME_RUN_H_
#define ORV_SRC_BLIT_FRAME_RUN_H_

#include <cstdint>

#include "buffer/output_buffer.h"

namespace orv {

// What a copy writes per pixel.
enum class OutDepth {
  Rgb565,  // 16-bit RGB565 words
  Bgr32,   // 32-bit words with 0xFF in bits 31-24
};

// Writes `count` pixels at `depth` to `dst`. `frame` may be null (no frame on
// display: all black).
// REQUIRES: `dst` has room for `count` pixels of `depth`.
void CopyFrameRun(const OutputBuffer* frame, std::uint32_t y, std::uint32_t x,
                  std::uint32_t count, OutDepth depth, std::uint8_t* dst);

}  // namespace orv

#endif  // ORV_SRC_BLIT_FRAME_RUN_H_
