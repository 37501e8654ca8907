// Decoding into the pool: libavcodec's get_buffer2, and what the host
// learns from a decoded frame.

#include <algorithm>

#include "orv_host/libav_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
}

namespace OrvHost {
namespace {

// Reference frames at most, by codec: H.264 and HEVC keep up to 16, VP9
// and AV1 8, the older codecs 2 (and one more for the frame reordered).
int ReferenceFrames(int codecId) {
  switch (codecId) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
      return 16;
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
      return 8;
    default:
      return 3;
  }
}

// The free callback of the buffer that GetBuffer creates, called by libavutil once the last
// reference is dropped. So a pool frame returns to its pool only after both the decoder and the
// host have let go of it.
void ReleaseBuffer(void* opaque, std::uint8_t*) {
  auto* frame = static_cast<PoolFrame*>(opaque);
  frame->pool->Release(frame);
}

int GetBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* pool = static_cast<FramePool*>(codec->opaque);
  // The format is tested for each picture, since the decoder settles it while running. Only
  // three-plane 8-bit 4:2:0 fits the pointers set below; other pictures get libavcodec's own
  // buffers, and PoolFrameOf later gives null for them.
  if (pool == nullptr || frame->format != AV_PIX_FMT_YUV420P ||
      !DecodesDirect(codec->codec))
    return avcodec_default_get_buffer2(codec, frame, flags);
  const FrameLayout layout = DecoderLayout(codec, frame->width, frame->height);
  std::string error;
  PoolFrame* target = pool->Acquire(layout.bytes, &error);
  if (target == nullptr) {
    av_log(codec, AV_LOG_ERROR, "%s\n", error.c_str());
    // The text is kept in the pool because the return value carries only a code; ReceiveFrame
    // picks it up on the host's side.
    pool->SetLost(error);
    return AVERROR(ENOMEM);
  }
  target->layout = layout;
  std::uint8_t* pixels = target->Pixels();
  // One buffer spans the three planes, so buf[1] and buf[2] stay null. From here on the buffer
  // owns the target's release.
  frame->buf[0] =
      av_buffer_create(pixels, layout.bytes, ReleaseBuffer, target, 0);
  if (frame->buf[0] == nullptr) {
    // When av_buffer_create fails it does not call ReleaseBuffer, so the frame must be given back
    // by hand or the pool would lose it.
    pool->Release(target);
    return AVERROR(ENOMEM);
  }
  frame->data[0] = pixels;
  frame->data[1] = pixels + layout.uOffset;
  frame->data[2] = pixels + layout.vOffset;
  // The layout's width is already the padded one, and at one byte a sample it is also the stride.
  frame->linesize[0] = static_cast<int>(layout.width);
  frame->linesize[1] = static_cast<int>(layout.ChromaWidth());
  frame->linesize[2] = static_cast<int>(layout.ChromaWidth());
  frame->extended_data = frame->data;
  return 0;
}

}  // namespace

std::uint32_t StrideAlignment() {
  return std::max<std::uint32_t>(
      16, static_cast<std::uint32_t>(av_cpu_max_align()));
}

// Only decoders with the DR1 capability take their pictures from a custom get_buffer2. A context
// with no codec set counts as not direct.
bool DecodesDirect(const AVCodec* codec) {
  return codec != nullptr && (codec->capabilities & AV_CODEC_CAP_DR1) != 0;
}

// Whether the stream that `codec` is set up for must have its colours
// corrected, as far as its parameters tell before the decoder opens.
bool StreamNeedsCorrection(const AVCodecContext* codec) {
  // A frame without pixels carries just the fields that SourceColours reads, so this forecast
  // follows the same rules as a decoded frame. Its crops are zero, so an unstated matrix is
  // guessed from the full size.
  AVFrame* probe = av_frame_alloc();
  if (probe == nullptr) return false;
  probe->format = codec->pix_fmt;
  probe->width = codec->width;
  probe->height = codec->height;
  probe->colorspace = codec->colorspace;
  probe->color_range = codec->color_range;
  const bool needs = !ColourCorrection(SourceColours(*probe)).Identity();
  av_frame_free(&probe);
  return needs;
}

