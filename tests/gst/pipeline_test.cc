// orvipuconvert in whole pipelines with GStreamer's own elements: from
// videotestsrc, from an H.264 file through avdec_h264 (every frame matched
// with an independent decode, and none copied), into ximagesink under Xvfb
// (a screenshot matched), and NV12 refused at negotiation. Each pipeline is
// bounded in time.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gst_test_util.h"
#include "play_media.h"

namespace OrvGstTest {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// Bound on one pipeline's run.
constexpr GstClockTime PipelineTimeout = 120 * GST_SECOND;

constexpr int ClipWidth = 320;
constexpr int ClipHeight = 240;
constexpr int ClipFrames = 30;
// Least PSNR of a frame against the independent decode (libswscale, BT.601,
// accurate rounding, full chroma interpolation), both 1:1 in 32-bit pixels.
// The element asks the library for 32-bit frames, so every frame, the first
// after start too, is converted at full precision and comes to about 55 dB
// (a frame converted in RGB565 comes to 37-37.5 dB). Chroma read from the
// decoder's padding past the picture's last row and column brings every
// frame down to about 32.5 dB.
constexpr double MinPsnrDb = 35.0;

std::string ScratchDir() {
  const std::string dir =
      std::string(ORV_GST_TEST_SCRATCH) + "/" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir;
}

// A new clip of moving, changing colours; its path.
std::string MakeClip() {
  const std::string path = ScratchDir() + "/clip.mp4";
  OrvPlay::MediaSpec spec("mp4", "libx264");
  spec.width = ClipWidth;
  spec.height = ClipHeight;
  spec.frames = ClipFrames;
  std::string error;
  EXPECT_TRUE(OrvPlay::MakeMedia(path, spec, &error)) << error;
  return path;
}

// The pipeline, or null with a failure.
GstElement* Launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return nullptr;
  }
  return pipeline;
}

// Plays to EOS or an error; the error's debug text, empty at EOS.
std::string RunToEnd(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, PipelineTimeout,
      static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  gst_object_unref(bus);
  std::string result;
  if (message == nullptr) {
    result = "timed out";
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    result = std::string(error->message) + ": " + (debug ? debug : "");
    g_error_free(error);
    g_free(debug);
  }
  if (message != nullptr) gst_message_unref(message);
  return result;
}

guint64 CopiedFrames(GstElement* pipeline) {
  GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), "convert");
  guint64 copied = G_MAXUINT64;
  g_object_get(convert, "copied-frames", &copied, nullptr);
  gst_object_unref(convert);
  return copied;
}

void Stop(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

OrvPlay::Image ImageOfSample(GstSample* sample) {
  OrvPlay::Image image;
  GstVideoInfo info;
  EXPECT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample),
                           GST_MAP_READ)) {
    ADD_FAILURE() << "cannot map a sample";
    return image;
  }
  image.width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&info));
  image.height = static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&info));
  image.pixels.resize(std::size_t{image.width} * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(
                          GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, row + 4 * x, 4);
      image.pixels[y * image.width + x] = 0xFF000000u | pixel;
    }
  }
  gst_video_frame_unmap(&frame);
  return image;
}

// The frames that an appsink receives until EOS, made into images on the
// streaming thread that hands them over: the sink's own queue passes
// samples between threads under GLib's locks, which the thread sanitizer
// does not see.
class FrameCollector {
 public:
  explicit FrameCollector(GstElement* sink) {
    GstAppSinkCallbacks callbacks{};
    callbacks.eos = [](GstAppSink*, gpointer self) {
      static_cast<FrameCollector*>(self)->Finish();
    };
    callbacks.new_sample = [](GstAppSink* appsink,
                              gpointer self) -> GstFlowReturn {
      GstSample* sample = gst_app_sink_pull_sample(appsink);
      if (sample == nullptr) return GST_FLOW_ERROR;
      static_cast<FrameCollector*>(self)->Add(ImageOfSample(sample));
      gst_sample_unref(sample);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  }

  // The frames, once EOS came within PipelineTimeout; false without EOS.
  bool WaitForEos(std::vector<OrvPlay::Image>* frames) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool ended = ended_.wait_for(
        hold, std::chrono::nanoseconds(PipelineTimeout), [&] { return eos_; });
    *frames = frames_;
    return ended;
  }

 private:
  void Add(OrvPlay::Image image) {
    std::lock_guard<std::mutex> hold(lock_);
    frames_.push_back(std::move(image));
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      eos_ = true;
    }
    ended_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable ended_;
  std::vector<OrvPlay::Image> frames_;  // guarded by lock_
  bool eos_ = false;                    // guarded by lock_
};

// Frame i is nearer its own reference than the neighbours' ones.
void ExpectMatches(const std::vector<OrvPlay::Image>& frames,
                   const std::vector<OrvPlay::DecodedPicture>& reference) {
  ASSERT_EQ(frames.size(), reference.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const double own = OrvPlay::Psnr(frames[i], reference[i].image);
    EXPECT_GE(own, MinPsnrDb);
    if (i > 0) {
      EXPECT_GT(own, OrvPlay::Psnr(frames[i], reference[i - 1].image));
    }
    if (i + 1 < frames.size()) {
      EXPECT_GT(own, OrvPlay::Psnr(frames[i], reference[i + 1].image));
    }
  }
}

