// What happens to a file's frames on their way into IPU memory, seen from
// the player's results: the bytes the CPU writes there with and without
// direct decoding, pictures turned upright from the stream's display
// matrix, and a change of size in the middle of a stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "in_process.h"
#include "input/frame_source.h"
#include "scratch.h"
#include "support/read_all.h"
#include "test_media.h"

namespace OrvPlay {
namespace {

using orv_test::ReadAll;
namespace fs = std::filesystem;

// The whole-number value of the first `key` in the player's summary.json;
// -1 when it has none.
std::int64_t JsonInt(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\": ";
  const std::size_t at = json.find(quoted);
  if (at == std::string::npos) return -1;
  return std::strtoll(json.c_str() + at + quoted.size(), nullptr, 10);
}

std::string FramePng(const std::string& dir, int index) {
  char name[32];
  std::snprintf(name, sizeof(name), "/frame-%06d.png", index);
  return dir + name;
}

// `image` turned a quarter clockwise: column x of row y goes to column
// height - 1 - y of row x.
Picture TurnedClockwise(const Picture& image) {
  Picture turned;
  turned.width = image.height;
  turned.height = image.width;
  turned.pixels.resize(image.pixels.size());
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      turned.pixels[std::size_t{x} * turned.width + (image.height - 1 - y)] =
          image.pixels[std::size_t{y} * image.width + x];
  return turned;
}

// Frames decoded into the pool cost the CPU no byte in IPU memory; with
// --no-direct every frame is written there whole. The pictures shown are
// the same either way.
TEST(PlayIntakeTest, IpuCopyBytesIsZeroWhenDecodedDirectAndEveryFrameWithout) {
  MediaSpec spec("avi", "mpeg4");
  spec.bFrames = 2;
  const std::string path = Scratch("intake_copy.avi");
  ASSERT_TRUE(MadeMedia(path, spec));

  struct Route {
    bool direct;
    std::string dir;
    std::string json;
  };
  std::vector<Route> routes = {{true, Scratch("intake_direct"), ""},
                               {false, Scratch("intake_copied"), ""}};
  for (Route& route : routes) {
    SCOPED_TRACE(route.direct ? "direct" : "--no-direct");
    fs::remove_all(route.dir);
    std::vector<std::string> args = {path, "--out", route.dir, "--every", "1"};
    if (!route.direct) args.push_back("--no-direct");
    const Played played = Play(args);
    ASSERT_EQ(played.status, ExitDone) << played.err;
    EXPECT_EQ(played.report.shown, spec.frames);
    route.json = ReadAll(route.dir + "/summary.json");
    const std::int64_t copied = JsonInt(route.json, "ipu_copy_bytes");
    const std::int64_t directFrames = JsonInt(route.json, "direct_frames");
    if (route.direct) {
      EXPECT_EQ(copied, 0) << route.json;
      EXPECT_EQ(directFrames, spec.frames);
      EXPECT_NE(played.out.find("decoded straight into it, 0 bytes copied"),
                std::string::npos)
          << played.out;
    } else {
      const auto frameBytes = static_cast<std::int64_t>(
          I420Bytes(static_cast<std::uint32_t>(spec.width),
                    static_cast<std::uint32_t>(spec.height)));
      EXPECT_GE(copied, spec.frames * frameBytes) << route.json;
      EXPECT_EQ(directFrames, 0);
      EXPECT_NE(played.out.find("(--no-direct), " + std::to_string(copied) +
                                " bytes copied"),
                std::string::npos)
          << played.out;
    }
  }
  for (int i = 0; i < spec.frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Picture direct = ReadPng(FramePng(routes[0].dir, i));
    const Picture copied = ReadPng(FramePng(routes[1].dir, i));
    EXPECT_EQ(Psnr(direct, copied), 99);
  }
}

// A phone's clip: coded 64x48, its display matrix says a quarter turn
// clockwise. The player shows it 48x64, upright, and says so.
// The summary tells each frame's route as it was taken: straight into IPU
// memory only where the decoder wrote it there; a stream whose colours are
// corrected is decoded into libav's memory and corrected into IPU memory
// in one pass, and the summary says why.
TEST(PlayIntakeTest, TheRouteIntoIpuMemoryIsTheOneTaken) {
  struct Case {
    const char* name;
    MediaSpec spec;
    const char* pixelFormat;
    int colourSpace;
    const char* route;  // in the summary's line
    bool direct;        // direct_decoding
  };
  const Case cases[] = {
      {"plain", {"avi", "mpeg4"}, "yuv420p", 2,
       "8 decoded straight into it, 0 bytes copied", true},
      {"bt709", {"matroska", "mpeg4"}, "yuv420p", 1,
       "8 copied by the CPU (its colours are corrected on the way in", false},
      {"mjpeg", {"avi", "mjpeg"}, "yuvj420p", 2,
       "8 copied by the CPU (its colours are corrected on the way in", false},
      {"yuv422p", {"matroska", "ffv1"}, "yuv422p", 2,
       "8 converted by libswscale", false},
  };
  std::string missing;  // the cases this libav cannot make
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaSpec spec = c.spec;
    if (!CanMake(spec)) {
      if (ORV_REQUIRE_ALL) ADD_FAILURE() << "libav cannot make " << c.name;
      missing += std::string(missing.empty() ? "" : ", ") + c.name;
      continue;
    }
    spec.pixelFormat = c.pixelFormat;
    spec.colourSpace = c.colourSpace;
    const std::string path =
        Scratch(std::string("intake_route_") + c.name + ".mkv");
    ASSERT_TRUE(MadeMedia(path, spec));
    const Played played = Play({path});
    ASSERT_EQ(played.status, ExitDone) << played.err;
    const std::size_t line = played.out.find("  into IPU memory ");
    ASSERT_NE(line, std::string::npos) << played.out;
    const std::string route =
        played.out.substr(line, played.out.find('\n', line) - line);
    EXPECT_NE(route.find(c.route), std::string::npos) << route;
    EXPECT_EQ(route.find("decoded straight") != std::string::npos, c.direct)
        << route;
    const Played json = Play({path, "--json"});
    EXPECT_NE(json.out.find(std::string("\"direct_decoding\": ") +
                            (c.direct ? "true" : "false")),
              std::string::npos);
  }
  if (!missing.empty())
    GTEST_SKIP() << "libav cannot make " << missing << "; not tested";
}

TEST(PlayIntakeTest, AClipWithAQuarterTurnInItsDisplayMatrixIsShownUpright) {
  MediaSpec spec("mp4", "mpeg4");
  spec.clockwiseDegrees = 90;
  spec.frames = 4;
  const std::string path = Scratch("intake_turned.mp4");
  ASSERT_TRUE(MadeMedia(path, spec));
  const std::string dir = Scratch("intake_turned");
  fs::remove_all(dir);
  const Played played = Play({path, "--out", dir, "--every", "1"});
  ASSERT_EQ(played.status, ExitDone) << played.err;
  const std::string json = ReadAll(dir + "/summary.json");
  EXPECT_EQ(JsonInt(json, "quarter_turns"), 1) << json;
  EXPECT_EQ(played.out.find("orientation               upright"),
            std::string::npos)
      << played.out;

  const std::vector<Picture> reference = DecodeToRgb(path);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(spec.frames));
  for (int i = 0; i < spec.frames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Picture shown = ReadPng(FramePng(dir, i));
    EXPECT_EQ(shown.width, 48u);
    EXPECT_EQ(shown.height, 64u);
    const Picture upright =
        TurnedClockwise(reference[static_cast<std::size_t>(i)]);
    const double same = Psnr(shown, upright);
    EXPECT_GT(same, 30) << "dB";
    // Turned the other way the picture is a different one.
    const Picture wrongWay = TurnedClockwise(TurnedClockwise(upright));
    EXPECT_LT(Psnr(shown, wrongWay), same - 6);
  }
}

