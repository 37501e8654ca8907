// The element in a pipeline beside GStreamer's own converters on the same
// caps: videotestsrc ! orvipuconvert ! fakesink against videotestsrc !
// videoconvert ! videoscale ! fakesink, 1280x720 I420 in, 800x480 BGRx out,
// as frames per second of a whole run. The IPU stand-in converts on the
// CPU as fast as it can. The pipelines run on several threads, so they are
// timed in real time. The plugin is taken from the build.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"

namespace {

constexpr int FramesPerRun = 120;
constexpr const char* SourceCaps =
    "video/x-raw,format=I420,width=1280,height=720,framerate=30/1";
constexpr const char* SinkCaps = "video/x-raw,format=BGRx,width=800,height=480";

void RunPipeline(benchmark::State& state, const std::string& converter) {
  const std::string description =
      "videotestsrc num-buffers=" + std::to_string(FramesPerRun) +
      " pattern=ball ! " + SourceCaps + " ! " + converter + " ! " + SinkCaps +
      " ! fakesink sync=false";
  for (auto _ : state) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      state.SkipWithError(error->message);
      g_error_free(error);
      return;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended =
        message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!ended) {
      state.SkipWithError("the pipeline did not reach EOS");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * FramesPerRun);
}

void BM_OrvIpuConvert(benchmark::State& state) {
  RunPipeline(state, "orvipuconvert");
}

void BM_VideoConvertScale(benchmark::State& state) {
  RunPipeline(state, "videoconvert ! videoscale");
}

BENCHMARK(BM_OrvIpuConvert)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();
BENCHMARK(BM_VideoConvertScale)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The plugin from this build, with a registry of the build's own.
  g_setenv("GST_PLUGIN_PATH_1_0", ORV_GST_PLUGIN_DIR, FALSE);
  g_setenv("GST_REGISTRY_1_0", ORV_GST_PLUGIN_DIR "/bench-registry.bin", FALSE);
  gst_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(
      "Real time of the element's pipeline against GStreamer's converters:",
      {Comparison{
          "BM_OrvIpuConvert", {"BM_VideoConvertScale"}, TimeKind::Real, 0, 0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
