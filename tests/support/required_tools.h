// Programs of the machine that a test drives (an X server, screenshot and
// key tools). Where one is missing the test cannot run: it is skipped, or
// fails in a build with ORV_REQUIRE_ALL (CI's, whose scripts install them),
// so that a machine without them does not pass as one that ran the test.
//
// Thread-safety: no state.

#ifndef ORV_TESTS_SUPPORT_REQUIRED_TOOLS_H_
#define ORV_TESTS_SUPPORT_REQUIRED_TOOLS_H_

#include <initializer_list>
#include <string>

namespace orv_test {

// Whether `program` is an executable file in a folder of PATH.
bool OnPath(const std::string& program);

// Whether every one of `tools` is on PATH. When one is not, the current
// test is marked skipped (failed with ORV_REQUIRE_ALL), naming the Debian
// `packages` that bring them, and the caller returns.
bool HaveTools(std::initializer_list<const char*> tools,
               const std::string& packages);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_REQUIRED_TOOLS_H_
