// Speed of the IPU stand-in's conversion of one I420 frame into an RGB565
// or 32-bit picture, set beside libyuv (a bilinear scale into a scratch
// I420 frame, then its conversion; at 1:1 the conversion alone) and
// libswscale (one sws_scale with bilinear and with fast bilinear filtering)
// doing the same work in the same run, single-threaded.
//
// Every benchmark of a case reads the same test picture from the same IPU
// memory and writes a picture of the same layout into the same IPU memory.
// The stand-in runs as the render library drives it: one task per frame
// through the task library's C functions (Standin), and, to show what the
// task's set-up and teardown cost, the conversion call alone on a task set
// up once (StandinUpdate).
//
// Each reports frames (items), the bytes of the source frame read plus the
// picture written, and output pixels per second; the run ends with a table
// of CPU time ratios against the aims.
//
// Run it pinned to one core, with repetitions interleaved at random so that
// what is compared sees the same machine, e.g. "taskset -c 2
// orv_convert_bench --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipu_picture.h"
#include "orv_ipu/ipu_lib.h"
#include "ratio_reporter.h"

#if defined(ORV_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>
#endif

#if defined(ORV_BENCH_SWSCALE)
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

enum class Format { Rgb565, Bgr32 };

const char* FormatName(Format format) {
  return format == Format::Rgb565 ? "RGB565" : "BGR32";
}

std::uint32_t BytesPerPixel(Format format) {
  return format == Format::Rgb565 ? 2 : 4;
}

// Heights given to the IPU are whole multiples of four rows, as the render
// library gives them.
constexpr std::uint32_t RowGroupMask = ~3u;

struct Geometry {
  const char* name;
  std::uint32_t sourceWidth;
  std::uint32_t sourceHeight;
  std::uint32_t outWidth;
  std::uint32_t outHeight;
  double aim;        // most time against libyuv's; 0 for none
  double aimBeyond;  // a further aim; 0 for none
};

const Geometry Geometries[] = {
    {"1920x1080_to_1280x720", 1920, 1080, 1280, 720, 1.5, 1.0},
    {"1920x1080_to_320x240", 1920, 1080, 320, 240, 0, 0},
    {"640x480_to_640x480", 640, 480, 640, 480, 2.0, 0},
};

struct Case {
  Geometry geometry;
  Format format;

  bool Scales() const {
    return geometry.sourceWidth != geometry.outWidth ||
           geometry.sourceHeight != geometry.outHeight;
  }
  std::uint32_t OutStride() const { return OutputStride(geometry.outWidth); }
  int OutStrideBytes() const {
    return static_cast<int>(OutStride() * BytesPerPixel(format));
  }
  std::size_t OutBytes() const {
    return std::size_t{OutStride()} * geometry.outHeight *
           BytesPerPixel(format);
  }
  std::size_t SourceBytes() const {
    return I420Bytes(geometry.sourceWidth, geometry.sourceHeight);
  }
  std::string Name(const char* subject) const {
    return std::string(subject) + "/" + geometry.name + "/" +
           FormatName(format);
  }
};

// The test picture and an output picture of a case, in IPU memory.
class CaseFrames {
 public:
  explicit CaseFrames(const Case& c)
      : case_(c), source_(c.SourceBytes()), output_(c.OutBytes()) {
    if (ok()) {
      DrawTestPicture(Source(), c.geometry.sourceWidth,
                      c.geometry.sourceHeight);
    }
  }

  bool ok() const { return source_.ok() && output_.ok(); }
  I420Planes Source() const {
    return I420PlanesAt(source_.pixels(), case_.geometry.sourceWidth,
                        case_.geometry.sourceHeight);
  }
  std::uint32_t sourcePhys() const { return source_.phys(); }
  std::uint8_t* output() const { return output_.pixels(); }

  // The records the render library gives for this frame: the whole source
  // frame cropped to itself, the picture in the window at the top left.
  IpuTaskInput TaskInput() const {
    IpuTaskInput input{};
    input.frameWidth = case_.geometry.sourceWidth;
    input.frameHeight = case_.geometry.sourceHeight;
    input.fourcc = IpuFourccI420;
    input.cropWidth = case_.geometry.sourceWidth;
    input.cropHeight = case_.geometry.sourceHeight & RowGroupMask;
    input.physAddr = source_.phys();
    return input;
  }
  IpuTaskOutput TaskOutput() const {
    IpuTaskOutput output{};
    output.frameWidth = case_.OutStride();
    output.frameHeight = case_.geometry.outHeight;
    output.fourcc =
        case_.format == Format::Bgr32 ? IpuFourccBgr32 : IpuFourccRgb565;
    output.physAddr = output_.phys();
    output.windowWidth = case_.geometry.outWidth;
    output.windowHeight = case_.geometry.outHeight & RowGroupMask;
    return output;
  }

