// The three conversion rows that the copies use, and which variant they
// run. The variant is chosen once, while the library loads, and each row is
// then one indirect call. On x86_64 the build's baseline has SSE2, so the
// choice is made when compiling; on 32-bit ARM one library serves cores
// with and without NEON, and the choice follows the hardware capabilities
// that the kernel reports.

#include "blit/row_kernels.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace {

using RowFunction = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t);

struct RowSet {
  const char* name;
  RowFunction rgb565ToBgr32;
  RowFunction bgr32ToRgb565;
  RowFunction bgr32ToBgr32;
};

RowSet ChooseRows() {
#if defined(__arm__)
  if ((getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0) {
    return {"neon", Rgb565ToBgr32RowNeon, Bgr32ToRgb565RowNeon,
            Bgr32ToBgr32RowNeon};
  }
  return {"armv7", Rgb565ToBgr32RowArmv7, Bgr32ToRgb565RowArmv7,
          Bgr32ToBgr32RowArmv7};
#elif defined(__SSE2__)
  return {"sse2", Rgb565ToBgr32RowSse2, Bgr32ToRgb565RowSse2,
          Bgr32ToBgr32RowSse2};
#else
  return {"reference", Rgb565ToBgr32RowReference, Bgr32ToRgb565RowReference,
          Bgr32ToBgr32RowReference};
#endif
}

// Set by the library's static initialisation, before any thread can call a
// copy, and only read afterwards; no copy runs during static initialisation.
const RowSet chosen = ChooseRows();

}  // namespace

void Rgb565ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width) {
  chosen.rgb565ToBgr32(src, dst, width);
}

void Bgr32ToRgb565Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width) {
  chosen.bgr32ToRgb565(src, dst, width);
}

void Bgr32ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                     std::uint32_t width) {
  chosen.bgr32ToBgr32(src, dst, width);
}

const char* RowKernelsName() { return chosen.name; }