TEST(Pipeline, VideotestsrcToRgb16ForAnLcd) {
  GstElement* pipeline = Launch(
      "videotestsrc num-buffers=30 ! orvipuconvert name=convert ! "
      "video/x-raw,format=RGB16,width=800,height=480 ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(RunToEnd(pipeline), "");
  // videotestsrc draws into the pool that the element proposes.
  EXPECT_EQ(CopiedFrames(pipeline), 0u);
  Stop(pipeline);
}

TEST(Pipeline, Nv12IsRefusedAtNegotiation) {
  GError* error = nullptr;
  GstElement* linked = gst_parse_launch(
      "videotestsrc ! video/x-raw,format=NV12 ! orvipuconvert ! fakesink",
      &error);
  EXPECT_NE(error, nullptr);
  if (error != nullptr) g_error_free(error);
  if (linked != nullptr) gst_object_unref(linked);

  // From a source that links first and states its caps later: the caps
  // fail, and no buffer reaches the element.
  GstElement* pipeline = Launch(
      "appsrc name=src format=time "
      "caps=video/x-raw,format=NV12,width=64,height=48,framerate=30/1 ! "
      "orvipuconvert name=convert ! fakesink");
  ASSERT_NE(pipeline, nullptr);
  GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), "convert");
  GstPad* sink = gst_element_get_static_pad(convert, "sink");
  int buffers = 0;
  gst_pad_add_probe(
      sink, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer count) {
        ++*static_cast<int*>(count);
        return GST_PAD_PROBE_OK;
      },
      &buffers, nullptr);
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  gst_app_src_push_buffer(
      GST_APP_SRC(src),
      gst_buffer_new_allocate(nullptr, 64 * 48 * 3 / 2, nullptr));
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  EXPECT_NE(RunToEnd(pipeline).find("not-negotiated"), std::string::npos);
  EXPECT_EQ(buffers, 0);
  gst_object_unref(src);
  gst_object_unref(sink);
  gst_object_unref(convert);
  Stop(pipeline);
}

TEST(Pipeline, H264FramesMatchAnIndependentDecodeWithoutCopies) {
  const std::string clip = MakeClip();
  GstElement* pipeline = Launch(
      "filesrc location=" + clip +
      " ! qtdemux ! h264parse ! avdec_h264 ! orvipuconvert name=convert ! "
      "video/x-raw,format=BGRx,width=" +
      std::to_string(ClipWidth) + ",height=" + std::to_string(ClipHeight) +
      " ! appsink name=sink sync=false");
  ASSERT_NE(pipeline, nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  FrameCollector collector(sink);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<OrvPlay::Image> frames;
  EXPECT_TRUE(collector.WaitForEos(&frames));
  // The decoder decodes into the element's pool of IPU memory.
  EXPECT_EQ(CopiedFrames(pipeline), 0u);
  Stop(pipeline);
  ExpectMatches(frames, OrvPlay::DecodeToRgb(clip, ClipWidth, ClipHeight));
}

// An X server for the test: Xvfb on a display it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    gchar* argv[] = {const_cast<gchar*>("Xvfb"),
                     const_cast<gchar*>("-displayfd"),
                     const_cast<gchar*>(fd.c_str()),
                     const_cast<gchar*>("-screen"),
                     const_cast<gchar*>("0"),
                     const_cast<gchar*>("640x480x24"),
                     const_cast<gchar*>("-nolisten"),
                     const_cast<gchar*>("tcp"),
                     nullptr};
    GError* error = nullptr;
    const bool started = g_spawn_async(
        nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(
            G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
            G_SPAWN_LEAVE_DESCRIPTORS_OPEN | G_SPAWN_STDOUT_TO_DEV_NULL |
            G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid_, &error);
    close(fds[1]);
    if (!started) {
      g_error_free(error);
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts clients.
    char number[16] = {};
    const ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (got > 0)
      display_ = ":" + std::string(number, std::strcspn(number, "\n"));
  }
  ~VirtualDisplay() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& Name() const { return display_; }

 private:
  GPid pid_ = 0;
  std::string display_;
};

TEST(Pipeline, XimagesinkShowsTheLastFrame) {
  VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
  const std::string clip = MakeClip();
  GstElement* pipeline = Launch(
      "filesrc location=" + clip +
      " ! qtdemux ! h264parse ! avdec_h264 ! orvipuconvert name=convert ! "
      "video/x-raw,format=BGRx,width=" +
      std::to_string(ClipWidth) + ",height=" + std::to_string(ClipHeight) +
      " ! ximagesink display=" + display.Name() + " sync=false");
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(RunToEnd(pipeline), "");
  EXPECT_EQ(CopiedFrames(pipeline), 0u);

  // The window keeps the last frame until the pipeline stops.
  const std::string shot = ScratchDir() + "/screen.png";
  const std::string command =
      "import -display " + display.Name() + " -window root png:" + shot;
  gint status = -1;
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr,
                                        &status, nullptr));
  ASSERT_EQ(status, 0);
  Stop(pipeline);

  const OrvPlay::Image screen = OrvPlay::ReadPng(shot);
  ASSERT_GE(screen.width, static_cast<std::uint32_t>(ClipWidth));
  ASSERT_GE(screen.height, static_cast<std::uint32_t>(ClipHeight));
  // The window sits at the top left of a screen without a window manager.
  OrvPlay::Image window;
  window.width = ClipWidth;
  window.height = ClipHeight;
  for (int y = 0; y < ClipHeight; ++y) {
    for (int x = 0; x < ClipWidth; ++x) {
      window.pixels.push_back(screen.pixels[y * screen.width + x]);
    }
  }
  const std::vector<OrvPlay::DecodedPicture> reference =
      OrvPlay::DecodeToRgb(clip, ClipWidth, ClipHeight);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(ClipFrames));
  const double last = OrvPlay::Psnr(window, reference.back().image);
  EXPECT_GE(last, MinPsnrDb);
  EXPECT_GT(last, OrvPlay::Psnr(window, reference[ClipFrames - 2].image));
}

}  // namespace
}  // namespace OrvGstTest
