// Options: the command line of orv-play, parsed and checked.
//
// ParseOptions checks every value for its range and form, so that the rest
// of the player can use the options without further tests; what depends on
// the input (a crop rectangle inside the frame) is checked once the input is
// open. VersionText is the text of --version; help_text.h has that of
// --help.
//
// Thread-safety: plain values; parsed once on the main thread and read-only
// afterwards.

#ifndef ORV_TOOLS_ORV_PLAY_BASE_OPTIONS_H_
#define ORV_TOOLS_ORV_PLAY_BASE_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace OrvPlay {

// How the display side copies the frame on display into its own surface.
enum class CopyMode {
  Rows16,   // OrvIpuBlit row by row, 16-bit RGB565 pixels
  Rows32,   // OrvIpuBlit row by row, 32-bit pixels
  Picture,  // OrvIpuBlitRGBAPic, the whole frame in one call
};

const char* CopyModeName(CopyMode mode);

struct CropRect {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

struct Options {
  std::string input;           // a video file; empty for the built-in clip
  std::int64_t maxFrames = 0;  // 0: no limit
  double durationSeconds = 0;  // 0: the built-in clip's length, all of a file
  std::uint32_t windowWidth = 0;  // 0: the size of the crop rectangle
  std::uint32_t windowHeight = 0;
  std::uint32_t scale = 1;
  double displayRateHz = 60;
  CopyMode copy = CopyMode::Rows32;
  bool realtime = false;
  std::uint32_t clockOriginMs = 0;
  double ipuDelayMs = 0;
  bool hasCrop = false;
  CropRect crop = {0, 0, 0, 0};
  int poolFrames = 8;
  bool json = false;
  std::string outDir;  // empty: no pictures
  bool force = false;  // may overwrite files of an earlier run in outDir
  int pngEvery = 30;
  bool progress = true;   // shown only when standard error is a terminal
  bool libavLog = false;  // libav's errors printed on a terminal too
  bool window = false;    // show the video in a window, in real time
  bool direct = true;     // decode straight into IPU memory where possible
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name. False with `error` set to a
// one-line message for the user when an argument is unknown, lacks its value,
// has a value out of range or needs another option that is not given.
bool ParseOptions(const std::vector<std::string>& args, Options* options,
                  std::string* error);

// The names of every option that ParseOptions knows, short and long.
std::vector<std::string> OptionNames();

// The text of --version: the render library's version that the player was
// built with, and the versions of libav it runs with.
std::string VersionText();

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_OPTIONS_H_
