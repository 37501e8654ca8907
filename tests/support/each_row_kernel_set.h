// Tests that run once with each set of row kernels that the build carries
// (RowKernelSets()), so that the copies run every set the core can run, not
// only the one the library chooses, and a set added to the table is tested
// without naming it here. A set whose instructions the core lacks is
// skipped. Each test is named after its set ("Suite.Test/neon"):
//
//   class OrvIpuBlitTest : public EachRowKernelSet {};
//   TEST_P(OrvIpuBlitTest, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(, OrvIpuBlitTest, RowKernelSetValues(),
//                            RowKernelSetName);
//
// The set is chosen through the tests' override before the test makes any
// copy, and the library's own choice is put back after it.

#ifndef ORV_TESTS_SUPPORT_EACH_ROW_KERNEL_SET_H_
#define ORV_TESTS_SUPPORT_EACH_ROW_KERNEL_SET_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "blit/row_kernel_sets.h"
#include "blit/row_kernels_override.h"

namespace orv {

class EachRowKernelSet : public ::testing::TestWithParam<RowKernelSet> {
 protected:
  void SetUp() override {
    if (!UseRowKernels(GetParam().name)) {
      GTEST_SKIP() << "this core cannot run the " << GetParam().name
                   << " rows";
    }
  }
  void TearDown() override { activeRowKernels = &FastestRowKernelSet(); }
};

inline auto RowKernelSetValues() {
  return ::testing::ValuesIn(RowKernelSets().begin(), RowKernelSets().end());
}

// gtest shows a test's parameter by its set's name.
inline void PrintTo(const RowKernelSet& set, std::ostream* os) {
  *os << set.name;
}

inline std::string RowKernelSetName(
    const ::testing::TestParamInfo<RowKernelSet>& info) {
  return info.param.name;
}

}  // namespace orv

#endif  // ORV_TESTS_SUPPORT_EACH_ROW_KERNEL_SET_H_
