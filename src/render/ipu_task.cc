#include "render/ipu_task.h"

#include "render/task_lock.h"

namespace orv {

namespace {

// Crop heights given to the IPU are whole multiples of four rows, like the
// window's (OutputBuffer::WindowRows); one in between is cut down to one.
constexpr std::uint32_t RowGroupMask = ~3u;

}  // namespace

IpuTaskInput TaskInputFor(const FrameRequest& request) {
  // Value-initialised: every field the library does not get from us is 0.
  IpuTaskInput input{};
  input.frameWidth = request.srcWidth;
  input.frameHeight = request.srcHeight;
  input.fourcc = IpuFourccI420;
  input.cropX = static_cast<std::uint16_t>(request.cropX);
  input.cropY = static_cast<std::uint16_t>(request.cropY);
  input.cropWidth = request.cropWidth;
  input.cropHeight = request.cropHeight & RowGroupMask;
  input.physAddr = request.srcPhys;
  return input;
}

IpuTaskOutput TaskOutputFor(const OutputBuffer& buffer) {
  IpuTaskOutput output{};
  output.frameWidth = static_cast<std::uint32_t>(buffer.stride);
  output.frameHeight = static_cast<std::uint32_t>(buffer.height);
  output.fourcc = buffer.format == PixelFormat::FormatBgr32 ? IpuFourccBgr32
                                                            : IpuFourccRgb565;
  output.physAddr = buffer.mem.physAddr;
  output.windowX = 0;
  output.windowY = 0;
  output.windowWidth = static_cast<std::uint32_t>(buffer.width);
  output.windowHeight = static_cast<std::uint32_t>(buffer.WindowRows());
  return output;
}

bool RunIpuTask(const FrameRequest& request, const OutputBuffer& buffer) {
  IpuTaskInput input = TaskInputFor(request);
  IpuTaskOutput output = TaskOutputFor(buffer);
  // Filled by the library at init; ours only to reserve.
  IpuTaskHandle handle;
  MutexHolder holder(TaskLock());
  if (TaskInit(input, output, handle) < 0) return false;
  // A failed update may have left the buffer's previous picture, another
  // frame's, in place: that is no conversion of this frame.
  const bool converted = TaskBufUpdate(handle, request.srcPhys) >= 0;
  TaskUninit(handle);
  return converted;
}

}  // namespace orv
