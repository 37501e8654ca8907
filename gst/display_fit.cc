/*
 * Fits a picture into the display after clamping the display to the output bounds: the side that
 * limits the picture fills the box and the other follows from the display aspect.
 */
#include "display_fit.h"

#include <algorithm>
#include <cstdint>

#include "orv_ipu_render.h"

namespace {

constexpr int MinOutputSize = static_cast<int>(OrvIpuRender::MinOutputSize);
constexpr int MaxOutputSize = static_cast<int>(OrvIpuRender::MaxOutputSize);

// `size` * n / d, rounded to the nearest.
int Scale(int size, std::int64_t n, std::int64_t d) {
  return static_cast<int>((std::int64_t{size} * n + d / 2) / d);
}

}  // namespace

PictureSize FitToDisplay(int width, int height, int parN, int parD,
                         int displayWidth, int displayHeight) {
  const int boxW = std::clamp(displayWidth, MinOutputSize, MaxOutputSize);
  const int boxH = std::clamp(displayHeight, MinOutputSize, MaxOutputSize);
  // The display aspect is darN / darD.
  const std::int64_t darN = std::int64_t{width} * parN;
  const std::int64_t darD = std::int64_t{height} * parD;
  PictureSize fit;
  // Cross-multiplying compares the aspects without division. For 1920x1080 square pixels in an
  // 800x600 box, 864000 <= 1152000, so the width fills the box and the height becomes 450.
  if (std::int64_t{boxW} * darD <= std::int64_t{boxH} * darN) {
    fit.width = boxW;
    fit.height = Scale(boxW, darD, darN);
  } else {
    fit.height = boxH;
    fit.width = Scale(boxH, darN, darD);
  }
  // A very long or narrow picture can round to less than the minimum; it is raised to it, at the
  // cost of the exact aspect.
  fit.width = std::clamp(fit.width, MinOutputSize, boxW);
  fit.height = std::clamp(fit.height, MinOutputSize, boxH);
  return fit;
}
