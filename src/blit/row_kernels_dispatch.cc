// The three conversion rows that the copies use, and which variant they
// run. The variant is chosen once, while the library loads, and each row is
// then one indirect call. On x86_64 the build's baseline has SSE2, and the
// processor says whether it also has AVX2; on 32-bit ARM one library
// serves cores with and without NEON, and the choice follows the hardware
// capabilities that the kernel reports.

#include <cstring>

#include "blit/row_kernel_sets.h"
#include "blit/row_kernels.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace orv {

namespace {

#if defined(__arm__)
bool CoreHasNeon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#elif defined(__x86_64__)
bool CoreHasAvx2() {
  // The sets are looked at during static initialisation, before the
  // runtime's own constructor may have read the processor's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// Fastest first; the reference loops run everywhere.
constexpr RowKernelSet Sets[] = {
#if defined(__arm__)
    {"neon", Rgb565ToBgr32RowNeon, Bgr32ToRgb565RowNeon, Bgr32ToBgr32RowNeon,
     CoreHasNeon},
    {"armv7", Rgb565ToBgr32RowArmv7, Bgr32ToRgb565RowArmv7,
     Bgr32ToBgr32RowArmv7, nullptr},
#endif
#if defined(__x86_64__)
    {"avx2", Rgb565ToBgr32RowSse2, Bgr32ToRgb565RowSse2, Bgr32ToBgr32RowAvx2,
     CoreHasAvx2},
#endif
#if defined(__SSE2__)
    {"sse2", Rgb565ToBgr32RowSse2, Bgr32ToRgb565RowSse2, Bgr32ToBgr32RowSse2,
     nullptr},
#endif
    {"reference", Rgb565ToBgr32RowReference, Bgr32ToRgb565RowReference,
     Bgr32ToBgr32RowReference, nullptr},
};

}  // namespace

RowKernelSetList RowKernelSets() {
  return {Sets, sizeof(Sets) / sizeof(Sets[0])};
}

const RowKernelSet* FindRowKernelSet(const char* name) {
  for (const RowKernelSet& set : RowKernelSets()) {
    if (std::strcmp(set.name, name) == 0) {
      return set.CoreRuns() ? &set : nullptr;
    }
  }
  return nullptr;
}

const RowKernelSet& FastestRowKernelSet() {
  for (const RowKernelSet& set : RowKernelSets()) {
    if (set.CoreRuns()) return set;
  }
  // The reference loops, last, run on every core.
  return Sets[sizeof(Sets) / sizeof(Sets[0]) - 1];
}

// Set by the library's static initialisation, before any thread can call a
// copy; no copy runs during static initialisation.
const RowKernelSet* activeRowKernels = &FastestRowKernelSet();

void Rgb565ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width) {
  activeRowKernels->rgb565ToBgr32(src, dst, width);
}

void Bgr32ToRgb565Row(const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t width) {
  activeRowKernels->bgr32ToRgb565(src, dst, width);
}

void Bgr32ToBgr32Row(const std::uint8_t* src, std::uint8_t* dst,
                     std::uint32_t width) {
  activeRowKernels->bgr32ToBgr32(src, dst, width);
}

}  // namespace orv
