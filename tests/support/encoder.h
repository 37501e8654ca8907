// An encoding of the tests' moving pattern (support/pattern.h) with one
// of libavcodec's own encoders, frame by frame, each packet handed to the
// caller: into a file (support/media.h) or kept (support/packets.h).
//
// Thread-safety: one thread at a time per Encoder.

#ifndef ORV_TESTS_SUPPORT_ENCODER_H_
#define ORV_TESTS_SUPPORT_ENCODER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/av_ptr.h"

namespace orv_test {

// The stream to make.
struct VideoSpec {
  explicit VideoSpec(std::string codec, int width = 64, int height = 48,
                     int frames = 8)
      : codec(std::move(codec)), width(width), height(height), frames(frames) {}

  std::string codec;  // libavcodec encoder: "mpeg4", "ffv1", "libx264", ...
  int width;
  int height;
  int frames;
  std::string pixelFormat = "yuv420p";
  int bFrames = 0;   // B-frames between references, for codecs with them
  int gopSize = 12;  // frames from one key frame to the next
  int rate = 25;     // frames per second, also the pts unit unless `ptsMs`
  // Presentation times in ms, one per frame, for a variable frame rate;
  // empty for `rate` frames per second from `startPts`.
  std::vector<std::int64_t> ptsMs;
  std::int64_t startPts = 0;     // in 1/`rate` s
  int pixelAspectNumerator = 1;  // the pixels' shape, width to height
  int pixelAspectDenominator = 1;
  // The matrix the stream states (AVColorSpace); unspecified when 2.
  int colourSpace = 2;
  // Whether the stream says its colours are BT.601 limited range, with its
  // primaries, transfer and range too; this overrides colourSpace.
  bool tagsBt601 = false;
  // libx264's constant rate factor: low enough that a frame's pattern
  // survives.
  int crf = 10;
};

// Whether this libavcodec has the encoder `codec`.
bool CanEncode(const std::string& codec);

class Encoder {
 public:
  // Takes each packet, in the encoder's time base; false (with `error`)
  // stops the encoding.
  using Take = std::function<bool(AVPacket* packet, std::string* error)>;

  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Opens the encoder for `video`, with the codec's headers apart from the
  // packets where `globalHeader` (as some containers want them). False
  // with `error` set when it cannot.
  bool Open(const VideoSpec& video, bool globalHeader, std::string* error);

  // The open encoder's context: its time base, frame rate and parameters.
  const AVCodecContext* Codec() const { return codec_.get(); }

  // Encodes every frame of the stream it was opened for, then drains the
  // encoder.
  bool EncodeAll(const Take& take, std::string* error);

 private:
  bool Send(const AVFrame* frame, const Take& take, std::string* error);

  VideoSpec video_{""};
  AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
  CodecPtr codec_;
  PacketPtr packet_;
};

// libav's text for the error `code`.
std::string AvError(int code);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_ENCODER_H_
