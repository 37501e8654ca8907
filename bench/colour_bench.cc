// The host library's colour correction of one 1920x1080 I420 frame, with
// each set of rows that this build and core have, beside memcpy of the
// frame's bytes: BT.709 to BT.601 and full range to limited, in place and
// into another frame. Single thread, CPU time per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "colour_rows.h"
#include "orv_host/colour_correction.h"
#include "ratio_reporter.h"

namespace {

using OrvHost::ColourCorrection;
using OrvHost::ColourRowSet;
using OrvHost::YuvMatrix;
using OrvHost::YuvRange;

constexpr std::uint32_t Width = 1920;   // pixels
constexpr std::uint32_t Height = 1080;  // rows
constexpr std::size_t LumaBytes = std::size_t{Width} * Height;
// An I420 frame is a full luma plane plus two chroma planes of a quarter its size: 2073600 + 2 *
// 518400 = 3110400 bytes.
constexpr std::size_t FrameBytes = LumaBytes * 3 / 2;

std::vector<std::uint8_t> RandomFrame() {
  std::vector<std::uint8_t> frame(FrameBytes);
  std::uint32_t seed = 1;
  for (std::uint8_t& b : frame) {
    // The fixed starting seed gives every benchmark the same pixels. Unsigned arithmetic wraps
    // modulo 2^32, and the top byte is taken because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return frame;
}

// The planes point into the vector's own storage, so it must outlive them and must not be resized.
// U starts at byte 2073600 and V at 2592000.
OrvHost::I420Planes PlanesOf(std::vector<std::uint8_t>& frame) {
  return {frame.data(), frame.data() + LumaBytes,
          frame.data() + LumaBytes + LumaBytes / 4, Width, Width / 2};
}

void Correct(benchmark::State& state, const ColourRowSet* set,
             YuvRange range, bool inPlace) {
  const ColourCorrection correction({YuvMatrix::Bt709, range});
  const OrvHost::CorrectionCoefficients& c = correction.Coefficients();
  const OrvHost::CorrectRowsFunction rows = OrvHost::RowsFor(*set, c);
  std::vector<std::uint8_t> in = RandomFrame();
  std::vector<std::uint8_t> out(FrameBytes);
  const OrvHost::I420Planes src = PlanesOf(in);
  // In place, source and destination are the same planes, so each iteration after the first
  // corrects the previous one's output.
  const OrvHost::I420Planes dst = inPlace ? src : PlanesOf(out);
  for (auto _ : state) {
    // Two luma rows share one chroma row, so rows go in pairs and Height must be even: the last
    // pass takes luma rows 1078 and 1079 with chroma row 539.
    for (std::uint32_t y = 0; y < Height; y += 2) {
      const std::size_t chroma = std::size_t{y / 2} * src.chromaStride;
      rows(c,
           {src.y + y * src.yStride, src.y + (y + 1) * src.yStride,
            src.u + chroma, src.v + chroma, dst.y + y * dst.yStride,
            dst.y + (y + 1) * dst.yStride, dst.u + chroma, dst.v + chroma},
           Width / 2);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FrameBytes);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> in = RandomFrame();
  std::vector<std::uint8_t> out(FrameBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), FrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * FrameBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

struct Kind {
  const char* name;
  YuvRange range;
  bool inPlace;
};

constexpr Kind Kinds[] = {{"Bt709InPlace", YuvRange::Limited, true},
                          {"Bt709Copy", YuvRange::Limited, false},
                          {"FullRangeInPlace", YuvRange::Full, true},
                          {"FullRangeCopy", YuvRange::Full, false}};

// Registration and the comparisons both build their names here, so a subject and its baseline
// match the benchmarks that run.
std::string NameOf(const Kind& kind, const ColourRowSet& set) {
  return std::string("BM_Correct") + kind.name + "/" + set.name;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const ColourRowSet*> sets;
  for (const ColourRowSet& set : OrvHost::ColourRowSets()) {
    if (set.CoreRuns()) sets.push_back(&set);
  }
  std::vector<Comparison> comparisons;
  for (const Kind& kind : Kinds) {
    for (const ColourRowSet* set : sets) {
      benchmark::RegisterBenchmark(NameOf(kind, *set).c_str(), Correct, set,
                                   kind.range, kind.inPlace)
          ->Unit(benchmark::kMicrosecond);
    }
    // Each set against the next slower one, and the fastest against memcpy.
    for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
      comparisons.push_back({NameOf(kind, *sets[i]),
                             {NameOf(kind, *sets[i + 1])},
                             TimeKind::Cpu,
                             0,
                             0});
    }
    // front() needs at least one set that the core runs. The baseline string must match the
    // function name BM_Memcpy, under which BENCHMARK registers it.
    comparisons.push_back(
        {NameOf(kind, *sets.front()), {"BM_Memcpy"}, TimeKind::Cpu, 0, 0});
  }
  // Initialize removes the flags it knows from argv, so whatever remains is reported as
  // unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(
      "CPU time of the colour correction of a 1920x1080 frame:", comparisons);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
