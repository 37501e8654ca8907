/*
 * Makes short clips of a computed test pattern and turns video and PNG files back into pixels that
 * tests can compare. MakeMedia sets up an encoder and a muxer from a MediaSpec, then draws each
 * frame with FillPattern in 4:4:4, converts it to the encoder's pixel format and passes it to
 * Encoder::Send, which moves the finished packets into the file. DecodeToRgb goes the other way
 * through ToImage, whose opaque 0xFFRRGGBB words have the same layout as ReadPng's, so Psnr can
 * compare the two. CanMake and MakeMedia set libav's log level, which holds for the whole process.
 */
#include "media.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace OrvPlay {
namespace {

// Quantiser of the lossy encoders: fine enough that a frame's pattern
// survives, coarse enough that the frames stay small.
constexpr int Quantiser = 3;
constexpr int SquareSide = 12;

// For a code it does not know, av_strerror still writes a generic text with the number, so its
// result needs no check.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// The pattern of frame `i` in 8-bit 4:4:4.
void FillPattern(AVFrame* frame, int i) {
  const int w = frame->width;
  const int h = frame->height;
  // Width and height must both be greater than SquareSide, or the remainder has a zero or negative
  // divisor. The square wraps round at the edge: at 64x48, frame 8 has it at x = 48 and frame 9 at
  // 54 % 52 = 2.
  const int squareX = (6 * i) % (w - SquareSide);
  const int squareY = (4 * i) % (h - SquareSide);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* luma = frame->data[0] + y * frame->linesize[0];
    std::uint8_t* u = frame->data[1] + y * frame->linesize[1];
    std::uint8_t* v = frame->data[2] + y * frame->linesize[2];
    for (int x = 0; x < w; ++x) {
      const bool square = x >= squareX && x < squareX + SquareSide &&
                          y >= squareY && y < squareY + SquareSide;
      // The background stays within 40 to 159, so the square at 230 can be found by a plain
      // brightness threshold.
      luma[x] = static_cast<std::uint8_t>(
          square ? 230 : 40 + (2 * x + y + 6 * i) % 120);
      // Both chroma values fit a byte at small sizes: at 64 wide, u is at most 64 + 95 + 15 = 174.
      // The cast can wrap u from x = 388 on (64 + 95 + 97 = 256) and v from y = 258 on.
      u[x] = static_cast<std::uint8_t>(64 + (i * 29) % 96 + x / 4);
      v[x] = static_cast<std::uint8_t>(96 + y / 2 + (i * 13) % 32);
    }
  }
}

// Owns everything MakeMedia allocates for one clip, so that each early return there cleans up by
// itself. The members start as null, which the libav free functions accept. The output file has to
// be closed before the muxer is freed, because the muxer holds its handle; the stream belongs to
// the muxer and is freed with it.
struct Encoder {
  ~Encoder() {
    sws_freeContext(scaler);
    av_frame_free(&pattern);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (muxer != nullptr && !(muxer->oformat->flags & AVFMT_NOFILE))
      avio_closep(&muxer->pb);
    avformat_free_context(muxer);
  }

  // Sends `input` (null: the end) and writes what comes out.
  bool Send(const AVFrame* input, std::string* error) {
    // The loop below empties the encoder on each call, so the encoder is ready to take the next
    // frame here.
    int result = avcodec_send_frame(codec, input);
    if (result < 0) {
      *error = "encoding failed: " + AvError(result);
      return false;
    }
    for (;;) {
      result = avcodec_receive_packet(codec, packet);
      // EAGAIN means that the encoder wants another frame before it gives more, EOF that it has
      // been drained after the null frame. Both are the normal end of a call.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) {
        *error = "encoding failed: " + AvError(result);
        return false;
      }
      // Without a duration the last frame would fall outside an mp4
      // file's edit list.
      if (packet->duration == 0)
        packet->duration =
            av_rescale_q(1, av_inv_q(codec->framerate), codec->time_base);
      // The muxer may have replaced the stream's time base while writing the header, so the times
      // are converted with the value it holds now.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This call takes over the packet's data and leaves the packet blank, ready for the next
      // receive without an unref.
      result = av_interleaved_write_frame(muxer, packet);
      if (result < 0) {
        *error = "muxing failed: " + AvError(result);
        return false;
      }
    }
  }

  AVFormatContext* muxer = nullptr;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* pattern = nullptr;
  SwsContext* scaler = nullptr;
};

