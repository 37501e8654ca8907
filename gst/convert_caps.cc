/*
 * Builds the caps that each side of the converter offers and settles the output size for a fixed
 * input. The templates and the transform share the same helpers for sizes and output formats, so
 * what is advertised and what is negotiated agree: I420 in, BGRx or RGB16 out. Fixation works in a
 * strict order, since each step feeds the next: the input's display aspect, the output's pixel
 * aspect, the width to height ratio in pixels, then the two sizes. When a step cannot be computed,
 * gst_caps_fixate settles what is left.
 */
#include "convert_caps.h"

#include <gst/video/video.h>

#include "orv_ipu_render.h"

namespace {

// The render library's output bounds, as caps fields hold them.
constexpr int MinOutputSize = static_cast<int>(OrvIpuRender::MinOutputSize);
constexpr int MaxOutputSize = static_cast<int>(OrvIpuRender::MaxOutputSize);

void SetSizes(GstStructure* s, int minSize, int maxSize) {
  gst_structure_set(s, "width", GST_TYPE_INT_RANGE, minSize, maxSize, "height",
                    GST_TYPE_INT_RANGE, minSize, maxSize, nullptr);
}

// The list order is a preference: fixation takes the first entry, so BGRx wins where both formats
// remain. Appending copies the value, which lets `format` be reused, and the structure takes over
// `list`, so only `format` is unset here.
void SetOutputFormats(GstStructure* s) {
  GValue list = G_VALUE_INIT;
  GValue format = G_VALUE_INIT;
  gst_value_list_init(&list, 2);
  g_value_init(&format, G_TYPE_STRING);
  g_value_set_static_string(&format, "BGRx");
  gst_value_list_append_value(&list, &format);
  g_value_set_static_string(&format, "RGB16");
  gst_value_list_append_value(&list, &format);
  gst_structure_take_value(s, "format", &list);
  g_value_unset(&format);
}

int Clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// The nearest size to `wanted` that `field` of `s` allows, fixing it.
int FixNearest(GstStructure* s, const char* field, int wanted) {
  // A range or list may not hold `wanted`, so the field is read back rather than assumed: 2000
  // wanted from a range of 16 to 1024 gives 1024. A field that is already fixed keeps its value.
  gst_structure_fixate_field_nearest_int(s, field, wanted);
  int value = 0;
  gst_structure_get_int(s, field, &value);
  return value;
}

// Size along one axis that keeps `ratio` (this axis over the other) for
// the other axis's `size`.
int Along(int size, int ratioN, int ratioD) {
  // A size of 480 at 16/9 gives 853.33, rounded to 853. The product is formed in 64 bits, and
  // capping it at G_MAXINT keeps the cast from turning a huge size negative.
  const guint64 value = gst_util_uint64_scale_int_round(
      static_cast<guint64>(size), ratioN, ratioD);
  return value > G_MAXINT ? G_MAXINT : static_cast<int>(value);
}

}  // namespace

GstCaps* SinkTemplateCaps() {
  GstCaps* caps = gst_caps_from_string("video/x-raw, format=(string)I420");
  SetSizes(gst_caps_get_structure(caps, 0), MinSourceSize, MaxSourceSize);
  // The range starts at 0/1 because that is how raw video caps express a variable frame rate.
  gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                      G_MAXINT, 1, nullptr);
  return caps;
}

GstCaps* SrcTemplateCaps() {
  GstCaps* caps = gst_caps_from_string("video/x-raw");
  GstStructure* s = gst_caps_get_structure(caps, 0);
  SetOutputFormats(s);
  SetSizes(s, MinOutputSize, MaxOutputSize);
  gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                      G_MAXINT, 1, nullptr);
  return caps;
}

