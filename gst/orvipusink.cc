/*
 * Puts the IPU converter in front of a display sink as one video sink element, a bin whose fixed
 * part (converter, then capsfilter) is built at construction and whose display sink comes and goes
 * with state changes. ChangeState drives this: it adds the sink before the parent class moves the
 * children, learns the display's mode after they reach PAUSED, and undoes each step on the way
 * down. The mode then reaches the streaming thread through SinkState, where a pad probe turns each
 * caps event into a size on the capsfilter. Properties set before a display sink exists are stored
 * and applied when it is made; later ones go to both the store and the sink. The object lock
 * guards the shared state, and is released before calls into the display sink.
 */
#include "orvipusink.h"

#include <gst/video/video.h>

#include <array>
#include <string>
#include <vector>

#include "convert_caps.h"
#include "display_fit.h"
#include "display_sinks.h"

GST_DEBUG_CATEGORY_STATIC(gst_orv_ipu_sink_debug);
#define GST_CAT_DEFAULT gst_orv_ipu_sink_debug

namespace {

// Ids start at 1 because GObject reserves 0. PropSync to PropQos must stay adjacent and in the
// order of PassedOn, since an id minus PropSync is the index into PassedOn and SinkState::passed.
enum {
  PropVideoSink = 1,
  PropSync,
  PropMaxLateness,
  PropQos,
  PropCopiedFrames,
};

// The display sink's properties that the bin passes on, in the order of
// their ids from PropSync.
constexpr std::array<const char*, 3> PassedOn = {"sync", "max-lateness", "qos"};

// GstVideoSink's default.
constexpr gint64 DefaultMaxLateness = 20 * GST_MSECOND;

// fbdevsink's device when none is named.
constexpr const char* DefaultFramebuffer = "/dev/fb0";

// A passed-on property as the application set it; one never set is left
// to the display sink (or to a description that names its own).
struct PassedValue {
  // Has no destructor to clear it: while `set` is true it holds an initialised GValue that must be
  // released with g_value_unset.
  GValue value = G_VALUE_INIT;
  bool set = false;
};

struct SinkState {
  // Constant after init: children for the bin's life.
  GstElement* convert = nullptr;
  GstElement* filter = nullptr;

  // Under the object lock.
  std::string videoSink;  // a description; empty for the platform's
  // Kept for the bin's life, so a display sink made after a return to NULL gets the same values
  // again.
  std::array<PassedValue, PassedOn.size()> passed;
  // A borrowed pointer, the reference being the bin's; threads other than the one changing state
  // take their own through DisplaySinkRef.
  GstElement* sink = nullptr;  // a child from READY to NULL
  // The display's mode from READY to PAUSED on; 0 without one.
  int displayWidth = 0;
  int displayHeight = 0;
};

}  // namespace

struct _GstOrvIpuSink {
  GstBin parent;
  // GObject hands out zeroed memory and runs no C++ constructors, so members such as std::string
  // live in a separate object, made in init and deleted in Finalize.
  SinkState* state;
};

G_DEFINE_TYPE(GstOrvIpuSink, gst_orv_ipu_sink, GST_TYPE_BIN)
GST_ELEMENT_REGISTER_DEFINE(orvipusink, "orvipusink", ORV_GST_SINK_RANK,
                            GST_TYPE_ORV_IPU_SINK)

namespace {

// The display sink, with a reference, or null.
GstElement* DisplaySinkRef(GstOrvIpuSink* self) {
  // The reference is taken under the same lock as the read, so RemoveDisplaySink on another thread
  // cannot free the sink between the two.
  GST_OBJECT_LOCK(self);
  GstElement* sink = self->state->sink;
  if (sink != nullptr) gst_object_ref(sink);
  GST_OBJECT_UNLOCK(self);
  return sink;
}

// Asked before a display sink's property is read or set by name: GObject warns about unknown
// names, and `video-sink` may name an element or bin that lacks them.
bool HasProperty(GstElement* element, const char* name) {
  return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) !=
         nullptr;
}

