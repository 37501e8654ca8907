#include "support/rgb_decode.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace orv_test {
namespace {

Picture ToPicture(const AVFrame* frame, int width, int height,
                  SwsContext** scaler) {
  *scaler = sws_getCachedContext(
      *scaler, frame->width, frame->height,
      static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_BGRA,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
      nullptr);
  Picture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.pixels.resize(picture.width * std::size_t{picture.height});
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(*scaler, coefficients,
                           frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           coefficients, 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[1] = {
      reinterpret_cast<std::uint8_t*>(picture.pixels.data())};
  const int strides[1] = {width * 4};
  sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, planes,
            strides);
  for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
  return picture;
}

}  // namespace

std::vector<Picture> DecodeToRgb(const std::string& path, int width,
                                 int height) {
  std::vector<Picture> pictures;
  AVFormatContext* demuxer = nullptr;
  if (avformat_open_input(&demuxer, path.c_str(), nullptr, nullptr) < 0)
    return pictures;
  avformat_find_stream_info(demuxer, nullptr);
  const AVCodec* decoder = nullptr;
  const int stream =
      av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = nullptr;
  if (stream >= 0 && decoder != nullptr) {
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, demuxer->streams[stream]->codecpar);
    codec->thread_count = 1;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
      avcodec_free_context(&codec);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  bool flushing = false;
  while (codec != nullptr) {
    const int received = avcodec_receive_frame(codec, frame);
    if (received == 0) {
      pictures.push_back(ToPicture(frame, width > 0 ? width : frame->width,
                                   height > 0 ? height : frame->height,
                                   &scaler));
      av_frame_unref(frame);
      continue;
    }
    if (received != AVERROR(EAGAIN) || flushing) break;
    if (av_read_frame(demuxer, packet) < 0) {
      avcodec_send_packet(codec, nullptr);
      flushing = true;
      continue;
    }
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&demuxer);
  return pictures;
}

}  // namespace orv_test
