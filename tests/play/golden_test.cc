// A whole run's summary, text and JSON, byte for byte as recorded: frames
// dropped on both sides and the threshold moving, so that a change to how
// the run is recorded or analysed cannot change what it reports. The
// conversion times are measured on the machine that runs the test and are
// masked on both sides.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "in_process.h"

namespace OrvPlay {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/play/golden/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The text from `start` up to the next `end` after it, every time, as M.
void Mask(std::string* text, const std::string& start, const std::string& end) {
  for (std::size_t at = text->find(start); at != std::string::npos;
       at = text->find(start, at)) {
    at += start.size();
    const std::size_t stop = text->find(end, at);
    if (stop == std::string::npos) return;
    text->replace(at, stop - at, "M");
  }
}

// The summary's one p99 and the mean before it are the conversion times'.
std::string MaskConversionTimes(std::string summary) {
  Mask(&summary, "\"conversion_ms\": {\n    \"mean\": ", ",");
  Mask(&summary, "\n    \"p99\": ", "\n");
  Mask(&summary, "  conversion time           mean ", " ms");
  Mask(&summary, " ms, p99 ", " ms");
  return summary;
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