// The sink `description` names, owned, or null with an error posted.
GstElement* MakeNamedSink(GstOrvIpuSink* self, const std::string& description) {
  GError* error = nullptr;
  // TRUE gives a bin of several elements a ghost pad for its unlinked pad, so that it can be
  // linked like one element. A single element comes back bare, not wrapped in a bin, so its own
  // properties such as `sync` and `display-width` stay visible to HasProperty. Fatal errors make a
  // missing element fail the whole description.
  GstElement* sink = gst_parse_bin_from_description_full(
      description.c_str(), TRUE, nullptr,
      static_cast<GstParseFlags>(GST_PARSE_FLAG_NO_SINGLE_ELEMENT_BINS |
                                 GST_PARSE_FLAG_FATAL_ERRORS),
      &error);
  // Turns the floating reference into an owned one, which AddDisplaySink gives up once the bin
  // holds its own.
  if (sink != nullptr) gst_object_ref_sink(sink);
  if (error != nullptr) {
    GST_ELEMENT_ERROR(
        self, CORE, MISSING_PLUGIN,
        ("cannot make the video sink \"%s\"", description.c_str()),
        ("%s", error->message));
    g_error_free(error);
    if (sink != nullptr) gst_object_unref(sink);
    return nullptr;
  }
  return sink;
}

// The first of the platform's sinks that reaches READY, owned, or null with
// an error posted.
GstElement* MakePlatformSink(GstOrvIpuSink* self) {
  const std::vector<std::string> candidates =
      DisplaySinkCandidates(ProbeDisplayDevices("/", g_getenv("DISPLAY")));
  // Joins the names for the error text: candidates "a" and "b" give "a, b".
  std::string tried;
  for (const std::string& name : candidates) {
    tried += (tried.empty() ? "" : ", ") + name;
    GstElement* sink = gst_element_factory_make(name.c_str(), nullptr);
    if (sink == nullptr) {
      GST_INFO_OBJECT(self, "no %s here", name.c_str());
      continue;
    }
    gst_object_ref_sink(sink);
    // READY is where a sink usually opens its device, so this tests the display and not just the
    // plugin. The chosen sink is returned still at READY and keeps the device open while it joins
    // the bin.
    if (gst_element_set_state(sink, GST_STATE_READY) ==
        GST_STATE_CHANGE_SUCCESS) {
      GST_INFO_OBJECT(self, "display sink %s", name.c_str());
      return sink;
    }
    GST_INFO_OBJECT(self, "%s does not open", name.c_str());
    // An element must be back at NULL before its last reference goes, even when READY failed.
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
  }
  GST_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE,
                    ("no display sink opens a display"),
                    ("tried %s; name one with video-sink", tried.c_str()));
  return nullptr;
}

void ApplyPassedValues(GstOrvIpuSink* self, GstElement* sink) {
  // Copies are made under the lock and applied after it, because setting a property runs the
  // sink's code and notify handlers, which must not run with the bin's lock held.
  std::array<PassedValue, PassedOn.size()> values;
  GST_OBJECT_LOCK(self);
  for (std::size_t i = 0; i < PassedOn.size(); ++i) {
    const PassedValue& passed = self->state->passed[i];
    if (!passed.set) continue;
    g_value_init(&values[i].value, G_VALUE_TYPE(&passed.value));
    g_value_copy(&passed.value, &values[i].value);
    values[i].set = true;
  }
  GST_OBJECT_UNLOCK(self);
  for (std::size_t i = 0; i < PassedOn.size(); ++i) {
    if (!values[i].set) continue;
    // A sink without the property is passed over silently; the value stays stored in the bin.
    if (HasProperty(sink, PassedOn[i])) {
      g_object_set_property(G_OBJECT(sink), PassedOn[i], &values[i].value);
    }
    g_value_unset(&values[i].value);
  }
}

// Makes the sink, names it, configures it, adds it and links it, in that order. On false an error
// has been posted, and a sink that was added but did not link is left for RemoveDisplaySink, which
// ChangeState calls.
bool AddDisplaySink(GstOrvIpuSink* self) {
  if (self->state->filter == nullptr) {
    GST_ELEMENT_ERROR(self, CORE, MISSING_PLUGIN,
                      ("capsfilter is missing (GStreamer's coreelements)"),
                      (nullptr));
    return false;
  }
  GST_OBJECT_LOCK(self);
  const std::string description = self->state->videoSink;
  GST_OBJECT_UNLOCK(self);
  GstElement* sink = description.empty() ? MakePlatformSink(self)
                                         : MakeNamedSink(self, description);
  if (sink == nullptr) return false;
  // Done before the sink has a parent, since GStreamer refuses to rename a parented object. The
  // fixed name is what GstChildProxy users look up.
  gst_object_set_name(GST_OBJECT(sink), "sink");
  // Comes after the description was parsed, so a value set on the bin wins over the same property
  // in the description.
  ApplyPassedValues(self, sink);
  gst_bin_add(GST_BIN(self), sink);
  // Linking needs both elements in the same bin, so it follows gst_bin_add.
  const bool linked = gst_element_link(self->state->filter, sink);
  GST_OBJECT_LOCK(self);
  // Stored even when linking failed, so that RemoveDisplaySink finds the sink and takes it out
  // again.
  self->state->sink = sink;
  GST_OBJECT_UNLOCK(self);
  gst_object_unref(sink);
  if (!linked) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                      ("the video sink takes none of the IPU's formats"));
  }
  return linked;
}

