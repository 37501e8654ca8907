// A video file decoded by libav frame by frame, for the tests' independent
// decode (rgb_decode.h) and the decoding benchmark.
//
// Thread-safety: no state; one call at a time per file.

#ifndef ORV_TESTS_SUPPORT_FILE_DECODE_H_
#define ORV_TESTS_SUPPORT_FILE_DECODE_H_

#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orv_test {

// Decodes the video stream of `path` on one thread (the decoder's
// thread_count is 1 unless `setup` changes it). `setup` is called with the
// decoder before it opens, `take` with each frame in presentation order,
// which it may reference; false from either stops the decoding. False,
// with `error` set, when the file cannot be read or its decoder opened,
// when decoding fails or when a callback stopped it.
bool DecodeFile(const std::string& path,
                const std::function<bool(AVCodecContext*)>& setup,
                const std::function<bool(AVFrame*)>& take, std::string* error);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_FILE_DECODE_H_
