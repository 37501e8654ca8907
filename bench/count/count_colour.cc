// The host's colour correction for instruction counting under emulation:
// one named correction of a 1280x720 I420 frame, repeated a given number
// of times. Run once with 0 passes and once with 10; the difference of the
// instructions executed, divided by the pixels of 10 passes, is the cost
// per pixel of the correction (scripts/count.sh).
//
// Usage: orv_count_colour CORRECTION PASSES

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "orv_host/colour_correction.h"

namespace {

constexpr std::uint32_t FrameWidth = 1280;  // pixels
constexpr std::uint32_t FrameHeight = 720;  // rows

struct Correction {
  const char* name;
  OrvHost::YuvSource source;
  bool inPlace;  // else from one frame into another, as a writing pass
};

constexpr Correction Corrections[] = {
    {"bt709-in-place",
     {OrvHost::YuvMatrix::Bt709, OrvHost::YuvRange::Limited},
     true},
    {"bt709-copy",
     {OrvHost::YuvMatrix::Bt709, OrvHost::YuvRange::Limited},
     false},
    {"full-range-in-place",
     {OrvHost::YuvMatrix::Bt709, OrvHost::YuvRange::Full},
     true},
    {"full-range-copy",
     {OrvHost::YuvMatrix::Bt709, OrvHost::YuvRange::Full},
     false},
};

int Usage() {
  std::fprintf(stderr,
               "Usage: orv_count_colour CORRECTION PASSES\nCorrections:");
  for (const Correction& c : Corrections) std::fprintf(stderr, " %s", c.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const Correction* correction = nullptr;
  for (const Correction& c : Corrections) {
    if (std::strcmp(argv[1], c.name) == 0) correction = &c;
  }
  char* end = nullptr;
  const unsigned long passes = std::strtoul(argv[2], &end, 10);
  if (correction == nullptr || *argv[2] == '\0' || *end != '\0') return Usage();

  const std::size_t luma = std::size_t{FrameWidth} * FrameHeight;
  const std::size_t bytes = luma * 3 / 2;
  std::vector<std::uint8_t> in(bytes);
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t seed = 1;
  for (std::uint8_t& b : in) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  auto planes = [luma](std::vector<std::uint8_t>& frame) {
    return OrvHost::I420Planes{frame.data(), frame.data() + luma,
                               frame.data() + luma + luma / 4, FrameWidth,
                               FrameWidth / 2};
  };
  const OrvHost::ColourCorrection colour(correction->source);
  const OrvHost::I420Planes src = planes(in);
  const OrvHost::I420Planes dst = correction->inPlace ? src : planes(out);
  for (unsigned long pass = 0; pass < passes; ++pass)
    colour.Apply(src, dst, FrameWidth, FrameHeight);

  const std::vector<std::uint8_t>& result = correction->inPlace ? in : out;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes; i += 61) sum += result[i];
  // The rows' variant differs between cores, the output must not.
  std::fprintf(stderr, "%s rows\n", OrvHost::ColourKernelsName());
  std::printf("%s %lu passes, output sum %u\n", correction->name, passes, sum);
  return 0;
}
