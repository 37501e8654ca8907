// Fuzz target: the two copy functions with arbitrary positions, counts,
// depths, picture sizes and destination strides, against a frame on
// display of arbitrary geometry and format, or none.
//
// The frame's pixels and every destination are heap blocks of exactly the
// size they are meant to have (a destination as the copy's contract gives
// it, at an offset of 0 to 3 bytes), so that AddressSanitizer stops any
// read or write past them. Each copy is also compared with a reference
// built here: the part of a run inside the frame converted, the rest black,
// and nothing written between picture rows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/blit_test_frame.h"
#include "fuzz_reader.h"
#include "orv_ipu_render.h"

namespace {

using orv::blit_test::FrameDisplay;

constexpr int MaxCopies = 32;
constexpr std::uint32_t MaxFrameWidth = 2048;
constexpr std::uint32_t MaxFrameHeight = 2048;
constexpr std::uint32_t MaxFramePixels = 1u << 18;
constexpr std::uint32_t MaxStrideExtra = 16;  // pixels past the width
// Bounds on a picture copy's destination, so that it stays small.
constexpr std::uint32_t MaxPictureColumns = 2048;
constexpr std::uint32_t MaxPictureRows = 256;
constexpr std::uint32_t MaxDestStride = 4 * MaxPictureColumns + 64;
constexpr std::uint32_t Depth16 = 16;
constexpr std::uint32_t Black32 = 0xFF000000u;
constexpr std::uint8_t Untouched = 0xA5;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "copy_fuzzer: %s\n", what);
  std::abort();
}

std::uint32_t Expand565(std::uint16_t p) {
  const std::uint32_t word = p;
  return 0xFF000000u | (word >> 11) << 19 | ((word >> 5) & 0x3Fu) << 10 |
         (word & 0x1Fu) << 3;
}

std::uint16_t Pack565(std::uint32_t w) {
  return static_cast<std::uint16_t>(((w >> 19) & 0x1Fu) << 11 |
                                    ((w >> 10) & 0x3Fu) << 5 |
                                    ((w >> 3) & 0x1Fu));
}

// A frame's geometry and pixels, read from the input.
struct Frame {
  orv::PixelFormat format = orv::PixelFormat::FormatRgb565;
  std::uint32_t width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> pixels;

  std::uint32_t BytesPerPixel() const {
    return format == orv::PixelFormat::FormatBgr32 ? 4 : 2;
  }
  std::uint32_t Word(std::uint32_t y, std::uint32_t x) const {
    const std::uint8_t* p =
        pixels.data() + (std::size_t{y} * stride + x) * BytesPerPixel();
    if (format == orv::PixelFormat::FormatBgr32) {
      std::uint32_t word;
      std::memcpy(&word, p, 4);
      return word;
    }
    std::uint16_t word;
    std::memcpy(&word, p, 2);
    return word;
  }
  // What a copy at `depth16` or 32 bits writes for the pixel at (y, x),
  // black where the frame has none.
  std::uint32_t Out(bool shown, std::uint32_t y, std::uint32_t x,
                    bool depth16) const {
    if (!shown || y >= height || x >= width) return depth16 ? 0 : Black32;
    const std::uint32_t word = Word(y, x);
    if (format == orv::PixelFormat::FormatBgr32) {
      return depth16 ? Pack565(word) : (word | 0xFF000000u);
    }
    return depth16 ? word : Expand565(static_cast<std::uint16_t>(word));
  }
};

Frame ReadFrame(FuzzReader& in) {
  Frame frame;
  frame.format = (in.U8() & 1) != 0 ? orv::PixelFormat::FormatBgr32
                                    : orv::PixelFormat::FormatRgb565;
  frame.width = in.Below(MaxFrameWidth + 1);
  frame.height = in.Below(MaxFrameHeight + 1);
  frame.stride = frame.width + in.Below(MaxStrideExtra + 1);
  if (frame.stride != 0 &&
      std::uint64_t{frame.stride} * frame.height > MaxFramePixels) {
    frame.height = MaxFramePixels / frame.stride;
  }
  // Exactly stride x height pixels of a pseudo-random pattern.
  frame.pixels.resize(std::size_t{frame.stride} * frame.height *
                      frame.BytesPerPixel());
  std::uint32_t value = in.U32();
  for (std::size_t i = 0; i + 4 <= frame.pixels.size(); i += 4) {
    value = value * 1664525u + 1013904223u;
    std::memcpy(&frame.pixels[i], &value, 4);
  }
  return frame;
}

