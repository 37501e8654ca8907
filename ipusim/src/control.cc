/*
 * Forwards the controls to the one StandIn instance, except the choice of row kernels, which is a
 * process-wide atomic pointer that ConvertFrame reads once per frame, so a change never splits a
 * frame.
 */
#include "ipusim/control.h"

#include <utility>

#include "convert_rows.h"
#include "standin.h"

namespace IpuSim {

bool SetPoolSize(std::size_t bytes) {
  return StandIn::Instance().SetPoolSize(bytes);
}

std::size_t PoolSize() { return StandIn::Instance().PoolSize(); }

std::size_t BytesInUse() { return StandIn::Instance().BytesInUse(); }

void* CpuAddress(std::uint32_t phys) {
  return StandIn::Instance().CpuAddress(phys);
}

void FailNextAllocations(int n) { StandIn::Instance().FailNextAllocations(n); }

void FailNextTaskInits(int n) { StandIn::Instance().FailNextTaskInits(n); }

void FailNextBufUpdates(int n) { StandIn::Instance().FailNextBufUpdates(n); }

void SetConversionDelay(unsigned microseconds) {
  StandIn::Instance().SetConversionDelay(microseconds);
}

void SetConversionSkipped(bool skipped) {
  StandIn::Instance().SetConversionSkipped(skipped);
}

bool UseConversionRows(const char* name) {
  // Null means either an unknown name or a set this processor cannot run. The lookup uses strcmp,
  // so case matters and `name` must not be null.
  const ConvertRowSet* set = FindConvertRowSet(name);
  if (set == nullptr) return false;
  SetActiveConvertRowSet(*set);
  return true;
}

Counts GetCounts() { return StandIn::Instance().GetCounts(); }

int MaxConcurrentTasks() { return StandIn::Instance().MaxConcurrentTasks(); }

void SetObserver(Observer observer) {
  StandIn::Instance().SetObserver(std::move(observer));
}

void ResetControls() {
  StandIn::Instance().ResetControls();
  // A separate step from the reset above: a conversion starting between the two may still run the
  // earlier kernels, with the same pixels.
  SetActiveConvertRowSet(FastestConvertRowSet());
}

}  // namespace IpuSim
