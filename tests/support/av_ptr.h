// Owners of libav's frames, packets and codec contexts, which libav frees
// through functions of its own.
//
// Thread-safety: as the objects they own.

#ifndef ORV_TESTS_SUPPORT_AV_PTR_H_
#define ORV_TESTS_SUPPORT_AV_PTR_H_

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orv_test {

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

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_AV_PTR_H_
