// Row kernels: convert one run of `width` pixels from `src` to `dst`, named
// source format to destination format.
//
// Rgb565 is a 16-bit little-endian RGB565 word per pixel. Bgr32 is a 32-bit
// little-endian word, blue in bits 7-0, green 15-8, red 23-16; the rows that
// write Bgr32 always set bits 31-24 to 0xFF. Pointers need no alignment, `src`
// and `dst` must not overlap, and no byte outside the `width` pixels of
// either is read or written.
//
// Each conversion has a plain reference loop that defines it; the row without
// a suffix is what the copies use, the fastest variant that this build and
// the core it runs on have, and gives the same bytes. Pure functions, safe
// on any thread.

#ifndef ORV_SRC_BLIT_ROW_KERNELS_H_
#define ORV_SRC_BLIT_ROW_KERNELS_H_

#include <cstdint>

namespace orv {

// The rows the copies use.
void Rgb565ToRgb565Row(const std::uint8_t* src, std::uint8_t* dst,
                       std::uint32_t width);
void Rgb565ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width);
void Bgr32ToRgb565Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width);
void Bgr32ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                     std::uint32_t width);
// Black: RGB565 0, and 32-bit 0xFF000000.
void FillRgb565BlackRow(std::uint8_t* dst, std::uint32_t width);
void FillBgr32BlackRow(std::uint8_t* dst, std::uint32_t width);

// Reference loops, one pixel at a time.
void Rgb565ToBgr32RowReference(const std::uint8_t* src, std::uint8_t* dst,
                               std::uint32_t width);
void Bgr32ToRgb565RowReference(const std::uint8_t* src, std::uint8_t* dst,
                               std::uint32_t width);
void Bgr32ToBgr32RowReference(const std::uint8_t* src, std::uint8_t* dst,
                              std::uint32_t width);
void FillBgr32BlackRowReference(std::uint8_t* dst, std::uint32_t width);

// Hand-written variants, where the target has the instructions.
#if defined(__SSE2__)
void Rgb565ToBgr32RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width);
void Bgr32ToRgb565RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width);
void Bgr32ToBgr32RowSse2(const std::uint8_t* src, std::uint8_t* dst,
                         std::uint32_t width);
#endif
#if defined(__x86_64__)
// Only on processors with AVX2 (the dispatch asks the processor).
void Bgr32ToBgr32RowAvx2(const std::uint8_t* src, std::uint8_t* dst,
                         std::uint32_t width);
#endif

#if defined(__arm__)
// Assembly, in C linkage. The ARMv7 rows run on every core; the NEON rows
// only on cores with NEON, and hand rows of fewer than 16 pixels to the
// ARMv7 ones.
extern "C" {
void Rgb565ToBgr32RowArmv7(const std::uint8_t* src, std::uint8_t* dst,
                           std::uint32_t width);
void Bgr32ToRgb565RowArmv7(const std::uint8_t* src, std::uint8_t* dst,
                           std::uint32_t width);
void Bgr32ToBgr32RowArmv7(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width);
void Rgb565ToBgr32RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width);
void Bgr32ToRgb565RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width);
void Bgr32ToBgr32RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                         std::uint32_t width);
}
#endif

}  // namespace orv

#endif  // ORV_SRC_BLIT_ROW_KERNELS_H_