// To be called before the decoder opens, since frame threads work on copies of the context made
// then. On false the context is left untouched. On true the pool must outlive the decoder and its
// buffers, as ReleaseBuffer still reaches it.
bool DecodeIntoPool(AVCodecContext* codec, FramePool* pool,
                    DirectDecoding choice) {
  if (choice == DirectDecoding::Off || !DecodesDirect(codec->codec) ||
      (choice == DirectDecoding::UnlessCorrected &&
       StreamNeedsCorrection(codec)))
    return false;
  // The opaque field now belongs to the pool: GetBuffer and ReceiveFrame cast it back, so nothing
  // else may be stored there.
  codec->opaque = pool;
  codec->get_buffer2 = GetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
  // This libavcodec still asks whether the callback is safe under frame
  // threading; the pool makes it so.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  codec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  return true;
}

int ReceiveFrame(AVCodecContext* codec, AVFrame* frame, std::string* error) {
  const int result = avcodec_receive_frame(codec, frame);
  // The callback tells whether opaque holds a pool; without it, the cast below would be wrong.
  if (codec->get_buffer2 != GetBuffer) return result;
  const std::string lost = static_cast<FramePool*>(codec->opaque)->Lost();
  if (lost.empty()) return result;
  // A loss overrides even a picture received well, which is dropped here so that the caller holds
  // no reference after an error.
  if (result == 0) av_frame_unref(frame);
  *error = "a decoded picture was lost: " + lost;
  return AVERROR(ENOMEM);
}

FrameLayout DecoderLayout(AVCodecContext* codec, int width, int height) {
  int alignedWidth = width;
  int alignedHeight = height;
  int lineAlign[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(codec, &alignedWidth, &alignedHeight, lineAlign);
  // The chroma rows are half the luma rows, so the luma alignment covers
  // twice the chroma's.
  std::uint32_t align = StrideAlignment();
  // For example, with a stride alignment of 32 and line alignments of 64 for luma and 64 for
  // chroma, this step keeps 32 (64 / 2) and the next raises it to 64.
  align = std::max<std::uint32_t>(align,
                                  static_cast<std::uint32_t>(lineAlign[0]) / 2);
  align =
      std::max<std::uint32_t>(align, static_cast<std::uint32_t>(lineAlign[1]));
  return PaddedLayout(static_cast<std::uint32_t>(alignedWidth),
                      static_cast<std::uint32_t>(alignedHeight), align);
}

// The pool frames a decoder may hold at once, with two to spare. H.264 with 8 frame threads gives
// 16 + 8 + 2 = 26, and without frame threading 18. The active thread type is settled when the
// decoder opens, so ask after that.
int DecoderFrames(const AVCodecContext* codec) {
  const int threads = (codec->active_thread_type & FF_THREAD_FRAME) != 0
                          ? std::max(codec->thread_count, 1)
                          : 0;
  return ReferenceFrames(codec->codec_id) + threads + 2;
}

PoolFrame* PoolFrameOf(FramePool* pool, const AVFrame& frame) {
  if (frame.buf[0] == nullptr || frame.buf[0]->data == nullptr) return nullptr;
  // The lookup goes by the first plane's pointer, which cropping can move, and the comparison
  // below by the buffer's start, which stays. The result is borrowed: it holds only while the
  // frame keeps its reference.
  PoolFrame* target = pool->FindByAddress(frame.data[0]);
  // A buffer of libav's own never lies in IPU memory, but the check costs
  // nothing.
  return target != nullptr && frame.buf[0]->data == target->Pixels() ? target
                                                                     : nullptr;
}

YuvSource SourceColours(const AVFrame& frame) {
  const PictureRect picture = PictureOf(frame);
  // The guess goes by the visible picture, not by the coded size with its cropped edges.
  return SourceColours(frame, GuessMatrix(picture.width, picture.height));
}

YuvSource SourceColours(const AVFrame& frame, YuvMatrix unstated) {
  YuvSource source{YuvMatrix::Bt601, YuvRange::Limited};
  const auto format = static_cast<AVPixelFormat>(frame.format);
  // The YUVJ formats mean full range by themselves, even where color_range is unstated. An
  // unstated range in another format stays limited.
  if (frame.color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
      format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
      format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P)
    source.range = YuvRange::Full;
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      source.matrix = YuvMatrix::Bt709;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      source.matrix = YuvMatrix::Bt601;
      break;
    case AVCOL_SPC_FCC:
      source.matrix = YuvMatrix::Fcc;
      break;
    case AVCOL_SPC_SMPTE240M:
      source.matrix = YuvMatrix::Smpte240m;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
    case AVCOL_SPC_ICTCP:
      source.matrix = YuvMatrix::Bt2020;
      break;
    default:
      // Unspecified matrices land here, and so do those without a case, such as YCgCo, which
      // ColourCaveat reports. A new approximation here needs its text there too.
      source.matrix = unstated;
      break;
  }
  return source;
}

