// For the tests only: chooses the variant that the rows without a suffix
// run, so that one machine runs the copies with every variant its core can
// run, not only with the fastest. Built into the internal library that the
// tests link, never into the shipped one, which keeps its own choice and
// reads no environment.
//
// Thread-safety: call before any copy runs (no render or display thread
// uses the rows yet).

#ifndef ORV_SRC_BLIT_ROW_KERNELS_OVERRIDE_H_
#define ORV_SRC_BLIT_ROW_KERNELS_OVERRIDE_H_

namespace orv {

// Makes the rows run the set `name` of RowKernelSets(): true, or false when
// this build does not carry it or the core lacks its instructions, and then
// nothing changes.
bool UseRowKernels(const char* name);

}  // namespace orv

#endif  // ORV_SRC_BLIT_ROW_KERNELS_OVERRIDE_H_
