// Speed of the pixel copy-out on a 1280x720 frame held in memory: each
// pairing of frame format and copy depth through OrvIpuBlit, for one row and
// for the whole picture row by row, and OrvIpuBlitRGBAPic for the picture,
// and a row of a 1280x718 frame, whose last two rows the IPU leaves alone,
// beside the same row copy from the 720-row frame. Each is set beside memcpy of
// the same output bytes in the same run and, where libyuv was found, beside its
// matching conversion. All report the bytes written to the player
// (SetBytesProcessed), so the rates compare directly, and the run ends with a
// table of CPU time ratios against those baselines (RatioReporter).
//
// Run it pinned to one core, with repetitions interleaved at random so that
// a baseline and what it is compared with see the same machine, e.g.
// "taskset -c 2 orv_blit_bench --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "context/render_context.h"
#include "orv_ipu_render.h"
#include "ratio_reporter.h"

#if defined(ORV_BENCH_LIBYUV)
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#endif

namespace {

constexpr std::uint32_t FrameWidth = 1280;  // pixels
constexpr std::uint32_t FrameHeight = 720;  // rows
constexpr std::uint32_t Depth16 = 16;
constexpr std::uint32_t Depth32 = 32;

void IgnoreFrameDone(void*, std::uint32_t, std::int32_t) {}

std::uint32_t OutBytes(std::uint32_t depth) { return depth == Depth16 ? 2 : 4; }

// Random pixels in page-aligned memory, as the IPU's memory and a player's
// surface are; with source and destination aligned alike, no copy here is
// slowed by stores that alias later loads modulo the page size.
class Pixels {
 public:
  explicit Pixels(std::size_t bytes)
      : data_(static_cast<std::uint8_t*>(
            std::aligned_alloc(PageBytes, RoundUp(bytes)))) {
    std::mt19937 random(static_cast<std::uint32_t>(bytes));
    for (std::size_t i = 0; i < bytes; ++i) {
      data_[i] = static_cast<std::uint8_t>(random());
    }
  }
  ~Pixels() { std::free(data_); }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  std::uint8_t* data() { return data_; }

 private:
  static constexpr std::size_t PageBytes = 4096;
  static std::size_t RoundUp(std::size_t bytes) {
    return (bytes + PageBytes - 1) / PageBytes * PageBytes;
  }
  std::uint8_t* data_;
};

// A context with a FrameWidth x `height` frame of `format` on display.
class FrameOnDisplay {
 public:
  explicit FrameOnDisplay(orv::PixelFormat format,
                          std::uint32_t height = FrameHeight)
      : context_(nullptr, IgnoreFrameDone),
        frame_(std::size_t{FrameWidth} * height * orv::BytesPerPixel(format)) {
    orv::OutputBuffer& buffer = context_.renderer.buffers[0];
    buffer.mem.pixels = frame_.data();
    buffer.width = FrameWidth;
    buffer.height = static_cast<std::int32_t>(height);
    buffer.stride = FrameWidth;
    buffer.format = format;
    buffer.state.store(orv::BufferState::BufferRendering);
    context_.presentation.display().Push(&buffer);
    context_.presentation.display().SetCurrent(
        context_.presentation.display().Pop());
  }
  void* handle() { return &context_; }
  std::uint8_t* pixels() { return frame_.data(); }

