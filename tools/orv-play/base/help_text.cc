/*
 * Builds the player's help from one table of options, in two forms: plain text and Markdown.
 * OptionGroups holds the table; HelpText sets it between the fixed introduction and closing and
 * wraps each entry with AppendHelpEntry, while OptionTableMarkdown makes one Markdown table per
 * group. The option texts carry backticks, which the plain form strips and the Markdown form
 * keeps. A new option in the table reaches both forms, but the fixed texts also name options and
 * have to be kept in step by hand.
 */
#include "base/help_text.h"

#include <cstddef>

#include "base/ipu_emulation.h"

namespace OrvPlay {
namespace {

// In characters. Text from column 21 to a width of 79 leaves 58 characters a line for an option's
// description.
constexpr std::size_t HelpWidth = 79;
constexpr std::size_t HelpIndent = 2;
constexpr std::size_t HelpTextColumn = 21;

// Printed as it stands: only option entries are wrapped by code, so the line breaks here are the
// ones the user sees and new lines have to be kept within HelpWidth by hand.
const char* const HelpIntro = R"(Usage: orv-play [OPTIONS] [FILE]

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
)";

// Opens with a line break, which gives the blank line after the last option. The exit statuses and
// lateness thresholds are plain text here, tied to no constant, so a change to either has to be
// repeated in this string.
const char* const HelpClosing = R"(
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

const char* const HelpBoard = R"(
This orv-play is built for the board's own IPU library: it always plays on
the machine's clock, in real time, and --ipu-delay does not exist.
)";

// Runs before the wrapping, so that line lengths count only the characters that are printed. Only
// descriptions pass through it; an option's spelling is printed as it is and must hold no
// backticks.
std::string WithoutBackticks(const char* text) {
  std::string plain;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '`') plain += *c;
  return plain;
}

// The option at the indent, its text from the text column on, wrapped at
// the help's width; an option too long for its column has its text below.
void AppendHelpEntry(const OptionHelp& option, std::string* out) {
  std::string line = std::string(HelpIndent, ' ') + option.spelling;
  // The 1 keeps at least one space between option and text. With the indent of 2, a spelling of 18
  // characters still fits (20 + 1 = 21), and one of 19 gets a line of its own.
  if (line.size() + 1 > HelpTextColumn) {
    *out += line + "\n";
    line.clear();
  }
  // Pads the option, or the line just cleared, up to the text column, so both cases go on alike.
  line.resize(HelpTextColumn, ' ');
  // Tells whether the line holds a word of the text yet. Its size cannot tell, since the option or
  // the padding is already in it.
  bool lineEmpty = true;
  const std::string text = WithoutBackticks(option.text);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    // The 1 is the space before the word. For `--no-direct` the first line reaches 76 characters
    // after "copy each frame into"; "IPU" would make it 76 + 1 + 3 = 80, over 79, so it starts the
    // next line. A word too long for an empty line is not split but runs past the width.
    if (!lineEmpty && line.size() + 1 + word.size() > HelpWidth) {
      *out += line + "\n";
      line.assign(HelpTextColumn, ' ');
      lineEmpty = true;
    }
    if (!lineEmpty) line += ' ';
    line += word;
    lineEmpty = false;
  }
  *out += line + "\n";
}

