// NEON rows, for ARM cores that have it: the compiler defines __ARM_NEON
// when the build targets them (on 32-bit ARM with -mfpu=neon). Each step
// converts 8 pixels; the last few go through the reference loop. The
// conversions work on planes of blue, green, red and top bytes, which the
// interleaving loads and stores split from and join into 32-bit pixels.
// Every access is by bytes, so no pointer needs alignment.

#include "blit/row_kernels.h"

#if defined(__ARM_NEON)

#include <arm_neon.h>

#include <cstddef>

namespace {

constexpr std::size_t Step = 8;  // pixels

}  // namespace

void Rgb565ToBgr32RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width) {
  const uint8x8_t greenMask = vdup_n_u8(0xFC);
  const uint8x8_t redMask = vdup_n_u8(0xF8);
  uint8x8x4_t planes;
  planes.val[3] = vdup_n_u8(0xFF);
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const uint16x8_t p = vreinterpretq_u16_u8(vld1q_u8(src + 2 * i));
    planes.val[0] = vmovn_u16(vshlq_n_u16(p, 3));
    planes.val[1] = vand_u8(vshrn_n_u16(p, 3), greenMask);
    planes.val[2] = vand_u8(vshrn_n_u16(p, 8), redMask);
    vst4_u8(dst + 4 * i, planes);
  }
  Rgb565ToBgr32RowReference(src + 2 * i, dst + 4 * i,
                            static_cast<std::uint32_t>(width - i));
}

// Each channel is widened into the top byte of a 16-bit lane; shifting right
// with insert keeps the bits already placed above it.
void Bgr32ToRgb565RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                          std::uint32_t width) {
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    const uint8x8x4_t planes = vld4_u8(src + 4 * i);
    uint16x8_t p = vshll_n_u8(planes.val[2], 8);
    p = vsriq_n_u16(p, vshll_n_u8(planes.val[1], 8), 5);
    p = vsriq_n_u16(p, vshll_n_u8(planes.val[0], 8), 11);
    vst1q_u8(dst + 2 * i, vreinterpretq_u8_u16(p));
  }
  Bgr32ToRgb565RowReference(src + 4 * i, dst + 2 * i,
                            static_cast<std::uint32_t>(width - i));
}

void Bgr32ToBgr32RowNeon(const std::uint8_t* src, std::uint8_t* dst,
                         std::uint32_t width) {
  const uint8x16_t alpha = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
  std::size_t i = 0;
  for (; i + Step <= width; i += Step) {
    vst1q_u8(dst + 4 * i, vorrq_u8(vld1q_u8(src + 4 * i), alpha));
    vst1q_u8(dst + 4 * i + 16, vorrq_u8(vld1q_u8(src + 4 * i + 16), alpha));
  }
  Bgr32ToBgr32RowReference(src + 4 * i, dst + 4 * i,
                           static_cast<std::uint32_t>(width - i));
}

#endif  // defined(__ARM_NEON)
