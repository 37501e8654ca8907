#include "standin.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include "convert.h"
#include "task_check.h"

namespace IpuSim {
namespace {

void Notify(const std::shared_ptr<const Observer>& observer,
            const CallRecord& record) {
  if (observer) (*observer)(record);
}

}  // namespace

// The local static is initialised once even when several threads make the first call together.
StandIn& StandIn::Instance() {
  // Never destroyed: the render library may free its memory from its own
  // static destructors, after a destroyed stand-in would be gone.
  static StandIn* const instance = new StandIn;
  return *instance;
}

StandIn::StandIn()
    : pool_(DefaultPoolBytes),
      counts_{},
      maxTasks_(0),
      failAllocations_(0),
      failTaskInits_(0),
      failBufUpdates_(0),
      delayMicroseconds_(0),
      skipConversion_(false) {}

int StandIn::AllocateLocked(IpuMemDesc* mem) {
  // Counted before any test, so the total includes refused and injected failures.
  ++counts_.allocations;
  const bool injected = failAllocations_ > 0;
  // The call uses up one injected failure even if its descriptor is null: after
  // FailNextAllocations(2) the next two calls fail and the third is judged on its own.
  if (injected) --failAllocations_;
  if (mem == nullptr) {
    ++counts_.allocationFailures;
    return -1;
  }
  std::uint32_t phys = 0;
  void* cpu = nullptr;
  std::uint32_t serial = 0;
  // An injected failure or a size that is not positive stops before the pool is asked, so the
  // zeros set above are what the descriptor receives.
  const bool done =
      !injected && mem->size > 0 &&
      pool_.Allocate(static_cast<std::size_t>(mem->size), &phys, &cpu, &serial);
  mem->physAddr = phys;
  mem->libWord = serial;
  mem->pixels = cpu;
  if (done) return 0;
  ++counts_.allocationFailures;
  return -1;
}

int StandIn::FreeLocked(const IpuMemDesc* mem) {
  ++counts_.frees;
  // A null descriptor still counts as a free, but gives -1 without reaching the pool.
  return mem != nullptr && pool_.Free(mem->physAddr, mem->libWord) ? 0 : -1;
}

int StandIn::Control(int command, void* arg) {
  if (command != IpuCommandAllocate && command != IpuCommandFree) return -1;
  auto* mem = static_cast<IpuMemDesc*>(arg);
  CallRecord record{};
  record.call = command == IpuCommandAllocate ? Call::Allocate : Call::Free;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    record.result =
        command == IpuCommandAllocate ? AllocateLocked(mem) : FreeLocked(mem);
    // Copied after the command has run, so an allocation's record shows the address and serial
    // just given.
    if (mem != nullptr) record.mem = *mem;
    // This reference keeps the observer alive through the call below, even if another thread
    // replaces or resets it meanwhile.
    observer = observer_;
  }
  Notify(observer, record);
  return record.result;
}

int StandIn::TaskInitLocked(const IpuTaskInput* input, const void* overlay,
                            const IpuTaskOutput* output, int mode,
                            IpuTaskHandle* handle) {
  // Spent before the arguments are looked at, so a call that would be refused anyway also uses one
  // up.
  if (failTaskInits_ > 0) {
    --failTaskInits_;
    return -1;
  }
  TaskFrameBytes bytes;
  // CheckTaskRecords must come before the Span tests: it refuses the null records that they would
  // dereference and sets the sizes that they read.
  if (handle == nullptr ||
      !CheckTaskRecords(input, overlay, output, mode, &bytes) ||
      pool_.Span(input->physAddr, bytes.source) == nullptr ||
      pool_.Span(output->physAddr, bytes.output) == nullptr) {
    return -1;
  }
  // Building the task and adding it to the table both allocate; running out of memory becomes a -1
  // like any other refusal.
  try {
    tasks_.Add(std::make_shared<const Task>(Task{MakePlan(*input, *output),
                                                 bytes.source, output->physAddr,
                                                 bytes.output}),
               handle);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // The table grows only through the Add above, so this is the one place where the maximum can
  // rise.
  maxTasks_ = std::max(maxTasks_, tasks_.Size());
  return 0;
}

int StandIn::TaskInit(const IpuTaskInput* input, const void* overlay,
                      const IpuTaskOutput* output, int mode,
                      IpuTaskHandle* handle) {
  CallRecord record{};
  record.call = Call::TaskInit;
  // Copied before the checks, so the observer also sees what a refused call passed.
  if (input != nullptr) record.input = *input;
  if (output != nullptr) record.output = *output;
  record.mode = mode;
  record.overlay = overlay;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.taskInits;
    record.result = TaskInitLocked(input, overlay, output, mode, handle);
    if (record.result < 0) {
      ++counts_.taskInitFailures;
      // What the area held before, maybe the handle of a task that still
      // exists, must not reach that task.
      if (handle != nullptr) *handle = IpuTaskHandle{};
    }
    observer = observer_;
  }
  Notify(observer, record);
  return record.result;
}

