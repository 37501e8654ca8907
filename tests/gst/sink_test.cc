// orvipusink with a display sink made by the test: a base sink that says a
// display's size as KMS's sink does and takes the formats it is told. The
// picture's size from the display's mode and its format from the sink's
// caps, the sink's properties through the bin, the converter's count and
// QoS through it, and the display sink made at READY and dropped at NULL.

#include <gst/base/gstbasesink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>

#include "gst_test_util.h"

namespace OrvGstTest {
namespace {

// ---- A display sink ---------------------------------------------------------

struct TestDisplaySink {
  GstBaseSink parent;
  // Under the object lock.
  int displayWidth;
  int displayHeight;
  gchar* format;  // the one format it takes, or null for both
  int rendered;   // frames shown
};
struct TestDisplaySinkClass {
  GstBaseSinkClass parent;
};

GType TestDisplaySinkType();

TestDisplaySink* AsTestDisplaySink(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, TestDisplaySinkType(),
                                    TestDisplaySink);
}

enum { PropDisplayWidth = 1, PropDisplayHeight, PropFormat };

constexpr const char* DisplayCaps =
    "video/x-raw,format={BGRx,RGB16},width=[1,4096],height=[1,4096],"
    "framerate=[0/1,2147483647/1]";

GstCaps* DisplaySinkCaps(GstBaseSink* sink, GstCaps* filter) {
  GstCaps* caps = gst_caps_from_string(DisplayCaps);
  GST_OBJECT_LOCK(sink);
  if (AsTestDisplaySink(sink)->format != nullptr) {
    gst_caps_set_simple(caps, "format", G_TYPE_STRING,
                        AsTestDisplaySink(sink)->format, nullptr);
  }
  GST_OBJECT_UNLOCK(sink);
  if (filter != nullptr) {
    GstCaps* limited =
        gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = limited;
  }
  return caps;
}

GstFlowReturn Render(GstBaseSink* sink, GstBuffer*) {
  GST_OBJECT_LOCK(sink);
  ++AsTestDisplaySink(sink)->rendered;
  GST_OBJECT_UNLOCK(sink);
  return GST_FLOW_OK;
}

void SetDisplayProperty(GObject* object, guint id, const GValue* value,
                        GParamSpec* spec) {
  TestDisplaySink* self = AsTestDisplaySink(object);
  GST_OBJECT_LOCK(self);
  if (id == PropDisplayWidth) {
    self->displayWidth = g_value_get_int(value);
  } else if (id == PropDisplayHeight) {
    self->displayHeight = g_value_get_int(value);
  } else if (id == PropFormat) {
    g_free(self->format);
    self->format = g_value_dup_string(value);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

void GetDisplayProperty(GObject* object, guint id, GValue* value,
                        GParamSpec* spec) {
  TestDisplaySink* self = AsTestDisplaySink(object);
  GST_OBJECT_LOCK(self);
  if (id == PropDisplayWidth) {
    g_value_set_int(value, self->displayWidth);
  } else if (id == PropDisplayHeight) {
    g_value_set_int(value, self->displayHeight);
  } else if (id == PropFormat) {
    g_value_set_string(value, self->format);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

GstBaseSinkClass* ParentClass = nullptr;

void FinalizeDisplaySink(GObject* object) {
  g_free(AsTestDisplaySink(object)->format);
  G_OBJECT_CLASS(ParentClass)->finalize(object);
}

void InitDisplaySinkClass(gpointer klass, gpointer) {
  ParentClass = static_cast<GstBaseSinkClass*>(g_type_class_peek_parent(klass));
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = SetDisplayProperty;
  objectClass->get_property = GetDisplayProperty;
  objectClass->finalize = FinalizeDisplaySink;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE);
  g_object_class_install_property(
      objectClass, PropDisplayWidth,
      g_param_spec_int("display-width", "", "", 0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      objectClass, PropDisplayHeight,
      g_param_spec_int("display-height", "", "", 0, G_MAXINT, 0, flags));
  g_object_class_install_property(
      objectClass, PropFormat,
      g_param_spec_string("format", "", "", nullptr, flags));
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(elementClass, "Test display",
                                        "Sink/Video", "A display of a test",
                                        "orv-ipu-render");
  GstCaps* caps = gst_caps_from_string(DisplayCaps);
  gst_element_class_add_pad_template(
      elementClass,
      gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  GstBaseSinkClass* sinkClass = GST_BASE_SINK_CLASS(klass);
  sinkClass->get_caps = DisplaySinkCaps;
  sinkClass->render = Render;
}

GType TestDisplaySinkType() {
  static const GType type = g_type_register_static_simple(
      GST_TYPE_BASE_SINK, "OrvTestDisplaySink", sizeof(TestDisplaySinkClass),
      InitDisplaySinkClass, sizeof(TestDisplaySink), nullptr,
      static_cast<GTypeFlags>(0));
  return type;
}

class SinkEnvironment : public GstEnvironment {
 public:
  void SetUp() override {
    GstEnvironment::SetUp();
    // The platform's choice is tried in one test; no X server for it.
    g_unsetenv("DISPLAY");
    gst_element_register(nullptr, "orvtestdisplaysink", GST_RANK_NONE,
                         TestDisplaySinkType());
  }
};

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new SinkEnvironment);

// ---- Helpers ----------------------------------------------------------------

// A new orvipusink, owned, with `videoSink` as its display sink.
GstElement* NewSink(const char* videoSink) {
  GstElement* sink = gst_element_factory_make("orvipusink", nullptr);
  EXPECT_NE(sink, nullptr);
  if (sink == nullptr) return nullptr;
  gst_object_ref_sink(sink);
  g_object_set(sink, "video-sink", videoSink, nullptr);
  return sink;
}

// The display sink inside `bin`, with a reference, or null.
GstElement* DisplaySink(GstElement* bin) {
  GObject* child =
      gst_child_proxy_get_child_by_name(GST_CHILD_PROXY(bin), "sink");
  return child != nullptr ? GST_ELEMENT(child) : nullptr;
}

int Rendered(GstElement* sink) {
  GST_OBJECT_LOCK(sink);
  const int rendered = AsTestDisplaySink(sink)->rendered;
  GST_OBJECT_UNLOCK(sink);
  return rendered;
}

// The last frame that `sink` showed, near `colour` at its corners and
// centre (the library leaves the rows below the last multiple of 4 black).
void ExpectLastFrame(GstElement* sink, const SolidColour& colour) {
  GstSample* sample = nullptr;
  g_object_get(sink, "last-sample", &sample, nullptr);
  ASSERT_NE(sample, nullptr);
  GstVideoInfo info;
  ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample),
                                  GST_MAP_READ));
  const int w = GST_VIDEO_INFO_WIDTH(&info);
  const int h = GST_VIDEO_INFO_HEIGHT(&info);
  const bool rgb16 = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB16;
  const int points[][2] = {
      {0, 0}, {w - 1, 0}, {w / 2, h / 2}, {0, h / 4 * 4 - 1}};
  for (const auto& p : points) {
    const auto* row = static_cast<const std::uint8_t*>(
                          GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      p[1] * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    if (rgb16) {
      EXPECT_TRUE(
          NearRgb16(reinterpret_cast<const std::uint16_t*>(row)[p[0]], colour))
          << p[0] << "," << p[1] << ": 0x" << std::hex
          << (rgb16 ? reinterpret_cast<const std::uint16_t*>(row)[p[0]]
                    : reinterpret_cast<const std::uint32_t*>(row)[p[0]]);
    } else {
      EXPECT_TRUE(
          NearBgrx(reinterpret_cast<const std::uint32_t*>(row)[p[0]], colour))
          << p[0] << "," << p[1] << ": 0x" << std::hex
          << (rgb16 ? reinterpret_cast<const std::uint16_t*>(row)[p[0]]
                    : reinterpret_cast<const std::uint32_t*>(row)[p[0]]);
    }
  }
  gst_video_frame_unmap(&frame);
  gst_sample_unref(sample);
}

// ---- Tests ------------------------------------------------------------------
//
// The harness wants its element's state changes done at once: the display
// sinks it holds do not preroll (async=false).

// The IPU makes the picture at the display's mode in the sink's format:
// the sink neither scales nor converts. Without a mode (a desktop's
// window) the picture keeps its size.
TEST(Sink, TheDisplayFixesTheSizeAndTheSinkTheFormat) {
  struct Case {
    const char* videoSink;
    int inWidth, inHeight;
    const char* format;
    int width, height;
  };
  const Case cases[] = {
      {"orvtestdisplaysink async=false display-width=800 display-height=480 "
       "format=RGB16",
       1280, 720, "RGB16", 800, 450},
      {"orvtestdisplaysink async=false display-width=1280 display-height=720 "
       "format=BGRx",
       640, 480, "BGRx", 960, 720},
      {"orvtestdisplaysink async=false", 320, 240, "BGRx", 320, 240},
  };
  constexpr int Frames = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.videoSink);
    GstElement* bin = NewSink(c.videoSink);
    ASSERT_NE(bin, nullptr);
    g_object_set(bin, "sync", FALSE, nullptr);
    GstHarness* h = gst_harness_new_with_element(bin, "sink", nullptr);
    // In the IPU's own colours, which the test's frames are drawn in.
    const std::string inCaps =
        "video/x-raw,format=I420,width=" + std::to_string(c.inWidth) +
        ",height=" + std::to_string(c.inHeight) +
        ",framerate=30/1,colorimetry=bt601";
    gst_harness_set_src_caps_str(h, inCaps.c_str());
    for (int i = 0; i < Frames; ++i) {
      ASSERT_EQ(gst_harness_push(
                    h, SystemFrame(inCaps.c_str(), Green, i * GST_SECOND / 30)),
                GST_FLOW_OK);
    }
    // EOS drains the frames in flight.
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));

