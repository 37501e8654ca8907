// PNG files read as pictures: the player's output and screenshots of
// windows.
//
// Thread-safety: no state; one call at a time per file.

#ifndef ORV_TESTS_SUPPORT_PNG_FILE_H_
#define ORV_TESTS_SUPPORT_PNG_FILE_H_

#include <string>

#include "support/picture.h"

namespace orv_test {

// The PNG file at `path`; empty, with a test failure, when it cannot be
// read.
Picture ReadPng(const std::string& path);

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_PNG_FILE_H_