int StandIn::BufUpdate(const IpuTaskHandle* handle, std::uint32_t inputPhys,
                       std::uint32_t overlayPhys,
                       std::uint32_t overlayAlphaPhys,
                       IpuOutputCallback callback, void* callbackArg) {
  const auto start = std::chrono::steady_clock::now();
  CallRecord record{};
  record.call = Call::BufUpdate;
  record.inputPhys = inputPhys;
  record.result = -1;
  std::shared_ptr<const Task> task;
  const std::uint8_t* source = nullptr;
  std::uint8_t* output = nullptr;
  unsigned delayMicroseconds = 0;
  bool skip = false;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.bufUpdates;
    const bool injected = failBufUpdates_ > 0;
    if (injected) --failBufUpdates_;
    task = tasks_.Find(handle);
    if (!injected && task != nullptr && overlayPhys == 0 &&
        overlayAlphaPhys == 0) {
      source = pool_.Span(inputPhys, task->sourceBytes);
      output = pool_.Span(task->outputPhys, task->outputBytes);
    }
    delayMicroseconds = delayMicroseconds_;
    skip = skipConversion_;
    observer = observer_;
  }
  if (source != nullptr && output != nullptr) {
    try {
      if (!skip) ConvertFrame(task->plan, source, output);
      record.result = 0;
    } catch (const std::bad_alloc&) {
      record.result = -1;
    }
  }
  if (record.result != 0) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.bufUpdateFailures;
  } else {
    std::this_thread::sleep_until(start +
                                  std::chrono::microseconds(delayMicroseconds));
    if (callback != nullptr) callback(callbackArg, 0);
  }
  Notify(observer, record);
  return record.result;
}

void StandIn::TaskUninit(const IpuTaskHandle* handle) {
  CallRecord record{};
  record.call = Call::TaskUninit;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_.taskUninits;
    // The caller gets no result, and no failure count changes, so a handle without a task shows
    // only in the record.
    record.result = tasks_.Remove(handle) ? 0 : -1;
    observer = observer_;
  }
  Notify(observer, record);
}

bool StandIn::SetPoolSize(std::size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.SetSize(bytes);
}

std::size_t StandIn::PoolSize() {
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.Size();
}

std::size_t StandIn::BytesInUse() {
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.BytesInUse();
}

void* StandIn::CpuAddress(std::uint32_t phys) {
  std::lock_guard<std::mutex> hold(lock_);
  return pool_.Span(phys, 0);
}

void StandIn::FailNextAllocations(int n) {
  std::lock_guard<std::mutex> hold(lock_);
  // A negative n counts as 0, and the new value replaces what was left of the old one; the two
  // setters below do the same.
  failAllocations_ = std::max(n, 0);
}

void StandIn::FailNextTaskInits(int n) {
  std::lock_guard<std::mutex> hold(lock_);
  failTaskInits_ = std::max(n, 0);
}

void StandIn::FailNextBufUpdates(int n) {
  std::lock_guard<std::mutex> hold(lock_);
  failBufUpdates_ = std::max(n, 0);
}

void StandIn::SetConversionDelay(unsigned microseconds) {
  std::lock_guard<std::mutex> hold(lock_);
  delayMicroseconds_ = microseconds;
}

void StandIn::SetConversionSkipped(bool skipped) {
  std::lock_guard<std::mutex> hold(lock_);
  skipConversion_ = skipped;
}

Counts StandIn::GetCounts() {
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

int StandIn::MaxConcurrentTasks() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(maxTasks_);
}

void StandIn::SetObserver(Observer observer) {
  // An empty observer becomes a null pointer, which is what Notify tests. The allocation is done
  // before the lock is taken.
  auto replacement = observer
                         ? std::make_shared<const Observer>(std::move(observer))
                         : nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  observer_ = std::move(replacement);
}

void StandIn::ResetControls() {
  std::lock_guard<std::mutex> hold(lock_);
  counts_ = Counts{};
  // The tasks that exist now still exist at the same moment as any later
  // one, so the largest count starts from them.
  maxTasks_ = tasks_.Size();
  failAllocations_ = 0;
  failTaskInits_ = 0;
  failBufUpdates_ = 0;
  delayMicroseconds_ = 0;
  skipConversion_ = false;
  observer_ = nullptr;
}

}  // namespace IpuSim
