#include "chaos.h"

#include <chrono>
#include <thread>

#include "ipusim/control.h"

namespace {

// Conversion times to emulate, microseconds: mostly none or a board's
// usual few milliseconds, now and then a slow one.
constexpr unsigned Delays[] = {0, 0, 200, 1000, 3000, 8000};
constexpr int MinPauseMs = 2;
constexpr int MaxPauseMs = 40;
constexpr int MaxFaultsInARow = 3;
// Faults follow the library's pace, so that a slow build meets as large a
// share of them as a fast one: a new fault is armed only after this many
// calls of its kind since the last one.
constexpr std::uint64_t TaskInitsPerFault = 10;
constexpr std::uint64_t BufUpdatesPerFault = 10;
constexpr std::uint64_t AllocationsPerFault = 5;

}  // namespace

void Chaos::Run(const std::atomic<bool>& stop) {
  IpuSim::Counts armedAt = IpuSim::GetCounts();
  // relaxed: the flag only ends the loop.
  while (!stop.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::uniform_int_distribution<int>(MinPauseMs, MaxPauseMs)(random_)));
    const IpuSim::Counts counts = IpuSim::GetCounts();
    const int faults =
        std::uniform_int_distribution<int>(1, MaxFaultsInARow)(random_);
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
      case 0:
        IpuSim::SetConversionDelay(
            Delays[std::uniform_int_distribution<std::size_t>(
                0, sizeof(Delays) / sizeof(Delays[0]) - 1)(random_)]);
        ++figures_.delaysSet;
        break;
      case 1:
        if (counts.taskInits - armedAt.taskInits < TaskInitsPerFault) break;
        armedAt.taskInits = counts.taskInits;
        IpuSim::FailNextTaskInits(faults);
        figures_.taskInitFaultsArmed += static_cast<std::uint64_t>(faults);
        break;
      case 2:
        if (counts.bufUpdates - armedAt.bufUpdates < BufUpdatesPerFault) break;
        armedAt.bufUpdates = counts.bufUpdates;
        IpuSim::FailNextBufUpdates(faults);
        figures_.bufUpdateFaultsArmed += static_cast<std::uint64_t>(faults);
        break;
      default:
        if (counts.allocations - armedAt.allocations < AllocationsPerFault) {
          break;
        }
        armedAt.allocations = counts.allocations;
        IpuSim::FailNextAllocations(faults);
        figures_.allocationFaultsArmed += static_cast<std::uint64_t>(faults);
        break;
    }
  }
  IpuSim::SetConversionDelay(0);
  IpuSim::FailNextTaskInits(0);
  IpuSim::FailNextBufUpdates(0);
  IpuSim::FailNextAllocations(0);
}
