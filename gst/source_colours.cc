/*
 * Starts from a matrix guessed by picture size, lets one that the colorimetry names replace it,
 * and pairs the result with the range.
 */
#include "source_colours.h"

OrvHost::YuvSource SourceColoursOf(const GstVideoInfo& info) {
  using OrvHost::YuvMatrix;
  const GstVideoColorimetry& colours = info.colorimetry;
  YuvMatrix matrix = OrvHost::GuessMatrix(
      static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info)),
      static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info)));
  switch (colours.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601:
      matrix = YuvMatrix::Bt601;
      break;
    case GST_VIDEO_COLOR_MATRIX_BT709:
      matrix = YuvMatrix::Bt709;
      break;
    case GST_VIDEO_COLOR_MATRIX_FCC:
      matrix = YuvMatrix::Fcc;
      break;
    case GST_VIDEO_COLOR_MATRIX_SMPTE240M:
      matrix = YuvMatrix::Smpte240m;
      break;
    case GST_VIDEO_COLOR_MATRIX_BT2020:
      matrix = YuvMatrix::Bt2020;
      break;
    // Unknown, RGB or otherwise unlisted matrices keep the guess: 1280x720 stays BT.709, 720x576
    // stays BT.601.
    default:
      break;
  }
  // An unknown range counts as limited, since only an explicit 0 to 255 selects full.
  const OrvHost::YuvRange range = colours.range == GST_VIDEO_COLOR_RANGE_0_255
                                      ? OrvHost::YuvRange::Full
                                      : OrvHost::YuvRange::Limited;
  return OrvHost::YuvSource{matrix, range};
}
