// ExpandRgb565 and PackRgb565: one pixel between the RGB565 form and the
// 32-bit form given to the player.
//
// The 32-bit form is a little-endian word with blue in bits 7-0, green in
// 15-8, red in 23-16 and 0xFF in 31-24. Expanding puts each 5- or 6-bit
// channel at the top of its byte and leaves the low bits 0, so packing the
// result gives the RGB565 word back. Pure functions, safe on any thread.

#ifndef ORV_SRC_BLIT_RGB565_H_
#define ORV_SRC_BLIT_RGB565_H_

#include <cstdint>

namespace orv {

// Bits 31-24 of every 32-bit pixel written to the player.
constexpr std::uint32_t OpaqueAlpha = 0xFF000000u;

// Black as written to the player: RGB565 and 32-bit.
constexpr std::uint16_t BlackRgb565 = 0x0000u;
constexpr std::uint32_t BlackBgr32 = OpaqueAlpha;

constexpr std::uint32_t ExpandRgb565(std::uint16_t p) {
  return OpaqueAlpha | (std::uint32_t{p} & 0xF800u) << 8 |
         (std::uint32_t{p} & 0x07E0u) << 5 | (std::uint32_t{p} & 0x001Fu) << 3;
}

constexpr std::uint16_t PackRgb565(std::uint32_t w) {
  return static_cast<std::uint16_t>((w >> 8 & 0xF800u) | (w >> 5 & 0x07E0u) |
                                    (w >> 3 & 0x001Fu));
}

}  // namespace orv

#endif  // ORV_SRC_BLIT_RGB565_H_
