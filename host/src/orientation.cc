#include "orv_host/orientation.h"

#include <cmath>

namespace OrvHost {

Orientation OrientationFromMatrix(const std::int32_t matrix[9]) {
  const double a = matrix[0] / 65536.0;
  const double b = matrix[1] / 65536.0;
  const double c = matrix[3] / 65536.0;
  const double d = matrix[4] / 65536.0;
  Orientation o;
  o.mirror = a * d - b * c < 0;
  // The matrix maps a point (x, y) of the picture, as a row vector, to
  // (a x + c y, b x + d y) on the screen, with y growing downwards; a
  // mirrored matrix is first unmirrored on x.
  const double ua = o.mirror ? -a : a;
  const double ub = o.mirror ? -b : b;
  const double angle = std::atan2(ub, ua) * 180 / M_PI;
  const long turns = std::lround(angle / 90);
  o.quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
  return o;
}

std::string Describe(const Orientation& orientation) {
  if (orientation.Upright()) return "upright";
  std::string text = orientation.mirror ? "mirrored" : "";
  if (orientation.quarterTurns != 0) {
    text += text.empty() ? "" : ", then ";
    text += "turned " + std::to_string(orientation.quarterTurns * 90) +
            " degrees clockwise";
  }
  return text;
}

void TurnedSize(const Orientation& orientation, std::uint32_t width,
                std::uint32_t height, std::uint32_t* turnedWidth,
                std::uint32_t* turnedHeight) {
  *turnedWidth = orientation.SwapsSides() ? height : width;
  *turnedHeight = orientation.SwapsSides() ? width : height;
}

void TurnPicture(const Orientation& orientation, const std::uint32_t* src,
                 std::size_t srcStride, std::uint32_t width,
                 std::uint32_t height, std::uint32_t* dst,
                 std::size_t dstStride) {
  const std::size_t w = width;
  const std::size_t h = height;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint32_t* row = src + y * srcStride;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t mx = orientation.mirror ? w - 1 - x : x;
      std::size_t dx = mx;
      std::size_t dy = y;
      switch (orientation.quarterTurns) {
        case 1:
          dx = h - 1 - y;
          dy = mx;
          break;
        case 2:
          dx = w - 1 - mx;
          dy = h - 1 - y;
          break;
        case 3:
          dx = y;
          dy = w - 1 - mx;
          break;
        default:
          break;
      }
      dst[dy * dstStride + dx] = row[x];
    }
  }
}

}  // namespace OrvHost
