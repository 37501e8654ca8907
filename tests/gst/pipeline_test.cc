// orvipuconvert in whole pipelines with GStreamer's own elements: from
// videotestsrc, from an H.264 file through avdec_h264 (every frame matched
// with an independent decode, and none copied), into ximagesink under Xvfb
// (a screenshot matched), and NV12 refused at negotiation; and playbin on
// its own choosing orvipusink where it is ranked as on a board, through a
// pause and a seek. Each pipeline is bounded in time.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gst_test_util.h"
#include "ipusim/control.h"
#include "support/made_media.h"
#include "support/png_file.h"
#include "support/required_tools.h"
#include "support/rgb_decode.h"
#include "support/virtual_display.h"

namespace OrvGstTest {
namespace {

using orv_test::DecodeToRgb;
using orv_test::MadeMedia;
using orv_test::MediaSpec;
using orv_test::Picture;
using orv_test::ReadPng;
using orv_test::VirtualDisplay;

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// Bound on one pipeline's run.
constexpr GstClockTime PipelineTimeout = 120 * GST_SECOND;

constexpr int ClipWidth = 320;
constexpr int ClipHeight = 240;
constexpr int ClipFrames = 30;
constexpr int ClipRate = 25;  // frames per second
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
std::string MakeClip(int width = ClipWidth, int height = ClipHeight,
                     int frames = ClipFrames, bool tagsBt601 = false) {
  const std::string path = ScratchDir() + "/clip.mp4";
  MediaSpec spec("mp4", "libx264");
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  spec.rate = ClipRate;
  spec.tagsBt601 = tagsBt601;
  EXPECT_TRUE(MadeMedia(path, spec));
  return path;
}

// The start of a pipeline that plays `clip` through `decoder`, up to the
// element that comes next.
std::string FromClip(const std::string& clip,
                     const std::string& decoder = "avdec_h264") {
  return "filesrc location=" + clip + " ! qtdemux ! h264parse ! " + decoder +
         " ! ";
}

// 32-bit frames at the clip's size.
std::string ClipCaps() {
  return "video/x-raw,format=BGRx,width=" + std::to_string(ClipWidth) +
         ",height=" + std::to_string(ClipHeight);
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

// The buffers that reach the sink pad of `pipeline`'s element "convert"
// while the object lives, counted on the streaming thread, which calls
// `onEach` (when not null) with the count so far.
class BuffersIntoConvert {
 public:
  explicit BuffersIntoConvert(GstElement* pipeline,
                              void (*onEach)(int count) = nullptr)
      : onEach_(onEach) {
    GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), "convert");
    pad_ = gst_element_get_static_pad(convert, "sink");
    gst_object_unref(convert);
    probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &Probe, this,
                               nullptr);
  }
  ~BuffersIntoConvert() {
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
  }
  BuffersIntoConvert(const BuffersIntoConvert&) = delete;
  BuffersIntoConvert& operator=(const BuffersIntoConvert&) = delete;

  int Count() const { return count_.load(std::memory_order_relaxed); }

 private:
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* self = static_cast<BuffersIntoConvert*>(data);
    // relaxed: a count alone, read once the pipeline has ended.
    const int count = self->count_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (self->onEach_ != nullptr) self->onEach_(count);
    return GST_PAD_PROBE_OK;
  }

  void (*const onEach_)(int count);
  GstPad* pad_ = nullptr;
  gulong probe_ = 0;
  std::atomic<int> count_{0};
};

