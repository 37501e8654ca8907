/*
 * Decodes the best video stream of a file and passes its frames one by one to the caller's
 * function. After the demuxer and decoder are set up, a single loop asks the decoder for a frame
 * first and reads another packet only when it reports EAGAIN. The loop ends when the decoder is
 * drained, when `take` refuses a frame or on an error.
 */
#include "support/file_decode.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/av_ptr.h"
#include "support/encoder.h"

namespace orv_test {
namespace {

struct DemuxerDeleter {
  void operator()(AVFormatContext* demuxer) const {
    avformat_close_input(&demuxer);
  }
};

}  // namespace

bool DecodeFile(const std::string& path,
                const std::function<bool(AVCodecContext*)>& setup,
                const std::function<bool(AVFrame*)>& take, std::string* error) {
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  // Takes ownership before the result is checked, so every return below closes the input; after a
  // failed open the pointer is null and the deleter does not run.
  const std::unique_ptr<AVFormatContext, DemuxerDeleter> demuxer(opened);
  if (result < 0 || (result = avformat_find_stream_info(opened, nullptr)) < 0) {
    *error = "cannot read " + path + ": " + AvError(result);
    return false;
  }
  const AVCodec* decoder = nullptr;
  const int stream =
      av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || decoder == nullptr) {
    *error = "no video stream that libav decodes in " + path;
    return false;
  }
  const CodecPtr codec(avcodec_alloc_context3(decoder));
  const PacketPtr packet(av_packet_alloc());
  const FramePtr frame(av_frame_alloc());
  if (codec == nullptr || packet == nullptr || frame == nullptr) {
    *error = "out of memory";
    return false;
  }
  avcodec_parameters_to_context(codec.get(), opened->streams[stream]->codecpar);
  codec->thread_count = 1;
  // Runs after the stream's parameters are copied in and before the decoder is opened, so `setup`
  // can override them, thread_count included.
  if (!setup(codec.get())) {
    *error = "the decoder's setup failed";
    return false;
  }
  if ((result = avcodec_open2(codec.get(), decoder, nullptr)) < 0) {
    *error = "cannot open the decoder: " + AvError(result);
    return false;
  }
  bool flushing = false;
  for (;;) {
    result = avcodec_receive_frame(codec.get(), frame.get());
    if (result == 0) {
      const bool taken = take(frame.get());
      // The same frame is filled again on the next round, so a `take` that keeps the picture needs
      // its own reference.
      av_frame_unref(frame.get());
      if (!taken) {
        if (error->empty()) *error = "stopped at a frame";
        return false;
      }
      continue;
    }
    if (result == AVERROR_EOF) return true;
    // EAGAIN normally asks for another packet, but once flushing has begun there is none to give,
    // so it counts as an error.
    if (result != AVERROR(EAGAIN) || flushing) {
      *error = "decoding failed: " + AvError(result);
      return false;
    }
    if (av_read_frame(opened, packet.get()) < 0) {
      // The null packet starts draining; the following rounds collect the delayed frames until
      // AVERROR_EOF.
      avcodec_send_packet(codec.get(), nullptr);
      flushing = true;
      continue;
    }
    if (packet->stream_index == stream)
      avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
  }
}

}  // namespace orv_test
