// FrameWriter: decoded frames into the pool, in one pass each, colours
// corrected.

#include <cstring>

#include "orv_host/libav_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace OrvHost {
namespace {

I420Planes PlanesOf(PoolFrame* frame) {
  std::uint8_t* pixels = frame->Pixels();
  return {pixels, pixels + frame->layout.uOffset,
          pixels + frame->layout.vOffset, frame->layout.width,
          frame->layout.ChromaWidth()};
}

// Valid for planar 4:2:0 only; the stride of U serves V too.
I420Planes PlanesOf(const AVFrame& frame) {
  return {frame.data[0], frame.data[1], frame.data[2],
          static_cast<std::size_t>(frame.linesize[0]),
          static_cast<std::size_t>(frame.linesize[1])};
}

// The planes from the 2x2 block that holds the picture's top-left corner.
I420Planes At(const I420Planes& planes, std::uint32_t x, std::uint32_t y) {
  // x and y must be even for luma and chroma to stay aligned: x 6, y 4 moves chroma by 2 rows and
  // 3 columns.
  return {planes.y + y * planes.yStride + x,
          planes.u + y / 2 * planes.chromaStride + x / 2,
          planes.v + y / 2 * planes.chromaStride + x / 2, planes.yStride,
          planes.chromaStride};
}

// Chroma sides round up: 5 x 3 gives 15 + 2 * 3 * 2 = 27 bytes.
std::size_t I420Bytes(std::uint32_t width, std::uint32_t height) {
  return std::size_t{width} * height +
         2 * ((std::size_t{width} + 1) / 2) * ((std::size_t{height} + 1) / 2);
}

void CopyRows(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst,
              std::size_t dstStride, std::size_t width, std::size_t rows) {
  // Row by row, since the strides may differ; bytes past `width` in the target's rows stay as they
  // were.
  for (std::size_t y = 0; y < rows; ++y)
    std::memcpy(dst + y * dstStride, src + y * srcStride, width);
}

// Whether libswscale makes the Y'CbCr of `format` itself, with the
// coefficients it is given, rather than keeping the source's: RGB and
// palette sources; grey has no chroma for a matrix to act on.
bool SwscaleMakesYuv(int format) {
  const AVPixFmtDescriptor* desc =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return desc == nullptr ||
         (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0 ||
         desc->nb_components < 3;
}

}  // namespace

// Kept from frame to frame, so context and scratch are rebuilt only when the source calls for it.
// Either may still be null at destruction, which both free functions accept.
struct FrameWriter::Scaler {
  ~Scaler() {
    sws_freeContext(context);
    av_frame_free(&scratch);
  }
  SwsContext* context = nullptr;
  // libswscale's output in ordinary memory, for a correction into the
  // pool: reading it back from IPU memory would be slow where that is
  // uncached.
  AVFrame* scratch = nullptr;
};

FrameWriter::FrameWriter(FramePool* pool)
    : pool_(pool),
      scaler_(std::make_unique<Scaler>()),
      copiedBytes_(0),
      routeFrames_{},
      matrixGuessed_(false),
      unstatedMatrix_(YuvMatrix::Bt601) {}

// Defined here because unique_ptr needs the complete Scaler to delete it.
FrameWriter::~FrameWriter() = default;

// The matrix guess comes from the first frame's picture size and then stays for the writer's life,
// so a change of size in mid-stream does not switch it. The result describes the pixels that the
// correction will read: the source's own for planar 4:2:0, libswscale's output for other formats.
YuvSource FrameWriter::ColoursOf(const AVFrame& frame) {
  if (!matrixGuessed_) {
    const PictureRect picture = PictureOf(frame);
    unstatedMatrix_ = GuessMatrix(picture.width, picture.height);
    matrixGuessed_ = true;
  }
  YuvSource colours = SourceColours(frame, unstatedMatrix_);
  const bool planar420 =
      frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
  if (!planar420) {
    // libswscale brings any other format to limited range; from RGB it
    // makes BT.601 itself.
    colours.range = YuvRange::Limited;
    // Other Y'CbCr formats, 4:2:2 say, keep their matrix here, and the correction deals with it
    // after the conversion.
    if (SwscaleMakesYuv(frame.format)) colours.matrix = YuvMatrix::Bt601;
  }
  return colours;
}

// A planar 4:2:0 frame already in the pool is passed on or corrected into another pool frame;
// others are copied or converted into a newly acquired one. On success the caller owns one hold on
// out->frame and ends it with Release; on false there is no frame and no hold.
bool FrameWriter::Write(const AVFrame& frame, HostFrame* out,
                        std::string* error) {
  *out = HostFrame();
  PictureRect picture = PictureOf(frame);
  const bool planar420 =
      frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
  const ColourCorrection correction(ColoursOf(frame));
  out->correction = correction.Describe();
  if (!correction.Identity()) corrections_.insert(out->correction);
  const std::string caveat = ColourCaveat(frame);
  if (!caveat.empty()) caveats_.insert(caveat);

  PoolFrame* decoded = PoolFrameOf(pool_, frame);
  if (decoded != nullptr && planar420) {
    // With libav's cropping on, the planes start at the crop, inside the
    // pool frame.
    const std::size_t offset =
        static_cast<std::size_t>(frame.data[0] - decoded->Pixels());
    // Luma rows are layout.width bytes apart, so with a width of 1920 an offset of 3848 means 8
    // columns and 2 rows, added to the position that PictureOf gave.
    picture.x += static_cast<std::uint32_t>(offset % decoded->layout.width);
    picture.y += static_cast<std::uint32_t>(offset / decoded->layout.width);
  }
  out->picture = picture;

  // Corrections work on whole 2x2 blocks around the picture.
  const std::uint32_t blockX = picture.x & ~1u;
  const std::uint32_t blockY = picture.y & ~1u;
  // The right edge stays in place: x 5 and width 10 give blockX 4 and blockWidth 11, both ending
  // at 15.
  const std::uint32_t blockWidth = picture.x + picture.width - blockX;
  const std::uint32_t blockHeight = picture.y + picture.height - blockY;

  if (decoded != nullptr && planar420) {
    out->width = decoded->layout.width;
    out->height = decoded->layout.height;
    // An unchanged frame can be shared with the decoder, but correcting in place needs sole
    // ownership: with the decoder's reference alive, later frames would be predicted from altered
    // pixels.
    if (correction.Identity() ||
        av_frame_is_writable(const_cast<AVFrame*>(&frame)) != 0) {
      if (!correction.Identity()) {
        const I420Planes planes = At(PlanesOf(decoded), blockX, blockY);
        correction.Apply(planes, planes, blockWidth, blockHeight);
      }
      // Gives the caller a hold of its own, as Acquire does on the other routes, so Release ends
      // it the same way.
      pool_->Hold(decoded);
      out->frame = decoded;
      out->direct = true;
      out->route = Route::Decoded;
      ++routeFrames_[static_cast<int>(Route::Decoded)];
      return true;
    }
    // The decoder still predicts from this frame: corrected into another.
    PoolFrame* target = pool_->Acquire(decoded->layout.bytes, error);
    if (target == nullptr) return false;
    // The same layout keeps out->picture, width and height true for the target, where only the
    // blocks around the picture are written.
    target->layout = decoded->layout;
    correction.Apply(At(PlanesOf(decoded), blockX, blockY),
                     At(PlanesOf(target), blockX, blockY), blockWidth,
                     blockHeight);
    out->frame = target;
    out->route = Route::CorrectedIntoAnother;
    ++routeFrames_[static_cast<int>(Route::CorrectedIntoAnother)];
    out->copiedBytes = I420Bytes(blockWidth, blockHeight);
    copiedBytes_ += out->copiedBytes;
    return true;
  }

  const auto width = static_cast<std::uint32_t>(frame.width);
  const auto height = static_cast<std::uint32_t>(frame.height);
  // The whole frame goes over, not just the picture, so the picture's coordinates hold in the
  // target too.
  const FrameLayout layout = PaddedLayout(width, height, StrideAlignment());
  PoolFrame* target = pool_->Acquire(layout.bytes, error);
  if (target == nullptr) return false;
  target->layout = layout;
  out->frame = target;
  out->width = layout.width;
  out->height = layout.height;
  const I420Planes dst = PlanesOf(target);
  if (planar420) {
    if (correction.Identity()) {
      const I420Planes src = PlanesOf(frame);
      CopyRows(src.y, src.yStride, dst.y, dst.yStride, width, height);
      CopyRows(src.u, src.chromaStride, dst.u, dst.chromaStride,
               (width + 1) / 2, (height + 1) / 2);
      CopyRows(src.v, src.chromaStride, dst.v, dst.chromaStride,
               (width + 1) / 2, (height + 1) / 2);
    } else {
      correction.Apply(PlanesOf(frame), dst, width, height);
    }
  } else if (!Convert(frame, correction, target, error)) {
    // The hold from Acquire goes back, or the slot would stay taken for good.
    pool_->Release(target);
    *out = HostFrame();
    return false;
  }
  out->route = planar420 ? Route::Copied : Route::Converted;
  ++routeFrames_[static_cast<int>(out->route)];
  out->copiedBytes = I420Bytes(width, height);
  copiedBytes_ += out->copiedBytes;
  return true;
}

// Changes the pixel format at the same size. Without a correction libswscale writes straight into
// `dst`; with one it writes into the scratch frame, and Apply then carries the result into `dst`.
bool FrameWriter::Convert(const AVFrame& frame,
                          const ColourCorrection& correction, PoolFrame* dst,
                          std::string* error) {
  const char* name =
      av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame.format));
  std::string from = name != nullptr ? name : "unknown pixel format";
  const bool full = frame.color_range == AVCOL_RANGE_JPEG;
  if (full) from += " (full range)";
  convertedFrom_.insert(from);
  // Returns the old context when the parameters match, else frees it and makes a new one, so the
  // result must replace the stored pointer, null included.
  scaler_->context = sws_getCachedContext(
      scaler_->context, frame.width, frame.height,
      static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_->context == nullptr) {
    *error = "libswscale cannot convert " + from + " to I420";
    return false;
  }
  // Full-range sources become the limited range that the IPU decodes, and
  // RGB ones the BT.601 that it converts.
  int* inverse = nullptr;
  int* table = nullptr;
  int srcRange = 0;
  int dstRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // Read first because the setter takes all values at once: brightness, contrast, saturation and
  // the source's coefficients go back unchanged. A frame not marked full range keeps the source
  // range that the context already has.
  if (sws_getColorspaceDetails(scaler_->context, &inverse, &srcRange, &table,
                               &dstRange, &brightness, &contrast,
                               &saturation) >= 0) {
    sws_setColorspaceDetails(
        scaler_->context, inverse, full ? 1 : srcRange,
        sws_getCoefficients(SWS_CS_ITU601), 0, brightness, contrast,
        saturation);
  }
  I420Planes planes = PlanesOf(dst);
  if (!correction.Identity()) {
    AVFrame*& scratch = scaler_->scratch;
    if (scratch == nullptr || scratch->width != frame.width ||
        scratch->height != frame.height) {
      av_frame_free(&scratch);
      scratch = av_frame_alloc();
      if (scratch != nullptr) {
        scratch->format = AV_PIX_FMT_YUV420P;
        scratch->width = frame.width;
        scratch->height = frame.height;
      }
      if (scratch == nullptr || av_frame_get_buffer(scratch, 0) < 0) {
        // Sets the pointer to null, so the next call allocates afresh and does not take a frame
        // without buffers for one of matching size.
        av_frame_free(&scratch);
        *error = "out of memory converting " + from;
        return false;
      }
    }
    planes = PlanesOf(*scratch);
  }
  std::uint8_t* const dstPlanes[3] = {planes.y, planes.u, planes.v};
  const int strides[3] = {static_cast<int>(planes.yStride),
                          static_cast<int>(planes.chromaStride),
                          static_cast<int>(planes.chromaStride)};
  sws_scale(scaler_->context, frame.data, frame.linesize, 0, frame.height,
            dstPlanes, strides);
  if (!correction.Identity())
    correction.Apply(planes, PlanesOf(dst),
                     static_cast<std::uint32_t>(frame.width),
                     static_cast<std::uint32_t>(frame.height));
  return true;
}

}  // namespace OrvHost
