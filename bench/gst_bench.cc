// The element in a pipeline beside GStreamer's own converters on the same
// caps: videotestsrc ! orvipuconvert ! fakesink against videotestsrc !
// videoconvert ! videoscale ! fakesink, as frames per second of a whole
// run. Three sources: 1280x720 I420 whose colours the caps leave open (so
// guessed BT.709) to 800x480 BGRx, and 1920x1080 I420 tagged BT.709 and
// BT.601 to 1280x720 BGRx, the first corrected by the host library on the
// way, the second not. At 1080p the source's drawing takes most of either
// pipeline's time, so the source alone is timed too, and the converters
// are compared also with its time taken off both pipelines. The IPU
// stand-in converts on the CPU as fast as it can. The pipelines run on
// several threads, so they are timed in real time. The plugin is taken
// from the build.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"

namespace {

constexpr int FramesPerRun = 120;

struct Caps {
  const char* source;
  const char* sink;
};

constexpr Caps Hd720ToWvga = {
    "video/x-raw,format=I420,width=1280,height=720,framerate=30/1",
    "video/x-raw,format=BGRx,width=800,height=480"};
constexpr Caps Bt709ToHd720 = {
    "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1,"
    "colorimetry=bt709",
    "video/x-raw,format=BGRx,width=1280,height=720"};
constexpr Caps Bt601ToHd720 = {
    "video/x-raw,format=I420,width=1920,height=1080,framerate=30/1,"
    "colorimetry=bt601",
    "video/x-raw,format=BGRx,width=1280,height=720"};

void RunPipeline(benchmark::State& state, const Caps& caps,
                 const std::string& converter) {
  const std::string converted =
      converter.empty() ? "" : converter + " ! " + caps.sink + " ! ";
  const std::string description =
      "videotestsrc num-buffers=" + std::to_string(FramesPerRun) +
      " pattern=ball ! " + caps.source + " ! " + converted +
      "fakesink sync=false";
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

constexpr const char* Element = "orvipuconvert";
constexpr const char* Converters = "videoconvert ! videoscale";

void BM_OrvIpuConvert(benchmark::State& state) {
  RunPipeline(state, Hd720ToWvga, Element);
}
void BM_VideoConvertScale(benchmark::State& state) {
  RunPipeline(state, Hd720ToWvga, Converters);
}
void BM_Source1080p(benchmark::State& state) {
  RunPipeline(state, Bt709ToHd720, "");
}
void BM_OrvIpuConvertBt709_1080p(benchmark::State& state) {
  RunPipeline(state, Bt709ToHd720, Element);
}
void BM_VideoConvertScaleBt709_1080p(benchmark::State& state) {
  RunPipeline(state, Bt709ToHd720, Converters);
}
void BM_OrvIpuConvertBt601_1080p(benchmark::State& state) {
  RunPipeline(state, Bt601ToHd720, Element);
}
void BM_VideoConvertScaleBt601_1080p(benchmark::State& state) {
  RunPipeline(state, Bt601ToHd720, Converters);
}

#define ORV_PIPELINE_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()

ORV_PIPELINE_BENCHMARK(BM_OrvIpuConvert);
ORV_PIPELINE_BENCHMARK(BM_VideoConvertScale);
ORV_PIPELINE_BENCHMARK(BM_Source1080p);
ORV_PIPELINE_BENCHMARK(BM_OrvIpuConvertBt709_1080p);
ORV_PIPELINE_BENCHMARK(BM_VideoConvertScaleBt709_1080p);
ORV_PIPELINE_BENCHMARK(BM_OrvIpuConvertBt601_1080p);
ORV_PIPELINE_BENCHMARK(BM_VideoConvertScaleBt601_1080p);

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
           "BM_OrvIpuConvert", {"BM_VideoConvertScale"}, TimeKind::Real, 0, 0},
       Comparison{"BM_OrvIpuConvertBt709_1080p",
                  {"BM_VideoConvertScaleBt709_1080p"},
                  TimeKind::Real,
                  0,
                  0},
       Comparison{"BM_OrvIpuConvertBt601_1080p",
                  {"BM_VideoConvertScaleBt601_1080p"},
                  TimeKind::Real,
                  0,
                  0},
       Comparison{"BM_OrvIpuConvertBt709_1080p",
                  {"BM_VideoConvertScaleBt709_1080p"},
                  TimeKind::Real,
                  0.6,
                  0,
                  "BM_Source1080p"},
       Comparison{"BM_OrvIpuConvertBt601_1080p",
                  {"BM_VideoConvertScaleBt601_1080p"},
                  TimeKind::Real,
                  0,
                  0,
                  "BM_Source1080p"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
