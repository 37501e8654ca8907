// The sets of colour rows that this build carries, and the one the
// correction runs. On x86_64 SSE2 is the build's baseline and AVX2 follows
// the processor's own report; on 32-bit ARM one build serves cores with
// and without NEON, and the choice follows the hardware capabilities that
// the kernel reports.

#include "colour_rows.h"
#include "orv_host/colour_correction.h"

#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace OrvHost {
namespace {

// Fastest first.
constexpr ColourRowSet Sets[] = {
#if defined(__x86_64__)
    {"avx2", CorrectLimitedRowsAvx2, CorrectFullRangeRowsAvx2},
    {"sse2", CorrectLimitedRowsSse2, CorrectFullRangeRowsSse2},
#elif defined(__arm__)
    {"neon", CorrectLimitedRowsNeon, CorrectFullRangeRowsNeon},
    {"armv7", CorrectLimitedRowsArmv7, CorrectFullRangeRowsArmv7},
#endif
    {"plain", CorrectRowsPlain, CorrectRowsPlain},
};

bool CoreRuns(const ColourRowSet& set) {
#if defined(__x86_64__)
  if (set.limitedRange == CorrectLimitedRowsAvx2) {
    // The choice is made during static initialisation, perhaps before the
    // compiler's runtime has read the processor's features itself.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }
#elif defined(__arm__)
  if (set.limitedRange == CorrectLimitedRowsNeon) {
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
  }
#endif
  static_cast<void>(set);
  return true;
}

const ColourRowSet& Fastest() {
  for (const ColourRowSet& set : Sets) {
    if (CoreRuns(set)) return set;
  }
  // The plain rows, last, run on every core.
  return Sets[sizeof(Sets) / sizeof(Sets[0]) - 1];
}

// Set during static initialisation, before any correction can run, and
// only read afterwards.
const ColourRowSet& chosen = Fastest();

}  // namespace

std::vector<const ColourRowSet*> RunnableColourRowSets() {
  std::vector<const ColourRowSet*> sets;
  for (const ColourRowSet& set : Sets) {
    if (CoreRuns(set)) sets.push_back(&set);
  }
  return sets;
}

const ColourRowSet& ChosenColourRowSet() { return chosen; }

const char* ColourKernelsName() { return chosen.name; }

}  // namespace OrvHost