    GstElement* display = DisplaySink(bin);
    ASSERT_NE(display, nullptr);
    GstPad* pad = gst_element_get_static_pad(display, "sink");
    GstCaps* caps = gst_pad_get_current_caps(pad);
    ASSERT_NE(caps, nullptr);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    EXPECT_STREQ(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)),
                 c.format);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_N(&info), 1);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_D(&info), 1);
    EXPECT_EQ(Rendered(display), Frames);
    ExpectLastFrame(display, Green);
    // The harness's frames are in system memory: each was copied in, and
    // the bin says so as its converter does.
    guint64 copied = 0;
    guint64 convertCopied = 0;
    g_object_get(bin, "copied-frames", &copied, nullptr);
    gst_child_proxy_get(GST_CHILD_PROXY(bin), "convert::copied-frames",
                        &convertCopied, nullptr);
    EXPECT_EQ(copied, static_cast<guint64>(Frames));
    EXPECT_EQ(convertCopied, copied);
    gst_caps_unref(caps);
    gst_object_unref(pad);
    gst_object_unref(display);
    gst_harness_teardown(h);
    gst_object_unref(bin);
  }
}

// A new stream's caps get a new size for the same display.
TEST(Sink, EachStreamIsFittedAnew) {
  GstElement* bin = NewSink(
      "orvtestdisplaysink async=false display-width=800 "
      "display-height=480");
  ASSERT_NE(bin, nullptr);
  g_object_set(bin, "sync", FALSE, nullptr);
  GstHarness* h = gst_harness_new_with_element(bin, "sink", nullptr);
  const char* wide =
      "video/x-raw,format=I420,width=1280,height=720,framerate=30/1,"
      "colorimetry=bt601";
  const char* square =
      "video/x-raw,format=I420,width=480,height=480,framerate=30/1";
  gst_harness_set_src_caps_str(h, wide);
  ASSERT_EQ(gst_harness_push(h, SystemFrame(wide, Red, 0)), GST_FLOW_OK);
  gst_harness_set_src_caps_str(h, square);
  ASSERT_EQ(gst_harness_push(h, SystemFrame(square, Blue, GST_SECOND)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  GstElement* display = DisplaySink(bin);
  ASSERT_NE(display, nullptr);
  GstPad* pad = gst_element_get_static_pad(display, "sink");
  GstCaps* caps = gst_pad_get_current_caps(pad);
  GstVideoInfo info;
  ASSERT_TRUE(caps != nullptr && gst_video_info_from_caps(&info, caps));
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 480);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 480);
  EXPECT_EQ(Rendered(display), 2);
  ExpectLastFrame(display, Blue);
  gst_caps_unref(caps);
  gst_object_unref(pad);
  gst_object_unref(display);
  gst_harness_teardown(h);
  gst_object_unref(bin);
}