void Stop(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

Picture ImageOfSample(GstSample* sample) {
  Picture image;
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
  bool WaitForEos(std::vector<Picture>* frames) {
    std::unique_lock<std::mutex> hold(lock_);
    const bool ended = ended_.wait_for(
        hold, std::chrono::nanoseconds(PipelineTimeout), [&] { return eos_; });
    *frames = frames_;
    return ended;
  }

 private:
  void Add(Picture image) {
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
  std::vector<Picture> frames_;  // guarded by lock_
  bool eos_ = false;             // guarded by lock_
};

// The frames that reach the appsink `sink` of `description` by EOS, and
// into `copied` the frames that its element `convert` copied.
std::vector<Picture> FramesOf(const std::string& description,
                              guint64* copied = nullptr) {
  std::vector<Picture> frames;
  GstElement* pipeline = Launch(description);
  if (pipeline == nullptr) return frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  FrameCollector collector(sink);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  EXPECT_TRUE(collector.WaitForEos(&frames));
  if (copied != nullptr) *copied = CopiedFrames(pipeline);
  Stop(pipeline);
  return frames;
}

// `window` shows frame `index` of `reference`: near it, and nearer it than
// its neighbours.
void ExpectShows(const Picture& window, const std::vector<Picture>& reference,
                 std::size_t index) {
  ASSERT_LT(index, reference.size());
  ASSERT_FALSE(window.pixels.empty());
  const double own = Psnr(window, reference[index]);
  EXPECT_GE(own, MinPsnrDb);
  if (index > 0) {
    EXPECT_GT(own, Psnr(window, reference[index - 1]));
  }
  if (index + 1 < reference.size()) {
    EXPECT_GT(own, Psnr(window, reference[index + 1]));
  }
}

// Each frame shows its own picture of `reference`.
void ExpectMatches(const std::vector<Picture>& frames,
                   const std::vector<Picture>& reference) {
  ASSERT_EQ(frames.size(), reference.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ExpectShows(frames[i], reference, i);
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
  const BuffersIntoConvert buffers(pipeline);
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  gst_app_src_push_buffer(
      GST_APP_SRC(src),
      gst_buffer_new_allocate(nullptr, 64 * 48 * 3 / 2, nullptr));
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  EXPECT_NE(RunToEnd(pipeline).find("not-negotiated"), std::string::npos);
  EXPECT_EQ(buffers.Count(), 0);
  gst_object_unref(src);
  Stop(pipeline);
}

TEST(Pipeline, H264FramesMatchAnIndependentDecodeWithoutCopies) {
  const std::string clip = MakeClip();
  guint64 copied = G_MAXUINT64;
  const std::vector<Picture> frames =
      FramesOf(FromClip(clip) + "orvipuconvert name=convert ! " + ClipCaps() +
                   " ! appsink name=sink sync=false",
               &copied);
  // The decoder decodes into the element's pool of IPU memory.
  EXPECT_EQ(copied, 0u);
  ExpectMatches(frames, DecodeToRgb(clip, ClipWidth, ClipHeight));
}

// An X server for a test that takes screenshots of it; false when there
// is none (the test is skipped or failed as support/virtual_display.h
// says) and the caller returns.
bool StartDisplay(VirtualDisplay* display) {
  return orv_test::HaveTools({"import"}, "imagemagick") && display->Start();
}

// The clip's window on `display`: at the top left of a screen without a
// window manager. The screen is kept as `name`.png.
Picture WindowShot(const VirtualDisplay& display, const std::string& name) {
  Picture window;
  const std::string shot = ScratchDir() + "/" + name + ".png";
  const std::string command =
      "import -display " + display.Name() + " -window root png:" + shot;
  gint status = -1;
  if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status,
                                 nullptr) ||
      status != 0) {
    ADD_FAILURE() << "no screenshot: " << command;
    return window;
  }
  window = orv_test::TopLeft(ReadPng(shot), ClipWidth, ClipHeight);
  if (window.pixels.empty())
    ADD_FAILURE() << "the screen is smaller than the clip";
  return window;
}

TEST(Pipeline, XimagesinkShowsTheLastFrame) {
  VirtualDisplay display;
  if (!StartDisplay(&display)) return;
  const std::string clip = MakeClip();
  GstElement* pipeline =
      Launch(FromClip(clip) + "orvipuconvert name=convert ! " + ClipCaps() +
             " ! ximagesink display=" + display.Name() + " sync=false");
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(RunToEnd(pipeline), "");
  EXPECT_EQ(CopiedFrames(pipeline), 0u);

  // The window keeps the last frame until the pipeline stops.
  const Picture window = WindowShot(display, "screen");
  Stop(pipeline);
  const std::vector<Picture> reference =
      DecodeToRgb(clip, ClipWidth, ClipHeight);
  ExpectShows(window, reference, ClipFrames - 1);
}

// ---- playbin and orvipusink -------------------------------------------------

// orvipusink in this program's registry ranked as the board's build ranks
// it (the development build ranks it none).
void RankTheSinkAsOnABoard() {
  GstPluginFeature* sink =
      gst_registry_lookup_feature(gst_registry_get(), "orvipusink");
  ASSERT_NE(sink, nullptr);
  gst_plugin_feature_set_rank(sink, ORV_GST_BOARD_SINK_RANK);
  gst_object_unref(sink);
}

// The orvipusink somewhere inside `pipeline`, with a reference, or null.
GstElement* FindIpuSink(GstElement* pipeline) {
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  GstElement* found = nullptr;
  while (found == nullptr && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != nullptr &&
        g_strcmp0(GST_OBJECT_NAME(factory), "orvipusink") == 0) {
      found = GST_ELEMENT(gst_object_ref(element));
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// The sink shows every frame however late it comes, so that the window
// holds the frames the test looks for on a slow machine (under the
// sanitizers): through the sink's own properties, as an application sets
// them on the sink playbin chose.
void ShowEveryFrame(GstElement*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr ||
      g_strcmp0(GST_OBJECT_NAME(factory), "orvipusink") != 0) {
    return;
  }
  g_object_set(element, "qos", FALSE, "max-lateness", gint64{-1}, nullptr);
}

// A playbin of `clip` with nothing chosen for it, on `display`.
GstElement* Playbin(const std::string& clip, const VirtualDisplay& display) {
  // Both ximagesink and orvipusink's choice of it read DISPLAY.
  g_setenv("DISPLAY", display.Name().c_str(), TRUE);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  EXPECT_NE(playbin, nullptr);
  if (playbin == nullptr) return nullptr;
  gchar* uri = gst_filename_to_uri(clip.c_str(), nullptr);
  g_object_set(playbin, "uri", uri, nullptr);
  g_free(uri);
  g_signal_connect(playbin, "element-setup", G_CALLBACK(ShowEveryFrame),
                   nullptr);
  return playbin;
}

// Whether `pipeline` finished its state change within PipelineTimeout.
bool Settled(GstElement* pipeline) {
  return gst_element_get_state(pipeline, nullptr, nullptr, PipelineTimeout) ==
         GST_STATE_CHANGE_SUCCESS;
}

TEST(Playbin, PicksTheIpuSinkOnABoardAndPlaysToTheEnd) {
  VirtualDisplay display;
  if (!StartDisplay(&display)) return;
  RankTheSinkAsOnABoard();
  const std::string clip = MakeClip();
  GstElement* playbin = Playbin(clip, display);
  ASSERT_NE(playbin, nullptr);
  EXPECT_EQ(RunToEnd(playbin), "");

  GstElement* sink = FindIpuSink(playbin);
  ASSERT_NE(sink, nullptr) << "playbin did not choose orvipusink";
  guint64 copied = G_MAXUINT64;
  g_object_get(sink, "copied-frames", &copied, nullptr);
  EXPECT_EQ(copied, 0u);
  GObject* displaySink =
      gst_child_proxy_get_child_by_name(GST_CHILD_PROXY(sink), "sink");
  ASSERT_NE(displaySink, nullptr);
  EXPECT_STREQ(
      GST_OBJECT_NAME(gst_element_get_factory(GST_ELEMENT(displaySink))),
      "ximagesink");
  // What the application set on the bin reached the display sink.
  gint64 lateness = 0;
  gboolean qos = TRUE;
  g_object_get(displaySink, "max-lateness", &lateness, "qos", &qos, nullptr);
  EXPECT_EQ(lateness, -1);
  EXPECT_FALSE(qos);
  g_object_unref(displaySink);
  gst_object_unref(sink);

  const Picture window = WindowShot(display, "screen");
  Stop(playbin);
  ExpectShows(window, DecodeToRgb(clip, ClipWidth, ClipHeight), ClipFrames - 1);
}

// Paused, the window shows the frame prerolled; a seek shows the frame it
// went to; paused and played again, the stream reaches its end.
TEST(Playbin, PausesAndSeeksThroughTheIpuSink) {
  VirtualDisplay display;
  if (!StartDisplay(&display)) return;
  RankTheSinkAsOnABoard();
  const std::string clip = MakeClip();
  const std::vector<Picture> reference =
      DecodeToRgb(clip, ClipWidth, ClipHeight);
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(ClipFrames));
  GstElement* playbin = Playbin(clip, display);
  ASSERT_NE(playbin, nullptr);

  gst_element_set_state(playbin, GST_STATE_PAUSED);
  ASSERT_TRUE(Settled(playbin));
  {
    SCOPED_TRACE("prerolled");
    ExpectShows(WindowShot(display, "prerolled"), reference, 0);
  }

  // No key frame (libx264 makes frames 0 and 12 of this clip ones): the
  // decoder starts at an earlier one, and what lies between is not shown.
  constexpr int SeekFrame = 17;
  ASSERT_TRUE(gst_element_seek_simple(
      playbin, GST_FORMAT_TIME,
      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
      SeekFrame * GST_SECOND / ClipRate));
  ASSERT_TRUE(Settled(playbin));
  {
    SCOPED_TRACE("after the seek");
    ExpectShows(WindowShot(display, "seeked"), reference, SeekFrame);
  }
  gint64 position = -1;
  ASSERT_TRUE(gst_element_query_position(playbin, GST_FORMAT_TIME, &position));
  EXPECT_EQ(position, static_cast<gint64>(SeekFrame * GST_SECOND / ClipRate));

  gst_element_set_state(playbin, GST_STATE_PLAYING);
  ASSERT_TRUE(Settled(playbin));
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  ASSERT_TRUE(Settled(playbin));
  EXPECT_EQ(RunToEnd(playbin), "");
  {
    SCOPED_TRACE("at the end");
    ExpectShows(WindowShot(display, "ended"), reference, ClipFrames - 1);
  }
  GstElement* sink = FindIpuSink(playbin);
  ASSERT_NE(sink, nullptr);
  guint64 copied = G_MAXUINT64;
  g_object_get(sink, "copied-frames", &copied, nullptr);
  EXPECT_EQ(copied, 0u);
  gst_object_unref(sink);
  Stop(playbin);
}

// GStreamer's reports of memory copies, from any thread, while it lives:
// GST_PERFORMANCE's "memcpy ..." from _sysmem_copy, _fallback_mem_copy and
// the IPU allocator's copy.
class CopyReports {
 public:
  // The functions themselves, not their macros, which compare a function
  // pointer with a void pointer; null stands for the default log function.
  CopyReports() {
    (gst_debug_remove_log_function)(nullptr);
    (gst_debug_add_log_function)(&Log, this, nullptr);
    gst_debug_set_threshold_for_name("GST_PERFORMANCE", GST_LEVEL_LOG);
  }
  ~CopyReports() {
    gst_debug_set_threshold_for_name("GST_PERFORMANCE", GST_LEVEL_NONE);
    gst_debug_remove_log_function_by_data(this);
    (gst_debug_add_log_function)(nullptr, nullptr, nullptr);
  }
  CopyReports(const CopyReports&) = delete;
  CopyReports& operator=(const CopyReports&) = delete;

  int Count() const { return count_.load(std::memory_order_relaxed); }
  std::string First() {
    std::lock_guard<std::mutex> hold(lock_);
    return first_;
  }

 private:
  static void Log(GstDebugCategory* category, GstDebugLevel, const gchar*,
                  const gchar* function, gint, GObject*,
                  GstDebugMessage* message, gpointer data) {
    if (g_strcmp0(gst_debug_category_get_name(category), "GST_PERFORMANCE") !=
            0 ||
        std::strncmp(gst_debug_message_get(message), "memcpy", 6) != 0) {
      return;
    }
    auto* self = static_cast<CopyReports*>(data);
    // relaxed: a count alone, read after the pipeline has stopped.
    if (self->count_.fetch_add(1, std::memory_order_relaxed) == 0) {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->first_ =
          std::string(function) + ": " + gst_debug_message_get(message);
    }
  }

  std::atomic<int> count_{0};
  std::mutex lock_;
  std::string first_;  // guarded by lock_
};

TEST(Pipeline, H264At1080pWithEightDecodingThreadsIsNeverCopied) {
  const std::string clip = MakeClip(1920, 1080, 50, true);
  GstElement* pipeline =
      Launch(FromClip(clip, "avdec_h264 max-threads=8") +
             "orvipuconvert name=convert ! video/x-raw,format=BGRx ! "
             "fakesink sync=false");
  ASSERT_NE(pipeline, nullptr);
  CopyReports copies;
  EXPECT_EQ(RunToEnd(pipeline), "");
  EXPECT_EQ(CopiedFrames(pipeline), 0u);
  Stop(pipeline);
  EXPECT_EQ(copies.Count(), 0) << copies.First();
}

TEST(Pipeline, VideocropOffsetsShowTheRegionThatVideoconvertShows) {
  const std::string source =
      "videotestsrc num-buffers=3 pattern=smpte ! "
      "video/x-raw,format=I420,width=640,height=480 ! "
      "videocrop left=100 top=52 right=200 bottom=100 ! ";
  const std::string sink =
      " ! video/x-raw,format=BGRx ! appsink name=sink sync=false";
  const std::vector<Picture> ipu = FramesOf(source + "orvipuconvert" + sink);
  const std::vector<Picture> reference =
      FramesOf(source + "videoconvert" + sink);
  ASSERT_EQ(ipu.size(), 3u);
  ASSERT_EQ(reference.size(), 3u);
  for (std::size_t i = 0; i < ipu.size(); ++i) {
    EXPECT_EQ(ipu[i].width, 340u);
    EXPECT_EQ(ipu[i].height, 328u);
    // About 31 dB (the first frames at RGB565 precision); the top left
    // corner instead of the region gives 3 dB.
    EXPECT_GE(Psnr(ipu[i], reference[i]), 25.0) << "frame " << i;
  }
}

// Whether a pipeline's end is one that a user can act on: EOS, or an error
// that says that the IPU's memory ran out.
void ExpectCleanEnd(const std::string& end) {
  EXPECT_TRUE(end.empty() || end.find("IPU memory") != std::string::npos)
      << end;
}

TEST(Pipeline, IpuMemoryRefusedMidStreamEndsCleanly) {
  const std::string clip = MakeClip(640, 360, 40, true);
  GstElement* pipeline =
      Launch(FromClip(clip, "avdec_h264 max-threads=4") +
             "orvipuconvert name=convert ! video/x-raw,format=BGRx ! "
             "fakesink sync=false");
  ASSERT_NE(pipeline, nullptr);
  // From the tenth frame on, every allocation of IPU memory fails.
  const BuffersIntoConvert buffers(pipeline, [](int count) {
    if (count == 10) IpuSim::FailNextAllocations(1 << 30);
  });
  const std::string end = RunToEnd(pipeline);
  IpuSim::FailNextAllocations(0);
  ExpectCleanEnd(end);
  EXPECT_GE(buffers.Count(), 10);
  Stop(pipeline);
}

TEST(Pipeline, FourPipelinesInOneProcessEndCleanly) {
  // Less IPU memory than four 720p streams can take, which the stand-in's
  // pool of a test process of its own (as CTest runs them) can be made.
  if (!IpuSim::SetPoolSize(std::size_t{96} << 20)) {
    GTEST_SKIP() << "the IPU's memory is in use already";
  }
  const std::string clip = MakeClip(1280, 720, 25, true);
  std::vector<std::string> ends(4);
  std::vector<std::thread> runs;
  for (std::string& end : ends) {
    runs.emplace_back([&clip, &end] {
      GstElement* pipeline =
          Launch(FromClip(clip) +
                 "orvipuconvert ! video/x-raw,format=BGRx ! fakesink "
                 "sync=false");
      if (pipeline == nullptr) return;
      end = RunToEnd(pipeline);
      Stop(pipeline);
    });
  }
  for (std::thread& run : runs) run.join();
  for (const std::string& end : ends) ExpectCleanEnd(end);
}

// The first error on the pipeline's bus so far, empty without one.
std::string PendingError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  std::string result;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    if (result.empty()) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      result = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
               error->message + " (" + (debug != nullptr ? debug : "") + ")";
      g_error_free(error);
      g_free(debug);
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return result;
}

