// The minimal player in examples/ plays a clip made here to its end, with
// SDL2's offscreen video driver (no screen needed).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scratch.h"
#include "test_media.h"

namespace OrvPlay {
namespace {

TEST(ExamplePlayerTest, PlaysEveryFrameOfAClip) {
  MediaSpec spec("matroska", "mpeg4");
  spec.width = 96;
  spec.height = 64;
  spec.frames = 25;
  spec.bFrames = 2;
  const std::string clip = Scratch("example_clip.mkv");
  ASSERT_TRUE(MadeMedia(clip, spec));

  struct Case {
    const char* args;
    int frames;  // decoded and queued
  };
  for (const Case& c : {Case{"", 25}, Case{" --frames 10", 10}}) {
    SCOPED_TRACE(c.args);
    // As in the window test: SDL2's software renderer, and no leak or
    // thread reports from the libraries that SDL2 loads.
    const std::string command =
        std::string(
            "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
            "TSAN_OPTIONS=\"$TSAN_OPTIONS report_bugs=0\" ") +
        ORV_EXAMPLE_BINARY + " " + clip + c.args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << out;
    // The example plays on the machine's clock and rightly drops frames
    // that a loaded machine made late; what holds at any speed is that
    // every frame was decoded and queued, and that frames were shown.
    int shown = -1;
    int decoded = -1;
    char end = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "shown %d of %d frames%c", &shown,
                          &decoded, &end),
              3)
        << out;
    EXPECT_EQ(end, '\n') << out;
    EXPECT_EQ(decoded, c.frames) << out;
    EXPECT_GE(shown, 1) << out;
    EXPECT_LE(shown, decoded) << out;
  }
}

}  // namespace
}  // namespace OrvPlay
