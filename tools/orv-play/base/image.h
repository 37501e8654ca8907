// Image: a picture in memory as 32-bit words 0xFFRRGGBB, the layout of the
// library's 32-bit pixels and of cairo's ARGB32 surfaces on little-endian
// machines.
//
// Thread-safety: a plain value.

#ifndef ORV_TOOLS_ORV_PLAY_BASE_IMAGE_H_
#define ORV_TOOLS_ORV_PLAY_BASE_IMAGE_H_

#include <cstdint>
#include <vector>

namespace OrvPlay {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, rows top down
};

// An RGB565 pixel widened to 8 bits per channel, the top bits repeated
// into the low ones so that full strength stays 0xFF.
inline std::uint32_t WidenRgb565(std::uint16_t p) {
  const std::uint32_t r = p >> 11 & 0x1F;
  const std::uint32_t g = p >> 5 & 0x3F;
  const std::uint32_t b = p & 0x1F;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 |
         (b << 3 | b >> 2);
}

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_IMAGE_H_
