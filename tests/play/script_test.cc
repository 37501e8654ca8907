// scripts/play.sh as a user runs it: its standard output is the player's
// alone, so that `scripts/play.sh --json > run.json` gives a JSON file.
//
// The build tools are stand-ins on PATH that talk on both streams as the
// real ones do, and the player is the one built for these tests, so no
// build runs here.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "support/child_process.h"
#include "support/read_all.h"

namespace {

using orv_test::ReadAll;
namespace fs = std::filesystem;
using OrvPlay::Scratch;

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs scripts/play.sh with `args`, building in `build`, with the stand-in
// tools first on PATH; `buildFails` makes the stand-in build fail.
Result RunScript(const std::string& build, bool buildFails,
                 std::vector<std::string> args) {
  const std::string tools = Scratch("script_tools");
  fs::create_directories(tools);
  // Both streams, as cmake and ninja use them.
  WriteScript(tools + "/cmake",
              "echo '-- Configuring done'\n"
              "echo '[1/2] Building CXX object player.cc.o'\n"
              "echo 'warning: something' >&2\n"
              "if [ \"$1\" = --build ] && [ -n \"$STAND_IN_BUILD_FAILS\" ]; "
              "then\n"
              "  echo 'FAILED: player.cc.o'\n"
              "  exit 1\n"
              "fi\n");
  // Every package counts as installed.
  WriteScript(tools + "/dpkg-query", "printf installed\n");

  fs::create_directories(build + "/tools");
  fs::remove(build + "/tools/orv-play");
  fs::create_symlink(ORV_PLAY_BINARY, build + "/tools/orv-play");

  std::vector<std::string> env = {
      "PATH=" + tools + ":" + std::getenv("PATH"),
      "ORV_PLAY_BUILD_DIR=" + build,
  };
  if (buildFails) env.push_back("STAND_IN_BUILD_FAILS=1");
  args.insert(args.begin(),
              {"/bin/bash", std::string(ORV_SOURCE_DIR) + "/scripts/play.sh"});

  const std::string outPath = Scratch("script.out");
  const std::string errPath = Scratch("script.err");
  Result result = {-1, "", ""};
  {
    orv_test::ChildProcess script(args, env, outPath, errPath);
    // Far beyond the second that the script and its short run take.
    if (script.Started()) result.status = script.Wait(std::chrono::minutes(5));
  }
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

TEST(PlayScriptTest, JsonOnStandardOutputIsThePlayersAlone) {
  const std::string build = Scratch("script_build");
  const Result r = RunScript(build, false, {"--json", "--duration", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n", 0), 0u) << r.out.substr(0, 200);
  // Exactly the summary the player wrote to its own directory.
  EXPECT_EQ(r.out, ReadAll(build + "/out/summary.json"));
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ReadAll(build + "/build.log").find("[1/2] Building"),
            std::string::npos);
  fs::remove_all(build);
}

TEST(PlayScriptTest, FailedBuildShowsItsMessagesOnStandardError) {
  const std::string build = Scratch("script_failed_build");
  const Result r = RunScript(build, true, {"--json"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const char* message :
       {"FAILED: player.cc.o", "warning: something", "the build failed"})
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(build + "/out"));
  fs::remove_all(build);
}

TEST(PlayScriptTest, AnOutOfTheUsersOwnIsUsedAsGiven) {
  const std::string build = Scratch("script_own_out");
  const std::string out = Scratch("script_users_out");
  fs::remove_all(out);
  const Result r = RunScript(build, false, {"--duration", "1", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(out + "/summary.json"));
  EXPECT_FALSE(fs::exists(build + "/out"));
  fs::remove_all(build);
  fs::remove_all(out);
}

}  // namespace