// Does nothing without a sink, so it can follow an AddDisplaySink that failed before adding one.
void RemoveDisplaySink(GstOrvIpuSink* self) {
  GST_OBJECT_LOCK(self);
  GstElement* sink = self->state->sink;
  // Cleared first, so that property calls from other threads stop finding the sink before it is
  // shut down. The local pointer stays valid through the bin's reference until gst_bin_remove.
  self->state->sink = nullptr;
  GST_OBJECT_UNLOCK(self);
  if (sink == nullptr) return;
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_bin_remove(GST_BIN(self), sink);
  // The bin drops its sink flag with its last sink, but stays a sink.
  GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}

// The display's mode, read once the display sink has opened its device:
// KMS says it in its display size, fbdevsink only through its device.
void LearnDisplaySize(GstOrvIpuSink* self) {
  GstElement* sink = DisplaySinkRef(self);
  if (sink == nullptr) return;
  int width = 0;
  int height = 0;
  if (HasProperty(sink, "display-width") &&
      HasProperty(sink, "display-height")) {
    g_object_get(sink, "display-width", &width, "display-height", &height,
                 nullptr);
  } else if (HasProperty(sink, "device")) {
    // Other sinks may have a `device` property that is no framebuffer path, so only an element
    // made by the fbdevsink factory is asked.
    GstElementFactory* factory = gst_element_get_factory(sink);
    if (factory != nullptr &&
        g_strcmp0(GST_OBJECT_NAME(factory), "fbdevsink") == 0) {
      gchar* device = nullptr;
      g_object_get(sink, "device", &device, nullptr);
      if (!FramebufferSize(device != nullptr ? device : DefaultFramebuffer,
                           &width, &height)) {
        width = height = 0;
      }
      g_free(device);
    }
  }
  gst_object_unref(sink);
  // Leaves the stored size at 0, with which OnInputEvent sets no caps and the picture's size is
  // left to negotiation.
  if (width <= 0 || height <= 0) {
    GST_INFO_OBJECT(self, "the display has no fixed mode");
    return;
  }
  GST_INFO_OBJECT(self, "display mode %dx%d", width, height);
  GST_OBJECT_LOCK(self);
  self->state->displayWidth = width;
  self->state->displayHeight = height;
  GST_OBJECT_UNLOCK(self);
}

// Runs after the parent class has taken the children to READY. The filter is never null here,
// because AddDisplaySink refuses READY without one.
void ForgetDisplaySize(GstOrvIpuSink* self) {
  GST_OBJECT_LOCK(self);
  self->state->displayWidth = 0;
  self->state->displayHeight = 0;
  GST_OBJECT_UNLOCK(self);
  // Null caps let anything through the capsfilter, so the next run does not start with the last
  // stream's size.
  g_object_set(self->state->filter, "caps", nullptr, nullptr);
}

// Before each stream's caps reach orvipuconvert: the size it is to make of
// them for the display's mode.
GstPadProbeReturn OnInputEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  auto* self = static_cast<GstOrvIpuSink*>(data);
  GST_OBJECT_LOCK(self);
  const int displayWidth = self->state->displayWidth;
  const int displayHeight = self->state->displayHeight;
  GST_OBJECT_UNLOCK(self);
  GstCaps* caps = nullptr;
  // The caps still belong to the event and are not unreferenced here.
  gst_event_parse_caps(event, &caps);
  GstVideoInfo in;
  // Testing the width is enough, as LearnDisplaySize stores both sides together and only when both
  // are positive. Caps that do not parse as video pass on unchanged, for orvipuconvert to accept
  // or refuse.
  if (displayWidth <= 0 || !gst_video_info_from_caps(&in, caps)) {
    return GST_PAD_PROBE_OK;
  }
  const PictureSize fit =
      FitToDisplay(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in),
                   GST_VIDEO_INFO_PAR_N(&in), GST_VIDEO_INFO_PAR_D(&in),
                   displayWidth, displayHeight);
  // Names no format, which leaves that choice to the display sink. A fit of 1440 x 1080 gives
  // video/x-raw with width 1440, height 1080 and pixel aspect ratio 1/1: non-square source pixels
  // are already worked into the size.
  GstCaps* size = gst_caps_new_simple(
      "video/x-raw", "width", G_TYPE_INT, fit.width, "height", G_TYPE_INT,
      fit.height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  GST_DEBUG_OBJECT(self, "%dx%d shown at %dx%d on a %dx%d display",
                   GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in),
                   fit.width, fit.height, displayWidth, displayHeight);
  // Set while the event waits in the probe, so that orvipuconvert negotiates its output against
  // this size and not the previous stream's.
  g_object_set(self->state->filter, "caps", size, nullptr);
  gst_caps_unref(size);
  return GST_PAD_PROBE_OK;
}

