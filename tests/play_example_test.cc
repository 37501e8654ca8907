// The minimal player in examples/ plays a clip made here to its end and
// shows every frame, with SDL2's offscreen video driver (no screen needed).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "play_media.h"
#include "play_scratch.h"

namespace OrvPlay {
namespace {

TEST(ExamplePlayerTest, ShowsEveryFrameOfAClip) {
  MediaSpec spec("matroska", "mpeg4");
  spec.width = 96;
  spec.height = 64;
  spec.frames = 25;
  spec.bFrames = 2;
  const std::string clip = Scratch("example_clip.mkv");
  std::string error;
  ASSERT_TRUE(MakeMedia(clip, spec, &error)) << error;

  for (const char* args : {"", " --frames 10"}) {
    SCOPED_TRACE(args);
    // As in the window test: SDL2's software renderer, and no leak or
    // thread reports from the libraries that SDL2 loads.
    const std::string command =
        std::string(
            "SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software "
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
            "TSAN_OPTIONS=\"$TSAN_OPTIONS report_bugs=0\" ") +
        ORV_EXAMPLE_BINARY + " " + clip + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_EQ(out, *args == '\0' ? "shown 25 of 25 frames\n"
                                 : "shown 10 of 10 frames\n");
  }
}

}  // namespace
}  // namespace OrvPlay