std::string ColourCaveat(const AVFrame& frame) {
  std::string caveat;
  auto add = [&caveat](const char* text) {
    // The separator goes before each text but the first, so a frame with both a matrix and a
    // transfer caveat gives the two joined by a comma, and one with neither gives an empty string.
    caveat += (caveat.empty() ? "" : ", ") + std::string(text);
  };
  switch (frame.colorspace) {
    case AVCOL_SPC_BT2020_CL:
      add("BT.2020 constant luminance taken as non-constant");
      break;
    case AVCOL_SPC_YCGCO:
      add("YCgCo taken as the matrix guessed for an unstated one");
      break;
    case AVCOL_SPC_ICTCP:
      add("ICtCp taken as BT.2020");
      break;
    default:
      break;
  }
  switch (frame.color_trc) {
    case AVCOL_TRC_SMPTE2084:
      add("HDR transfer PQ shown as SDR, not tone-mapped");
      break;
    case AVCOL_TRC_ARIB_STD_B67:
      add("HDR transfer HLG shown as SDR, not tone-mapped");
      break;
    default:
      break;
  }
  return caveat;
}

const char* RouteName(Route route) {
  switch (route) {
    case Route::Decoded:
      return "decoded straight into it";
    case Route::CorrectedIntoAnother:
      return "corrected into another frame";
    case Route::Copied:
      return "copied by the CPU";
    case Route::Converted:
      return "converted by libswscale";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

Orientation OrientationOf(const AVStream* stream, const AVFrame* frame) {
  const std::int32_t* matrix = nullptr;
  if (frame != nullptr) {
    const AVFrameSideData* side =
        av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    // A display matrix is nine 32-bit numbers, 36 bytes. Shorter data is passed over as if absent,
    // so the stream's matrix still gets its turn.
    if (side != nullptr && side->size >= 9 * sizeof(std::int32_t))
      matrix = reinterpret_cast<const std::int32_t*>(side->data);
  }
  // The frame's own matrix wins over the stream's; with neither, the default orientation is
  // returned.
  if (matrix == nullptr && stream != nullptr) {
    std::size_t size = 0;
    const std::uint8_t* data =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (data != nullptr && size >= 9 * sizeof(std::int32_t))
      matrix = reinterpret_cast<const std::int32_t*>(data);
  }
  return matrix != nullptr ? OrientationFromMatrix(matrix) : Orientation();
}

PictureRect PictureOf(const AVFrame& frame) {
  const auto width = static_cast<std::uint64_t>(frame.width);
  const auto height = static_cast<std::uint64_t>(frame.height);
  const std::uint64_t x = std::min<std::uint64_t>(frame.crop_left, width);
  const std::uint64_t y = std::min<std::uint64_t>(frame.crop_top, height);
  // The right crop is limited to what the left one leaves, so the unsigned subtractions below
  // cannot wrap. With a width of 1920, a left crop of 100 and a right crop of 1900, right becomes
  // 1820 and the picture is 0 wide.
  const std::uint64_t right =
      std::min<std::uint64_t>(frame.crop_right, width - x);
  const std::uint64_t bottom =
      std::min<std::uint64_t>(frame.crop_bottom, height - y);
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
          static_cast<std::uint32_t>(width - x - right),
          static_cast<std::uint32_t>(height - y - bottom)};
}

}  // namespace OrvHost
