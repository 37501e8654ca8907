// Pictures in IPU memory for the benchmarks: blocks of the task library's
// contiguous memory, the plane layout of an I420 frame, and the test
// picture that every conversion reads, so that the stand-in and the
// libraries it is set beside convert the same pixels from the same memory.
//
// Thread-safety: an IpuBlock belongs to the thread that made it; the memory
// commands behind it may be used from any thread.

#ifndef ORV_BENCH_IPU_PICTURE_H_
#define ORV_BENCH_IPU_PICTURE_H_

#include <cstddef>
#include <cstdint>

#include "orv_ipu/ipu_lib.h"

// Output rows are laid out as the render library lays out its buffers:
// the width rounded up to this many pixels.
constexpr std::uint32_t OutputRowAlignment = 8;  // pixels

std::uint32_t OutputStride(std::uint32_t width);

// `bytes` of IPU memory, given back on destruction. A refused allocation
// leaves the block empty (ok() false).
class IpuBlock {
 public:
  explicit IpuBlock(std::size_t bytes);
  ~IpuBlock();
  IpuBlock(const IpuBlock&) = delete;
  IpuBlock& operator=(const IpuBlock&) = delete;

  bool ok() const { return mem_.pixels != nullptr; }
  std::uint32_t phys() const { return mem_.physAddr; }
  std::uint8_t* pixels() const {
    return static_cast<std::uint8_t*>(mem_.pixels);
  }

 private:
  IpuMemDesc mem_;
};

// The three planes of a packed I420 frame: luma `width` x `height`, then
// each chroma plane (width + 1) / 2 x (height + 1) / 2.
struct I420Planes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  int yStride;   // bytes
  int uvStride;  // bytes
};

std::size_t I420Bytes(std::uint32_t width, std::uint32_t height);
I420Planes I420PlanesAt(std::uint8_t* frame, std::uint32_t width,
                        std::uint32_t height);

// Colour bars at 75% over the top three quarters, a luma ramp from black to
// white under them.
void DrawTestPicture(const I420Planes& planes, std::uint32_t width,
                     std::uint32_t height);

#endif  // ORV_BENCH_IPU_PICTURE_H_
