// orv-play's command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"

namespace OrvPlay {
namespace {

// One long command line sets many options at once, then each field is checked, so an option that
// disturbed another's value would show here. Values come both joined with an equals sign, as in
// --size=640x360, and as the next argument, as in --scale 3.
TEST(PlayOptionsTest, ParsesValuesInBothForms) {
  Options o;
  std::string error;
  // ASSERT, since the fields mean nothing after a failed parse. The -1000 after --clock-origin has
  // to be read as that option's value though it starts with a dash, and --every is accepted here
  // because --out is given too.
  ASSERT_TRUE(ParseOptions({"clip.y4m",
                            "--size=640x360",
                            "--scale",
                            "3",
                            "--rate",
                            "59.94",
                            "--copy",
                            "picture",
                            "--clock-origin",
                            "-1000",
                            "--ipu-delay",
                            "12.5",
                            "--crop",
                            "320x240+16+8",
                            "--pool=4",
                            "--json",
                            "--out",
                            "pics",
                            "--every",
                            "5",
                            "--realtime",
                            "--frames",
                            "90",
                            "--duration",
                            "2.5",
                            "--no-progress",
                            "-y"},
                           &o, &error))
      << error;
  EXPECT_EQ(o.input, "clip.y4m");
  EXPECT_EQ(o.windowWidth, 640u);
  EXPECT_EQ(o.windowHeight, 360u);
  EXPECT_EQ(o.scale, 3u);
  // Compared to within a few units in the last place, as 59.94 has no exact binary form.
  EXPECT_DOUBLE_EQ(o.displayRateHz, 59.94);
  EXPECT_EQ(o.copy, CopyMode::Picture);
  // The origin is a 32-bit count that wraps, so a negative value counts back from 2^32: 4294967296
  // - 1000 = 4294966296.
  EXPECT_EQ(o.clockOriginMs, 4294966296u);  // 2^32 - 1000
  EXPECT_DOUBLE_EQ(o.ipuDelayMs, 12.5);
  EXPECT_TRUE(o.hasCrop);
  EXPECT_EQ(o.crop.width, 320u);
  EXPECT_EQ(o.crop.height, 240u);
  EXPECT_EQ(o.crop.x, 16u);
  EXPECT_EQ(o.crop.y, 8u);
  EXPECT_EQ(o.poolFrames, 4);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.outDir, "pics");
  EXPECT_EQ(o.pngEvery, 5);
  EXPECT_TRUE(o.realtime);
  EXPECT_EQ(o.maxFrames, 90);
  EXPECT_DOUBLE_EQ(o.durationSeconds, 2.5);
  EXPECT_FALSE(o.progress);
  EXPECT_TRUE(o.force);

  // The same origin in hexadecimal: 0xFFFFFC18 is 2^32 - 0x3E8, and 0x3E8 is 1000.
  Options hex;
  ASSERT_TRUE(ParseOptions({"--clock-origin", "0xFFFFFC18"}, &hex, &error));
  EXPECT_EQ(hex.clockOriginMs, 0xFFFFFC18u);
  // An empty command line parses: a missing input file is not an error at this stage, it just
  // leaves the name empty.
  Options defaults;
  ASSERT_TRUE(ParseOptions({}, &defaults, &error));
  EXPECT_TRUE(defaults.input.empty());
  EXPECT_EQ(defaults.copy, CopyMode::Rows32);
  EXPECT_DOUBLE_EQ(defaults.displayRateHz, 60);
  EXPECT_EQ(defaults.poolFrames, 8);
  EXPECT_FALSE(defaults.force);
  // The long spelling sets the same field as -y above.
  Options longForm;
  ASSERT_TRUE(ParseOptions({"--force"}, &longForm, &error));
  EXPECT_TRUE(longForm.force);

  // The window's options: the copy-out by depth or whole picture, the
  // last one given winning; a window always plays in real time.
  struct Copy {
    std::vector<std::string> args;
    CopyMode copy;
  };
  // The last two cases give the same kinds of option in opposite orders, so a fixed preference for
  // either one would fail: --picture then --depth 16 ends as Rows16, --depth 16 then --copy
  // picture as Picture.
  const Copy copies[] = {
      {{"--depth", "16"}, CopyMode::Rows16},
      {{"--depth=32"}, CopyMode::Rows32},
      {{"--picture"}, CopyMode::Picture},
      {{"--picture", "--depth", "16"}, CopyMode::Rows16},
      {{"--depth", "16", "--copy", "picture"}, CopyMode::Picture}};
  for (const Copy& c : copies) {
    // A new Options for each case, so that no copy mode carries over from the one before.
    Options o;
    ASSERT_TRUE(ParseOptions(c.args, &o, &error)) << error;
    EXPECT_EQ(o.copy, c.copy) << c.args[0];
  }
  Options window;
  ASSERT_TRUE(ParseOptions({"--window"}, &window, &error));
  EXPECT_TRUE(window.window);
  // Set by --window alone; --realtime is not on this command line.
  EXPECT_TRUE(window.realtime);
  EXPECT_FALSE(defaults.window);
}

TEST(PlayOptionsTest, RefusesBadArgumentsWithTheirName) {
  struct Case {
    std::vector<std::string> args;
    // A part of the message that must appear, not the whole of it.
    const char* message;
  };
  // Many values sit just past a limit: 4294967296 is 2^32, one more than 32 bits hold, and
  // -4294967296 is its negative. Others are well formed but fail for their company, such as
  // --every without --out, or a second input file.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--rate"}, "--rate needs a value"},
      {{"--rate", "fast"}, "--rate: expected a display rate in Hz"},
      {{"--rate", "0"}, "--rate: expected"},
      {{"--rate", "inf"}, "--rate: expected"},
      {{"--size", "1280"}, "--size: expected WIDTHxHEIGHT"},
      {{"--size", "0x720"}, "--size: expected"},
      {{"--size", "12x"}, "--size: expected"},
      {{"--scale", "0"}, "--scale: expected"},
      {{"--copy", "rows24"}, "--copy: expected rows16, rows32 or picture"},
      {{"--clock-origin", "4294967296"}, "--clock-origin: expected"},
      {{"--clock-origin", "-4294967296"}, "--clock-origin: expected"},
      {{"--ipu-delay", "-1"}, "--ipu-delay: expected"},
      {{"--crop", "10x10"}, "--crop: expected WIDTHxHEIGHT+X+Y"},
      {{"--crop", "10x10+-1+0"}, "--crop: expected"},
      {{"--pool", "17"}, "--pool: expected"},
      {{"--frames", "1.5"}, "--frames: expected"},
      {{"--duration", "0"}, "--duration: expected"},
      {{"--every", "0"}, "--every: expected"},
      {{"--every", "5"}, "--every needs --out DIR"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--depth", "24"}, "--depth: expected 16 or 32"},
      {{"--window=1"}, "--window takes no value"},
      {{"a.y4m", "b.y4m"}, "more than one input file"},
  };
  for (const Case& c : cases) {
    // Reads the first argument, so a case needs at least one.
    SCOPED_TRACE(c.args[0]);
    Options o;
    // Declared inside the loop so that a message left by an earlier case cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, &o, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace OrvPlay
