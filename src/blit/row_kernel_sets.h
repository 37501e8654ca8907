// The sets of row kernels that this build carries, and the one that the
// rows without a suffix (row_kernels.h) run.
//
// A set is the three conversion rows of one variant. When the library loads
// it takes the fastest set whose instructions the core has, and the shipped
// library never changes it; only the tests choose another
// (row_kernels_override.h), before any copy runs.
//
// Thread-safety: the sets are constant; `activeRowKernels` is written only
// while the library loads and by the tests' override before any copy runs,
// and read by every copy on any thread.

#ifndef ORV_SRC_BLIT_ROW_KERNEL_SETS_H_
#define ORV_SRC_BLIT_ROW_KERNEL_SETS_H_

#include <cstddef>
#include <cstdint>

namespace orv {

using RowFunction = void (*)(const std::uint8_t* src, std::uint8_t* dst,
                             std::uint32_t width);

struct RowKernelSet {
  const char* name;  // "neon", "armv7", "avx2", "sse2" or "reference"
  RowFunction rgb565ToBgr32;
  RowFunction bgr32ToRgb565;
  RowFunction bgr32ToBgr32;
  // Whether the core has the set's instructions; null for a set that every
  // core of the build's target runs.
  bool (*coreHas)();

  bool CoreRuns() const { return coreHas == nullptr || coreHas(); }
};

// The sets in an order that does not change.
struct RowKernelSetList {
  const RowKernelSet* first;
  std::size_t count;

  const RowKernelSet* begin() const { return first; }
  const RowKernelSet* end() const { return first + count; }
};

// Every set that this build carries, fastest first, whether or not the
// core runs it; the reference set, last, runs everywhere.
RowKernelSetList RowKernelSets();

// The set named `name` if this build carries it and the core it runs on
// has its instructions, else null.
const RowKernelSet* FindRowKernelSet(const char* name);

// The fastest set that the core has: the library's own choice.
const RowKernelSet& FastestRowKernelSet();

// The set that the rows run.
extern const RowKernelSet* activeRowKernels;

}  // namespace orv

#endif  // ORV_SRC_BLIT_ROW_KERNEL_SETS_H_