 private:
  orv::RenderContext context_;
  Pixels frame_;
};

std::uint32_t RowFormatWidth(std::uint32_t depth) {
  return depth << 16 | FrameWidth;
}

void BlitRow(benchmark::State& state, orv::PixelFormat format,
             std::uint32_t depth) {
  FrameOnDisplay frame(format);
  Pixels out(std::size_t{FrameWidth} * OutBytes(depth));
  for (auto _ : state) {
    OrvIpuRender::OrvIpuBlit(frame.handle(), 0, RowFormatWidth(depth),
                             out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FrameWidth * OutBytes(depth));
}

// The last row the IPU writes of a frame whose height is two rows past a
// multiple of 4 (those two rows are black in memory): a copy there must cost
// what a copy from a frame of whole groups of rows costs.
void BlitRowOfPartialGroupFrame(benchmark::State& state,
                                orv::PixelFormat format, std::uint32_t depth) {
  constexpr std::uint32_t Height = FrameHeight - 2;
  constexpr std::uint32_t LastWrittenRow = (Height & ~3u) - 1;
  FrameOnDisplay frame(format, Height);
  Pixels out(std::size_t{FrameWidth} * OutBytes(depth));
  for (auto _ : state) {
    OrvIpuRender::OrvIpuBlit(frame.handle(), LastWrittenRow,
                             RowFormatWidth(depth), out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FrameWidth * OutBytes(depth));
}

void BlitPicture(benchmark::State& state, orv::PixelFormat format,
                 std::uint32_t depth) {
  FrameOnDisplay frame(format);
  const std::size_t rowBytes = std::size_t{FrameWidth} * OutBytes(depth);
  Pixels out(rowBytes * FrameHeight);
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < FrameHeight; ++y) {
      OrvIpuRender::OrvIpuBlit(frame.handle(), y, RowFormatWidth(depth),
                               out.data() + y * rowBytes);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * rowBytes * FrameHeight);
}

void BlitRgbaPicture(benchmark::State& state, orv::PixelFormat format) {
  FrameOnDisplay frame(format);
  const std::uint32_t rowBytes = FrameWidth * 4;
  Pixels out(std::size_t{rowBytes} * FrameHeight);
  for (auto _ : state) {
    OrvIpuRender::OrvIpuBlitRGBAPic(
        frame.handle(), FrameWidth << 16 | FrameHeight, rowBytes, out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * rowBytes * FrameHeight);
}

// memcpy of `rows` rows of `rowBytes`, the same bytes a copy writes.
void Memcpy(benchmark::State& state, std::uint32_t rowBytes,
            std::uint32_t rows) {
  const std::size_t bytes = std::size_t{rowBytes} * rows;
  Pixels in(bytes);
  Pixels out(bytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK_CAPTURE(BlitRow, Rgb565To16, orv::PixelFormat::FormatRgb565, Depth16);
BENCHMARK_CAPTURE(BlitRow, Bgr32To16, orv::PixelFormat::FormatBgr32, Depth16);
BENCHMARK_CAPTURE(BlitRow, Rgb565To32, orv::PixelFormat::FormatRgb565, Depth32);
BENCHMARK_CAPTURE(BlitRow, Bgr32To32, orv::PixelFormat::FormatBgr32, Depth32);
BENCHMARK_CAPTURE(BlitRowOfPartialGroupFrame, Rgb565To16,
                  orv::PixelFormat::FormatRgb565, Depth16);
BENCHMARK_CAPTURE(BlitRowOfPartialGroupFrame, Bgr32To32,
                  orv::PixelFormat::FormatBgr32, Depth32);
BENCHMARK_CAPTURE(Memcpy, Row16, FrameWidth * 2, 1);
BENCHMARK_CAPTURE(Memcpy, Row32, FrameWidth * 4, 1);

BENCHMARK_CAPTURE(BlitPicture, Rgb565To16, orv::PixelFormat::FormatRgb565,
                  Depth16);
BENCHMARK_CAPTURE(BlitPicture, Bgr32To16, orv::PixelFormat::FormatBgr32,
                  Depth16);
BENCHMARK_CAPTURE(BlitPicture, Rgb565To32, orv::PixelFormat::FormatRgb565,
                  Depth32);
BENCHMARK_CAPTURE(BlitPicture, Bgr32To32, orv::PixelFormat::FormatBgr32,
                  Depth32);
BENCHMARK_CAPTURE(BlitRgbaPicture, Rgb565, orv::PixelFormat::FormatRgb565);
BENCHMARK_CAPTURE(BlitRgbaPicture, Bgr32, orv::PixelFormat::FormatBgr32);
BENCHMARK_CAPTURE(Memcpy, Picture16, FrameWidth * 2, FrameHeight);
BENCHMARK_CAPTURE(Memcpy, Picture32, FrameWidth * 4, FrameHeight);

#if defined(ORV_BENCH_LIBYUV)

// One libyuv conversion of `rows` rows, source and destination packed.
using LibyuvConvert = int (*)(const std::uint8_t*, int, std::uint8_t*, int, int,
                              int);

void Libyuv(benchmark::State& state, LibyuvConvert convert,
            std::uint32_t inBytes, std::uint32_t outBytes, std::uint32_t rows) {
  Pixels in(std::size_t{FrameWidth} * inBytes * rows);
  Pixels out(std::size_t{FrameWidth} * outBytes * rows);
  const int inStride = static_cast<int>(FrameWidth * inBytes);
  const int outStride = static_cast<int>(FrameWidth * outBytes);
  for (auto _ : state) {
    convert(in.data(), inStride, out.data(), outStride, FrameWidth,
            static_cast<int>(rows));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::size_t{FrameWidth} *
                          outBytes * rows);
}

BENCHMARK_CAPTURE(Libyuv, RGB565ToARGBRow, libyuv::RGB565ToARGB, 2, 4, 1);
BENCHMARK_CAPTURE(Libyuv, ARGBToRGB565Row, libyuv::ARGBToRGB565, 4, 2, 1);
BENCHMARK_CAPTURE(Libyuv, ARGBCopyRow, libyuv::ARGBCopy, 4, 4, 1);
BENCHMARK_CAPTURE(Libyuv, RGB565ToARGBPicture, libyuv::RGB565ToARGB, 2, 4,
                  FrameHeight);
BENCHMARK_CAPTURE(Libyuv, ARGBToRGB565Picture, libyuv::ARGBToRGB565, 4, 2,
                  FrameHeight);
BENCHMARK_CAPTURE(Libyuv, ARGBCopyPicture, libyuv::ARGBCopy, 4, 4, FrameHeight);

#endif

// The closing table: each copy against a baseline writing the same bytes,
// with the aims for a picture in cache.
std::vector<Comparison> Comparisons() {
  struct Line {
    const char* subject;
    const char* baseline;
    double aim;  // 0 for none
  };
  const Line lines[] = {
      {"BlitRow/Rgb565To16", "Memcpy/Row16", 0},
      {"BlitRow/Bgr32To16", "Memcpy/Row16", 0},
      {"BlitRow/Rgb565To32", "Memcpy/Row32", 0},
      {"BlitRow/Bgr32To32", "Memcpy/Row32", 0},
      {"BlitRowOfPartialGroupFrame/Rgb565To16", "BlitRow/Rgb565To16", 1.1},
      {"BlitRowOfPartialGroupFrame/Bgr32To32", "BlitRow/Bgr32To32", 1.1},
      {"BlitRow/Rgb565To32", "Libyuv/RGB565ToARGBRow", 0},
      {"BlitRow/Bgr32To16", "Libyuv/ARGBToRGB565Row", 0},
      {"BlitRow/Bgr32To32", "Libyuv/ARGBCopyRow", 0},
      {"BlitPicture/Rgb565To16", "Memcpy/Picture16", 1.1},
      {"BlitPicture/Bgr32To16", "Memcpy/Picture16", 0},
      {"BlitPicture/Rgb565To32", "Memcpy/Picture32", 0},
      {"BlitPicture/Bgr32To32", "Memcpy/Picture32", 1.1},
      {"BlitRgbaPicture/Rgb565", "Memcpy/Picture32", 0},
      {"BlitRgbaPicture/Bgr32", "Memcpy/Picture32", 1.1},
      {"BlitPicture/Rgb565To32", "Libyuv/RGB565ToARGBPicture", 1.0},
      {"BlitPicture/Bgr32To16", "Libyuv/ARGBToRGB565Picture", 1.0},
      {"BlitPicture/Bgr32To32", "Libyuv/ARGBCopyPicture", 0},
      {"BlitRgbaPicture/Rgb565", "Libyuv/RGB565ToARGBPicture", 1.0},
      {"BlitRgbaPicture/Bgr32", "Libyuv/ARGBCopyPicture", 0},
  };
  std::vector<Comparison> comparisons;
  for (const Line& line : lines) {
    comparisons.push_back(
        Comparison{line.subject, {line.baseline}, TimeKind::Cpu, line.aim, 0});
  }
  return comparisons;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter("CPU time against a baseline writing the same bytes:",
                         Comparisons());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