// sync, max-lateness and qos set on the bin reach the display sink, before
// it is made and after; one the bin was never given stays the display
// sink's own, as its description set it.
TEST(Sink, ItsPropertiesReachTheDisplaySink) {
  GstElement* bin = NewSink("fakesink qos=false");
  ASSERT_NE(bin, nullptr);
  g_object_set(bin, "sync", FALSE, "max-lateness", gint64{5 * GST_MSECOND},
               nullptr);
  EXPECT_EQ(DisplaySink(bin), nullptr);
  ASSERT_EQ(gst_element_set_state(bin, GST_STATE_READY),
            GST_STATE_CHANGE_SUCCESS);
  GstElement* display = DisplaySink(bin);
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(display)), "fakesink");
  gboolean sync = TRUE;
  gint64 lateness = 0;
  gboolean qos = TRUE;
  g_object_get(display, "sync", &sync, "max-lateness", &lateness, "qos", &qos,
               nullptr);
  EXPECT_FALSE(sync);
  EXPECT_EQ(lateness, gint64{5 * GST_MSECOND});
  EXPECT_FALSE(qos);
  g_object_get(bin, "qos", &qos, nullptr);
  EXPECT_FALSE(qos);

  g_object_set(bin, "sync", TRUE, "qos", TRUE, nullptr);
  g_object_get(display, "sync", &sync, "qos", &qos, nullptr);
  EXPECT_TRUE(sync);
  EXPECT_TRUE(qos);
  gst_object_unref(display);

  // Dropped at NULL, made again from the description at READY.
  ASSERT_EQ(gst_element_set_state(bin, GST_STATE_NULL),
            GST_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(DisplaySink(bin), nullptr);
  EXPECT_TRUE(GST_OBJECT_FLAG_IS_SET(bin, GST_ELEMENT_FLAG_SINK));
  g_object_set(bin, "video-sink", "orvtestdisplaysink", nullptr);
  ASSERT_EQ(gst_element_set_state(bin, GST_STATE_READY),
            GST_STATE_CHANGE_SUCCESS);
  display = DisplaySink(bin);
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(display)),
               "orvtestdisplaysink");
  g_object_get(display, "sync", &sync, "max-lateness", &lateness, nullptr);
  EXPECT_TRUE(sync);
  EXPECT_EQ(lateness, gint64{5 * GST_MSECOND});
  gst_object_unref(display);
  gst_element_set_state(bin, GST_STATE_NULL);
  gst_object_unref(bin);
}

