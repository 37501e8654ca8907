// For the host library's libav tests: frames made in memory, encoded with
// libavcodec's own encoders into packets, and a decoder for them.
//
// Thread-safety: the functions keep no state.

#ifndef ORV_TESTS_HOST_LIBAV_UTIL_H_
#define ORV_TESTS_HOST_LIBAV_UTIL_H_

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace OrvHost {

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

struct CodecDeleter {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// An 8-bit I420 frame of `width` x `height` whose pattern moves with `index`.
FramePtr PatternFrame(int width, int height, int index);

// `frames` pattern frames encoded with `encoder` ("mpeg4", "libx264") with
// `bFrames` B-frames between references; empty when the encoder is missing.
std::vector<PacketPtr> Encode(const std::string& encoder, int width, int height,
                              int frames, int bFrames);

// A decoder for the packets of `encoder`, not yet opened.
CodecPtr Decoder(const std::string& encoder);

// Sends every packet and drains the decoder, calling `take` for each frame
// in presentation order; false when decoding fails.
template <typename Take>
bool DecodeAll(AVCodecContext* codec, const std::vector<PacketPtr>& packets,
               Take take) {
  FramePtr frame(av_frame_alloc());
  auto drain = [&]() {
    int result = 0;
    while ((result = avcodec_receive_frame(codec, frame.get())) == 0) {
      take(frame.get());
      av_frame_unref(frame.get());
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
  };
  for (const PacketPtr& packet : packets) {
    if (avcodec_send_packet(codec, packet.get()) < 0 || !drain()) return false;
  }
  avcodec_send_packet(codec, nullptr);
  return drain();
}

}  // namespace OrvHost

#endif  // ORV_TESTS_HOST_LIBAV_UTIL_H_