struct Destination {
  explicit Destination(std::size_t bytes, std::size_t offset)
      : block(new std::uint8_t[bytes + offset]), start(block.get() + offset) {
    std::memset(block.get(), Untouched, bytes + offset);
  }
  std::unique_ptr<std::uint8_t[]> block;
  std::uint8_t* start;
};

void PutWord(std::uint8_t* at, std::uint32_t word, bool depth16) {
  if (depth16) {
    const auto half = static_cast<std::uint16_t>(word);
    std::memcpy(at, &half, 2);
  } else {
    std::memcpy(at, &word, 4);
  }
}

void CopyRow(void* handle, const Frame& frame, bool shown, FuzzReader& in) {
  const std::uint32_t position = in.U32();
  const std::uint8_t depthChoice = in.U8();
  const std::uint32_t depth = depthChoice < 0x80   ? Depth16
                              : depthChoice < 0xC0 ? 32
                                                   : in.U16();
  const std::uint32_t count = in.U16();
  const bool depth16 = depth == Depth16;
  const std::size_t bytes = std::size_t{count} * (depth16 ? 2 : 4);
  const std::size_t offset = in.Below(4);
  Destination dest(bytes, offset);
  OrvIpuRender::OrvIpuBlit(handle, position, depth << 16 | count, dest.start);

  Destination expected(bytes, offset);
  if (handle != nullptr) {
    const std::uint32_t y = position & 0xFFFFu;
    const std::uint32_t x = position >> 16;
    for (std::uint32_t i = 0; i < count; ++i) {
      PutWord(expected.start + std::size_t{i} * (depth16 ? 2 : 4),
              frame.Out(shown, y, x + i, depth16), depth16);
    }
  }
  if (std::memcmp(dest.block.get(), expected.block.get(), bytes + offset) !=
      0) {
    Fail("row copy differs from the reference");
  }
}

void CopyPicture(void* handle, const Frame& frame, bool shown, FuzzReader& in) {
  const std::uint32_t columns = in.Below(MaxPictureColumns + 1);
  const std::uint32_t rows = in.Below(MaxPictureRows + 1);
  const std::uint32_t destStride = in.Below(MaxDestStride + 1);
  const std::size_t bytes =
      rows == 0 ? 0
                : std::size_t{rows - 1} * destStride + std::size_t{columns} * 4;
  const std::size_t offset = in.Below(4);
  Destination dest(bytes, offset);
  OrvIpuRender::OrvIpuBlitRGBAPic(handle, columns << 16 | rows, destStride,
                                  dest.start);

  // Row by row in order, as the copy writes them, so that rows that
  // overlap (a stride below the row's bytes) end up the same.
  Destination expected(bytes, offset);
  if (handle != nullptr) {
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t i = 0; i < columns; ++i) {
        PutWord(expected.start + std::size_t{r} * destStride + i * 4,
                frame.Out(shown, r, i, false), false);
      }
    }
  }
  if (std::memcmp(dest.block.get(), expected.block.get(), bytes + offset) !=
      0) {
    Fail("picture copy differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzReader in(data, size);
  const bool shown = (in.U8() & 1) != 0;
  const Frame frame = ReadFrame(in);
  FrameDisplay display;
  if (shown) {
    // The display side owns a frame on display and only reads its pixels.
    display.Show(const_cast<std::uint8_t*>(frame.pixels.data()), frame.format,
                 static_cast<std::int32_t>(frame.width),
                 static_cast<std::int32_t>(frame.height),
                 static_cast<std::int32_t>(frame.stride));
  }
  for (int i = 0; i < MaxCopies && !in.empty(); ++i) {
    const std::uint8_t op = in.U8();
    void* handle = (op & 0x40) != 0 ? nullptr : display.handle();
    if ((op & 1) != 0) {
      CopyPicture(handle, frame, shown, in);
    } else {
      CopyRow(handle, frame, shown, in);
    }
  }
  return 0;
}
