// The copy-out for instruction counting under emulation: one named copy of
// a 1280x720 frame, repeated a given number of times, and nothing else that
// depends on that number. Run once with 0 passes and once with 10; the
// difference of the instructions executed, divided by the pixels of 10
// passes, is the cost per pixel of the copy alone (scripts/count.sh).
//
// The frame is put on display directly, as the benchmarks do, so that no
// render thread runs and the program is deterministic.
//
// Usage: orv_count_copies COPY PASSES

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "context/render_context.h"
#include "orv_ipu_render.h"

namespace {

constexpr std::uint32_t FrameWidth = 1280;  // pixels
constexpr std::uint32_t FrameHeight = 720;  // rows
constexpr std::size_t PageBytes = 4096;

void IgnoreFrameDone(void*, std::uint32_t, std::int32_t) {}

// Page-aligned, as the IPU's memory and a player's surface are.
std::uint8_t* Allocate(std::size_t bytes) {
  const std::size_t rounded = (bytes + PageBytes - 1) / PageBytes * PageBytes;
  return static_cast<std::uint8_t*>(std::aligned_alloc(PageBytes, rounded));
}

struct Copy {
  const char* name;
  orv::PixelFormat frameFormat;
  // 16 or 32 for rows through OrvIpuBlit, 0 for OrvIpuBlitRGBAPic.
  std::uint32_t rowDepth;
  // memcpy of rows of this many bytes per pixel in place of the library.
  std::uint32_t memcpyPixelBytes;
};

constexpr Copy Copies[] = {
    {"rgb565-rows32", orv::PixelFormat::FormatRgb565, 32, 0},
    {"rgb565-picture", orv::PixelFormat::FormatRgb565, 0, 0},
    {"rgb565-rows16", orv::PixelFormat::FormatRgb565, 16, 0},
    {"bgr32-rows16", orv::PixelFormat::FormatBgr32, 16, 0},
    {"bgr32-rows32", orv::PixelFormat::FormatBgr32, 32, 0},
    {"bgr32-picture", orv::PixelFormat::FormatBgr32, 0, 0},
    {"memcpy-rows32", orv::PixelFormat::FormatBgr32, 0, 4},
    {"memcpy-rows16", orv::PixelFormat::FormatRgb565, 0, 2},
};

int Usage() {
  std::fprintf(stderr, "Usage: orv_count_copies COPY PASSES\nCopies:");
  for (const Copy& copy : Copies) std::fprintf(stderr, " %s", copy.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const Copy* copy = nullptr;
  for (const Copy& c : Copies) {
    if (std::strcmp(argv[1], c.name) == 0) copy = &c;
  }
  char* end = nullptr;
  const unsigned long passes = std::strtoul(argv[2], &end, 10);
  if (copy == nullptr || *argv[2] == '\0' || *end != '\0') return Usage();

  const std::size_t inBytes =
      static_cast<std::size_t>(orv::BytesPerPixel(copy->frameFormat));
  const std::size_t outPixelBytes = copy->memcpyPixelBytes != 0
                                        ? copy->memcpyPixelBytes
                                    : copy->rowDepth == 16 ? 2
                                                           : 4;
  const std::size_t inRow = FrameWidth * inBytes;
  const std::size_t outRow = FrameWidth * outPixelBytes;
  std::uint8_t* in = Allocate(inRow * FrameHeight);
  std::uint8_t* out = Allocate(outRow * FrameHeight);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < inRow * FrameHeight; ++i) {
    seed = seed * 1664525u + 1013904223u;
    in[i] = static_cast<std::uint8_t>(seed >> 24);
  }

  orv::RenderContext context(nullptr, IgnoreFrameDone);
  orv::OutputBuffer& frame = context.renderer.buffers[0];
  frame.mem.pixels = in;
  frame.width = FrameWidth;
  frame.height = FrameHeight;
  frame.stride = FrameWidth;
  frame.format = copy->frameFormat;
  frame.state.store(orv::BufferState::BufferRendering);
  context.presentation.display().Push(&frame);
  context.presentation.display().SetCurrent(
      context.presentation.display().Pop());

  for (unsigned long pass = 0; pass < passes; ++pass) {
    if (copy->memcpyPixelBytes != 0) {
      for (std::uint32_t y = 0; y < FrameHeight; ++y) {
        std::memcpy(out + y * outRow, in + y * inRow, outRow);
      }
    } else if (copy->rowDepth != 0) {
      for (std::uint32_t y = 0; y < FrameHeight; ++y) {
        OrvIpuRender::OrvIpuBlit(&context, y, copy->rowDepth << 16 | FrameWidth,
                                 out + y * outRow);
      }
    } else {
      OrvIpuRender::OrvIpuBlitRGBAPic(&context, FrameWidth << 16 | FrameHeight,
                                      static_cast<std::uint32_t>(outRow), out);
    }
  }

  // Read the output, so that no copy can be left out, at a cost that does
  // not depend on the passes.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < outRow * FrameHeight; i += 61) sum += out[i];
  std::printf("%s %lu passes, output sum %u\n", copy->name, passes, sum);
  std::free(out);
  std::free(in);
  return 0;
}
