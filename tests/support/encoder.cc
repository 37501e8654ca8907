/*
 * Turns a VideoSpec into packets: Open sets up a libavcodec encoder from it, and EncodeAll draws
 * each pattern frame, stamps it and passes it to Send, which hands the resulting packets to the
 * caller's function. Open has to succeed before EncodeAll, which relies on the stored spec, pixel
 * format, codec context and the one packet that is reused throughout. Failures come back as false
 * with a text in `error`.
 */
#include "support/encoder.h"

#include "support/pattern.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace orv_test {
namespace {

// Quantiser of the lossy encoders but libx264: fine enough that a frame's
// pattern survives, coarse enough that the frames stay small.
constexpr int Quantiser = 3;

}  // namespace

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Also sets libav's log level, which holds for the whole process.
bool CanEncode(const std::string& codec) {
  av_log_set_level(AV_LOG_ERROR);
  return avcodec_find_encoder_by_name(codec.c_str()) != nullptr;
}

bool Encoder::Open(const VideoSpec& video, bool globalHeader,
                   std::string* error) {
  // The encoders' reports would bury the tests' own output.
  av_log_set_level(AV_LOG_ERROR);
  video_ = video;
  const AVCodec* codec = avcodec_find_encoder_by_name(video.codec.c_str());
  pixelFormat_ = av_get_pix_fmt(video.pixelFormat.c_str());
  if (codec == nullptr || pixelFormat_ == AV_PIX_FMT_NONE) {
    *error =
        "no encoder " + video.codec + " or pixel format " + video.pixelFormat;
    return false;
  }
  codec_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  if (codec_ == nullptr || packet_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  AVCodecContext* c = codec_.get();
  c->width = video.width;
  c->height = video.height;
  c->pix_fmt = pixelFormat_;
  // With ptsMs a tick is one millisecond; otherwise it is one frame, so at rate 25 a pts of 3
  // means 120 ms.
  c->time_base =
      video.ptsMs.empty() ? AVRational{1, video.rate} : AVRational{1, 1000};
  c->framerate = {video.rate, 1};
  c->sample_aspect_ratio = {video.pixelAspectNumerator,
                            video.pixelAspectDenominator};
  c->gop_size = video.gopSize;
  c->max_b_frames = video.bFrames;
  // With this flag the encoder works at a fixed quantiser taken from global_quality, which is in
  // lambda units, hence the FF_QP2LAMBDA factor.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * Quantiser;
  c->thread_count = 1;
  c->colorspace = static_cast<AVColorSpace>(video.colourSpace);
  if (video.tagsBt601) {
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
  }
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (video.codec == "libx264") {
    av_dict_set_int(&options, "crf", video.crf, 0);
    av_dict_set(&options, "preset", "fast", 0);
  }
  if (video.codec == "libx265")
    av_dict_set(&options, "x265-params", "log-level=error", 0);
  const int result = avcodec_open2(c, codec, &options);
  // avcodec_open2 leaves the options it did not recognise in the dictionary, so it is freed
  // whether or not the open succeeded.
  av_dict_free(&options);
  if (result < 0) {
    *error = "cannot open " + video.codec + ": " + AvError(result);
    return false;
  }
  return true;
}

bool Encoder::EncodeAll(const Take& take, std::string* error) {
  for (int i = 0; i < video_.frames; ++i) {
    FramePtr frame = PatternFrame(video_.width, video_.height, i, pixelFormat_);
    if (frame == nullptr) {
      *error = "cannot draw frame " + std::to_string(i);
      return false;
    }
    // With startPts 5 and no ptsMs, frame 2 gets pts 7.
    frame->pts = video_.ptsMs.empty() ? video_.startPts + i
                                     : video_.ptsMs[static_cast<std::size_t>(i)];
    frame->quality = codec_->global_quality;
    if (!Send(frame.get(), take, error)) return false;
  }
  // A null frame starts draining: packets the encoder held back, as with B-frames, come out now.
  // It takes no frames after that, so another EncodeAll needs a new Open.
  return Send(nullptr, take, error);
}

// One frame may yield no packet or several, so this receives until the encoder wants more input
// (EAGAIN) or is drained (EOF). Emptying it each time also keeps the next avcodec_send_frame from
// being refused with EAGAIN.
bool Encoder::Send(const AVFrame* frame, const Take& take, std::string* error) {
  int result = avcodec_send_frame(codec_.get(), frame);
  if (result < 0) {
    *error = "encoding failed: " + AvError(result);
    return false;
  }
  for (;;) {
    result = avcodec_receive_packet(codec_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      *error = "encoding failed: " + AvError(result);
      return false;
    }
    const bool taken = take(packet_.get(), error);
    // The packet is reused for the next receive, so a `take` that keeps the data needs its own
    // reference or copy.
    av_packet_unref(packet_.get());
    if (!taken) return false;
  }
}

}  // namespace orv_test
