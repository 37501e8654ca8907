// A whole file as text: a program's log or output, a summary, a clip's
// bytes.
//
// Thread-safety: no state.

#ifndef ORV_TESTS_SUPPORT_READ_ALL_H_
#define ORV_TESTS_SUPPORT_READ_ALL_H_

#include <fstream>
#include <iterator>
#include <string>

namespace orv_test {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_READ_ALL_H_
