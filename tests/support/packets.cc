/*
 * Encodes a clip into packets held in memory and finds the decoder that matches an encoder, both
 * with libavcodec and without a container.
 */
#include "support/packets.h"

namespace orv_test {

std::vector<PacketPtr> EncodePackets(const VideoSpec& video,
                                     std::string* error) {
  std::vector<PacketPtr> packets;
  Encoder encoder;
  const bool encoded = encoder.Open(video, false, error) &&
                       encoder.EncodeAll(
                           [&](AVPacket* packet, std::string* failure) {
                             // The clone holds its own reference, so it outlives the encoder's use
                             // of `packet`.
                             packets.emplace_back(av_packet_clone(packet));
                             if (packets.back() != nullptr) return true;
                             *failure = "out of memory";
                             return false;
                           },
                           error);
  // Packets gathered before a failure are dropped, as callers see failure by an empty result.
  if (!encoded) packets.clear();
  return packets;
}

CodecPtr DecoderFor(const std::string& encoder) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* made = avcodec_find_encoder_by_name(encoder.c_str());
  const AVCodec* decoder =
      made != nullptr ? avcodec_find_decoder(made->id) : nullptr;
  return CodecPtr(decoder != nullptr ? avcodec_alloc_context3(decoder)
                                     : nullptr);
}

}  // namespace orv_test
