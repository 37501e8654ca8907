/*
 * Stands between the render library and the vendor's library: both exported task functions look up
 * the next definition of their own name, call it, and then pack arguments and result into a
 * CallRecord for Notify. ObserveIpu swaps the single observer under the lock that Notify takes to
 * read it. The pool and delay settings have no effect here.
 */
#include <dlfcn.h>

#include <mutex>
#include <utility>

#include "base/ipu_emulation.h"

namespace OrvPlay {
namespace {

std::mutex observerLock;
IpuSim::Observer& TheObserver() {
  static IpuSim::Observer observer;  // guarded by observerLock
  return observer;
}

void Notify(const IpuSim::CallRecord& record) {
  // The observer is copied under the lock and called after its release, so it may itself call
  // ObserveIpu without a deadlock. A call already under way can still reach the old observer just
  // after it was replaced.
  IpuSim::Observer observer;
  {
    std::lock_guard<std::mutex> hold(observerLock);
    observer = TheObserver();
  }
  if (observer) observer(record);
}

template <typename Function>
Function Next(const char* name) {
  // RTLD_NEXT starts the search after this object; a default search would find the exported
  // function here again and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void PrepareIpu(std::size_t, unsigned) {}

void ObserveIpu(IpuSim::Observer observer) {
  std::lock_guard<std::mutex> hold(observerLock);
  TheObserver() = std::move(observer);
}

void ReleaseIpu() { ObserveIpu(nullptr); }

}  // namespace OrvPlay

// The render library's task calls resolve to these first (the program
// exports them, so they are built visible); each hands the call on to the
// vendor's library and tells the observer.
extern "C" __attribute__((visibility("default"))) int vek_ipu_lib_task_init(
    IpuTaskInput* input, void* overlay, IpuTaskOutput* output, int mode,
    IpuTaskHandle* handle) {
  // Looked up at the first call and kept for the later ones.
  static const auto next =
      OrvPlay::Next<decltype(&vek_ipu_lib_task_init)>("vek_ipu_lib_task_init");
  const int result = next(input, overlay, output, mode, handle);
  IpuSim::CallRecord record = {};
  record.call = IpuSim::Call::TaskInit;
  record.result = result;
  record.input = *input;
  record.output = *output;
  record.mode = mode;
  record.overlay = overlay;
  OrvPlay::Notify(record);
  return result;
}

extern "C" __attribute__((visibility("default"))) int
vek_ipu_lib_task_buf_update(IpuTaskHandle* handle, std::uint32_t inputPhys,
                            std::uint32_t overlayPhys,
                            std::uint32_t overlayAlphaPhys,
                            IpuOutputCallback callback, void* callbackArg) {
  static const auto next =
      OrvPlay::Next<decltype(&vek_ipu_lib_task_buf_update)>(
          "vek_ipu_lib_task_buf_update");
  const int result = next(handle, inputPhys, overlayPhys, overlayAlphaPhys,
                          callback, callbackArg);
  // Zeroed first, so the fields that a buffer update does not fill, such as input and mode, read
  // as zero.
  IpuSim::CallRecord record = {};
  record.call = IpuSim::Call::BufUpdate;
  record.result = result;
  record.inputPhys = inputPhys;
  OrvPlay::Notify(record);
  return result;
}
