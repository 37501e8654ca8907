// What orv-play writes and how: the output size it asks the library for,
// the names of its files, the numbers in its summary, the size of its
// contact sheet, and what a failed write says.

#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/image.h"
#include "output/canvas.h"
#include "output/contact_sheet.h"
#include "output/file_write.h"
#include "output/output_dir.h"
#include "output/png_writer.h"
#include "output/summary.h"
#include "run/output_size.h"
#include "run/progress.h"

namespace OrvPlay {
namespace {

TEST(PlayOutputSizeTest, KeepsTheShapeWithinTheLibrarysBounds) {
  struct Case {
    std::uint32_t window[2];
    std::uint32_t scale;
    std::uint32_t size[2];  // output size wanted
    bool keepsShape;
  };
  const Case cases[] = {
      // Within bounds in whole groups of rows: as asked.
      {{1280, 720}, 1, {1280, 720}, true},
      {{1920, 1080}, 2, {960, 540}, true},
      {{2048, 32}, 1, {2048, 32}, true},
      // Too large: shrunk to fit, not squashed to 2048x2048.
      {{3840, 2160}, 1, {2048, 1152}, true},
      {{2160, 3840}, 1, {1152, 2048}, true},
      // Rows cut to whole groups of four, the width following.
      {{1280, 722}, 1, {1276, 720}, true},
      {{1920, 1080}, 3, {476, 268}, true},  // divisor 4: 480x270
      // Too small: grown to fit.
      {{100, 50}, 4, {64, 32}, true},
      {{64, 3}, 1, {683, 32}, true},
      {{32, 35}, 1, {33, 36}, true},  // 32 rows would leave 29 columns
      // No size within bounds has the shape: the long side fits.
      {{4000, 10}, 1, {2048, 32}, false},
      {{10, 4000}, 1, {32, 2048}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window[0]) + "x" +
                 std::to_string(c.window[1]) + " scale " +
                 std::to_string(c.scale));
    const OutputPlan plan = PlanOutput(c.window[0], c.window[1], c.scale);
    EXPECT_EQ(plan.width, c.size[0]);
    EXPECT_EQ(plan.height, c.size[1]);
    EXPECT_EQ(plan.keepsShape, c.keepsShape);
    EXPECT_EQ(plan.Changed(),
              plan.width != plan.askedWidth || plan.height != plan.askedHeight);
    // The library divides the window given by the scale's power of two.
    std::uint32_t divisor = 1;
    while (divisor < c.scale) divisor *= 2;
    EXPECT_EQ(plan.windowWidth / divisor, plan.width);
    EXPECT_EQ(plan.windowHeight / divisor, plan.height);
    EXPECT_EQ(plan.windowWidth % divisor, 0u);
  }
  EXPECT_FALSE(PlanOutput(1280, 720, 1).Changed());
  const OutputPlan large = PlanOutput(3840, 2160, 1);
  EXPECT_TRUE(large.Changed());
  EXPECT_EQ(large.askedWidth, 3840u);
  EXPECT_EQ(large.askedHeight, 2160u);
}

TEST(PlayOutputDirTest, TellsThePlayersFileNames) {
  for (const char* name :
       {"frame-000000.png", "frame-1234567.png", "contact-sheet.png",
        "timeline.png", "summary.txt", "summary.json"})
    EXPECT_TRUE(IsPlayerFileName(name)) << name;
  for (const char* name :
       {"frame-00001.png", "frame-00000a.png", "frame-000000.jpg",
        "frame-000000.png~", ".frame-000000.png.tmp-12-0", "notes.txt",
        "summary.json.bak", "timeline.PNG"})
    EXPECT_FALSE(IsPlayerFileName(name)) << name;
}

TEST(PlaySummaryTest, DecimalsAsPeopleWriteThem) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {30000.0 / 1001, 3, "29.97"},
      {24000.0 / 1001, 3, "23.976"},
      {1000, 3, "1000"},
      {30, 3, "30"},
      {12.5, 3, "12.5"},
      {59.94, 3, "59.94"},
      {0, 3, "0"},
      {-2.54, 1, "-2.5"},
      {-0.01, 1, "-0.01"},
      {0.0004, 3, "0.0004"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Decimal(c.value, c.decimals), c.text) << c.value;
}

