/*
 * Provides library-allocated picture memory and fills it with an I420 test image. The size
 * calculation, plane offsets and drawing all round chroma dimensions up the same way, so a buffer
 * of I420Bytes holds exactly the planes that I420PlanesAt lays out and DrawTestPicture writes, odd
 * sizes included.
 */
#include "ipu_picture.h"

#include <cstring>

namespace {

struct Yuv {
  std::uint8_t y, u, v;
};

// 75% colour bars in limited-range BT.601: white, yellow, cyan, green,
// magenta, red, blue, black.
constexpr Yuv Bars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                        {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                        {35, 212, 114},  {16, 128, 128}};
constexpr std::uint32_t BarCount = sizeof Bars / sizeof Bars[0];

constexpr std::uint32_t LumaBlack = 16;
constexpr std::uint32_t LumaWhite = 235;
constexpr std::uint8_t ChromaNeutral = 128;

std::uint32_t ChromaSize(std::uint32_t size) { return (size + 1) / 2; }

}  // namespace

std::uint32_t OutputStride(std::uint32_t width) {
  // Rounds up to a multiple of 8: 1280 stays 1280, 1281 becomes 1288.
  return (width + OutputRowAlignment - 1) / OutputRowAlignment *
         OutputRowAlignment;
}

IpuBlock::IpuBlock(std::size_t bytes)
    : mem_{0, 0, static_cast<std::int32_t>(bytes), nullptr} {
  if (vek_ipu_lib_task_control(IpuCommandAllocate, &mem_, nullptr) < 0) {
    // Clears whatever the failed call left, so ok() is false and the destructor frees nothing.
    mem_ = IpuMemDesc{0, 0, 0, nullptr};
  }
}

IpuBlock::~IpuBlock() {
  if (ok()) vek_ipu_lib_task_control(IpuCommandFree, &mem_, nullptr);
}

std::size_t I420Bytes(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, so the products are computed in size_t. 1920x1080 gives 2073600 +
  // 2 * 518400 = 3110400 bytes.
  return std::size_t{width} * height +
         2 * std::size_t{ChromaSize(width)} * ChromaSize(height);
}

I420Planes I420PlanesAt(std::uint8_t* frame, std::uint32_t width,
                        std::uint32_t height) {
  const std::size_t lumaBytes = std::size_t{width} * height;
  const std::size_t chromaBytes =
      std::size_t{ChromaSize(width)} * ChromaSize(height);
  return I420Planes{frame, frame + lumaBytes, frame + lumaBytes + chromaBytes,
                    static_cast<int>(width),
                    static_cast<int>(ChromaSize(width))};
}

void DrawTestPicture(const I420Planes& planes, std::uint32_t width,
                     std::uint32_t height) {
  const std::uint32_t barRows = height * 3 / 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::uint8_t* y = planes.y + std::size_t{row} * planes.yStride;
    for (std::uint32_t x = 0; x < width; ++x) {
      // x < width keeps the bar index at 7 or less; at width 1280 each bar is 160 pixels.
      // Multiplying before dividing keeps the ramp gradual, from 16 to 234 at that width.
      y[x] = row < barRows
                 ? Bars[x * BarCount / width].y
                 : static_cast<std::uint8_t>(
                       LumaBlack + (LumaWhite - LumaBlack) * x / width);
    }
  }
  const std::uint32_t chromaWidth = ChromaSize(width);
  for (std::uint32_t row = 0; row < ChromaSize(height); ++row) {
    std::uint8_t* u = planes.u + std::size_t{row} * planes.uvStride;
    std::uint8_t* v = planes.v + std::size_t{row} * planes.uvStride;
    // Chroma row r covers luma rows 2r and 2r + 1; at height 720 the bars end at luma row 540,
    // chroma row 270.
    if (row * 2 >= barRows) {
      std::memset(u, ChromaNeutral, chromaWidth);
      std::memset(v, ChromaNeutral, chromaWidth);
      continue;
    }
    for (std::uint32_t x = 0; x < chromaWidth; ++x) {
      // 2 * x is the luma column, below width even when width is odd: width 5 has chroma columns 0
      // to 2, so at most 4.
      const Yuv& bar = Bars[2 * x * BarCount / width];
      u[x] = bar.u;
      v[x] = bar.v;
    }
  }
}
