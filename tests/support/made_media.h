// MakeMedia as a test's assertion, ASSERT_TRUE(MadeMedia(path, clip)),
// which fails with libav's reason.
//
// Thread-safety: as MakeMedia.

#ifndef ORV_TESTS_SUPPORT_MADE_MEDIA_H_
#define ORV_TESTS_SUPPORT_MADE_MEDIA_H_

#include <gtest/gtest.h>

#include <string>

#include "support/media.h"

namespace orv_test {

inline ::testing::AssertionResult MadeMedia(const std::string& path,
                                            const MediaSpec& clip) {
  std::string error;
  if (MakeMedia(path, clip, &error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "cannot make " << path << " (" << clip.container << ", "
         << clip.codec << "): " << error;
}

}  // namespace orv_test

#endif  // ORV_TESTS_SUPPORT_MADE_MEDIA_H_
