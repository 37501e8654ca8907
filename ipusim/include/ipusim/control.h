// Control interface of the software IPU stand-in, for tests, benchmarks and
// tools only; the render library never includes it.
//
// The stand-in implements the IPU task library's four C functions for real:
// contiguous memory from one pool, and I420 to RGB conversion with crop and
// bilinear scaling. This header adds what real hardware cannot offer: the
// pool size, injected faults, an emulated conversion time, call counts and
// an observer of every call.
//
// Thread-safety: every function here is safe to call from any thread at any
// time, also while other threads use the task library.

#ifndef IPUSIM_CONTROL_H_
#define IPUSIM_CONTROL_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "orv_ipu/ipu_lib.h"

#define IPUSIM_EXPORT __attribute__((visibility("default")))

namespace IpuSim {

// Default pool: 256 MiB, what a typical board with 1 GiB of RAM reserves as
// contiguous memory for its video units. It holds one 1080p stream in the
// GStreamer element at its worst: ten 1920x1080 32-bit output buffers
// (83 MB) and the 37 1080p I420 frames of a decoder's pool (116 MB).
constexpr std::size_t DefaultPoolBytes = 256u << 20;

// Sets the pool size. Only before the first allocation: returns false, and
// changes nothing, once the pool exists.
IPUSIM_EXPORT bool SetPoolSize(std::size_t bytes);
IPUSIM_EXPORT std::size_t PoolSize();

// Bytes held by live allocations (page-rounded as allocated).
IPUSIM_EXPORT std::size_t BytesInUse();

// CPU address of device address `phys`, or null when no live allocation
// holds it.
IPUSIM_EXPORT void* CpuAddress(std::uint32_t phys);

// Injected faults: the next `n` allocations, task set-ups or conversions
// (vek_ipu_lib_task_buf_update) fail with a negative result. A failed
// conversion writes nothing and calls no output callback; its task still
// exists until uninit. A later call replaces the earlier count.
IPUSIM_EXPORT void FailNextAllocations(int n);
IPUSIM_EXPORT void FailNextTaskInits(int n);
IPUSIM_EXPORT void FailNextBufUpdates(int n);

// Time each vek_ipu_lib_task_buf_update takes at least, emulating the
// hardware's speed. 0 (the default) converts as fast as the CPU can.
IPUSIM_EXPORT void SetConversionDelay(unsigned microseconds);

// Whether updates leave the conversion out: they check, wait and call back
// as ever but write nothing, as hardware that costs the CPU nothing does.
// For counting the host's own instructions under emulation.
IPUSIM_EXPORT void SetConversionSkipped(bool skipped);

// Makes the conversions that start from now on run the row kernels named
// `name`: "avx2", "sse2" or "reference" where the build has them. False,
// changing nothing, when the build lacks them or the processor lacks their
// instructions. Every set gives the same pixels; the stand-in starts with
// the fastest that the processor runs.
IPUSIM_EXPORT bool UseConversionRows(const char* name);

struct Counts {
  std::uint64_t allocations;         // allocate commands, failed ones too
  std::uint64_t allocationFailures;  // of those, refused
  std::uint64_t frees;               // free commands
  std::uint64_t taskInits;           // set-ups, failed ones too
  std::uint64_t taskInitFailures;    // of those, refused
  std::uint64_t bufUpdates;          // conversions asked for, failed too
  std::uint64_t bufUpdateFailures;   // of those, refused
  std::uint64_t taskUninits;
};
IPUSIM_EXPORT Counts GetCounts();

// Largest number of tasks that existed at the same moment.
IPUSIM_EXPORT int MaxConcurrentTasks();

enum class Call { Allocate, Free, TaskInit, BufUpdate, TaskUninit };

// What one call was given and what it returned. For Allocate and Free `mem`
// is the descriptor after the call; for TaskInit `input`, `output`, `mode`
// and `overlay`; for BufUpdate `inputPhys`. Fields a call does not use are 0.
struct CallRecord {
  Call call;
  int result;
  IpuMemDesc mem;
  IpuTaskInput input;
  IpuTaskOutput output;
  int mode;
  const void* overlay;
  std::uint32_t inputPhys;
};

// Called on the calling thread after each library call, outside the
// stand-in's own lock. An empty function removes the observer.
using Observer = std::function<void(const CallRecord&)>;
IPUSIM_EXPORT void SetObserver(Observer observer);

// Clears the counts, the largest task count, the faults, the delay, the
// skipped conversion, the chosen row kernels and the observer. The pool
// and its live allocations stay.
IPUSIM_EXPORT void ResetControls();

}  // namespace IpuSim

#endif  // IPUSIM_CONTROL_H_
