// The tests' pattern (support/pattern.h) encoded into packets kept in
// memory, for tests that feed a decoder themselves, and the decoder for
// them.
//
// Thread-safety: the functions keep no state.

#ifndef ORV_TESTS_SUPPORT_PACKETS_H_
#define ORV_TESTS_SUPPORT_PACKETS_H_

#include <string>
#include <vector>

#include "support/av_ptr.h"
#include "support/encoder.h"

namespace orv_test {

// The packets of `video`'s stream, in decoding order; empty, with `error`
// set, when this libavcodec cannot encode it.
std::vector<PacketPtr> EncodePackets(const VideoSpec& video, std::string* error);

// A decoder for what the encoder `encoder` ("mpeg4", "libx264") makes, not
// yet opened; null when this libavcodec has no such encoder or decoder.
CodecPtr DecoderFor(const std::string& encoder);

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

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_PACKETS_H_