// A display sink that cannot be made fails the change to READY with an
// error that names it; the platform's sinks are none of this program's.
TEST(Sink, WithoutADisplaySinkReadyFails) {
  struct Case {
    const char* videoSink;
    const char* says;
  };
  const Case cases[] = {
      {"nosuchsink", "nosuchsink"},
      {"", "no display sink opens a display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.videoSink);
    GstElement* bin = NewSink(c.videoSink);
    ASSERT_NE(bin, nullptr);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(bin, bus);
    EXPECT_EQ(gst_element_set_state(bin, GST_STATE_READY),
              GST_STATE_CHANGE_FAILURE);
    EXPECT_EQ(DisplaySink(bin), nullptr);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_NE(std::string(error->message).find(c.says), std::string::npos)
        << error->message;
    g_error_free(error);
    gst_message_unref(message);
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_element_set_bus(bin, nullptr);
    gst_object_unref(bus);
    gst_object_unref(bin);
  }
}

// The display sink's QoS events go up through the converter to the
// decoder, which the converter's own dropping does not replace.
TEST(Sink, QosEventsReachUpstream) {
  GstElement* bin = NewSink("orvtestdisplaysink async=false");
  ASSERT_NE(bin, nullptr);
  g_object_set(bin, "sync", FALSE, nullptr);
  GstHarness* h = gst_harness_new_with_element(bin, "sink", nullptr);
  const char* caps =
      "video/x-raw,format=I420,width=64,height=48,framerate=30/1";
  gst_harness_set_src_caps_str(h, caps);
  ASSERT_EQ(gst_harness_push(h, SystemFrame(caps, Red, 0)), GST_FLOW_OK);
  // Events before the QoS one (reconfigure, latency) are left in order.
  while (GstEvent* earlier = gst_harness_try_pull_upstream_event(h)) {
    gst_event_unref(earlier);
  }
  GstElement* display = DisplaySink(bin);
  ASSERT_NE(display, nullptr);
  GstPad* pad = gst_element_get_static_pad(display, "sink");
  EXPECT_TRUE(gst_pad_push_event(
      pad,
      gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, 40 * GST_MSECOND, 0)));
  GstEvent* event = gst_harness_try_pull_upstream_event(h);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GST_EVENT_TYPE(event), GST_EVENT_QOS);
  GstClockTimeDiff diff = 0;
  gst_event_parse_qos(event, nullptr, nullptr, &diff, nullptr);
  EXPECT_EQ(diff, 40 * GST_MSECOND);
  gst_event_unref(event);
  gst_object_unref(pad);
  gst_object_unref(display);
  gst_harness_teardown(h);
  gst_object_unref(bin);
}

}  // namespace
}  // namespace OrvGstTest