// Going up, the display sink is added before the parent class runs, so that it changes state with
// the other children. Going down, the cleanup comes after the parent class, when the children have
// already stopped.
GstStateChangeReturn ChangeState(GstElement* element,
                                 GstStateChange transition) {
  GstOrvIpuSink* self = GST_ORV_IPU_SINK(element);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !AddDisplaySink(self)) {
    RemoveDisplaySink(self);
    return GST_STATE_CHANGE_FAILURE;
  }
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(gst_orv_ipu_sink_parent_class)
          ->change_state(element, transition);
  switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY:
      // The bin has not reached READY, so the sink is dropped here and the next attempt makes a
      // new one.
      if (ret == GST_STATE_CHANGE_FAILURE) RemoveDisplaySink(self);
      break;
    case GST_STATE_CHANGE_READY_TO_PAUSED:
      // Only failure is excluded: a sink normally returns ASYNC here until its first frame
      // arrives, and its device is open by then.
      if (ret != GST_STATE_CHANGE_FAILURE) LearnDisplaySize(self);
      break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
      ForgetDisplaySize(self);
      break;
    case GST_STATE_CHANGE_READY_TO_NULL:
      RemoveDisplaySink(self);
      break;
    default:
      break;
  }
  return ret;
}

// ---- GObject ----------------------------------------------------------------

bool IsPassedOn(guint id) {
  // With PropSync at 2 and three names, ids 2, 3 and 4 pass, giving indexes 0, 1 and 2;
  // `copied-frames`, id 5, does not.
  return id >= PropSync && id < PropSync + PassedOn.size();
}