// A table cell: a pipe inside it would end the cell.
std::string TableCell(const std::string& text) {
  std::string cell;
  for (char c : text) {
    // The pipe needs its backslash inside backticks too, as table cells are split before code
    // spans are read: `--depth 16|32` becomes `--depth 16\|32`.
    if (c == '|') cell += '\\';
    cell += c;
  }
  return cell;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Groups and options appear in both forms of the help in the order given here. A
// description must hold no line break: it would end the row in the Markdown table and upset the
// line lengths counted by AppendHelpEntry.
const std::vector<OptionGroup>& OptionGroups() {
  static const std::vector<OptionGroup> groups = {
      {"Input",
       {
           {"--frames N", "play at most N frames"},
           {"--duration S",
            "play S seconds (built-in clip: default 10; file: all)"},
           {"--crop WxH+X+Y",
            "crop rectangle inside the picture (default: all of it)"},
           {"--pool N",
            "source frames held by the player, 1 to 16 (default 8)"},
           {"--no-direct",
            "decode into libav's own memory and copy each frame into IPU "
            "memory, not straight into IPU memory"},
       }},
      {"Display",
       {
           {"--window",
            "show the video in a window as it plays (SDL2), in real time; "
            "keys: space pauses, q or Escape quits, f toggles full screen. "
            "Resizing the window changes the output size. Without a desktop "
            "SDL2 drives the screen itself (KMS/DRM or framebuffer; see "
            "`SDL_VIDEODRIVER`)."},
           {"--depth 16|32",
            "`OrvIpuBlit` row by row at 16 or 32 bits (`--copy rows16` or "
            "`rows32`)"},
           {"--picture", "`OrvIpuBlitRGBAPic` (`--copy picture`)"},
           {"--size WxH",
            "window size given to `MsgNextFrame` (default: the crop size)"},
           {"--scale N",
            "divisor of the window size, rounded up to a power of two by the "
            "library (default 1)"},
           {"--rate HZ", "display clock rate (default 60)"},
           {"--copy MODE",
            "`rows16`: `OrvIpuBlit` row by row, 16-bit pixels; `rows32`: "
            "`OrvIpuBlit` row by row, 32-bit pixels (default); `picture`: "
            "`OrvIpuBlitRGBAPic`, the whole frame at once. The player tells "
            "the library the pixel format to convert into: RGB565 for "
            "`rows16`, 32-bit for `rows32` and `picture`."},
       }},
      {"Clock",
       {
           {"(default)",
            "simulated clock: advances one display period per tick and waits "
            "for the IPU, so the same input and options show and drop the "
            "same frames on every run, as fast as the machine goes"},
           {"--realtime", "the machine's clock, in real time (`--window` too)"},
           {"--clock-origin MS",
            "clock value at the start, in ms (default 0); negative counts "
            "back from the 32-bit wrap: `--clock-origin -1000` crosses the "
            "wrap after one second"},
           {"--ipu-delay MS",
            "time the IPU takes for one conversion (default 0). With the "
            "simulated clock it is simulated time; with `--realtime` the "
            "stand-in really takes that long."},
       }},
      {"Output",
       {
           {"--json", "print the summary as JSON, with every frame's fate"},
           {"--out DIR",
            "write to DIR: `frame-NNNNNN.png` for every Nth displayed frame "
            "(NNNNNN is the source frame number), `contact-sheet.png`, "
            "`timeline.png`, `summary.txt` and `summary.json`"},
           {"--every N",
            "with `--out` (refused without it), a PNG of every Nth displayed "
            "frame (default 30)"},
           {"-y, --force",
            "overwrite files of an earlier run in DIR; without it a DIR that "
            "holds any is refused. Nothing that this run did not write is "
            "ever deleted."},
           {"--no-progress",
            "no progress bar (it is shown on a terminal only): frames shown "
            "out of those to play, or time played where the file gives only "
            "its duration"},
           {"--libav-log",
            "print libav's error messages on a terminal too (elsewhere they "
            "are always printed, in place of the progress bar; the summary "
            "counts them as decode errors)"},
           {"--version",
            "the versions of the render library (from its header) and of "
            "libav"},
           {"-h, --help",
            "print what the player does, these options and its exit status"},
       }},
  };
  return groups;
}

std::string HelpText() {
  std::string text = HelpIntro;
  for (const OptionGroup& group : OptionGroups()) {
    // The leading line break leaves a blank line before each group, the first one included,
    // because HelpIntro ends with a line break of its own.
    text += "\n" + std::string(group.title) + ":\n";
    for (const OptionHelp& option : group.options)
      AppendHelpEntry(option, &text);
  }
  text += HelpClosing;
  // The option groups do not depend on IpuEmulated, so `--ipu-delay` is listed above in either
  // case; this note, coming last, takes it back for the board.
  if (!IpuEmulated) text += HelpBoard;
  return text;
}

std::string OptionTableMarkdown() {
  std::string table;
  for (const OptionGroup& group : OptionGroups()) {
    // Parts a group from the table before it; the first group gets no blank line, so the result
    // starts with its title.
    if (!table.empty()) table += "\n";
    table += "**" + std::string(group.title) + "**\n\n";
    table += "| Option | Meaning |\n|---|---|\n";
    for (const OptionHelp& option : group.options) {
      const std::string spelling = option.spelling;
      // Only real options are set as code; the entry "(default)" does not start with a dash and
      // stays plain text. The backticks go on before TableCell, which leaves them alone and
      // escapes only pipes.
      const std::string shown =
          spelling[0] == '-' ? "`" + spelling + "`" : spelling;
      table +=
          "| " + TableCell(shown) + " | " + TableCell(option.text) + " |\n";
    }
  }
  return table;
}

}  // namespace OrvPlay
