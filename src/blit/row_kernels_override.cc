/*
 * Looks a variant up by name and repoints activeRowKernels, which the conversion rows call
 * through.
 */
#include "blit/row_kernels_override.h"

#include "blit/row_kernel_sets.h"

namespace orv {

bool UseRowKernels(const char* name) {
  const RowKernelSet* set = FindRowKernelSet(name);
  if (set == nullptr) return false;
  activeRowKernels = set;
  return true;
}

}  // namespace orv
