/*
 * Turns the argument list into an Options value by means of two tables, one of options that take a
 * value and one of plain flags. ParseOptions walks the arguments once from left to right, finds
 * each name in the tables and lets the entry's function check the value and store it. The small
 * parsers above the tables do the text and range checks and report failure as false, from which
 * ParseOptions builds the message. Since entries simply overwrite fields, the last of several
 * repeated or overlapping options wins. OptionNames reads the same tables, so a new entry shows up
 * there without further work.
 */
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

// These limits are spelled out again in the `expected` texts of ValueOptions, so a change here
// needs the same change there.
constexpr int MaxPoolFrames = 16;
constexpr double MaxDisplayRateHz = 1000;
constexpr double MaxIpuDelayMs = 10000;
constexpr double MaxDurationSeconds = 3600;
constexpr std::int64_t MaxFrameLimit = 10000000;
constexpr std::uint32_t MaxWindowSide = 65535;
constexpr std::uint32_t MaxScale = 1024;
// The number of values of a 32-bit millisecond clock, 4294967296; adding it maps a negative origin
// to the clock value that far before the wrap.
constexpr std::int64_t ClockSpan = std::int64_t{1} << 32;

// Base 0 lets strtoll take prefixes: "0x10" gives 16 and "010" gives 8. The whole text must be
// used up, so "12a" fails, and so does text without digits, where `end` stays at the start. A
// value beyond 64 bits is caught through errno, which has to be cleared first because strtoll does
// not reset it. `*value` is written on success alone.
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
  // strtod accepts "inf" and "nan". A NaN would slip through the callers' range tests, since both
  // `s <= 0` and `s > limit` are false for it, so it must be stopped here.
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// "WxH" with both sides in [1, limit].
bool ParseSize(const std::string& text, std::uint32_t limit,
               std::uint32_t* width, std::uint32_t* height) {
  // The first 'x' divides the text, so a width cannot be written in hexadecimal: "0x10x20" has the
  // width 0 and is refused. A missing side, as in "1280x", fails as empty text.
  std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (!ParseInteger(text.substr(0, x), &w) ||
      !ParseInteger(text.substr(x + 1), &h))
    return false;
  // Compared as 64-bit values before the narrowing casts, so a side of 4294967297 is refused
  // instead of turning into 1.
  if (w < 1 || h < 1 || w > limit || h > limit) return false;
  *width = static_cast<std::uint32_t>(w);
  *height = static_cast<std::uint32_t>(h);
  return true;
}

// "WxH+X+Y".
bool ParseCrop(const std::string& text, CropRect* crop) {
  // For "640x360+320+180" the plus signs are at 7 and 11: the first 7 characters are the size, the
  // 3 from position 8 are X, and the rest from position 12 is Y.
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
  // A sign after the plus still parses, as in "+-1", so negative offsets are refused here. Whether
  // the rectangle lies inside the frame cannot be known yet.
  if (x < 0 || y < 0 || x > MaxWindowSide || y > MaxWindowSide) return false;
  crop->x = static_cast<std::uint32_t>(x);
  crop->y = static_cast<std::uint32_t>(y);
  return true;
}

// An option that needs a value. `apply` checks the text and stores the result, or returns false to
// have ParseOptions report `expected` together with the text it got.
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
         // Writes the same field as --copy and --picture, so whichever of them comes last decides.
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
         // Both ends are excluded, which keeps the result within 32 bits: -1000 becomes
         // 4294966296, a clock that wraps to 0 after one second of the run, while -4294967296
         // would name the same value as 0 and is refused.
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
         // Set after the whole text has parsed, as the rectangle's fields alone do not tell
         // whether a crop was asked for.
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
         // A window is shown in real time, so this flag switches on both fields and --realtime
         // need not be given.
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
  // Reached by a value that is none of the enumerators.
  return "?";
}

// Works on the caller's Options in place: fields not named keep what they held before, and after a
// failure the arguments handled so far have already been stored.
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
    // An argument of fewer than two characters counts as the input, so "-" is taken as a file
    // name, and so is an empty string. That is why `inputSeen` is kept apart from
    // `options->input`, which an empty argument leaves empty.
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
    // The first '=' ends the name and later ones belong to the value: "--out=a=b" gives the
    // directory "a=b".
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
      // Leaves `known` false, so a player without emulation reports this option as unknown, before
      // looking for its value.
      if (!IpuEmulated && name == "--ipu-delay") break;
      if (!hasInlineValue) {
        if (i + 1 >= args.size()) {
          *error =
              std::string(option.name) + " needs a value: " + option.expected;
          return false;
        }
        // The next argument is taken whatever it begins with, which makes "--clock-origin -1000"
        // work. Advancing `i` keeps the outer loop from reading the value as an option or input.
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
  // Tested after the loop so that --every and --out may come in either order. `everySeen` is
  // needed because pngEvery has a default, which cannot show whether the option was given.
  if (everySeen && options->outDir.empty()) {
    *error = "--every needs --out DIR: it picks the frames written there";
    return false;
  }
  return true;
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const FlagOption& flag : FlagOptions()) names.push_back(flag.name);
  for (const ValueOption& option : ValueOptions()) names.push_back(option.name);
  return names;
}

std::string VersionText() {
  return "orv-play, built with liborv_ipu_render " +
         std::to_string(ORV_IPU_RENDER_VERSION_MAJOR) + "." +
         std::to_string(ORV_IPU_RENDER_VERSION_MINOR) + "." +
         std::to_string(ORV_IPU_RENDER_VERSION_PATCH) + "\n" + LibavVersions() +
         "\n";
}

}  // namespace OrvPlay
