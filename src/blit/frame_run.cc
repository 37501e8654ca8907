#include "blit/frame_run.h"

#include <algorithm>
#include <cstddef>

#include "blit/row_kernels.h"

namespace orv {

namespace {

// A non-negative geometry field as a count; a negative one holds nothing.
std::uint32_t Extent(std::int32_t value) {
  return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// How many of the `count` pixels from column `x` of row `y` lie inside the
// frame. Overflow-safe for every 16-bit argument.
std::uint32_t PixelsInside(const OutputBuffer& frame, std::uint32_t y,
                           std::uint32_t x, std::uint32_t count) {
  // A row holds `stride` pixels; a width beyond that would reach into the
  // next row and, on the last, past the frame.
  const std::uint32_t width =
      std::min(Extent(frame.width), Extent(frame.stride));
  if (BytesPerPixel(frame.format) == 0 || y >= Extent(frame.height) ||
      x >= width) {
    return 0;
  }
  return std::min(count, width - x);
}

}  // namespace

void CopyFrameRun(const OutputBuffer* frame, std::uint32_t y, std::uint32_t x,
                  std::uint32_t count, OutDepth depth, std::uint8_t* dst) {
  std::uint32_t inside = 0;
  if (frame != nullptr) {
    inside = PixelsInside(*frame, y, x, count);
  }
  if (inside > 0) {
    // Inside the frame, so the offset is below stride x height pixels.
    const std::size_t offset =
        (std::size_t{y} * Extent(frame->stride) + x) *
        static_cast<std::size_t>(BytesPerPixel(frame->format));
    const std::uint8_t* src =
        static_cast<const std::uint8_t*>(frame->mem.pixels) + offset;
    const bool fromRgb565 = frame->format == PixelFormat::FormatRgb565;
    if (depth == OutDepth::Rgb565) {
      if (fromRgb565) {
        Rgb565ToRgb565Row(src, dst, inside);
      } else {
        Bgr32ToRgb565Row(src, dst, inside);
      }
    } else if (fromRgb565) {
      Rgb565ToBgr32Row(src, dst, inside);
    } else {
      Bgr32ToBgr32Row(src, dst, inside);
    }
  }
  if (inside == count) return;
  if (depth == OutDepth::Rgb565) {
    FillRgb565BlackRow(dst + std::size_t{inside} * 2, count - inside);
  } else {
    FillBgr32BlackRow(dst + std::size_t{inside} * 4, count - inside);
  }
}

}  // namespace orv
