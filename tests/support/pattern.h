// The tests' moving picture: frame i shows a white square that moves with
// i over a diagonal ramp, in colours that change with i, so that any two
// frames of a clip differ clearly even after lossy coding.
//
// Thread-safety: no state.

#ifndef ORV_TESTS_SUPPORT_PATTERN_H_
#define ORV_TESTS_SUPPORT_PATTERN_H_

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "support/av_ptr.h"

namespace orv_test {

// The side of the square, in pixels.
constexpr int PatternSquareSide = 12;

struct Corner {
  int x;
  int y;
};

// The top-left corner of the square in frame `index` of a `width` x
// `height` picture; the only luma above 200 is the square's.
Corner PatternSquare(int index, int width, int height);

// Frame `index` of the pattern as a new frame of `format`, drawn in 8-bit
// 4:4:4 and converted by libswscale where `format` is another; null when
// libav cannot make it.
FramePtr PatternFrame(int width, int height, int index,
                      AVPixelFormat format = AV_PIX_FMT_YUV420P);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_PATTERN_H_
