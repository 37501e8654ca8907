// orvipuconvert leaves nothing alive after a stream with frames in flight, a
// flush and EOS: the leaks tracer (GST_TRACERS=leaks, which this test's
// CTest entry sets) lists what was made after its checkpoint and still
// lives.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gst_test_util.h"
#include "ipusim/control.h"

namespace OrvGstTest {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr const char* InCaps64x48 =
    "video/x-raw,format=I420,width=64,height=48,framerate=30/1";

GstHarness* NewHarness() {
  GstHarness* h = gst_harness_new("orvipuconvert");
  gst_harness_set_src_caps_str(h, InCaps64x48);
  gst_harness_set_sink_caps_str(h,
                                "video/x-raw,format=RGB16,width=32,height=32");
  return h;
}

void PushFrames(GstHarness* h, const SolidColour& colour, int count) {
  for (int i = 0; i < count; ++i) {
    gst_harness_push(h, SystemFrame(InCaps64x48, colour, i * GST_SECOND / 30));
  }
}

TEST(Leaks, NothingStaysAliveAfterAStream) {
  GstTracer* leaks = nullptr;
  GList* tracers = gst_tracing_get_active_tracers();
  for (GList* t = tracers; t != nullptr; t = t->next) {
    if (g_str_equal(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer")) {
      leaks = GST_TRACER(gst_object_ref(t->data));
    }
  }
  g_list_free_full(tracers, gst_object_unref);
  ASSERT_NE(leaks, nullptr) << "run with GST_TRACERS=leaks";
  // Once, so that the plugin and its registered allocator are loaded.
  gst_harness_teardown(NewHarness());
  g_signal_emit_by_name(leaks, "activity-start-tracking");
  GstHarness* h = NewHarness();
  IpuSim::SetConversionDelay(10000);
  PushFrames(h, Red, 4);
  gst_harness_push_event(h, gst_event_new_flush_start());
  gst_harness_push_event(h, gst_event_new_flush_stop(TRUE));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  gst_harness_push_event(h, gst_event_new_segment(&segment));
  PushFrames(h, Blue, 6);
  gst_harness_push_event(h, gst_event_new_eos());
  IpuSim::ResetControls();
  EXPECT_GE(gst_harness_buffers_received(h), 6u);
  gst_harness_teardown(h);
  GstStructure* checkpoint = nullptr;
  g_signal_emit_by_name(leaks, "activity-get-checkpoint", &checkpoint);
  ASSERT_NE(checkpoint, nullptr);
  // Objects made since the start of tracking, less those gone again.
  std::map<std::string, std::string> alive;
  const char* lists[] = {"objects-created-list", "objects-removed-list"};
  for (const char* list : lists) {
    const GValue* objects = gst_structure_get_value(checkpoint, list);
    ASSERT_NE(objects, nullptr) << list;
    for (guint i = 0; i < gst_value_list_get_size(objects); ++i) {
      const GstStructure* object =
          gst_value_get_structure(gst_value_list_get_value(objects, i));
      const std::string address = gst_structure_get_string(object, "address");
      if (list == lists[0]) {
        alive[address] = gst_structure_get_string(object, "type-name");
      } else {
        alive.erase(address);
      }
    }
  }
  std::string names;
  for (const auto& [address, name] : alive) names += name + " ";
  EXPECT_EQ(names, "");
  gst_structure_free(checkpoint);
  g_signal_emit_by_name(leaks, "activity-stop-tracking");
  gst_object_unref(leaks);
}

}  // namespace
}  // namespace OrvGstTest
