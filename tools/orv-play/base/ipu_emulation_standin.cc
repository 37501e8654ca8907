#include <utility>

#include "base/ipu_emulation.h"

namespace OrvPlay {
namespace {

// Room beyond what the run needs, for the allocator's page rounding.
constexpr std::size_t PoolSlackBytes = 1u << 20;

}  // namespace

void PrepareIpu(std::size_t poolBytes, unsigned conversionDelayUs) {
  if (poolBytes > IpuSim::PoolSize())
    IpuSim::SetPoolSize(poolBytes + PoolSlackBytes);
  IpuSim::ResetControls();
  IpuSim::SetConversionDelay(conversionDelayUs);
}

void ObserveIpu(IpuSim::Observer observer) {
  IpuSim::SetObserver(std::move(observer));
}

void ReleaseIpu() {
  IpuSim::SetObserver(nullptr);
  IpuSim::ResetControls();
}

}  // namespace OrvPlay
