// A whole run's summary, text and JSON, byte for byte as recorded: frames
// dropped on both sides and the threshold moving, so that a change to how
// the run is recorded or analysed cannot change what it reports. The
// conversion times are measured on the machine that runs the test and are
// masked on both sides.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "play_in_process.h"

namespace OrvPlay {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/play_golden/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

std::string MaskConversionTimes(const std::string& summary) {
  static const std::regex json(
      R"(("conversion_ms": \{\n    "mean": )[^,]*(,\n    "p99": )[^\n]*)");
  static const std::regex text(
      R"((  conversion time +mean )[0-9.]+( ms, p99 )[0-9.]+)");
  return std::regex_replace(std::regex_replace(summary, json, "$1M$2M"), text,
                            "$1M$2M");
}

TEST(PlayGoldenTest, TheSummaryOfASlowIpuAndASlowDisplayIsAsRecorded) {
  const std::vector<std::string> args = {"--rate", "8", "--ipu-delay", "45",
                                         "--pool", "3", "--duration",  "4"};
  struct Case {
    bool json;
    const char* golden;
  };
  for (const Case& c : {Case{false, "slow_ipu_slow_display.txt"},
                        Case{true, "slow_ipu_slow_display.json"}}) {
    std::vector<std::string> run = args;
    if (c.json) run.push_back("--json");
    const Played p = Play(run);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(MaskConversionTimes(p.out), Golden(c.golden)) << c.golden;
  }
}

}  // namespace
}  // namespace OrvPlay
