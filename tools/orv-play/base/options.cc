#include "base/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "base/ipu_emulation.h"
#include "input/libav_source.h"
#include "orv_ipu_render.h"

namespace OrvPlay {
namespace {

constexpr int MaxPoolFrames = 16;
constexpr double MaxDisplayRateHz = 1000;
constexpr double MaxIpuDelayMs = 10000;
constexpr double MaxDurationSeconds = 3600;
constexpr std::int64_t MaxFrameLimit = 10000000;
constexpr std::uint32_t MaxWindowSide = 65535;
constexpr std::uint32_t MaxScale = 1024;
constexpr std::int64_t ClockSpan = std::int64_t{1} << 32;

bool ParseInteger(const std::string& text, std::int64_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// "WxH" with both sides in [1, limit].
bool ParseSize(const std::string& text, std::uint32_t limit,
               std::uint32_t* width, std::uint32_t* height) {
  std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (!ParseInteger(text.substr(0, x), &w) ||
      !ParseInteger(text.substr(x + 1), &h))
    return false;
  if (w < 1 || h < 1 || w > limit || h > limit) return false;
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return true;
}

// "WxH+X+Y".
bool ParseCrop(const std::string& text, CropRect* crop) {
  std::size_t plus = text.find('+');
  if (plus == std::string::npos) return false;
  std::size_t plus2 = text.find('+', plus + 1);
  if (plus2 == std::string::npos) return false;
  std::int64_t x = 0;
  std::int64_t y = 0;
  if (!ParseSize(text.substr(0, plus), MaxWindowSide, &crop->width,
                 &crop->height) ||
      !ParseInteger(text.substr(plus + 1, plus2 - plus - 1), &x) ||
      !ParseInteger(text.substr(plus2 + 1), &y))
    return false;
  if (x < 0 || y < 0 || x > MaxWindowSide || y > MaxWindowSide) return false;
  crop->x = static_cast<std::uint32_t>(x);
  crop->y = static_cast<std::uint32_t>(y);
  return true;
}

struct ValueOption {
  const char* name;
  const char* expected;  // completes "expected ..." in the error message
  std::function<bool(const std::string&, Options*)> apply;
};

std::vector<ValueOption> ValueOptions() {
  return {
      {"--frames", "a whole number of frames from 1 to 10000000",
       [](const std::string& v, Options* o) {
         std::int64_t n = 0;
         if (!ParseInteger(v, &n) || n < 1 || n > MaxFrameLimit) return false;
         o->maxFrames = n;
         return true;
       }},
      {"--duration", "a number of seconds above 0 and at most 3600",
       [](const std::string& v, Options* o) {
         double s = 0;
         if (!ParseNumber(v, &s) || s <= 0 || s > MaxDurationSeconds)
           return false;
         o->durationSeconds = s;
         return true;
       }},
      {"--size", "WIDTHxHEIGHT, each from 1 to 65535, e.g. 1280x720",
       [](const std::string& v, Options* o) {
         return ParseSize(v, MaxWindowSide, &o->windowWidth, &o->windowHeight);
       }},
      {"--scale", "a whole number from 1 to 1024",
       [](const std::string& v, Options* o) {
         std::int64_t n = 0;
         if (!ParseInteger(v, &n) || n < 1 || n > MaxScale) return false;
         o->scale = static_cast<std::uint32_t>(n);
         return true;
       }},
      {"--rate", "a display rate in Hz above 0 and at most 1000",
       [](const std::string& v, Options* o) {
         double hz = 0;
         if (!ParseNumber(v, &hz) || hz <= 0 || hz > MaxDisplayRateHz)
           return false;
         o->displayRateHz = hz;
         return true;
       }},
      {"--copy", "rows16, rows32 or picture",
       [](const std::string& v, Options* o) {
         if (v == "rows16") {
           o->copy = CopyMode::Rows16;
         } else if (v == "rows32") {
           o->copy = CopyMode::Rows32;
         } else if (v == "picture") {
           o->copy = CopyMode::Picture;
         } else {
           return false;
         }
         return true;
       }},
      {"--depth", "16 or 32",
       [](const std::string& v, Options* o) {
         if (v == "16") {
           o->copy = CopyMode::Rows16;
         } else if (v == "32") {
           o->copy = CopyMode::Rows32;
         } else {
           return false;
         }
         return true;
       }},
      {"--clock-origin",
       "a clock value in ms from 0 to 4294967295, or a negative number of "
       "ms before the wrap (e.g. -1000)",
       [](const std::string& v, Options* o) {
         std::int64_t n = 0;
         if (!ParseInteger(v, &n) || n <= -ClockSpan || n >= ClockSpan)
           return false;
         o->clockOriginMs =
             static_cast<std::uint32_t>(n < 0 ? n + ClockSpan : n);
         return true;
       }},
      {"--ipu-delay", "a number of ms from 0 to 10000",
       [](const std::string& v, Options* o) {
         double ms = 0;
         if (!ParseNumber(v, &ms) || ms < 0 || ms > MaxIpuDelayMs) return false;
         o->ipuDelayMs = ms;
         return true;
       }},
      {"--crop", "WIDTHxHEIGHT+X+Y, e.g. 640x360+320+180",
       [](const std::string& v, Options* o) {
         if (!ParseCrop(v, &o->crop)) return false;
         o->hasCrop = true;
         return true;
       }},
      {"--pool", "a whole number of source frames from 1 to 16",
       [](const std::string& v, Options* o) {
         std::int64_t n = 0;
         if (!ParseInteger(v, &n) || n < 1 || n > MaxPoolFrames) return false;
         o->poolFrames = static_cast<int>(n);
         return true;
       }},
      {"--out", "a directory",
       [](const std::string& v, Options* o) {
         if (v.empty()) return false;
         o->outDir = v;
         return true;
       }},
      {"--every", "a whole number of displayed frames from 1 to 1000000",
       [](const std::string& v, Options* o) {
         std::int64_t n = 0;
         if (!ParseInteger(v, &n) || n < 1 || n > 1000000) return false;
         o->pngEvery = static_cast<int>(n);
         return true;
       }},
  };
}

struct FlagOption {
  const char* name;
  std::function<void(Options*)> apply;
};

std::vector<FlagOption> FlagOptions() {
  return {
      {"--realtime", [](Options* o) { o->realtime = true; }},
      {"--window",
       [](Options* o) {
         o->window = true;
         o->realtime = true;
       }},
      {"--picture", [](Options* o) { o->copy = CopyMode::Picture; }},
      {"--json", [](Options* o) { o->json = true; }},
      {"--no-progress", [](Options* o) { o->progress = false; }},
      {"--no-direct", [](Options* o) { o->direct = false; }},
      {"--libav-log", [](Options* o) { o->libavLog = true; }},
      {"--force", [](Options* o) { o->force = true; }},
      {"-y", [](Options* o) { o->force = true; }},
      {"--help", [](Options* o) { o->help = true; }},
      {"-h", [](Options* o) { o->help = true; }},
      {"--version", [](Options* o) { o->version = true; }},
  };
}

}  // namespace

const char* CopyModeName(CopyMode mode) {
  switch (mode) {
    case CopyMode::Rows16:
      return "rows16";
    case CopyMode::Rows32:
      return "rows32";
    case CopyMode::Picture:
      return "picture";
  }
  return "?";
}

bool ParseOptions(const std::vector<std::string>& args, Options* options,
                  std::string* error) {
  const std::vector<ValueOption> valueOptions = ValueOptions();
  // The vendor's library has no emulated clock and no conversion delay.
  if (!IpuEmulated) options->realtime = true;
  const std::vector<FlagOption> flagOptions = FlagOptions();
  bool inputSeen = false;
  bool everySeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      if (inputSeen) {
        *error = "more than one input file given: '" + options->input +
                 "' and '" + arg + "'";
        return false;
      }
      options->input = arg;
      inputSeen = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasInlineValue = false;
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasInlineValue = true;
    }
    bool known = false;
    for (const FlagOption& flag : flagOptions) {
      if (name != flag.name) continue;
      if (hasInlineValue) {
        *error = std::string(flag.name) + " takes no value";
        return false;
      }
      flag.apply(options);
      known = true;
    }
    for (const ValueOption& option : valueOptions) {
      if (name != option.name) continue;
      if (!IpuEmulated && name == "--ipu-delay") break;
      if (!hasInlineValue) {
        if (i + 1 >= args.size()) {
          *error =
              std::string(option.name) + " needs a value: " + option.expected;
          return false;
        }
        value = args[++i];
      }
      if (name == "--every") everySeen = true;
      if (!option.apply(value, options)) {
        *error = std::string(option.name) + ": expected " + option.expected +
                 ", got '" + value + "'";
        return false;
      }
      known = true;
    }
    if (!known) {
      *error = "unknown option '" + name + "'";
      return false;
    }
  }
  if (everySeen && options->outDir.empty()) {
    *error = "--every needs --out DIR: it picks the frames written there";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string text = R"(Usage: orv-play [OPTIONS] [FILE]

Plays a video through the IPU render library the way a player does: source
frames are queued with MsgQueueFrame, converted by the IPU (here its software
stand-in), paced on a display clock with MsgFrameDue and MsgNextFrame, and
copied out with OrvIpuBlit or OrvIpuBlitRGBAPic. Prints a summary of what
happened to every frame.

Without FILE it plays a built-in clip: 1280x720 at 30 frames per second, 10 s
of moving colour bars with the frame number, made in memory. FILE is any
video file that libavformat and libavcodec read (mp4, mkv, webm, ts, avi,
y4m, ...; H.264, HEVC, VP9, AV1, MPEG-2, ...): its frames reach the library
as a board's decoder hands them over, whole with the stream's crop, at the
stream's own presentation times. Frames that are not 8-bit 4:2:0 are
converted with libswscale, and the summary says so.

Input:
  --frames N         play at most N frames
  --duration S       play S seconds (built-in clip: default 10; file: all)
  --crop WxH+X+Y     crop rectangle inside the picture (default: all of it)
  --pool N           source frames held by the player, 1 to 16 (default 8)

Display:
  --window           show the video in a window as it plays (SDL2), in real
                     time; keys: space pauses, q or Escape quits, f toggles
                     full screen. Resizing the window changes the output
                     size. Without a desktop SDL2 drives the screen itself
                     (KMS/DRM or framebuffer; see SDL_VIDEODRIVER).
  --depth 16|32      OrvIpuBlit row by row at 16 or 32 bits (--copy rows16
                     or rows32)
  --picture          OrvIpuBlitRGBAPic (--copy picture)
  --size WxH         window size given to MsgNextFrame (default: crop size)
  --scale N          divisor of the window size, rounded up to a power of
                     two by the library (default 1)
  --rate HZ          display clock rate (default 60)
  --copy MODE        rows16: OrvIpuBlit row by row, 16-bit pixels
                     rows32: OrvIpuBlit row by row, 32-bit pixels (default)
                     picture: OrvIpuBlitRGBAPic, whole frame at once
                     Row copies of 64 pixels or more decide the library's
                     pixel format (RGB565 after 16-bit rows, 32-bit after
                     32-bit rows); narrower rows and picture copies leave
                     it at RGB565.

Clock:
  (default)          simulated clock: advances one display period per tick
                     and waits for the IPU, so the same input and options
                     show and drop the same frames on every run, as fast as
                     the machine goes
  --realtime         the machine's clock, in real time (--window too)
  --clock-origin MS  clock value at the start, in ms (default 0); negative
                     counts back from the 32-bit wrap: --clock-origin -1000
                     crosses the wrap after one second
  --ipu-delay MS     time the IPU takes for one conversion (default 0). With
                     the simulated clock it is simulated time; with
                     --realtime the stand-in really takes that long.

Output:
  --json             print the summary as JSON, with every frame's fate
  --out DIR          write to DIR: frame-NNNNNN.png for every Nth displayed
                     frame (NNNNNN is the source frame number),
                     contact-sheet.png, timeline.png, summary.txt and
                     summary.json
  --every N          with --out, a PNG of every Nth displayed frame
                     (default 30)
  -y, --force        overwrite files of an earlier run in DIR; without it a
                     DIR that holds any is refused. Nothing that this run
                     did not write is ever deleted.
  --no-progress      no progress bar (it is shown on a terminal only): frames
                     shown out of those to play, or time played where only
                     the file's duration is known
  --libav-log        print libav's error messages on a terminal too
                     (elsewhere they are always printed; the summary counts
                     them as decode errors)
  --no-direct        decode into libav's own memory and copy each frame
                     into IPU memory, not straight into IPU memory
  --version          the versions of the render library and of libav
  -h, --help         this text

The summary counts frames read, queued, refused by MsgQueueFrame (offered
again later), converted, dropped by the render side (late when queued) and
by the display side (late in the display queue), shown and shown again (a
display tick that kept the previous frame); each frame read ends up shown or
dropped on one side. The lateness thresholds are the player's view: the
library does not report them, so they are worked out from the drop counts
that MsgNextFrame reports, as the library sets them: from the display-side
drops, each with the render-side drops just before it (200 ms; 300 after 3
to 5 drops; 400 after 6 to 10; 3000 after more).

Ctrl-C (SIGINT) or SIGTERM stops the run after the frame in hand; the
summary and pictures of what was played are still written.

Exit status: 0 done; 1 bad input, a failed run, output that cannot be
written, or no frame shown; 2 bad options; 130 when stopped by SIGINT, 143
by SIGTERM.

Examples:
  orv-play --out out                    built-in clip, pictures in out/
  orv-play --ipu-delay 50               a slow IPU: watch frames drop
  orv-play --clock-origin -2000 --json  a run across the clock wrap
  orv-play --realtime --copy rows16 clip.y4m
  orv-play --window movie.mp4           watch a file in a window
)";
  if (!IpuEmulated)
    text += R"(
This orv-play is built for the board's own IPU library: it always plays on
the machine's clock, in real time, and --ipu-delay does not exist.
)";
  return text;
}

std::string VersionText() {
  return "orv-play, built with liborv_ipu_render " +
         std::to_string(ORV_IPU_RENDER_VERSION_MAJOR) + "." +
         std::to_string(ORV_IPU_RENDER_VERSION_MINOR) + "." +
         std::to_string(ORV_IPU_RENDER_VERSION_PATCH) + "\n" + LibavVersions() +
         "\n";
}

}  // namespace OrvPlay
