// The player run inside the test process, on its options as a user gives
// them, with what it printed and its report, for the tests that look at a
// run's results rather than at the program's process.

#ifndef ORV_TESTS_PLAY_IN_PROCESS_H_
#define ORV_TESTS_PLAY_IN_PROCESS_H_

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "output/analysis.h"
#include "player.h"

namespace OrvPlay {

struct Played {
  int status;
  Report report;
  std::string out;
  std::string err;
};

// Runs the player on `args`, without its progress line.
inline Played Play(std::vector<std::string> args) {
  args.push_back("--no-progress");
  Options options;
  std::string error;
  EXPECT_TRUE(ParseOptions(args, &options, &error)) << error;
  std::ostringstream out;
  std::ostringstream err;
  Played played;
  played.status = RunPlayer(options, out, err, &played.report);
  played.out = out.str();
  played.err = err.str();
  return played;
}

}  // namespace OrvPlay

#endif  // ORV_TESTS_PLAY_IN_PROCESS_H_
