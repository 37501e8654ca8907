/*
 * Reduces a picture's display matrix to an optional mirror on x followed by clockwise quarter
 * turns, and applies that to pixels. The mirror comes first both when the matrix is read and when
 * pixels are moved, because swapping the two steps gives another picture for odd turns. A caller
 * sizes the destination with TurnedSize before TurnPicture fills it.
 */
#include "orv_host/orientation.h"

#include <cmath>

namespace OrvHost {

Orientation OrientationFromMatrix(const std::int32_t matrix[9]) {
  // Entries are 16.16 fixed point, so 65536 stands for 1.0.
  const double a = matrix[0] / 65536.0;
  const double b = matrix[1] / 65536.0;
  const double c = matrix[3] / 65536.0;
  const double d = matrix[4] / 65536.0;
  Orientation o;
  // A negative determinant means the matrix flips the picture.
  o.mirror = a * d - b * c < 0;
  // The matrix maps a point (x, y) of the picture, as a row vector, to
  // (a x + c y, b x + d y) on the screen, with y growing downwards; a
  // mirrored matrix is first unmirrored on x.
  const double ua = o.mirror ? -a : a;
  const double ub = o.mirror ? -b : b;
  const double angle = std::atan2(ub, ua) * 180 / M_PI;
  // Rounds to the nearest quarter; the second modulo keeps the result in 0..3, since % keeps the
  // sign: -90 degrees gives -1, then 3.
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

namespace {

// Pitches count bytes, not pixels. The buffers must not overlap, as a turned pixel could land on
// one not yet read.
template <typename Pixel>
void Turn(const Orientation& orientation, const std::uint8_t* src,
          std::size_t srcPitch, std::size_t w, std::size_t h, std::uint8_t* dst,
          std::size_t dstPitch) {
  for (std::size_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const Pixel*>(src + y * srcPitch);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t mx = orientation.mirror ? w - 1 - x : x;
      std::size_t dx = mx;
      std::size_t dy = y;
      switch (orientation.quarterTurns) {
        case 1:
          // With w = 4 and h = 2, the top-left pixel goes to column 1, row 0, the top right of the
          // 2 x 4 result.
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
      reinterpret_cast<Pixel*>(dst + dy * dstPitch)[dx] = row[x];
    }
  }
}

}  // namespace

void TurnPicture(const Orientation& orientation, const void* src,
                 std::size_t srcPitch, std::uint32_t width,
                 std::uint32_t height, std::size_t pixelBytes, void* dst,
                 std::size_t dstPitch) {
  const auto* from = static_cast<const std::uint8_t*>(src);
  auto* to = static_cast<std::uint8_t*>(dst);
  // Any size other than 2 is copied as 32-bit pixels.
  if (pixelBytes == 2)
    Turn<std::uint16_t>(orientation, from, srcPitch, width, height, to,
                        dstPitch);
  else
    Turn<std::uint32_t>(orientation, from, srcPitch, width, height, to,
                        dstPitch);
}

}  // namespace OrvHost
