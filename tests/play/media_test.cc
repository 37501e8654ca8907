// orv-play's video input: files made here with libav's encoders, decoded
// by the player's libav source and played through the library, checked
// against an independent decode of the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/options.h"
#include "in_process.h"
#include "input/libav_source.h"
#include "player.h"
#include "run/progress.h"
#include "scratch.h"
#include "support/pattern.h"
#include "test_media.h"

namespace OrvPlay {
namespace {

namespace fs = std::filesystem;

struct Clip {
  const char* name;
  const char* file;  // its extension tells the container
  MediaSpec spec;
  bool cropped = false;  // coded larger than its picture
};

// Several codecs and containers; B-frames where the codec has them, a size
// that H.264 must code larger and crop, a pixel format that needs
// converting, and a stream that starts at a pts other than 0.
std::vector<Clip> Clips() {
  std::vector<Clip> clips = {
      {"mpeg4_avi_bframes", "a.avi", {"avi", "mpeg4"}},
      {"ffv1_mkv", "b.mkv", {"matroska", "ffv1"}},
      {"mpeg2_ts_bframes", "c.ts", {"mpegts", "mpeg2video"}},
      {"h264_mp4_cropped", "d.mp4", {"mp4", "libx264"}},
      {"raw_y4m", "e.y4m", {"yuv4mpegpipe", "wrapped_avframe"}},
      {"ffv1_422_mkv", "f.mkv", {"matroska", "ffv1"}},
  };
  clips[0].spec.bFrames = 2;
  clips[2].spec.bFrames = 2;
  clips[2].spec.startPts = 40;
  clips[3].spec.bFrames = 2;
  clips[3].spec.width = 100;
  clips[3].spec.height = 88;  // the library cuts crop heights to 4n
  clips[3].cropped = true;    // coded as 112x96
  clips[5].spec.pixelFormat = "yuv422p";
  return clips;
}

std::string MakeClip(const Clip& clip) {
  const std::string path = Scratch(std::string("media_") + clip.file);
  EXPECT_TRUE(MadeMedia(path, clip.spec));
  return path;
}

// The clip `clip` describes, made as `path` and opened by the player's
// libav source over `pool`; null, with a failure, when either cannot be
// done.
std::unique_ptr<LibavSource> OpenClip(const std::string& path,
                                      const MediaSpec& clip,
                                      OrvHost::FramePool* pool) {
  const ::testing::AssertionResult made = MadeMedia(path, clip);
  if (!made) {
    ADD_FAILURE() << made.message();
    return nullptr;
  }
  std::string error;
  std::unique_ptr<LibavSource> source =
      LibavSource::Open(path, pool, true, &error);
  EXPECT_TRUE(source) << error;
  return source;
}

// Where the pattern's white square is in `frame`: its top-left corner,
// found as the first luma row and column above 200.
orv_test::Corner SquareIn(const OrvHost::HostFrame& frame) {
  const OrvHost::PictureRect& p = frame.picture;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* row =
        frame.frame->Pixels() + std::size_t{p.y + y} * frame.width + p.x;
    for (std::uint32_t x = 0; x < p.width; ++x)
      if (row[x] > 200) return {static_cast<int>(x), static_cast<int>(y)};
  }
  return {-1, -1};
}

TEST(LibavSourceTest, FramesComeInPresentationOrderAtTheStreamsTimes) {
  for (const Clip& clip : Clips()) {
    SCOPED_TRACE(clip.name);
    if (!CanMake(clip.spec)) {
      ADD_FAILURE() << "libav cannot make " << clip.name;
      continue;
    }
    const std::string path = MakeClip(clip);
    std::string error;
    OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
    std::unique_ptr<LibavSource> source =
        LibavSource::Open(path, &pool, true, &error);
    ASSERT_TRUE(source) << error;
    const VideoFormat f = source->Format();
    EXPECT_EQ(f.pictureWidth, static_cast<std::uint32_t>(clip.spec.width));
    EXPECT_EQ(f.pictureHeight, static_cast<std::uint32_t>(clip.spec.height));
    EXPECT_GE(f.width, f.pictureX + f.pictureWidth);
    EXPECT_GE(f.height, f.pictureY + f.pictureHeight);
    EXPECT_EQ(f.width * f.height > f.pictureWidth * f.pictureHeight,
              clip.cropped);
    EXPECT_EQ(f.rateNumerator, 25u);
    EXPECT_EQ(f.rateDenominator, 1u);

    for (int i = 0; i < clip.spec.frames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      std::int64_t timeUs = -1;
      OrvHost::HostFrame frame;
      ASSERT_EQ(source->ReadNext(&pool, &frame, &timeUs, &error),
                ReadResult::Frame)
          << error;
      EXPECT_EQ(timeUs, i * 40000);
      const orv_test::Corner square = SquareIn(frame);
      pool.Release(frame.frame);
      const orv_test::Corner drawn =
          orv_test::PatternSquare(i, clip.spec.width, clip.spec.height);
      EXPECT_NEAR(square.x, drawn.x, 1);
      EXPECT_NEAR(square.y, drawn.y, 1);
    }
    std::int64_t timeUs = 0;
    OrvHost::HostFrame frame;
    EXPECT_EQ(source->ReadNext(&pool, &frame, &timeUs, &error),
              ReadResult::End);
    EXPECT_EQ(source->Conversion().empty(), clip.spec.pixelFormat == "yuv420p")
        << source->Conversion();
  }
}

TEST(LibavSourceTest, VariableFrameRateKeepsItsSpacing) {
  const std::vector<std::int64_t> ptsMs = {500, 540, 550, 620, 700, 710, 800};
  MediaSpec spec{"matroska", "ffv1"};
  spec.frames = static_cast<int>(ptsMs.size());
  spec.ptsMs = ptsMs;
  const std::string path = Scratch("media_vfr.mkv");
  OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
  const std::unique_ptr<LibavSource> source = OpenClip(path, spec, &pool);
  ASSERT_TRUE(source);
  std::string error;
  for (std::size_t i = 0; i < ptsMs.size(); ++i) {
    std::int64_t timeUs = -1;
    OrvHost::HostFrame frame;
    ASSERT_EQ(source->ReadNext(&pool, &frame, &timeUs, &error),
              ReadResult::Frame);
    pool.Release(frame.frame);
    EXPECT_EQ(timeUs, (ptsMs[i] - ptsMs[0]) * 1000) << "frame " << i;
  }
}

// The progress bar counts frames where the container counts them, time
// where it gives only its duration (a variable frame rate makes a count
// from it wrong), and neither for a raw stream, whose duration libav can
// only guess from the bit rate.
TEST(LibavSourceTest, TheProgressBarCountsWhatTheContainerKnows) {
  struct Case {
    const char* file;
    MediaSpec spec;
    std::int64_t frames;  // the bar's total; 0: not known
    bool byTime;          // the bar counts time
  };
  MediaSpec vfr{"matroska", "ffv1"};
  vfr.frames = 7;
  vfr.ptsMs = {500, 540, 550, 620, 700, 710, 800};
  MediaSpec counted{"mp4", "mpeg4"};
  counted.frames = 12;
  MediaSpec raw{"m4v", "mpeg4"};
  raw.frames = 12;
  for (const Case& c : {Case{"progress.mp4", counted, 12, false},
                        Case{"progress.mkv", vfr, 0, true},
                        Case{"progress.m4v", raw, 0, false}}) {
    SCOPED_TRACE(c.file);
    const std::string path = Scratch(c.file);
    OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
    const std::unique_ptr<LibavSource> source = OpenClip(path, c.spec, &pool);
    ASSERT_TRUE(source);
    Options options;
    const ProgressTotal total = ProgressTotalFor(options, *source, INT64_MAX);
    EXPECT_EQ(total.frames, c.frames);
    EXPECT_EQ(total.durationUs > 0, c.byTime) << total.durationUs;
    // --frames gives the number where the file does not.
    options.maxFrames = 5;
    EXPECT_EQ(ProgressTotalFor(options, *source, 5).frames, 5);
  }
}

// libav's errors about a damaged file pass through the player: printed
// (standard error is no terminal here) and counted in the summary.
TEST(LibavSourceTest, DecodeErrorsAreCountedInTheSummary) {
  MediaSpec spec{"avi", "mpeg4"};
  spec.width = 160;
  spec.height = 120;
  spec.frames = 30;
  const std::string path = Scratch("media_damaged.avi");
  ASSERT_TRUE(MadeMedia(path, spec));
  {
    // Bytes in the middle of the frames overwritten, as a bad copy would.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(file.tellg());
    for (std::streamoff at = size / 4; at < size * 3 / 4; at += 97) {
      file.seekp(at);
      file.put('\x5a');
    }
  }
  const Played played = Play({path});
  EXPECT_NE(played.err.find("[mpeg4 @ "), std::string::npos) << played.err;
  const std::size_t row = played.out.find("decode errors             ");
  ASSERT_NE(row, std::string::npos) << played.out;
  EXPECT_GT(std::stoll(played.out.substr(row + 26)), 0) << played.out;
  const Played json = Play({path, "--json"});
  EXPECT_EQ(json.out.find("\"decode_errors\": 0,"), std::string::npos);
  EXPECT_NE(json.out.find("\"decode_errors\": "), std::string::npos);
  // A sound file has none.
  const std::string sound = Scratch("media_sound.avi");
  ASSERT_TRUE(MadeMedia(sound, spec));
  const Played clean = Play({sound, "--json"});
  EXPECT_NE(clean.out.find("\"decode_errors\": 0,"), std::string::npos);
  EXPECT_EQ(clean.err, "");
}

// A file cut short, as a download stopped halfway leaves it: its index
// names every frame, the second half of them is missing, and the frame
// threads report the frame cut in two from avcodec_receive_frame.
TEST(LibavSourceTest, AFileCutInHalfPlaysTheFramesItHas) {
  for (const char* encoder : {"libx264", "libx265", "mpeg4"}) {
    SCOPED_TRACE(encoder);
    MediaSpec spec{"mp4", encoder};
    if (!CanMake(spec)) continue;
    spec.width = 320;
    spec.height = 240;
    spec.frames = 60;
    spec.bFrames = 2;
    spec.faststart = true;
    const std::string path = Scratch(std::string("media_cut_") + encoder + ".mp4");
    ASSERT_TRUE(MadeMedia(path, spec));
    fs::resize_file(path, fs::file_size(path) / 2);
    const Played played = Play({path});
    EXPECT_EQ(played.status, ExitDone) << played.err;
    EXPECT_GT(played.report.framesRead, 10) << played.out << played.err;
    EXPECT_LT(played.report.framesRead, spec.frames);
    EXPECT_NE(played.out.find("frames read"), std::string::npos) << played.out;
    // H.264's and HEVC's frame threads refuse the frame cut in two;
    // MPEG-4 Part 2 conceals what is missing.
    if (spec.codec != "mpeg4") {
      EXPECT_NE(played.out.find("damaged frames            1 "),
                std::string::npos)
          << played.out;
    }
  }
}

// A host that keeps every frame runs the pool dry: the read fails with the
// pool's message, whichever threads decode, and is not taken for the end.
TEST(LibavSourceTest, ADryPoolFailsTheReadWithThePoolsMessage) {
  MediaSpec spec{"avi", "mpeg4"};
  spec.frames = 60;
  const std::string path = Scratch("media_dry.avi");
  OrvHost::FramePool pool(2, std::chrono::milliseconds(10));
  const std::unique_ptr<LibavSource> source = OpenClip(path, spec, &pool);
  ASSERT_TRUE(source);
  std::string error;
  std::vector<OrvHost::HostFrame> kept;
  ReadResult result = ReadResult::Frame;
  while (result == ReadResult::Frame) {
    OrvHost::HostFrame frame;
    std::int64_t timeUs = 0;
    result = source->ReadNext(&pool, &frame, &timeUs, &error);
    if (result == ReadResult::Frame) kept.push_back(frame);
  }
  EXPECT_EQ(result, ReadResult::Failed);
  EXPECT_LT(kept.size(), std::size_t{60});
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("source frames in IPU memory are in use"),
            std::string::npos)
      << error;
  for (const OrvHost::HostFrame& frame : kept) pool.Release(frame.frame);
}

