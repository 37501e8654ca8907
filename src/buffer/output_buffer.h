// OutputBuffer: one converted RGB frame in contiguous IPU memory.
//
// A context owns ten. A buffer gets its memory the first time a frame is
// rendered into it, keeps it across frames, and is given new memory only when
// the stride, height or pixel format asked for changes; a width within the
// same stride reuses the memory untouched and becomes the buffer's width.
//
// The IPU converts into the buffer's first WindowRows() rows only. The rows
// below, up to `height`, are set to black when the buffer gets its memory and
// are never written again, so that a copy of them shows black rather than
// what the memory held before: another stream's or another process's pixels.
//
// Thread-safety: `state` is the hand-over between the render thread, which
// fills Free or Unallocated buffers, and the display side, which shows Ready
// buffers and sets them back to Free. Whoever the state names as owner is the
// only side that touches the other fields: Allocate and the fields it writes
// belong to the render thread; Free runs only when no render thread exists.

#ifndef ORV_SRC_BUFFER_OUTPUT_BUFFER_H_
#define ORV_SRC_BUFFER_OUTPUT_BUFFER_H_

#include <atomic>
#include <cstdint>

#include "orv_ipu/ipu_lib.h"

namespace orv {

enum class BufferState : std::int32_t {
  BufferUnallocated = 0,
  BufferFree = 1,
  BufferRendering = 2,
  BufferReady = 3,
};

enum class PixelFormat : std::int32_t {
  FormatRgb565 = 0,  // 16-bit words, red in bits 15-11, blue in 4-0
  FormatBgr32 = 1,   // 32-bit words, blue in bits 7-0, red in 23-16
};

// Bytes per pixel of a format code; 0 for an unknown code.
inline std::int32_t BytesPerPixel(PixelFormat format) {
  return format == PixelFormat::FormatRgb565  ? 2
         : format == PixelFormat::FormatBgr32 ? 4
                                              : 0;
}

struct OutputBuffer {
  OutputBuffer();
  // Gives the memory back (Free).
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Prepares the buffer for a frame of `width` x `height` in `format`:
  // true with the state BufferFree, or false when the library refused the
  // memory, with the state BufferUnallocated and no geometry.
  // REQUIRES: render thread; state is BufferUnallocated or BufferFree.
  bool Allocate(std::int32_t width, std::int32_t height, PixelFormat format);

  // Gives the memory back and clears descriptor, geometry and state.
  // REQUIRES: no render thread uses the buffer.
  void Free();

  // The rows that a conversion writes: `height` rounded down to a multiple
  // of 4, the IPU's unit of rows.
  std::int32_t WindowRows() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(height) & ~3u);
  }

  IpuMemDesc mem;
  std::int32_t width;   // pixels asked for
  std::int32_t height;  // rows
  std::int32_t stride;  // pixels per row in memory: width rounded up to 8
  PixelFormat format;
  std::atomic<BufferState> state;
  std::uint32_t timestamp;   // of the frame it holds, player clock units
  std::int32_t dropsBefore;  // render-side drops just before this frame

 private:
  // Zeroes descriptor, geometry and state; format, timestamp and dropsBefore
  // stay.
  void Clear();
  // Sets the rows from WindowRows() to `height` to black (all bits 0 is black
  // in both formats) in newly allocated memory.
  void ClearRowsBelowWindow();
};

}  // namespace orv

#endif  // ORV_SRC_BUFFER_OUTPUT_BUFFER_H_
