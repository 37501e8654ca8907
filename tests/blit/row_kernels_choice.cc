// Lets a test run choose the row kernels that the copies use: with
// ORV_ROW_KERNELS naming a variant ("neon", "armv7", "avx2", "sse2",
// "reference"), every test of the binary runs with it. A core without the
// variant's instructions skips the run, since it cannot run the rows at all.

#include <gtest/gtest.h>

#include <cstdlib>

#include "blit/row_kernels_override.h"

namespace orv {
namespace {

class RowKernelsChoice : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("ORV_ROW_KERNELS");
    if (name == nullptr) return;
    if (!UseRowKernels(name)) {
      GTEST_SKIP() << "this build or core cannot run the " << name << " rows";
    }
  }
};

// gtest owns the environment once it is added.
::testing::Environment* const choice =
    ::testing::AddGlobalTestEnvironment(new RowKernelsChoice);

}  // namespace
}  // namespace orv