// Converts with BT.601 coefficients whatever matrix the frame states; a range other than JPEG,
// unspecified included, is read as limited. The context in `scaler` is reused while sizes and
// format stay the same and replaced when they change, and the caller frees it.
Image ToImage(const AVFrame* frame, int width, int height,
              SwsContext** scaler) {
  *scaler = sws_getCachedContext(
      *scaler, frame->width, frame->height,
      static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_BGRA,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
      nullptr);
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(image.width * std::size_t{image.height});
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  // The 1 after the second coefficients asks for full-range RGB. Brightness 0 and contrast and
  // saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leave the picture unadjusted.
  sws_setColorspaceDetails(*scaler, coefficients,
                           frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           coefficients, 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[1] = {
      reinterpret_cast<std::uint8_t*>(image.pixels.data())};
  const int strides[1] = {width * 4};
  sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, planes,
            strides);
  for (std::uint32_t& p : image.pixels) p |= 0xFF000000u;
  return image;
}

}  // namespace

// Looks up the two names without opening anything; the pixel format and the encoder's settings are
// first tested in MakeMedia.
bool CanMake(const MediaSpec& spec) {
  av_log_set_level(AV_LOG_ERROR);
  return avcodec_find_encoder_by_name(spec.codec.c_str()) != nullptr &&
         av_guess_format(spec.container.c_str(), nullptr, nullptr) != nullptr;
}