TEST(LibavSourceTest, RefusesWhatIsNoVideoNamingTheFile) {
  const std::string text = Scratch("media_text.mp4");
  std::ofstream(text) << "not a video at all, just some words\n";
  const std::string empty = Scratch("media_empty.mkv");
  std::ofstream(empty).close();
  for (const std::string& path : {text, empty, Scratch("media_missing.mp4")}) {
    SCOPED_TRACE(path);
    std::string error;
    OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
    EXPECT_FALSE(LibavSource::Open(path, &pool, true, &error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  }
}

// Every frame of every clip reaches the screen, in order, stamped with its
// own time, and shows what an independent decode of the file shows.
TEST(PlayMediaTest, EveryFrameIsShownInOrderWithTheRightPicture) {
  for (const Clip& clip : Clips()) {
    SCOPED_TRACE(clip.name);
    const std::string path = MakeClip(clip);
    const std::string dir = Scratch(std::string("media_out_") + clip.name);
    fs::remove_all(dir);
    const Played played = Play({path, "--out", dir, "--every", "1"});
    ASSERT_EQ(played.status, ExitDone) << played.err;
    const Report& r = played.report;
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.framesRead, clip.spec.frames);
    EXPECT_EQ(r.shown, clip.spec.frames);
    ASSERT_EQ(r.frames.size(), static_cast<std::size_t>(clip.spec.frames));
    for (std::size_t i = 0; i < r.frames.size(); ++i)
      EXPECT_EQ(r.frames[i].timestamp, 100 + 40 * i) << "frame " << i;

    const std::vector<Picture> reference = DecodeToRgb(path);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(clip.spec.frames));
    for (int i = 0; i < clip.spec.frames; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      char name[32];
      std::snprintf(name, sizeof(name), "/frame-%06d.png", i);
      const Picture shown = ReadPng(dir + name);
      const double same = Psnr(shown, reference[static_cast<std::size_t>(i)]);
      EXPECT_GT(same, 30) << "dB";
      // Closer to its own frame than to its neighbours: the right picture.
      for (int other : {i - 1, i + 1}) {
        if (other < 0 || other >= clip.spec.frames) continue;
        EXPECT_LT(Psnr(shown, reference[static_cast<std::size_t>(other)]),
                  same - 6);
      }
    }
    if (clip.spec.pixelFormat != "yuv420p") {
      EXPECT_NE(played.out.find("libswscale from yuv422p to I420"),
                std::string::npos)
          << played.out;
    }
  }
}

