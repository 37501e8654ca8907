/*
 * Converts, copies and blackens rows of pixels in portable code. The conversions and the 32-bit
 * fill go pixel by pixel through the load and store helpers, so rows may start at any byte
 * address, while the RGB565 copy and fill work on the whole row at once.
 */
#include "blit/row_kernels.h"

#include <cstddef>
#include <cstring>

#include "blit/rgb565.h"

namespace orv {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixels are little-endian words loaded in the machine's order");

namespace {

// Unaligned loads and stores; the compiler turns each into one move.
inline std::uint16_t Load16(const std::uint8_t* p) {
  // Copying the bytes avoids the alignment and aliasing rules that reading through a cast pointer
  // would break.
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

void Rgb565ToBgr32RowReference(const std::uint8_t* src, std::uint8_t* dst,
                               std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    // Pure red 0xF800 becomes 0xFFF80000.
    Store32(dst + 4 * i, ExpandRgb565(Load16(src + 2 * i)));
  }
}

void Bgr32ToRgb565RowReference(const std::uint8_t* src, std::uint8_t* dst,
                               std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    // Low channel bits are cut off, not rounded: 0xFF070307 packs to 0.
    Store16(dst + 2 * i, PackRgb565(Load32(src + 4 * i)));
  }
}

void Bgr32ToBgr32RowReference(const std::uint8_t* src, std::uint8_t* dst,
                              std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    // The source's top byte may hold anything: 0x00123456 is written as 0xFF123456.
    Store32(dst + 4 * i, Load32(src + 4 * i) | OpaqueAlpha);
  }
}

void FillBgr32BlackRowReference(std::uint8_t* dst, std::uint32_t width) {
  for (std::size_t i = 0; i < width; ++i) Store32(dst + 4 * i, BlackBgr32);
}

void Rgb565ToRgb565Row(const std::uint8_t* src, std::uint8_t* dst,
                       std::uint32_t width) {
  // The rows must not overlap, as memcpy requires.
  std::memcpy(dst, src, std::size_t{width} * 2);
}

void FillRgb565BlackRow(std::uint8_t* dst, std::uint32_t width) {
  // RGB565 black is all zero bytes, so a byte fill will do; 32-bit black has 0xFF on top and needs
  // word stores.
  std::memset(dst, 0, std::size_t{width} * 2);
}

void FillBgr32BlackRow(std::uint8_t* dst, std::uint32_t width) {
  FillBgr32BlackRowReference(dst, width);
}

}  // namespace orv
