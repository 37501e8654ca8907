#include "buffer/output_buffer.h"

#include <cstddef>
#include <cstring>

namespace orv {

OutputBuffer::OutputBuffer()
    : mem{0, 0, 0, nullptr},
      width(0),
      height(0),
      stride(0),
      format(PixelFormat::FormatRgb565),
      state(BufferState::BufferUnallocated),
      timestamp(0),
      dropsBefore(0) {}

OutputBuffer::~OutputBuffer() { Free(); }

void OutputBuffer::Clear() {
  mem = IpuMemDesc{0, 0, 0, nullptr};
  width = 0;
  height = 0;
  stride = 0;
  // relaxed: Clear runs on the side that owns the buffer; the state is
  // published to the other side by a later store or by the queue.
  state.store(BufferState::BufferUnallocated, std::memory_order_relaxed);
}

bool OutputBuffer::Allocate(std::int32_t newWidth, std::int32_t newHeight,
                            PixelFormat newFormat) {
  const std::int32_t newStride = static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(newWidth) + 7u) & ~7u);
  if (newStride == stride && newHeight == height && newFormat == format) {
    // The memory fits as it is, but the frame takes the width asked for: the
    // IPU converts that many columns and the display side reports it.
    width = newWidth;
    // relaxed: the render thread owns a Free or Unallocated buffer.
    state.store(BufferState::BufferFree, std::memory_order_relaxed);
    return true;
  }
  if (stride != 0 && height != 0) {
    if (mem.size > 0) vek_ipu_lib_task_control(IpuCommandFree, &mem, nullptr);
    Clear();
  }
  width = newWidth;
  stride = newStride;
  height = newHeight;
  format = newFormat;
  const std::int32_t bpp = BytesPerPixel(newFormat);
  if (bpp != 0) {
    mem.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(newStride) *
                                         static_cast<std::uint32_t>(newHeight) *
                                         static_cast<std::uint32_t>(bpp));
  }
  if (vek_ipu_lib_task_control(IpuCommandAllocate, &mem, nullptr) < 0) {
    Clear();
    return false;
  }
  ClearRowsBelowWindow();
  // relaxed: as above.
  state.store(BufferState::BufferFree, std::memory_order_relaxed);
  return true;
}

void OutputBuffer::ClearRowsBelowWindow() {
  const std::size_t rowBytes =
      static_cast<std::size_t>(static_cast<std::uint32_t>(stride)) *
      static_cast<std::size_t>(BytesPerPixel(format));
  const std::size_t begin = rowBytes * static_cast<std::uint32_t>(WindowRows());
  const std::size_t end = rowBytes * static_cast<std::uint32_t>(height);
  // Only within the memory the library handed out, which a size that
  // overflowed 32 bits would leave short of stride x height.
  if (mem.pixels == nullptr || mem.size <= 0 ||
      end > static_cast<std::size_t>(mem.size)) {
    return;
  }
  std::memset(static_cast<std::uint8_t*>(mem.pixels) + begin, 0, end - begin);
}

void OutputBuffer::Free() {
  if (mem.size > 0) vek_ipu_lib_task_control(IpuCommandFree, &mem, nullptr);
  Clear();
}

}  // namespace orv