// Pixels twice as wide as high: the picture is shown twice as wide as it
// is coded, by default and in a window's aspect.
TEST(PlayMediaTest, AnamorphicVideoIsShownAtItsDisplaySize) {
  MediaSpec spec("matroska", "mpeg4");
  spec.pixelAspectNumerator = 2;
  spec.frames = 4;
  const std::string path = Scratch("media_anamorphic.mkv");
  OrvHost::FramePool pool(4, std::chrono::milliseconds(0));
  const std::unique_ptr<LibavSource> source = OpenClip(path, spec, &pool);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Format().pixelAspectNumerator, 2u);
  EXPECT_EQ(source->Format().pixelAspectDenominator, 1u);
  EXPECT_EQ(DisplayWidth(source->Format(), 64), 128u);

  const std::string dir = Scratch("media_out_anamorphic");
  fs::remove_all(dir);
  const Played played = Play({path, "--out", dir, "--every", "1"});
  ASSERT_EQ(played.status, ExitDone) << played.err;
  const std::vector<Picture> reference = DecodeToRgb(path, 128, 48);
  ASSERT_EQ(reference.size(), 4u);
  const Picture shown = ReadPng(dir + "/frame-000002.png");
  EXPECT_EQ(shown.width, 128u);
  EXPECT_EQ(shown.height, 48u);
  EXPECT_GT(Psnr(shown, reference[2]), 30);
}

}  // namespace
}  // namespace OrvPlay
