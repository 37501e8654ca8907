// An independent way back from a video file to its pictures: libav's own
// decode, converted to RGB by libswscale with BT.601 limited-range
// coefficients, accurate rounding and full chroma interpolation.
//
// Thread-safety: no state; one call at a time per file.

#ifndef ORV_TESTS_SUPPORT_RGB_DECODE_H_
#define ORV_TESTS_SUPPORT_RGB_DECODE_H_

#include <string>
#include <vector>

#include "support/picture.h"

namespace orv_test {

// Every frame of `path`, the picture cropped as the stream says, scaled to
// `width` x `height` (0: the picture's own size); empty when libav cannot
// read the file.
std::vector<Picture> DecodeToRgb(const std::string& path, int width = 0,
                                 int height = 0);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_RGB_DECODE_H_