GstCaps* TransformConvertCaps(GstPadDirection direction, GstCaps* caps,
                              GstCaps* filter) {
  // The result is new and belongs to the caller; `caps` and `filter` are only read. It can be
  // empty, when no structure is in plain system memory or the filter shares nothing with it.
  GstCaps* result = gst_caps_new_empty();
  const guint count = gst_caps_get_size(caps);
  for (guint i = 0; i < count; ++i) {
    GstCapsFeatures* features = gst_caps_get_features(caps, i);
    if (!gst_caps_features_is_equal(features,
                                    GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
      continue;
    }
    // Working on a copy leaves `caps` intact and carries over the fields not touched below, such
    // as the frame rate, which therefore stays the same on both sides.
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
    // These fields describe the pixels of one side only; left in, they would wrongly bind the
    // other side, whose format differs.
    gst_structure_remove_fields(s, "format", "colorimetry", "chroma-site",
                                nullptr);
    // Caps of the sink pad yield what the source pad can produce, and the other way round.
    if (direction == GST_PAD_SINK) {
      SetOutputFormats(s);
      SetSizes(s, MinOutputSize, MaxOutputSize);
    } else {
      gst_structure_set(s, "format", G_TYPE_STRING, "I420", nullptr);
      SetSizes(s, MinSourceSize, MaxSourceSize);
    }
    // The output may choose another pixel shape, so a given one is widened to a range. An absent
    // field is left absent.
    if (gst_structure_has_field(s, "pixel-aspect-ratio")) {
      gst_structure_set(s, "pixel-aspect-ratio", GST_TYPE_FRACTION_RANGE, 1,
                        G_MAXINT, G_MAXINT, 1, nullptr);
    }
    // Takes over `s` and drops it if the result already covers it, so two inputs that differ only
    // in size do not produce duplicates.
    result = gst_caps_merge_structure(result, s);
  }
  if (filter != nullptr) {
    // With the filter as first operand and the FIRST mode, the result follows the filter's order
    // of preference. Neither operand is consumed, hence the unref of the old result.
    GstCaps* limited =
        gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(result);
    result = limited;
  }
  return result;
}

GstCaps* FixateOutputCaps(GstCaps* caps, GstCaps* othercaps) {
  // Only the first structure, the most preferred, is considered from here on. Both calls may
  // return a different caps object, so the structure pointers must be fetched after them.
  othercaps = gst_caps_truncate(othercaps);
  othercaps = gst_caps_make_writable(othercaps);
  GstStructure* in = gst_caps_get_structure(caps, 0);
  GstStructure* out = gst_caps_get_structure(othercaps, 0);

  int fromW = 0;
  int fromH = 0;
  gst_structure_get_int(in, "width", &fromW);
  gst_structure_get_int(in, "height", &fromH);
  int fromParN = 1;
  int fromParD = 1;
  gst_structure_get_fraction(in, "pixel-aspect-ratio", &fromParN, &fromParD);
  // A size that is missing reads as 0 and has no aspect to keep. A missing pixel aspect stays 1/1
  // and passes.
  if (fromW <= 0 || fromH <= 0 || fromParN <= 0 || fromParD <= 0) {
    return gst_caps_fixate(othercaps);
  }

  int darN = 0;
  int darD = 0;
  // For 720x576 with pixels of 16/15 this is 11520/8640, reduced to 4/3. The call fails if the
  // terms overflow an int.
  if (!gst_util_fraction_multiply(fromW, fromH, fromParN, fromParD, &darN,
                                  &darD)) {
    return gst_caps_fixate(othercaps);
  }
  const GValue* width = gst_structure_get_value(out, "width");
  const GValue* height = gst_structure_get_value(out, "height");
  const bool widthFixed = width != nullptr && gst_value_is_fixed(width);
  const bool heightFixed = height != nullptr && gst_value_is_fixed(height);

  int toParN = 1;
  int toParD = 1;
  if (gst_structure_has_field(out, "pixel-aspect-ratio")) {
    // With both sizes given, the pixels take the shape that keeps the
    // display aspect, as videoscale gives them; otherwise the input's shape
    // where it can, and the free size keeps the aspect.
    int wantedParN = fromParN;
    int wantedParD = fromParD;
    if (widthFixed && heightFixed) {
      int w = 0;
      int h = 0;
      gst_structure_get_int(out, "width", &w);
      gst_structure_get_int(out, "height", &h);
      // Display aspect times height over width: 4/3 on a fixed 720x480 output wants pixels of 8/9.
      if (!gst_util_fraction_multiply(darN, darD, h, w, &wantedParN,
                                      &wantedParD)) {
        return gst_caps_fixate(othercaps);
      }
    }
    // The nearest allowed fraction may differ from the wanted one, so it is read back and the
    // sizes are derived from what was really chosen.
    gst_structure_fixate_field_nearest_fraction(out, "pixel-aspect-ratio",
                                                wantedParN, wantedParD);
    gst_structure_get_fraction(out, "pixel-aspect-ratio", &toParN, &toParD);
  }
  // Width over height of the output picture in pixels: the display aspect
  // over the output's pixel aspect.
  int ratioN = 0;
  int ratioD = 0;
  // A 4/3 display aspect with 8/9 pixels gives 4/3 * 9/8 = 3/2, the shape of 720x480.
  if (!gst_util_fraction_multiply(darN, darD, toParD, toParN, &ratioN,
                                  &ratioD)) {
    return gst_caps_fixate(othercaps);
  }

  // One fixed size determines the other: height 480 at a ratio of 4/3 asks for width 640. When
  // both are fixed, no branch runs and they stand.
  if (heightFixed && !widthFixed) {
    int h = 0;
    gst_structure_get_int(out, "height", &h);
    FixNearest(out, "width", Along(h, ratioN, ratioD));
  } else if (widthFixed && !heightFixed) {
    int w = 0;
    gst_structure_get_int(out, "width", &w);
    // The ratio is turned over here, since the height is derived from the width.
    FixNearest(out, "height", Along(w, ratioD, ratioN));
  } else if (!widthFixed && !heightFixed) {
    // The input's height where the output may have it and its width then
    // fits; otherwise the width nearest to the one that keeps the aspect.
    GstStructure* trial = gst_structure_copy(out);
    // Tried on a copy, because a height fixed in `out` could not be freed again if the matching
    // width turned out not to be allowed.
    const int h =
        FixNearest(trial, "height", Clamp(fromH, MinOutputSize, MaxOutputSize));
    const int wantedW = Along(h, ratioN, ratioD);
    const int w = FixNearest(trial, "width", wantedW);
    gst_structure_free(trial);
    // At 4/3, an input height of 576 wants width 768. If the output allows at most 640, the trial
    // fails, the width becomes 640 and the height is recomputed as 480.
    if (w == wantedW) {
      gst_structure_set(out, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                        nullptr);
    } else {
      const int fitW = FixNearest(out, "width", w);
      FixNearest(out, "height", Along(fitW, ratioD, ratioN));
    }
  }
  return gst_caps_fixate(othercaps);
}