// A stream that changes from 64x48 to 128x96 after 6 frames: every frame
// is converted at its own size, the later ones scaled into the 64x48 window
// as a whole picture, not cut to the first frame's size.
TEST(PlayIntakeTest, AChangeOfSizeMidStreamShowsEveryFrameWhole) {
  const std::string path = Scratch("intake_resized.h264");
  {
    std::ofstream joined(path, std::ios::binary);
    for (int part = 0; part < 2; ++part) {
      MediaSpec spec("h264", "libx264");
      spec.frames = 6;
      spec.width = 64 << part;
      spec.height = 48 << part;
      const std::string piece =
          Scratch("intake_part" + std::to_string(part) + ".h264");
      ASSERT_TRUE(MadeMedia(piece, spec));
      joined << ReadAll(piece);
    }
  }
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "--no-direct");
    const std::string dir = Scratch("intake_resized");
    fs::remove_all(dir);
    std::vector<std::string> args = {path, "--out", dir, "--every", "1"};
    if (!direct) args.push_back("--no-direct");
    const Played played = Play(args);
    ASSERT_EQ(played.status, ExitDone) << played.err;
    EXPECT_TRUE(played.report.problems.empty());
    ASSERT_EQ(played.report.shown, 12) << played.out;

    const std::vector<Picture> reference = DecodeToRgb(path, 64, 48);
    ASSERT_EQ(reference.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const Picture shown = ReadPng(FramePng(dir, i));
      EXPECT_EQ(shown.width, 64u);
      EXPECT_EQ(shown.height, 48u);
      EXPECT_GT(Psnr(shown, reference[static_cast<std::size_t>(i)]), 30)
          << "dB";
    }
  }
}

}  // namespace
}  // namespace OrvPlay
