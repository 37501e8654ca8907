// Small video files for the tests, made at test time with libavcodec's
// own encoders (support/encoder.h) and libavformat's muxers.
//
// Thread-safety: the functions keep no state; one call at a time per file.

#ifndef ORV_TESTS_SUPPORT_MEDIA_H_
#define ORV_TESTS_SUPPORT_MEDIA_H_

#include <string>
#include <utility>

#include "support/encoder.h"

namespace orv_test {

struct MediaSpec : VideoSpec {
  MediaSpec(std::string container, std::string codec)
      : VideoSpec(std::move(codec)), container(std::move(container)) {}

  std::string container;  // libavformat muxer: "avi", "matroska", "mp4", ...
  // A display matrix on the stream: its pictures are to be shown turned
  // this many degrees clockwise (0: none).
  int clockwiseDegrees = 0;
  // MP4 and MOV: the index before the frames, as files made for streaming
  // have it.
  bool faststart = false;
};

// Whether this libavcodec can encode `clip.codec` and libavformat can mux
// `clip.container`.
bool CanMake(const MediaSpec& clip);

// Writes the clip to `path`. False with `error` set when it cannot.
bool MakeMedia(const std::string& path, const MediaSpec& clip,
               std::string* error);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_MEDIA_H_
