/*
 * Searches the folders of PATH for the programs a test needs and turns the first one missing into
 * a skip or a failure of the running test, as ORV_REQUIRE_ALL decides.
 */
#include "support/required_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace orv_test {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    // The last folder ends with the string, so `start` becomes size + 1 and the loop stops.
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool HaveTools(std::initializer_list<const char*> tools,
               const std::string& packages) {
  for (const char* tool : tools) {
    if (OnPath(tool)) continue;
    if (ORV_REQUIRE_ALL) {
      ADD_FAILURE() << tool << " is not installed (Debian: " << packages << ")";
    } else {
      // GTEST_SKIP returns without a value, which a bool function cannot do; the lambda takes that
      // return.
      [&] {
        GTEST_SKIP() << tool << " is not installed (Debian: " << packages
                     << "); not tested";
      }();
    }
    return false;
  }
  return true;
}

}  // namespace orv_test
