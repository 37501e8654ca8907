// The boundary to the IPU task library: its four C functions and the records
// that pass through them, as this library relies on them.
//
// The same declarations are compiled against the vendor's library on the
// board and against the software stand-in on a development machine, so the
// record layouts here are the binary contract: on 32-bit targets every field
// sits at the offset that the vendor's library reads.
//
// Players include it, installed as <orv_ipu/ipu_lib.h>, for the memory
// commands with which they allocate their source frames; linking the render
// library links the IPU library too. The task calls are the render
// library's alone.
//
// Calling order for one frame: vek_ipu_lib_task_init, then, only if it
// returned 0 or more, vek_ipu_lib_task_buf_update and vek_ipu_lib_task_uninit,
// all three under the process-wide TaskLock. Memory commands
// (vek_ipu_lib_task_control) are made on their own, outside it.

#ifndef ORV_IPU_IPU_LIB_H_
#define ORV_IPU_IPU_LIB_H_

#include <cstddef>
#include <cstdint>

// Four characters in memory order, the first in the lowest byte.
constexpr std::uint32_t IpuFourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

constexpr std::uint32_t IpuFourccI420 = IpuFourcc('I', '4', '2', '0');
constexpr std::uint32_t IpuFourccRgb565 = IpuFourcc('R', 'G', 'B', 'P');
constexpr std::uint32_t IpuFourccBgr32 = IpuFourcc('B', 'G', 'R', '4');

// vek_ipu_lib_task_control commands; `arg` is an IpuMemDesc.
constexpr int IpuCommandAllocate = 0;
constexpr int IpuCommandFree = 1;

// The only task mode this library uses.
constexpr int IpuTaskMode = 20;

// Contiguous memory as the library hands it out. `size` is set by the caller
// before allocate; the library fills `physAddr` and `pixels`. On 64-bit
// development machines `pixels` is pointer-sized, so the record is wider
// there; device addresses stay 32-bit everywhere.
struct IpuMemDesc {
  std::uint32_t physAddr;  // device address, what the IPU reads and writes
  std::uint32_t libWord;   // the library's own; never read here
  std::int32_t size;       // bytes; greater than 0 means memory is held
  void* pixels;            // CPU address of the same memory
};

struct IpuTaskInput {
  std::uint32_t frameWidth;   // whole source frame, pixels
  std::uint32_t frameHeight;  // whole source frame, rows
  std::uint32_t fourcc;       // IpuFourccI420
  std::uint32_t reserved0;
  std::uint16_t cropX;
  std::uint16_t cropY;
  std::uint32_t cropWidth;
  std::uint32_t cropHeight;
  std::uint32_t physAddr;  // device address of the source frame
  std::uint32_t reserved1;
  std::uint32_t reserved2;
};

struct IpuTaskOutput {
  std::uint32_t frameWidth;   // pixels per row in memory (the stride)
  std::uint32_t frameHeight;  // rows
  std::uint32_t fourcc;       // IpuFourccRgb565 or IpuFourccBgr32
  std::uint32_t reserved0;
  std::uint32_t physAddr;  // device address of the output frame
  std::uint32_t reserved1[5];
  std::uint16_t windowX;
  std::uint16_t windowY;
  std::uint32_t windowWidth;
  std::uint32_t windowHeight;
};

// An area the caller reserves for the library for one task; the library
// fills it at init and reads it at update and uninit.
struct IpuTaskHandle {
  std::uint32_t words[15];
};

static_assert(sizeof(IpuTaskInput) == 40, "IpuTaskInput is 40 bytes");
static_assert(offsetof(IpuTaskInput, cropX) == 16 &&
                  offsetof(IpuTaskInput, cropY) == 18 &&
                  offsetof(IpuTaskInput, cropWidth) == 20 &&
                  offsetof(IpuTaskInput, cropHeight) == 24 &&
                  offsetof(IpuTaskInput, physAddr) == 28,
              "IpuTaskInput field offsets");
static_assert(sizeof(IpuTaskOutput) == 52, "IpuTaskOutput is 52 bytes");
static_assert(offsetof(IpuTaskOutput, physAddr) == 16 &&
                  offsetof(IpuTaskOutput, windowX) == 40 &&
                  offsetof(IpuTaskOutput, windowY) == 42 &&
                  offsetof(IpuTaskOutput, windowWidth) == 44 &&
                  offsetof(IpuTaskOutput, windowHeight) == 48,
              "IpuTaskOutput field offsets");
static_assert(sizeof(IpuTaskHandle) == 60, "IpuTaskHandle is 60 bytes");
static_assert(offsetof(IpuMemDesc, size) == 8, "IpuMemDesc size offset");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(IpuMemDesc) == 16 && offsetof(IpuMemDesc, pixels) == 12,
              "IpuMemDesc is 16 bytes with pixels at offset 12");
#endif

extern "C" {

// Called by the library when a task's output is written; arguments are the
// callback argument given to vek_ipu_lib_task_buf_update and the library's
// output index.
typedef void (*IpuOutputCallback)(void* arg, int outputIndex);

// Memory commands; `handle` is null, since memory belongs to no task.
// Allocate: negative on failure, otherwise physAddr and pixels address `size`
// bytes of contiguous memory. Free: result ignored. The stand-in's memory is
// one pool, IpuSim::DefaultPoolBytes unless IpuSim::SetPoolSize of
// <ipusim/control.h> changed it before the first allocation.
int vek_ipu_lib_task_control(int command, void* arg, IpuTaskHandle* handle);

// Sets up one task. Negative: no task exists.
int vek_ipu_lib_task_init(IpuTaskInput* input, void* overlay,
                          IpuTaskOutput* output, int mode,
                          IpuTaskHandle* handle);

// Runs the task on the frame at `inputPhys`; when it returns 0 or more the
// output memory holds the converted frame. Negative: no conversion, and the
// output memory holds what it held before.
int vek_ipu_lib_task_buf_update(IpuTaskHandle* handle, std::uint32_t inputPhys,
                                std::uint32_t overlayPhys,
                                std::uint32_t overlayAlphaPhys,
                                IpuOutputCallback callback, void* callbackArg);

void vek_ipu_lib_task_uninit(IpuTaskHandle* handle);

}  // extern "C"

#endif  // ORV_IPU_IPU_LIB_H_