 private:
  const Case case_;
  IpuBlock source_;
  IpuBlock output_;
};

void OnTaskDone(void*, int) {}

void ReportWork(benchmark::State& state, const Case& c) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(
      state.iterations() *
      static_cast<std::int64_t>(c.SourceBytes() + c.OutBytes()));
  state.counters["pixels"] = benchmark::Counter(
      static_cast<double>(c.geometry.outWidth) * c.geometry.outHeight,
      benchmark::Counter::kIsIterationInvariantRate);
}

// One task per frame: set-up, conversion, teardown.
void StandinTask(benchmark::State& state, const Case& c) {
  CaseFrames frames(c);
  if (!frames.ok()) {
    state.SkipWithError("IPU memory refused");
    return;
  }
  IpuTaskInput input = frames.TaskInput();
  IpuTaskOutput output = frames.TaskOutput();
  for (auto _ : state) {
    IpuTaskHandle handle;
    if (vek_ipu_lib_task_init(&input, nullptr, &output, IpuTaskMode, &handle) <
        0) {
      state.SkipWithError("task set-up refused");
      break;
    }
    const int converted = vek_ipu_lib_task_buf_update(
        &handle, frames.sourcePhys(), 0, 0, OnTaskDone, nullptr);
    vek_ipu_lib_task_uninit(&handle);
    if (converted < 0) {
      state.SkipWithError("conversion refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  ReportWork(state, c);
}

// The conversion call alone, on one task set up before the loop.
void StandinUpdate(benchmark::State& state, const Case& c) {
  CaseFrames frames(c);
  if (!frames.ok()) {
    state.SkipWithError("IPU memory refused");
    return;
  }
  IpuTaskInput input = frames.TaskInput();
  IpuTaskOutput output = frames.TaskOutput();
  IpuTaskHandle handle;
  if (vek_ipu_lib_task_init(&input, nullptr, &output, IpuTaskMode, &handle) <
      0) {
    state.SkipWithError("task set-up refused");
    return;
  }
  for (auto _ : state) {
    if (vek_ipu_lib_task_buf_update(&handle, frames.sourcePhys(), 0, 0,
                                    OnTaskDone, nullptr) < 0) {
      state.SkipWithError("conversion refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  vek_ipu_lib_task_uninit(&handle);
  ReportWork(state, c);
}

#if defined(ORV_BENCH_LIBYUV)

// Heap memory aligned to a cache line, for libyuv's scaled frame.
class Scratch {
 public:
  explicit Scratch(std::size_t bytes)
      : data_(static_cast<std::uint8_t*>(
            std::aligned_alloc(LineBytes, RoundUp(bytes)))) {}
  ~Scratch() { std::free(data_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  static constexpr std::size_t LineBytes = 64;
  static std::size_t RoundUp(std::size_t bytes) {
    return (bytes + LineBytes - 1) / LineBytes * LineBytes;
  }
  std::uint8_t* data_;
};

int LibyuvConvert(const I420Planes& from, const Case& c, std::uint8_t* out) {
  const int width = static_cast<int>(c.geometry.outWidth);
  const int height = static_cast<int>(c.geometry.outHeight);
  if (c.format == Format::Rgb565) {
    return libyuv::I420ToRGB565(from.y, from.yStride, from.u, from.uvStride,
                                from.v, from.uvStride, out, c.OutStrideBytes(),
                                width, height);
  }
  return libyuv::I420ToARGB(from.y, from.yStride, from.u, from.uvStride, from.v,
                            from.uvStride, out, c.OutStrideBytes(), width,
                            height);
}

void Libyuv(benchmark::State& state, const Case& c) {
  CaseFrames frames(c);
  if (!frames.ok()) {
    state.SkipWithError("IPU memory refused");
    return;
  }
  const Geometry& g = c.geometry;
  Scratch scratch(I420Bytes(g.outWidth, g.outHeight));
  const I420Planes source = frames.Source();
  const I420Planes scaled =
      I420PlanesAt(scratch.data(), g.outWidth, g.outHeight);
  const bool scales = c.Scales();
  for (auto _ : state) {
    int result = 0;
    if (scales) {
      result = libyuv::I420Scale(
          source.y, source.yStride, source.u, source.uvStride, source.v,
          source.uvStride, static_cast<int>(g.sourceWidth),
          static_cast<int>(g.sourceHeight), scaled.y, scaled.yStride, scaled.u,
          scaled.uvStride, scaled.v, scaled.uvStride,
          static_cast<int>(g.outWidth), static_cast<int>(g.outHeight),
          libyuv::kFilterBilinear);
    }
    if (result == 0) {
      result = LibyuvConvert(scales ? scaled : source, c, frames.output());
    }
    if (result != 0) {
      state.SkipWithError("libyuv refused the frame");
      break;
    }
    benchmark::ClobberMemory();
  }
  ReportWork(state, c);
}

#endif

#if defined(ORV_BENCH_SWSCALE)

void Swscale(benchmark::State& state, const Case& c, int flags) {
  CaseFrames frames(c);
  if (!frames.ok()) {
    state.SkipWithError("IPU memory refused");
    return;
  }
  const Geometry& g = c.geometry;
  SwsContext* context = sws_getContext(
      static_cast<int>(g.sourceWidth), static_cast<int>(g.sourceHeight),
      AV_PIX_FMT_YUV420P, static_cast<int>(g.outWidth),
      static_cast<int>(g.outHeight),
      c.format == Format::Rgb565 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGRA, flags,
      nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("libswscale refused the conversion");
    return;
  }
  const I420Planes source = frames.Source();
  const std::uint8_t* const sourcePlanes[] = {source.y, source.u, source.v};
  const int sourceStrides[] = {source.yStride, source.uvStride,
                               source.uvStride};
  std::uint8_t* const outPlanes[] = {frames.output()};
  const int outStrides[] = {c.OutStrideBytes()};
  for (auto _ : state) {
    if (sws_scale(context, sourcePlanes, sourceStrides, 0,
                  static_cast<int>(g.sourceHeight), outPlanes,
                  outStrides) != static_cast<int>(g.outHeight)) {
      state.SkipWithError("libswscale wrote a short picture");
      break;
    }
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  ReportWork(state, c);
}

#endif

void Register(const std::string& name,
              void (*run)(benchmark::State&, const Case&), const Case& c) {
  benchmark::RegisterBenchmark(name.c_str(), run, c)
      ->Unit(benchmark::kMicrosecond);
}

// Every benchmark of every case, the cases one after the other, and the
// comparisons of the closing table.
std::vector<Comparison> RegisterAll() {
  std::vector<Comparison> comparisons;
  for (const Geometry& geometry : Geometries) {
    for (Format format : {Format::Rgb565, Format::Bgr32}) {
      const Case c{geometry, format};
      Register(c.Name("Standin"), StandinTask, c);
      Register(c.Name("StandinUpdate"), StandinUpdate, c);
#if defined(ORV_BENCH_LIBYUV)
      Register(c.Name("Libyuv"), Libyuv, c);
#endif
#if defined(ORV_BENCH_SWSCALE)
      benchmark::RegisterBenchmark(c.Name("SwsBilinear").c_str(), Swscale, c,
                                   SWS_BILINEAR)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(c.Name("SwsFastBilinear").c_str(), Swscale,
                                   c, SWS_FAST_BILINEAR)
          ->Unit(benchmark::kMicrosecond);
#endif
      const std::string standin = c.Name("Standin");
      const std::string update = c.Name("StandinUpdate");
      comparisons.push_back({standin,
                             {c.Name("Libyuv")},
                             TimeKind::Cpu,
                             geometry.aim,
                             geometry.aimBeyond});
      comparisons.push_back({update,
                             {c.Name("Libyuv")},
                             TimeKind::Cpu,
                             geometry.aim,
                             geometry.aimBeyond});
      comparisons.push_back(
          {standin, {c.Name("SwsBilinear")}, TimeKind::Cpu, 0, 0});
      comparisons.push_back(
          {standin, {c.Name("SwsFastBilinear")}, TimeKind::Cpu, 0, 0});
      comparisons.push_back({standin, {update}, TimeKind::Cpu, 0, 0});
    }
  }
  return comparisons;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Comparison> comparisons = RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(
      "CPU time per frame against the same frame done otherwise:",
      std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
