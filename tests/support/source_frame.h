// I420 source frames in the IPU stand-in's memory, for the tests and
// fuzzers that queue frames: SourceFrame, many addresses of one grey frame,
// and FlatFrame, one frame of one colour. They need only the IPU boundary,
// so programs that see no private header of the library can use them.

#ifndef ORV_TESTS_SUPPORT_SOURCE_FRAME_H_
#define ORV_TESTS_SUPPORT_SOURCE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orv_ipu/ipu_lib.h"

namespace render_test {

// An I420 frame of mid grey in the stand-in's contiguous memory, which is
// where the IPU reads its sources. Frame(k) are distinct addresses that all
// hold a whole frame, so that callbacks tell requests apart.
class SourceFrame {
 public:
  static constexpr std::uint32_t Width = 640;
  static constexpr std::uint32_t Height = 480;
  static constexpr std::uint32_t FrameBytes = Width * Height * 3 / 2;
  static constexpr std::uint32_t Spacing = 64;  // bytes between Frame(k)
  static constexpr std::uint32_t Frames = 1024;

  SourceFrame()
      : mem_{0, 0, static_cast<std::int32_t>(FrameBytes + Spacing * Frames),
             nullptr} {
    if (vek_ipu_lib_task_control(IpuCommandAllocate, &mem_, nullptr) >= 0) {
      std::memset(mem_.pixels, 128, static_cast<std::size_t>(mem_.size));
    } else {
      mem_.physAddr = 0;
    }
  }
  ~SourceFrame() {
    if (mem_.physAddr != 0) {
      vek_ipu_lib_task_control(IpuCommandFree, &mem_, nullptr);
    }
  }
  SourceFrame(const SourceFrame&) = delete;
  SourceFrame& operator=(const SourceFrame&) = delete;

  // 0 when the stand-in refused the memory. REQUIRES: k < Frames.
  std::uint32_t Frame(std::uint32_t k = 0) const {
    return mem_.physAddr == 0 ? 0 : mem_.physAddr + k * Spacing;
  }

 private:
  IpuMemDesc mem_;
};

// An I420 frame of `width` x `height` (both even) in one colour, given as
// its Y, U and V values.
class FlatFrame {
 public:
  FlatFrame(std::uint32_t width, std::uint32_t height, std::uint8_t y,
            std::uint8_t u, std::uint8_t v)
      : mem_{0, 0, static_cast<std::int32_t>(width * height * 3 / 2), nullptr} {
    if (vek_ipu_lib_task_control(IpuCommandAllocate, &mem_, nullptr) < 0) {
      mem_.physAddr = 0;
      return;
    }
    auto* bytes = static_cast<std::uint8_t*>(mem_.pixels);
    const std::size_t luma = std::size_t{width} * height;
    std::memset(bytes, y, luma);
    std::memset(bytes + luma, u, luma / 4);
    std::memset(bytes + luma + luma / 4, v, luma / 4);
  }
  ~FlatFrame() {
    if (mem_.physAddr != 0) {
      vek_ipu_lib_task_control(IpuCommandFree, &mem_, nullptr);
    }
  }
  FlatFrame(const FlatFrame&) = delete;
  FlatFrame& operator=(const FlatFrame&) = delete;

  // 0 when the stand-in refused the memory.
  std::uint32_t phys() const { return mem_.physAddr; }

 private:
  IpuMemDesc mem_;
};

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_SOURCE_FRAME_H_
