/*
 * Judges a task's records by comparison and arithmetic alone. CheckTaskRecords goes from null
 * records to formats and reserved words, then to the rectangles, then to the frame sizes, and each
 * stage relies on the ones before it. The two size helpers supply the bytes per pixel and the I420
 * total that it hands back.
 */
#include "task_check.h"

#include "pool.h"

namespace IpuSim {
namespace {

// Ranges [offset, offset + length) inside [0, limit), summed in 64 bits so
// that no 32-bit field can wrap the test.
bool InsideFrame(std::uint64_t offset, std::uint64_t length,
                 std::uint64_t limit) {
  // The far edge may touch the limit: offset 600 with length 40 fits a limit of 640, length 41
  // does not.
  return length != 0 && offset + length <= limit;
}

bool ReservedWordsZero(const IpuTaskInput& input, const IpuTaskOutput& output) {
  // The OR of all the words is 0 only when each of them is.
  std::uint32_t any =
      input.reserved0 | input.reserved1 | input.reserved2 | output.reserved0;
  for (std::uint32_t word : output.reserved1) any |= word;
  return any == 0;
}

}  // namespace

std::uint64_t I420Bytes(std::uint32_t width, std::uint32_t height) {
  // Widened before the 1 is added, so the largest width cannot wrap to 0. A 5 x 3 frame has 15
  // luma bytes and two 3 x 2 chroma planes, 27 bytes in all.
  const std::uint64_t chromaWidth = (std::uint64_t{width} + 1) / 2;
  const std::uint64_t chromaHeight = (std::uint64_t{height} + 1) / 2;
  return std::uint64_t{width} * height + 2 * chromaWidth * chromaHeight;
}

std::uint32_t OutputBytesPerPixel(std::uint32_t fourcc) {
  if (fourcc == IpuFourccRgb565) return 2;
  if (fourcc == IpuFourccBgr32) return 4;
  return 0;
}

bool CheckTaskRecords(const IpuTaskInput* input, const void* overlay,
                      const IpuTaskOutput* output, int mode,
                      TaskFrameBytes* bytes) {
  if (input == nullptr || output == nullptr || overlay != nullptr ||
      mode != IpuTaskMode) {
    return false;
  }
  const std::uint32_t bytesPerPixel = OutputBytesPerPixel(output->fourcc);
  if (input->fourcc != IpuFourccI420 || bytesPerPixel == 0 ||
      !ReservedWordsZero(*input, *output)) {
    return false;
  }
  if (!InsideFrame(input->cropX, input->cropWidth, input->frameWidth) ||
      !InsideFrame(input->cropY, input->cropHeight, input->frameHeight) ||
      !InsideFrame(output->windowX, output->windowWidth, output->frameWidth) ||
      !InsideFrame(output->windowY, output->windowHeight,
                   output->frameHeight)) {
    return false;
  }
  // Neither frame can be larger than the device address space; past that
  // test every product below fits 64 bits.
  const std::uint64_t sourcePixels =
      std::uint64_t{input->frameWidth} * input->frameHeight;
  const std::uint64_t outputPixels =
      std::uint64_t{output->frameWidth} * output->frameHeight;
  if (sourcePixels > Pool::MaxBytes || outputPixels > Pool::MaxBytes) {
    return false;
  }
  // The divisor is 2 or 4 here, as 0 was refused above.
  if (output->physAddr % bytesPerPixel != 0) return false;
  // `bytes` is written only once every check has passed; a refusal leaves it untouched.
  bytes->source = I420Bytes(input->frameWidth, input->frameHeight);
  bytes->output = outputPixels * bytesPerPixel;
  return true;
}

}  // namespace IpuSim
