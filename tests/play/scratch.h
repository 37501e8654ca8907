// Scratch files of the player's tests: one directory per test process, so
// that tests run in parallel keep apart, removed when the process's tests
// are done.

#ifndef ORV_TESTS_PLAY_SCRATCH_H_
#define ORV_TESTS_PLAY_SCRATCH_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace OrvPlay {

inline std::string ScratchDir() {
  return ::testing::TempDir() + "orv_play_" + std::to_string(getpid());
}

// A path in the scratch directory, which exists from then on.
inline std::string Scratch(const std::string& name) {
  std::filesystem::create_directories(ScratchDir());
  return ScratchDir() + "/" + name;
}

class ScratchCleanup : public ::testing::Environment {
 public:
  void TearDown() override { std::filesystem::remove_all(ScratchDir()); }
};

inline ::testing::Environment* const scratchCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

}  // namespace OrvPlay

#endif  // ORV_TESTS_PLAY_SCRATCH_H_
