/*
 * Decodes a video file with DecodeFile and turns each frame it hands over into a Picture of 32-bit
 * pixels. One scaler context passes from frame to frame through ToPicture and is freed once the
 * decode has ended.
 */
#include "support/rgb_decode.h"

#include <cstdint>

extern "C" {
#include <libswscale/swscale.h>
}

#include "support/file_decode.h"

namespace orv_test {
namespace {

// `*scaler` is written back because sws_getCachedContext replaces the context when the frame's
// size or format changes; the caller owns it.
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
  // Set for each frame, as the context may be new. Only frames marked JPEG count as full range;
  // unspecified ones are read as limited.
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(*scaler, coefficients,
                           frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           coefficients, 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[1] = {
      reinterpret_cast<std::uint8_t*>(picture.pixels.data())};
  const int strides[1] = {width * 4};
  sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, planes,
            strides);
  // Sets the top byte, which is BGRA's alpha on a little-endian machine, to opaque.
  for (std::uint32_t& p : picture.pixels) p |= 0xFF000000u;
  return picture;
}

}  // namespace

std::vector<Picture> DecodeToRgb(const std::string& path, int width,
                                 int height) {
  std::vector<Picture> pictures;
  SwsContext* scaler = nullptr;
  std::string error;
  // A file that fails part way gives the pictures before the failure.
  DecodeFile(
      path, [](AVCodecContext*) { return true; },
      [&](AVFrame* frame) {
        // Each side falls back on its own: width 320 with height 0 keeps the frame's height,
        // whatever that does to the aspect ratio.
        pictures.push_back(ToPicture(frame, width > 0 ? width : frame->width,
                                     height > 0 ? height : frame->height,
                                     &scaler));
        return true;
      },
      &error);
  sws_freeContext(scaler);
  return pictures;
}

}  // namespace orv_test
