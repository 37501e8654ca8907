// StandIn: the state behind the task library's four functions and the
// control interface: the pool, the task table, the counts, the injected
// faults, the conversion delay, the skipped conversion and the observer.
//
// Memory commands. Allocate takes `size` from the descriptor and fills
// `physAddr`, `pixels` and the library word (the block's serial, which free
// checks, so that a stale copy of a descriptor frees nothing); on failure
// those three are 0 and `size` is left. Free ends the block that the
// descriptor names and leaves the descriptor as it was, so an observer sees
// which block went; a descriptor that names no live block is ignored.
// Other commands give -1 and are neither counted nor observed.
//
// Task calls. Set-up accepts only records that CheckTaskRecords accepts and
// whose whole source and output frames each lie inside one live block; a
// refused set-up zeroes the handle area.
// Update re-checks both frames at the address given, converts, waits out
// the conversion delay, then calls the output callback with output index 0;
// a handle that names no live task, a non-zero overlay address, memory
// that is no longer live or an injected fault gives -1, no conversion and
// no callback. Uninit of
// a handle that names no live task does nothing; its record's result is
// then -1.
//
// Thread-safety: safe for concurrent access. One mutex guards the state;
// conversions, delays, callbacks and the observer run outside it.

#ifndef IPUSIM_SRC_STANDIN_H_
#define IPUSIM_SRC_STANDIN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ipusim/control.h"
#include "orv_ipu/ipu_lib.h"
#include "pool.h"
#include "task_table.h"

namespace IpuSim {

class StandIn {
 public:
  // The process's one stand-in.
  static StandIn& Instance();

  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int Control(int command, void* arg);
  int TaskInit(const IpuTaskInput* input, const void* overlay,
               const IpuTaskOutput* output, int mode, IpuTaskHandle* handle);
  int BufUpdate(const IpuTaskHandle* handle, std::uint32_t inputPhys,
                std::uint32_t overlayPhys, std::uint32_t overlayAlphaPhys,
                IpuOutputCallback callback, void* callbackArg);
  void TaskUninit(const IpuTaskHandle* handle);

  bool SetPoolSize(std::size_t bytes);
  std::size_t PoolSize();
  std::size_t BytesInUse();
  void* CpuAddress(std::uint32_t phys);
  void FailNextAllocations(int n);
  void FailNextTaskInits(int n);
  void FailNextBufUpdates(int n);
  void SetConversionDelay(unsigned microseconds);
  void SetConversionSkipped(bool skipped);
  Counts GetCounts();
  int MaxConcurrentTasks();
  void SetObserver(Observer observer);
  void ResetControls();

 private:
  StandIn();

  // REQUIRES: lock_ held.
  int AllocateLocked(IpuMemDesc* mem);
  int FreeLocked(const IpuMemDesc* mem);
  int TaskInitLocked(const IpuTaskInput* input, const void* overlay,
                     const IpuTaskOutput* output, int mode,
                     IpuTaskHandle* handle);

  std::mutex lock_;
  // Guarded by lock_.
  Pool pool_;
  TaskTable tasks_;
  Counts counts_;
  std::size_t maxTasks_;
  int failAllocations_;
  int failTaskInits_;
  int failBufUpdates_;
  unsigned delayMicroseconds_;
  bool skipConversion_;
  // Replaced whole, never changed in place, so that a call can keep using
  // the observer it took while another thread sets a new one.
  std::shared_ptr<const Observer> observer_;
};

}  // namespace IpuSim

#endif  // IPUSIM_SRC_STANDIN_H_