// Thumbnails fit their box whatever the video's shape, so that the contact
// sheet of a tall, narrow video stays the size of any other; down to the
// library's most extreme output shapes (32x2048, 2048x32).
TEST(PlayContactSheetTest, ThumbnailsAreBoundedOnBothSides) {
  struct Case {
    std::uint32_t width, height;  // the frame
    std::uint32_t thumbWidth, thumbHeight;
  };
  for (const Case& c :
       {Case{1280, 720, 320, 180}, Case{8, 720, 3, 240}, Case{720, 8, 320, 4},
        Case{32, 2048, 4, 240}, Case{2048, 32, 320, 5}, Case{4, 3, 320, 240}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Image frame;
    frame.width = c.width;
    frame.height = c.height;
    frame.pixels.assign(std::size_t{c.width} * c.height, 0xFF808080u);
    const Image thumb = ScaleImage(frame, ThumbnailWidth, ThumbnailHeight);
    EXPECT_EQ(thumb.width, c.thumbWidth);
    EXPECT_EQ(thumb.height, c.thumbHeight);
    const std::vector<Thumbnail> thumbnails(ContactSheetFrames,
                                            Thumbnail{0, thumb});
    const Image sheet = DrawContactSheet(thumbnails, "sheet");
    EXPECT_LE(sheet.width, 4 * (ThumbnailWidth + 16) + 16);
    EXPECT_LE(sheet.height, 40 + 4 * (ThumbnailHeight + 24 + 16) + 16);
  }
}

// The run of a 64x48 clip at 25 frames/s, shown 1:1, with `options`.
RunInfo ClipInfo(const Options* options) {
  return {"clip.mp4",
          {64, 48, 25, 1, 0, 0, 64, 48, 1, 1},
          {0, 0, 64, 48},
          PlanOutput(64, 48, 1),
          options,
          "",
          {},
          0};
}

// A run the user quit from the window is stopped as one a signal stopped:
// the summary says who stopped it and counts the frames the reset dropped
// as the stop's.
TEST(PlaySummaryTest, AQuitFromTheWindowIsTheStop) {
  const Options options;
  const RunInfo info = ClipInfo(&options);
  Report report;
  report.framesRead = 12;
  report.queued = 12;
  report.converted = 8;
  report.shown = 8;
  report.droppedRender = 4;
  report.droppedAtEnd = 3;
  report.runUs = 1500000;
  struct Case {
    int signal;
    bool window;
    const char* by;    // in the note
    const char* json;  // stopped_by
  };
  for (const Case& c : {Case{0, true, "from the window", "\"window\""},
                        Case{SIGINT, false, "by SIGINT", "\"SIGINT\""},
                        Case{0, false, nullptr, "null"}}) {
    SCOPED_TRACE(c.json);
    report.stopSignal = c.signal;
    report.quitFromWindow = c.window;
    const std::string text = SummaryText(info, report);
    const std::string json = SummaryJson(info, report);
    EXPECT_NE(json.find(std::string("\"stopped_by\": ") + c.json),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"dropped_at_end\": 3"), std::string::npos) << json;
    if (c.by == nullptr) {
      EXPECT_EQ(text.find("note: stopped"), std::string::npos) << text;
      EXPECT_EQ(text.find("at the stop"), std::string::npos) << text;
      continue;
    }
    EXPECT_NE(text.find(std::string("note: stopped ") + c.by + " after 1.50 s"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("4         3 still queued at the stop, the others "
                        "late when queued"),
              std::string::npos)
        << text;
  }
}

// A long run's JSON summary goes out in bounded pieces that make the same
// text as the whole, and writing it holds about the same memory for ten
// times the frames.
TEST(PlaySummaryTest, TheJsonOfALongRunIsStreamedInBoundedPieces) {
  const Options options;
  const RunInfo info = ClipInfo(&options);
  const Fate fates[] = {Fate::Shown, Fate::DroppedRender, Fate::DroppedDisplay,
                        Fate::Waiting, Fate::Unreported};
  auto longRun = [&](std::int64_t frames) {
    Report report;
    report.framesRead = report.queued = frames;
    report.runUs = frames * 40000;
    for (std::int64_t i = 0; i < frames; ++i) {
      const Fate fate = fates[i % 5];
      const bool shown = fate == Fate::Shown;
      report.frames.push_back({i, static_cast<std::uint32_t>(40 * i), i * 40000,
                               static_cast<int>(i % 3), fate, i * 40000 + 900,
                               shown ? i * 40000 + 20000 : -1, shown ? 2 : 0,
                               static_cast<std::int32_t>(i % 7) - 3,
                               fate == Fate::DroppedDisplay ? i * 40000 : -1,
                               700, fate == Fate::DroppedRender ? 0u : 1u});
    }
    return report;
  };
  // The heap held while it streams, over what was held before.
  auto heldWhileStreaming = [&](const Report& report, std::string* text,
                                std::size_t* pieces, std::size_t* largest) {
    const std::size_t before = mallinfo2().uordblks;
    std::size_t held = 0;
    StreamSummaryJson(info, report, [&](const char* data, std::size_t size) {
      const std::size_t now = mallinfo2().uordblks;
      held = std::max(held, now > before ? now - before : 0);
      ++*pieces;
      *largest = std::max(*largest, size);
      if (text != nullptr) text->append(data, size);
    });
    return held;
  };

  const Report shortRun = longRun(2000);
  const Report tenTimes = longRun(20000);
  std::string streamed;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  heldWhileStreaming(tenTimes, &streamed, &pieces, &largest);
  EXPECT_EQ(streamed, SummaryJson(info, tenTimes));
  EXPECT_GT(pieces, streamed.size() / (2 * JsonWriter::PieceBytes));
  EXPECT_LT(largest, 2 * JsonWriter::PieceBytes);

  if (mallinfo2().uordblks == 0)
    GTEST_SKIP() << "this allocator does not report the heap in use";
  std::size_t unused = 0;
  const std::size_t heldShort =
      heldWhileStreaming(shortRun, nullptr, &unused, &largest);
  const std::size_t heldLong =
      heldWhileStreaming(tenTimes, nullptr, &unused, &largest);
  // Ten times the frames' text is about 4 MB more.
  EXPECT_LT(heldLong, heldShort + 4 * JsonWriter::PieceBytes)
      << heldShort << " bytes held for 2000 frames";
}

// The bar counts frames shown, or time played where only the time to play
// is known, and says when it knows neither.
TEST(PlayProgressTest, CountsWhatWasShown) {
  struct Case {
    ProgressTotal total;
    std::int64_t shown;
    std::int64_t playedUs;
    const char* text;
  };
  const Case cases[] = {
      {{120, 0},
       90,
       3000000,
       "[######################........]  75%  shown 90/120"},
      {{120, 0},
       120,
       3000000,
       "[##############################] 100%  shown 120/120"},
      // A container's count short of what plays: the bar stops full.
      {{100, 0},
       120,
       0,
       "[##############################] 100%  shown 120/100"},
      {{0, 4000000},
       90,
       3000000,
       "[######################........]  75%  3.0 s of 4.0 s  shown 90"},
      {{0, 0}, 50, 2000000, "shown 50 of an unknown number, 2.0 s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressText(c.total, c.shown, c.playedUs), c.text);
}

// A line printed while the bar is drawn (libav's messages) takes the bar's
// place, and the bar comes back below it.
TEST(PlayProgressTest, ALinePrintedClearsTheBarFirst) {
  int terminal = -1;
  int side = -1;
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0)
    GTEST_SKIP() << "no pseudo-terminal here";
  std::FILE* out = fdopen(side, "w");
  ASSERT_NE(out, nullptr);
  {
    ProgressBar bar(true, {10, 0}, out);
    ASSERT_TRUE(bar.Enabled());
    bar.Update(5, 0);
    bar.Print("[h264 @ 0x1] error\n");
    bar.Update(6, 0);
    bar.Finish();
  }
  std::fclose(out);
  std::string screen;
  char chunk[4096];
  pollfd ready = {terminal, POLLIN, 0};
  while (poll(&ready, 1, 1000) == 1) {
    const ssize_t n = read(terminal, chunk, sizeof(chunk));
    if (n <= 0) break;
    screen.append(chunk, static_cast<std::size_t>(n));
  }
  close(terminal);
  const std::string bar5 = ProgressText({10, 0}, 5, 0);
  const std::string bar6 = ProgressText({10, 0}, 6, 0);
  EXPECT_EQ(screen, "\r" + bar5 + " \033[K\r\033[K[h264 @ 0x1] error\r\n\r" +
                        bar6 + " \033[K\r\033[K");
}

TEST(PlayOutputFileTest, AFullDiskGivesTheSystemsReason) {
  Image image;
  image.width = 64;
  image.height = 64;
  image.pixels.assign(64 * 64, 0xFF336699u);
  const std::string text(1 << 16, 'x');
  const std::string reason =
      std::string("cannot write: ") + std::strerror(ENOSPC);
  std::string error;
  EXPECT_FALSE(WritePng("/dev/full", image, &error));
  EXPECT_EQ(error, reason);
  error.clear();
  EXPECT_FALSE(WriteWholeFile("/dev/full", text.data(), text.size(), &error));
  EXPECT_EQ(error, reason);
  error.clear();
  EXPECT_FALSE(WriteWholeFile("/no/such/dir/file", "x", 1, &error));
  EXPECT_EQ(error, std::string("cannot write: ") + std::strerror(ENOENT));
}

}  // namespace
}  // namespace OrvPlay
