// The task library's four C functions, as the stand-in provides them.

#include "orv_ipu/ipu_lib.h"

#include "ipusim/control.h"
#include "standin.h"

using IpuSim::StandIn;

extern "C" {

// The handle is unnamed and goes no further, so a command has the same effect whichever handle the
// caller passes.
IPUSIM_EXPORT int vek_ipu_lib_task_control(int command, void* arg,
                                           IpuTaskHandle* /*handle*/) {
  return StandIn::Instance().Control(command, arg);
}

// Arguments go on unchecked and in the same order; the result is TaskInit's own.
IPUSIM_EXPORT int vek_ipu_lib_task_init(IpuTaskInput* input, void* overlay,
                                        IpuTaskOutput* output, int mode,
                                        IpuTaskHandle* handle) {
  return StandIn::Instance().TaskInit(input, overlay, output, mode, handle);
}

// The callback and its argument are handed on together and not called in this function itself.
IPUSIM_EXPORT int vek_ipu_lib_task_buf_update(IpuTaskHandle* handle,
                                              std::uint32_t inputPhys,
                                              std::uint32_t overlayPhys,
                                              std::uint32_t overlayAlphaPhys,
                                              IpuOutputCallback callback,
                                              void* callbackArg) {
  return StandIn::Instance().BufUpdate(handle, inputPhys, overlayPhys,
                                       overlayAlphaPhys, callback, callbackArg);
}

// Returns nothing, so the caller gets no sign of whether the handle was accepted.
IPUSIM_EXPORT void vek_ipu_lib_task_uninit(IpuTaskHandle* handle) {
  StandIn::Instance().TaskUninit(handle);
}

}  // extern "C"
