// The stand-in's sets of row kernels, for tests that run once with each
// set that the build carries (IpuSim::ConvertRowSets()) but the reference
// loops, which the others are checked against; a set added to the table is
// tested without naming it here. Each test is named after its set
// ("Suite.Test/avx2"), and its fixture skips a set whose instructions the
// core lacks.

#ifndef ORV_TESTS_IPUSIM_CONVERT_ROW_SETS_H_
#define ORV_TESTS_IPUSIM_CONVERT_ROW_SETS_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert_rows.h"

namespace IpuSim {

inline auto VectorRowSetValues() {
  std::vector<ConvertRowSet> sets;
  for (const ConvertRowSet& set : ConvertRowSets()) {
    if (std::string(set.name) != ReferenceConvertRows.name) {
      sets.push_back(set);
    }
  }
  return ::testing::ValuesIn(sets);
}

// gtest shows a test's parameter by its set's name.
inline void PrintTo(const ConvertRowSet& set, std::ostream* os) {
  *os << set.name;
}

inline std::string ConvertRowSetName(
    const ::testing::TestParamInfo<ConvertRowSet>& info) {
  return info.param.name;
}

}  // namespace IpuSim

#endif  // ORV_TESTS_IPUSIM_CONVERT_ROW_SETS_H_