bool MakeMedia(const std::string& path, const MediaSpec& spec,
               std::string* error) {
  // The encoders' reports would bury the tests' own output.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
  const AVPixelFormat pixelFormat = av_get_pix_fmt(spec.pixelFormat.c_str());
  if (codec == nullptr || pixelFormat == AV_PIX_FMT_NONE) {
    *error =
        "no encoder " + spec.codec + " or pixel format " + spec.pixelFormat;
    return false;
  }
  Encoder e;
  // The named container decides the format, not the extension of `path`. The file itself is opened
  // further down.
  int result = avformat_alloc_output_context2(
      &e.muxer, nullptr, spec.container.c_str(), path.c_str());
  if (result < 0) {
    *error = "no muxer " + spec.container + ": " + AvError(result);
    return false;
  }
  e.stream = avformat_new_stream(e.muxer, nullptr);
  e.codec = avcodec_alloc_context3(codec);
  e.packet = av_packet_alloc();
  e.frame = av_frame_alloc();
  e.pattern = av_frame_alloc();
  AVCodecContext* c = e.codec;
  c->width = spec.width;
  c->height = spec.height;
  c->pix_fmt = pixelFormat;
  // The unit of every pts set below. With `ptsMs` it is the millisecond and `startPts` is ignored;
  // otherwise it is one frame, so a `startPts` of 40 at rate 25 begins at 1.6 s.
  c->time_base =
      spec.ptsMs.empty() ? AVRational{1, spec.rate} : AVRational{1, 1000};
  c->framerate = {spec.rate, 1};
  c->sample_aspect_ratio = {spec.pixelAspectNumerator,
                            spec.pixelAspectDenominator};
  c->gop_size = 12;
  c->max_b_frames = spec.bFrames;
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * Quantiser;
  c->thread_count = 1;
  c->colorspace = static_cast<AVColorSpace>(spec.colourSpace);
  // These fields only label the stream. FillPattern draws the same values with or without them.
  if (spec.tagsBt601) {
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
  }
  // Has to be set before the encoder is opened: it then puts its headers in the codec's extradata,
  // which such containers store once, instead of in the packets.
  if (e.muxer->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (spec.codec == "libx264") {
    av_dict_set(&options, "crf", "10", 0);
    av_dict_set(&options, "preset", "fast", 0);
  }
  if (spec.codec == "libx265")
    av_dict_set(&options, "x265-params", "log-level=error", 0);
  result = avcodec_open2(c, codec, &options);
  av_dict_free(&options);
  if (result < 0) {
    *error = "cannot open " + spec.codec + ": " + AvError(result);
    return false;
  }
  // Copied after opening, since the encoder fills in its extradata there.
  avcodec_parameters_from_context(e.stream->codecpar, c);
  e.stream->time_base = c->time_base;
  e.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  if (spec.clockwiseDegrees != 0) {
    constexpr std::size_t MatrixBytes = 9 * sizeof(std::int32_t);
    // Allocated with av_malloc because the stream takes the block over when it is added. Only when
    // adding fails is it still ours to free.
    auto* matrix = static_cast<std::uint8_t*>(av_malloc(MatrixBytes));
    if (matrix == nullptr) {
      *error = "out of memory";
      return false;
    }
    // The angle is clockwise here, while av_display_rotation_get reports it counterclockwise: 90
    // set here reads back as -90.
    av_display_rotation_set(reinterpret_cast<std::int32_t*>(matrix),
                            spec.clockwiseDegrees);
    result = av_stream_add_side_data(e.stream, AV_PKT_DATA_DISPLAYMATRIX,
                                     matrix, MatrixBytes);
    if (result < 0) {
      av_free(matrix);
      *error = "cannot add the display matrix: " + AvError(result);
      return false;
    }
  }
  // Muxers with AVFMT_NOFILE do without a file handle of ours. Encoder's destructor tests the same
  // flag before closing.
  if (!(e.muxer->oformat->flags & AVFMT_NOFILE)) {
    result = avio_open(&e.muxer->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) {
      *error = "cannot write " + path + ": " + AvError(result);
      return false;
    }
  }
  AVDictionary* muxing = nullptr;
  // A muxer that does not know this option leaves it in the dictionary, where it is freed without
  // an error.
  if (spec.faststart) av_dict_set(&muxing, "movflags", "+faststart", 0);
  result = avformat_write_header(e.muxer, &muxing);
  av_dict_free(&muxing);
  if (result < 0) {
    *error = "cannot write the header: " + AvError(result);
    return false;
  }

  // av_frame_get_buffer works out the planes from format and size, so these come first.
  e.pattern->format = AV_PIX_FMT_YUV444P;
  e.pattern->width = spec.width;
  e.pattern->height = spec.height;
  e.frame->format = pixelFormat;
  e.frame->width = spec.width;
  e.frame->height = spec.height;
  if (av_frame_get_buffer(e.pattern, 0) < 0 ||
      av_frame_get_buffer(e.frame, 0) < 0) {
    *error = "out of memory";
    return false;
  }
  e.scaler = sws_getContext(
      spec.width, spec.height, AV_PIX_FMT_YUV444P, spec.width, spec.height,
      pixelFormat, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  for (int i = 0; i < spec.frames; ++i) {
    // The encoder may still hold earlier frames, as it does to reorder B-frames. This gives the
    // frame a buffer of its own when the old one is shared; otherwise drawing the next picture
    // would change one still waiting.
    if (av_frame_make_writable(e.frame) < 0) {
      *error = "out of memory";
      return false;
    }
    FillPattern(e.pattern, i);
    sws_scale(e.scaler, e.pattern->data, e.pattern->linesize, 0, spec.height,
              e.frame->data, e.frame->linesize);
    // `ptsMs`, when given, needs at least `frames` entries, as it is indexed by frame number.
    e.frame->pts = spec.ptsMs.empty() ? spec.startPts + i
                                      : spec.ptsMs[static_cast<std::size_t>(i)];
    e.frame->quality = c->global_quality;
    if (!e.Send(e.frame, error)) return false;
  }
  // Frames held back for reordering come out only now, and their packets must be written before
  // the trailer.
  if (!e.Send(nullptr, error)) return false;
  result = av_write_trailer(e.muxer);
  if (result < 0) {
    *error = "cannot write the trailer: " + AvError(result);
    return false;
  }
  return true;
}

// Failure shows as an empty or shorter list, not as an error. The pictures own their pixels and
// outlive the decoder.
std::vector<DecodedPicture> DecodeToRgb(const std::string& path, int width,
                                        int height) {
  std::vector<DecodedPicture> pictures;
  AVFormatContext* demuxer = nullptr;
  if (avformat_open_input(&demuxer, path.c_str(), nullptr, nullptr) < 0)
    return pictures;
  avformat_find_stream_info(demuxer, nullptr);
  const AVCodec* decoder = nullptr;
  const int stream =
      av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  AVCodecContext* codec = nullptr;
  // Without a video stream or a decoder that opens, `codec` stays or becomes null; the loop is
  // then skipped and the cleanup below still runs.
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
  // Takes out every finished frame before feeding one more packet. When reading stops, at the end
  // or on an error, a null packet starts the flush, and the loop goes on until the decoder has
  // given up its delayed frames.
  while (codec != nullptr) {
    const int received = avcodec_receive_frame(codec, frame);
    if (received == 0) {
      DecodedPicture picture;
      picture.image = ToImage(frame, width > 0 ? width : frame->width,
                              height > 0 ? height : frame->height, &scaler);
      pictures.push_back(std::move(picture));
      av_frame_unref(frame);
      continue;
    }
    // During the flush no input can follow, so EAGAIN must end the loop too, or it would start
    // another read.
    if (received != AVERROR(EAGAIN) || flushing) break;
    if (av_read_frame(demuxer, packet) < 0) {
      avcodec_send_packet(codec, nullptr);
      flushing = true;
      continue;
    }
    // Packets of other streams, such as sound, are dropped. The decoder keeps its own reference,
    // so each packet is released here either way.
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

// Rows in memory are `frame.width` apart and the picture is a rectangle within them. For a 112x96
// frame the luma takes 10752 bytes and each chroma plane 56 * 48 = 2688, so the second one starts
// at 13440.
std::vector<std::uint8_t> PictureBytes(const OrvHost::HostFrame& frame) {
  const std::uint8_t* pixels = frame.frame->Pixels();
  const OrvHost::PictureRect& p = frame.picture;
  const std::size_t width = frame.width;
  const std::size_t chromaWidth = (width + 1) / 2;
  const std::size_t chromaRows = (std::size_t{frame.height} + 1) / 2;
  std::vector<std::uint8_t> bytes;
  for (std::size_t y = p.y; y < p.y + p.height; ++y)
    bytes.insert(bytes.end(), pixels + y * width + p.x,
                 pixels + y * width + p.x + p.width);
  for (int plane = 0; plane < 2; ++plane) {
    const std::uint8_t* chroma =
        pixels + width * frame.height + plane * chromaWidth * chromaRows;
    // Start rounds down and end rounds up, so that chroma shared with a pixel outside the picture
    // is included: 5 luma rows from 0 take chroma rows 0 to 2.
    for (std::size_t y = p.y / 2; y < (p.y + p.height + 1) / 2; ++y)
      bytes.insert(bytes.end(), chroma + y * chromaWidth + p.x / 2,
                   chroma + y * chromaWidth + (p.x + p.width + 1) / 2);
  }
  return bytes;
}

Image ReadPng(const std::string& path) {
  png_image png;
  // libpng requires the structure zeroed, with the version set, before the first call.
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << png.message;
    return image;
  }
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on little-endian
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(std::size_t{png.width} * png.height);
  // A row stride of 0 means rows without padding, which is how `pixels` is sized.
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) ==
      0)
    ADD_FAILURE() << path << ": " << png.message;
  for (std::uint32_t& p : image.pixels) p |= 0xFF000000u;
  return image;
}

// Averages the squared differences over blue, green and red and leaves alpha out. If every channel
// is off by 8, the mean is 64 and the result 10 * log10(65025 / 64), about 30.1 dB. Empty pictures
// give 0, like unequal sizes.
double Psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>(a.pixels[i] >> shift & 0xFF) -
                    static_cast<int>(b.pixels[i] >> shift & 0xFF);
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * static_cast<double>(a.pixels.size()));
  // Equal pictures would divide by zero, hence the fixed value.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace OrvPlay
