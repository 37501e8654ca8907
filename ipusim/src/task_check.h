// CheckTaskRecords: the record checks of a task set-up that need no memory.
//
// A task converts a crop rectangle of an I420 frame into a window of an RGB
// frame. These checks accept a set-up only when every size is non-zero, the
// crop lies inside the source frame, the window inside the output frame, the
// formats and mode are the ones the stand-in runs, the words the library
// reserves are 0 and the output address is aligned to its pixel size. Sizes
// are worked out in 64 bits, so any record, however wild, is judged without
// overflow. Whether the frames lie in live memory is the caller's check,
// with the sizes given back here.
//
// Thread-safety: a pure function.

#ifndef IPUSIM_SRC_TASK_CHECK_H_
#define IPUSIM_SRC_TASK_CHECK_H_

#include <cstdint>

#include "orv_ipu/ipu_lib.h"

namespace IpuSim {

struct TaskFrameBytes {
  std::uint64_t source;  // the whole I420 frame at input->physAddr
  std::uint64_t output;  // the whole output frame at output->physAddr
};

// Bytes of an I420 frame: luma, then two chroma planes of half the width and
// half the height, odd sizes rounded up.
std::uint64_t I420Bytes(std::uint32_t width, std::uint32_t height);

// Bytes per pixel of an output fourcc, 0 for one the stand-in cannot write.
std::uint32_t OutputBytesPerPixel(std::uint32_t fourcc);

// True when the records describe a task the stand-in can run; `bytes` is
// then set. Null records are refused.
bool CheckTaskRecords(const IpuTaskInput* input, const void* overlay,
                      const IpuTaskOutput* output, int mode,
                      TaskFrameBytes* bytes);

}  // namespace IpuSim

#endif  // IPUSIM_SRC_TASK_CHECK_H_