void SetProperty(GObject* object, guint id, const GValue* value,
                 GParamSpec* spec) {
  GstOrvIpuSink* self = GST_ORV_IPU_SINK(object);
  if (id == PropVideoSink) {
    const gchar* description = g_value_get_string(value);
    GST_OBJECT_LOCK(self);
    // A std::string cannot be assigned from null, so null becomes empty. The change takes effect
    // at the next NULL to READY and leaves a present sink alone.
    self->state->videoSink = description != nullptr ? description : "";
    GST_OBJECT_UNLOCK(self);
  } else if (IsPassedOn(id)) {
    PassedValue& passed = self->state->passed[id - PropSync];
    GST_OBJECT_LOCK(self);
    // g_value_init needs a cleared GValue, so an earlier value is released first.
    if (passed.set) g_value_unset(&passed.value);
    g_value_init(&passed.value, G_VALUE_TYPE(value));
    g_value_copy(value, &passed.value);
    passed.set = true;
    GST_OBJECT_UNLOCK(self);
    // Passes the value on at once to a sink that exists; without one, ApplyPassedValues does it
    // later from the stored copy.
    GstElement* sink = DisplaySinkRef(self);
    if (sink != nullptr) {
      if (HasProperty(sink, spec->name)) {
        g_object_set_property(G_OBJECT(sink), spec->name, value);
      }
      gst_object_unref(sink);
    }
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstOrvIpuSink* self = GST_ORV_IPU_SINK(object);
  if (id == PropVideoSink) {
    GST_OBJECT_LOCK(self);
    g_value_set_string(value, self->state->videoSink.c_str());
    GST_OBJECT_UNLOCK(self);
  } else if (id == PropCopiedFrames) {
    // The count is kept by the converter, so it can be read in any state, with or without a
    // display sink.
    g_object_get_property(G_OBJECT(self->state->convert), "copied-frames",
                          value);
  } else if (IsPassedOn(id)) {
    // The display sink's own value while there is one, so that what a
    // description set shows.
    GstElement* sink = DisplaySinkRef(self);
    if (sink != nullptr && HasProperty(sink, spec->name)) {
      g_object_get_property(G_OBJECT(sink), spec->name, value);
    } else {
      GST_OBJECT_LOCK(self);
      const PassedValue& passed = self->state->passed[id - PropSync];
      if (passed.set) {
        // The types match, because SetProperty stored a value that GObject had already converted
        // to the property's type.
        g_value_copy(&passed.value, value);
      } else {
        // A value never set reads as the property's declared default, for example 20000000 ns (20
        // ms) for `max-lateness`.
        g_param_value_set_default(spec, value);
      }
      GST_OBJECT_UNLOCK(self);
    }
    if (sink != nullptr) gst_object_unref(sink);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void Finalize(GObject* object) {
  GstOrvIpuSink* self = GST_ORV_IPU_SINK(object);
  // Deleting the state would not release what the GValues hold. No lock is needed, since the last
  // reference to the bin is gone; the children are the bin's to release.
  for (PassedValue& passed : self->state->passed) {
    if (passed.set) g_value_unset(&passed.value);
  }
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(gst_orv_ipu_sink_parent_class)->finalize(object);
}

// Static strings tell GObject to keep pointers to the names and texts instead of copying them, so
// they must be literals or live as long as the process.
constexpr GParamFlags ReadWrite =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

static void gst_orv_ipu_sink_class_init(GstOrvIpuSinkClass* klass) {
  GST_DEBUG_CATEGORY_INIT(gst_orv_ipu_sink_debug, "orvipusink", 0,
                          "IPU video sink");
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      elementClass, "IPU video sink", "Sink/Video",
      "Shows I420 video on the display, converted and scaled to the "
      "display's mode and format on the IPU",
      "orv-ipu-render");
  GstCaps* sinkCaps = SinkTemplateCaps();
  // The ghost pad made in init takes its caps from this template.
  gst_element_class_add_pad_template(
      elementClass,
      gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
  gst_caps_unref(sinkCaps);
  elementClass->change_state = ChangeState;

  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;
  g_object_class_install_property(
      objectClass, PropVideoSink,
      g_param_spec_string(
          "video-sink", "Video sink",
          "The display sink, as gst-launch-1.0 writes it (say, \"fbdevsink "
          "device=/dev/fb1\"), taken at READY; empty for the platform's",
          "", ReadWrite));
  // The names of this and the next two properties must match PassedOn: SetProperty forwards by the
  // property's name, ApplyPassedValues by the array's.
  g_object_class_install_property(
      objectClass, PropSync,
      g_param_spec_boolean("sync", "Sync",
                           "The display sink syncs on the clock", TRUE,
                           ReadWrite));
  g_object_class_install_property(
      objectClass, PropMaxLateness,
      g_param_spec_int64("max-lateness", "Max lateness",
                         "How late a frame may be before the display sink "
                         "drops it, in nanoseconds (-1 unlimited)",
                         -1, G_MAXINT64, DefaultMaxLateness, ReadWrite));
  g_object_class_install_property(
      objectClass, PropQos,
      g_param_spec_boolean("qos", "QoS",
                           "The display sink sends Quality-of-Service events "
                           "upstream",
                           TRUE, ReadWrite));
  g_object_class_install_property(
      objectClass, PropCopiedFrames,
      g_param_spec_uint64(
          "copied-frames", "Copied frames",
          "Input frames that arrived outside IPU memory and were copied in", 0,
          G_MAXUINT64, 0,
          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void gst_orv_ipu_sink_init(GstOrvIpuSink* self) {
  self->state = new SinkState();
  SinkState& state = *self->state;
  state.convert = gst_element_factory_make("orvipuconvert", "convert");
  gst_bin_add(GST_BIN(self), state.convert);
  // A registry without GStreamer's core elements has no capsfilter; the
  // bin then fails at READY with its name.
  state.filter = gst_element_factory_make("capsfilter", "filter");
  if (state.filter != nullptr) {
    gst_bin_add(GST_BIN(self), state.filter);
    gst_element_link(state.convert, state.filter);
  }

  GstPad* target = gst_element_get_static_pad(state.convert, "sink");
  // The probe sits on the converter's own pad, so it sees the caps event before the converter
  // does. The bin is passed without a reference, as the pad belongs to a child that stays for the
  // bin's life.
  gst_pad_add_probe(target, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnInputEvent,
                    self, nullptr);
  GstPad* pad = gst_ghost_pad_new_from_template(
      "sink", target,
      gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "sink"));
  // The ghost pad keeps its own hold on its target, so the reference from
  // gst_element_get_static_pad is returned.
  gst_object_unref(target);
  gst_element_add_pad(GST_ELEMENT(self), pad);
  // Set by hand, since the bin holds no sink element before READY. A parent bin goes by this flag
  // to order state changes and to know whose end of stream to wait for.
  GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}
