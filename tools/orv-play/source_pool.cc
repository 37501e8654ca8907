/*
 * Fills the pool one library allocation at a time, looks frames up by the device address in their
 * descriptor, and frees them in the destructor.
 */
#include "source_pool.h"

namespace OrvPlay {

SourcePool::~SourcePool() {
  for (std::unique_ptr<SourceFrame>& frame : frames_)
    vek_ipu_lib_task_control(IpuCommandFree, &frame->mem, nullptr);
}

bool SourcePool::Allocate(int count, std::size_t frameBytes,
                          std::string* error) {
  for (int i = 0; i < count; ++i) {
    auto frame = std::make_unique<SourceFrame>();
    frame->mem = {0, 0, static_cast<std::int32_t>(frameBytes), nullptr};
    if (vek_ipu_lib_task_control(IpuCommandAllocate, &frame->mem, nullptr) <
        0) {
      *error = "the IPU library refused memory for source frame " +
               std::to_string(i + 1) + " of " + std::to_string(count) + " (" +
               std::to_string(frameBytes) + " bytes each)";
      return false;
    }
    // Only frames that got memory enter frames_, so the destructor frees nothing else. Holding
    // them by pointer keeps addresses from Find valid while the vector grows.
    frames_.push_back(std::move(frame));
  }
  return true;
}

SourceFrame* SourcePool::Find(std::uint32_t phys) {
  for (std::unique_ptr<SourceFrame>& frame : frames_) {
    if (frame->mem.physAddr == phys) return frame.get();
  }
  return nullptr;
}

}  // namespace OrvPlay
