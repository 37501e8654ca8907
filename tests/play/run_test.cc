// Whole runs of orv-play in this process: the accounting of every frame,
// reproducibility, the pictures, the clock wrap and a slow IPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "input/clip_generator.h"
#include "orv_ipu/ipu_lib.h"
#include "output/analysis.h"
#include "output/summary.h"
#include "in_process.h"
#include "scratch.h"
#include "test_media.h"
#include "player.h"
#include "run/clock.h"

namespace OrvPlay {
namespace {

namespace fs = std::filesystem;

std::string FreshDir(const std::string& name) {
  const std::string dir = Scratch("run_" + name);
  fs::remove_all(dir);
  return dir;
}

// Every frame read is shown or dropped on exactly one side, frames shown
// come in timestamp order, and the library's reports add up.
void ExpectEveryFrameAccounted(const Report& r) {
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_FALSE(r.stalled);
  EXPECT_EQ(r.queued, r.framesRead);
  ASSERT_EQ(static_cast<std::int64_t>(r.frames.size()), r.framesRead);
  std::int64_t shown = 0;
  std::int64_t dropped = 0;
  std::int64_t lastShownUs = -1;
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    const FrameReport& f = r.frames[i];
    EXPECT_EQ(f.source, static_cast<std::int64_t>(i));
    switch (f.fate) {
      case Fate::Shown:
        ++shown;
        // Frames are numbered in timestamp order, so a frame shown later
        // than an earlier-numbered one is shown in order.
        EXPECT_GT(f.shownUs, lastShownUs) << "frame " << i;
        lastShownUs = f.shownUs;
        break;
      case Fate::DroppedRender:
      case Fate::DroppedDisplay:
        ++dropped;
        break;
      default:
        ADD_FAILURE() << "frame " << i << " is " << FateName(f.fate);
    }
  }
  EXPECT_EQ(shown, r.shown);
  EXPECT_EQ(dropped, r.droppedRender + r.droppedDisplay);
  EXPECT_EQ(r.converted, r.shown + r.droppedDisplay);
}

TEST(PlayRunTest, BuiltInClipShowsEveryFrameOnceInOrder) {
  const Played p = Play({"--duration", "3"});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  EXPECT_EQ(p.report.framesRead, 90);
  ExpectEveryFrameAccounted(p.report);
  // A fast IPU and a 60 Hz display for a 30 fps clip: nothing is dropped,
  // and every frame stays on display for two ticks but the last.
  EXPECT_EQ(p.report.shown, 90);
  for (std::size_t i = 0; i + 1 < p.report.frames.size(); ++i)
    EXPECT_EQ(p.report.frames[i].shownTicks, 2) << "frame " << i;
  EXPECT_NE(p.out.find("every frame accounted     yes"), std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("shown                     90"), std::string::npos);
}

TEST(PlayRunTest, SimulatedRunsAreTheSameEveryTime) {
  const std::vector<std::vector<std::string>> runs = {
      {"--duration", "2"},
      {"--ipu-delay", "50", "--rate", "10", "--duration", "3"},
      {"--ipu-delay", "41", "--rate", "50", "--copy", "rows16", "--pool", "3",
       "--duration", "3"},
      {"--clock-origin", "-700", "--copy", "picture", "--duration", "2"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Played first = Play(args);
    const Played second = Play(args);
    ASSERT_EQ(first.status, ExitDone) << first.err;
    ASSERT_EQ(second.status, ExitDone) << second.err;
    ExpectEveryFrameAccounted(first.report);
    const Report& a = first.report;
    const Report& b = second.report;
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_EQ(a.frames[i].fate, b.frames[i].fate);
      EXPECT_EQ(a.frames[i].shownUs, b.frames[i].shownUs);
      EXPECT_EQ(a.frames[i].shownTicks, b.frames[i].shownTicks);
      EXPECT_EQ(a.frames[i].droppedUs, b.frames[i].droppedUs);
      EXPECT_EQ(a.frames[i].doneUs, b.frames[i].doneUs);
      EXPECT_EQ(a.frames[i].outFourcc, b.frames[i].outFourcc);
    }
    EXPECT_EQ(a.shownAgain, b.shownAgain);
    EXPECT_EQ(a.ticks, b.ticks);
    ASSERT_EQ(a.thresholds.size(), b.thresholds.size());
    for (std::size_t i = 0; i < a.thresholds.size(); ++i) {
      EXPECT_EQ(a.thresholds[i].thresholdMs, b.thresholds[i].thresholdMs);
      EXPECT_EQ(a.thresholds[i].fromUs, b.thresholds[i].fromUs);
    }
  }
}

TEST(PlayRunTest, PngsOfShownFramesShowTheBars) {
  struct Case {
    const char* copy;
    std::uint32_t fourcc;  // every frame's: the player sets the format
  };
  for (const Case& c : {Case{"rows32", IpuFourccBgr32},
                        Case{"rows16", IpuFourccRgb565},
                        Case{"picture", IpuFourccBgr32}}) {
    SCOPED_TRACE(c.copy);
    const std::string dir = FreshDir(c.copy);
    const Played p = Play(
        {"--duration", "2", "--every", "15", "--copy", c.copy, "--out", dir});
    ASSERT_EQ(p.status, ExitDone) << p.err;
    ExpectEveryFrameAccounted(p.report);
    ASSERT_FALSE(p.report.formats.empty());
    for (const FormatCount& f : p.report.formats) EXPECT_EQ(f.fourcc, c.fourcc);

    int checked = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << "left-over temporary file " << name;
      if (name.rfind("frame-", 0) != 0) continue;
      const std::int64_t source = std::atoll(name.c_str() + 6);
      SCOPED_TRACE(name);
      const FrameReport& f =
          p.report.frames.at(static_cast<std::size_t>(source));
      EXPECT_EQ(f.fate, Fate::Shown);
      // The stand-in converts BT.601 to within a couple of steps; RGB565
      // frames have lost the low three bits of red and blue, two of green.
      const int tolerance = f.outFourcc == IpuFourccRgb565 ? 8 : 3;
      const Picture image = ReadPng(entry.path().string());
      ASSERT_EQ(image.width, ClipGenerator::DefaultWidth);
      ASSERT_EQ(image.height, ClipGenerator::DefaultHeight);
      const std::uint32_t y = 600;  // below the frame number
      for (std::uint32_t x = 8; x < image.width; x += 16) {
        // Columns next to a bar edge blend two bars.
        if (ClipGenerator::BarAt(source, x - 4, image.width) !=
            ClipGenerator::BarAt(source, x + 4, image.width))
          continue;
        const Rgb want = ClipGenerator::BarColours()[static_cast<std::size_t>(
            ClipGenerator::BarAt(source, x, image.width))];
        const std::uint32_t got =
            image.pixels[std::size_t{y} * image.width + x];
        EXPECT_NEAR(static_cast<int>(got >> 16 & 0xFF), want.r, tolerance) << x;
        EXPECT_NEAR(static_cast<int>(got >> 8 & 0xFF), want.g, tolerance) << x;
        EXPECT_NEAR(static_cast<int>(got & 0xFF), want.b, tolerance) << x;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 4);  // shown 0, 15, 30 and 45 of 60
    EXPECT_TRUE(fs::exists(dir + "/contact-sheet.png"));
    EXPECT_TRUE(fs::exists(dir + "/timeline.png"));
    EXPECT_TRUE(fs::exists(dir + "/summary.json"));
    fs::remove_all(dir);
  }
}

TEST(PlayRunTest, RunAcrossTheClockWrapShowsFramesOnBothSides) {
  const std::uint32_t origin = 0xFFFFFFFFu - 999;  // wraps after one second
  const Played p = Play({"--clock-origin", "-1000", "--duration", "3"});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  ExpectEveryFrameAccounted(p.report);
  int before = 0;
  int after = 0;
  for (const FrameReport& f : p.report.frames) {
    if (f.fate != Fate::Shown) continue;
    (ClockAt(origin, f.shownUs) >= origin ? before : after)++;
  }
  EXPECT_GT(before, 10);
  EXPECT_GT(after, 10);
}

TEST(PlayRunTest, SlowIpuDropsFramesOnTheRenderSide) {
  // 50 ms a conversion for a 33 ms frame period: frames reach the display
  // late, one at a time, and the render side drops those queued late. The
  // library raises its threshold only for display-side drops, so it stays.
  const Played p = Play({"--ipu-delay", "50", "--duration", "3"});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  ExpectEveryFrameAccounted(p.report);
  EXPECT_GT(p.report.droppedRender, 10);
  EXPECT_EQ(p.report.droppedDisplay, 0);
  EXPECT_GT(p.report.latenessMaxMs, 200);
  EXPECT_NE(p.out.find("dropped, render side      " +
                       std::to_string(p.report.droppedRender)),
            std::string::npos)
      << p.out;
  const std::vector<ThresholdTime> thresholds = TimeByThreshold(p.report);
  ASSERT_EQ(thresholds.size(), 1u);
  EXPECT_EQ(thresholds[0].thresholdMs, 200u);
}

TEST(PlayRunTest, SlowIpuWithASlowDisplayRaisesTheThreshold) {
  const Played p =
      Play({"--ipu-delay", "50", "--rate", "10", "--duration", "3"});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  ExpectEveryFrameAccounted(p.report);
  EXPECT_GT(p.report.droppedDisplay, 0);
  EXPECT_GT(p.report.droppedRender, 0);
  const std::vector<ThresholdTime> thresholds = TimeByThreshold(p.report);
  ASSERT_GE(thresholds.size(), 2u);
  const ThresholdTime& highest = thresholds.back();
  EXPECT_GT(highest.thresholdMs, 200u);
  EXPECT_GT(highest.us, 0);
  EXPECT_NE(p.out.find(std::to_string(highest.thresholdMs) + " ms for "),
            std::string::npos)
      << p.out;
}

TEST(PlayRunTest, FramesTheIpuRefusesAreRenderSideDrops) {
  // A crop of three rows is cut to none by the library's rows of four, and
  // the IPU refuses the task: the library drops every frame on its render
  // side, and the player must count them there, not as conversions.
  const Played p = Play({"--crop", "64x3+0+0", "--frames", "20"});
  EXPECT_EQ(p.status, ExitFailed);  // no frame shown
  ExpectEveryFrameAccounted(p.report);
  EXPECT_EQ(p.report.droppedRender, 20);
  EXPECT_EQ(p.report.converted, 0);
  EXPECT_EQ(p.report.droppedDisplay, 0);
  EXPECT_EQ(p.err.find("do not add up"), std::string::npos) << p.err;
}

TEST(PlayRunTest, OutputKeepsTheShapeAskedAndTheSummarySaysSo) {
  struct Case {
    const char* size;
    std::uint32_t width;  // of every frame converted
    std::uint32_t height;
    const char* note;
  };
  const Case cases[] = {
      {"3840x2160", 2048, 1152,
       "note: frames are converted at 2048x1152, not the 3840x2160 asked"},
      {"4000x10", 2048, 32, "no such size has the shape asked"},
      {"640x360", 640, 360, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Played p = Play({"--size", c.size, "--frames", "12"});
    ASSERT_EQ(p.status, ExitDone) << p.err;
    ExpectEveryFrameAccounted(p.report);
    ASSERT_FALSE(p.report.formats.empty());
    for (const FormatCount& f : p.report.formats) {
      EXPECT_EQ(f.width, c.width);
      EXPECT_EQ(f.height, c.height);
    }
    if (c.note != nullptr) {
      EXPECT_NE(p.out.find(c.note), std::string::npos) << p.out;
    } else {
      EXPECT_EQ(p.out.find("note: frames are converted at"), std::string::npos)
          << p.out;
    }
  }
}

// A y4m clip whose frame i is black on the left half and grey 16 + 5 i on
// the right: each picture tells which frame it is. `rate`: the header's
// frame rate, "30:1" for 30 frames/s.
std::string WriteGreyClip(const std::string& name, int frames,
                          const std::string& rate = "30:1") {
  constexpr std::uint32_t Width = 160;
  constexpr std::uint32_t Height = 96;
  const std::string path = Scratch(name);
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W160 H96 F" << rate << " Ip A1:1 C420mpeg2\n";
  for (int i = 0; i < frames; ++i) {
    out << "FRAME\n";
    std::string luma;
    for (std::uint32_t y = 0; y < Height; ++y) {
      luma.append(Width / 2, static_cast<char>(16));
      luma.append(Width / 2, static_cast<char>(16 + 5 * i));
    }
    out << luma << std::string(Width * Height / 2, static_cast<char>(128));
  }
  return path;
}

int GreyOf(int frame) {
  return static_cast<int>(std::lround(5.0 * frame * 255 / 219));
}

TEST(PlayRunTest, FramesOfAFileReachTheScreenAsTheFrameNamed) {
  // Under drops on both sides, each PNG still shows the frame it is named
  // for: the player's idea of which frame is on display is right.
  const std::string clip = WriteGreyClip("grey.y4m", 40);
  const std::string dir = FreshDir("grey");
  const Played p = Play({clip, "--ipu-delay", "50", "--rate", "10", "--every",
                         "1", "--crop", "80x96+80+0", "--out", dir});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  EXPECT_EQ(p.report.framesRead, 40);
  ExpectEveryFrameAccounted(p.report);
  EXPECT_GT(p.report.droppedRender + p.report.droppedDisplay, 0);
  int checked = 0;
  for (const FrameReport& f : p.report.frames) {
    if (f.fate != Fate::Shown) continue;
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06lld.png",
                  static_cast<long long>(f.source));
    const Picture image = ReadPng(dir + name);
    ASSERT_EQ(image.width, 80u);  // the crop: the window is its size
    ASSERT_EQ(image.height, 96u);
    const int tolerance = f.outFourcc == IpuFourccRgb565 ? 8 : 3;
    for (std::uint32_t at : {0u, 40u * 80 + 40, 80u * 96 - 1}) {
      EXPECT_NEAR(static_cast<int>(image.pixels[at] & 0xFF),
                  GreyOf(static_cast<int>(f.source)), tolerance)
          << name;
    }
    ++checked;
  }
  EXPECT_EQ(checked, p.report.shown);
  fs::remove_all(dir);
}

TEST(PlayRunTest, SummaryGivesRatesAsPeopleWriteThem) {
  // The achieved rate is that of new frames from the first shown to the
  // last; the time before the first (its lead and conversion) does not
  // count. A 60 Hz display shows every frame of a 50 or 29.97 frames/s
  // clip, and one of a 1000 frames/s clip every tick.
  struct Case {
    const char* rate;
    const char* header;
    double achieved;
  };
  const Case cases[] = {
      {"50:1", "at 50 frames/s", 50},
      {"30000:1001", "at 29.97 frames/s", 30000.0 / 1001},
      {"1000:1", "at 1000 frames/s", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string clip = WriteGreyClip("rate.y4m", 60, c.rate);
    const Played p = Play({clip, "--rate", "60"});
    ASSERT_EQ(p.status, ExitDone) << p.err;
    EXPECT_NE(p.out.find(c.header), std::string::npos) << p.out;
    EXPECT_NEAR(p.report.achievedFps, c.achieved, c.achieved * 0.02);
    EXPECT_NE(p.out.find("achieved frame rate       " +
                         Decimal(p.report.achievedFps, 2) + " frames/s"),
              std::string::npos)
        << p.out;
  }
  // Frames 20 ms apart meet 16.7 ms ticks up to 10 ms before their time:
  // shown early on average, which the summary explains.
  const Played p = Play({WriteGreyClip("rate50.y4m", 60, "50:1")});
  ASSERT_LT(p.report.latenessMeanMs, 0);
  EXPECT_NE(p.out.find("lateness of shown frames  mean -"), std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("negative: early; a frame is due up to 10 ms before"),
            std::string::npos)
      << p.out;
}

TEST(PlayRunTest, RealtimeRunAccountsForEveryFrame) {
  const Played p = Play({"--realtime", "--duration", "1"});
  ASSERT_EQ(p.status, ExitDone) << p.err;
  EXPECT_EQ(p.report.framesRead, 30);
  ExpectEveryFrameAccounted(p.report);
  EXPECT_NE(p.out.find("clock                     realtime"),
            std::string::npos);
}

}  // namespace
}  // namespace OrvPlay
