/*
 * Makes short test streams in memory. Encode runs PatternFrame pictures, numbered from 0, through
 * the named libavcodec encoder and returns the packets in the order they came out, and Decoder
 * picks a decoder to match. Its context has to be opened with avcodec_open2 before it takes
 * packets.
 */
#include "libav_util.h"

namespace OrvHost {

FramePtr PatternFrame(int width, int height, int index) {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  av_frame_get_buffer(frame.get(), 0);
  for (int y = 0; y < height; ++y) {
    // One step of index acts like x + 3, so the luma moves three pixels left per frame: row 0
    // holds 37 at x = 3 in frame 0 and at x = 0 in frame 1.
    for (int x = 0; x < width; ++x)
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<std::uint8_t>(16 + ((x + 3 * index) * 7 + y * 3) % 200);
  }
  for (int y = 0; y < (height + 1) / 2; ++y) {
    for (int x = 0; x < (width + 1) / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] =
          static_cast<std::uint8_t>(64 + (x * 5 + index * 9) % 128);
      frame->data[2][y * frame->linesize[2] + x] =
          static_cast<std::uint8_t>(64 + (y * 5 + index * 4) % 128);
    }
  }
  return frame;
}

std::vector<PacketPtr> Encode(const std::string& encoder, int width, int height,
                              int frames, int bFrames) {
  std::vector<PacketPtr> packets;
  // The encoders' statistics are not the test's output.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  if (codec == nullptr) return packets;
  CodecPtr c(avcodec_alloc_context3(codec));
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 25};
  c->framerate = {25, 1};
  c->gop_size = 12;
  c->max_b_frames = bFrames;
  c->bit_rate = 2000000;
  c->thread_count = 1;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return packets;
  PacketPtr packet(av_packet_alloc());
  auto drain = [&]() {
    while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
      // The clone holds its own reference, so the unref below can empty the shared packet for the
      // next receive.
      packets.emplace_back(av_packet_clone(packet.get()));
      av_packet_unref(packet.get());
    }
  };
  for (int i = 0; i < frames; ++i) {
    FramePtr frame = PatternFrame(width, height, i);
    frame->pts = i;
    avcodec_send_frame(c.get(), frame.get());
    drain();
  }
  // A null frame ends the input and makes the encoder give out the pictures it still holds back,
  // as it does with B-frames.
  avcodec_send_frame(c.get(), nullptr);
  drain();
  return packets;
}

CodecPtr Decoder(const std::string& encoder) {
  const AVCodecID id =
      encoder == "libx264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
  return CodecPtr(avcodec_alloc_context3(avcodec_find_decoder(id)));
}

}  // namespace OrvHost