TEST(Pipeline, RandomStateChangesSeeksCapsChangesAndEosEndCleanly) {
  GstElement* pipeline = Launch(
      "videotestsrc pattern=ball ! capsfilter name=caps "
      "caps=video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! "
      "orvipuconvert ! video/x-raw,format=BGRx ! fakesink sync=true");
  ASSERT_NE(pipeline, nullptr);
  GstElement* caps = gst_bin_get_by_name(GST_BIN(pipeline), "caps");
  const GstState states[] = {GST_STATE_NULL, GST_STATE_READY, GST_STATE_PAUSED,
                             GST_STATE_PLAYING};
  const char* const sizes[] = {
      "video/x-raw,format=I420,width=320,height=240,framerate=30/1",
      "video/x-raw,format=I420,width=176,height=144,framerate=30/1"};
  std::mt19937 random(27);
  GstState current = GST_STATE_NULL;
  for (int step = 0; step < 150; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned action = random() % 4;
    if (action == 0 || current < GST_STATE_PAUSED) {
      current = states[random() % 4];
      gst_element_set_state(pipeline, current);
      ASSERT_NE(
          gst_element_get_state(pipeline, nullptr, nullptr, PipelineTimeout),
          GST_STATE_CHANGE_FAILURE)
          << PendingError(pipeline);
    } else if (action == 1) {
      EXPECT_TRUE(gst_element_seek_simple(
          pipeline, GST_FORMAT_TIME,
          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0));
      // The sink prerolls again before the pipeline is back in its state.
      ASSERT_NE(
          gst_element_get_state(pipeline, nullptr, nullptr, PipelineTimeout),
          GST_STATE_CHANGE_FAILURE)
          << PendingError(pipeline);
    } else if (action == 2 && current == GST_STATE_PAUSED) {
      // Only while prerolled: a caps query on the streaming thread that
      // sees the capsfilter's old caps at its start and the new ones at its
      // end finds no caps at all, which is capsfilter's, not the element's.
      GstCaps* next = gst_caps_from_string(sizes[random() % 2]);
      g_object_set(caps, "caps", next, nullptr);
      gst_caps_unref(next);
    } else if (current == GST_STATE_PLAYING) {
      // Only while playing, the state reached: the source takes its stream
      // lock for it, which its thread holds while the sink waits in
      // preroll.
      gst_element_send_event(pipeline, gst_event_new_eos());
    }
    ASSERT_EQ(PendingError(pipeline), "");
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  EXPECT_NE(gst_element_get_state(pipeline, nullptr, nullptr, PipelineTimeout),
            GST_STATE_CHANGE_FAILURE);
  EXPECT_EQ(PendingError(pipeline), "");
  gst_object_unref(caps);
  Stop(pipeline);
}

TEST(Pipeline, DamagedH264StreamsEndWithinTheirBound) {
  const std::string clip = MakeClip();
  std::ifstream in(clip, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 4096u);
  // Bytes flipped in the picture data (the clip's index is at its end) at
  // three rates, and the clip cut in half.
  struct Damage {
    const char* name;
    std::size_t flips;
    std::size_t length;
  };
  const Damage damages[] = {
      {"a few flips", 8, bytes.size()},
      {"many flips", 200, bytes.size()},
      {"a flip in every 64 bytes", bytes.size() / 64, bytes.size()},
      {"cut in half", 0, bytes.size() / 2}};
  std::mt19937 random(29);
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::vector<char> damaged(bytes.begin(), bytes.begin() + damage.length);
    const std::size_t end = bytes.size() * 8 / 10;
    for (std::size_t i = 0; i < damage.flips; ++i) {
      damaged[64 + random() % (end - 64)] ^=
          static_cast<char>(1 + random() % 255);
    }
    const std::string path = ScratchDir() + "/damaged.mp4";
    std::ofstream(path, std::ios::binary)
        .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    GstElement* pipeline =
        Launch(FromClip(path) +
               "orvipuconvert ! video/x-raw,format=BGRx ! fakesink "
               "sync=false");
    ASSERT_NE(pipeline, nullptr);
    // EOS or an error, either is an end; a hang or a crash is not.
    EXPECT_NE(RunToEnd(pipeline), "timed out");
    Stop(pipeline);
  }
}

}  // namespace
}  // namespace OrvGstTest
