// The sets of colour rows that this build carries, and the one the
// correction runs. On x86_64 SSE2 is the build's baseline and AVX2 follows
// the processor's own report; on 32-bit ARM one build serves cores with
// and without NEON, and the choice follows the hardware capabilities that
// the kernel reports.

#include <cstring>

#include "colour_rows.h"
#include "orv_host/colour_correction.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace OrvHost {
namespace {

#if defined(__x86_64__)
bool CoreHasAvx2() {
  // The choice is made during static initialisation, perhaps before the
  // compiler's runtime has read the processor's features itself.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#elif defined(__arm__)
bool CoreHasNeon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif

// Fastest first.
constexpr ColourRowSet Sets[] = {
#if defined(__x86_64__)
    {"avx2", CorrectLimitedRowsAvx2, CorrectFullRangeRowsAvx2, CoreHasAvx2},
    {"sse2", CorrectLimitedRowsSse2, CorrectFullRangeRowsSse2, nullptr},
#elif defined(__arm__)
    {"neon", CorrectLimitedRowsNeon, CorrectFullRangeRowsNeon, CoreHasNeon},
    {"armv7", CorrectLimitedRowsArmv7, CorrectFullRangeRowsArmv7, nullptr},
#endif
    {"plain", CorrectRowsPlain, CorrectRowsPlain, nullptr},
};

}  // namespace

ColourRowSetList ColourRowSets() {
  return {Sets, sizeof(Sets) / sizeof(Sets[0])};
}

const ColourRowSet* FindColourRowSet(const char* name) {
  for (const ColourRowSet& set : ColourRowSets()) {
    if (std::strcmp(set.name, name) == 0) {
      return set.CoreRuns() ? &set : nullptr;
    }
  }
  return nullptr;
}

const ColourRowSet& FastestColourRowSet() {
  for (const ColourRowSet& set : ColourRowSets()) {
    if (set.CoreRuns()) return set;
  }
  // The plain rows, last, run on every core.
  return Sets[sizeof(Sets) / sizeof(Sets[0]) - 1];
}

// Set during static initialisation, before any correction can run, and
// only read afterwards.
const ColourRowSet* const activeColourRows = &FastestColourRowSet();

const char* ColourKernelsName() { return activeColourRows->name; }

}  // namespace OrvHost
