#include "input/source_pool.h"

namespace OrvPlay {

SourcePool::SourcePool(int count, OrvHost::FramePool* frames)
    : frames_(frames) {
  for (int i = 0; i < count; ++i)
    slots_.push_back(std::make_unique<SourceFrame>());
}

SourcePool::~SourcePool() {
  for (std::unique_ptr<SourceFrame>& slot : slots_) Let(slot.get());
}

SourceFrame* SourcePool::Find(std::uint32_t phys) {
  for (std::unique_ptr<SourceFrame>& slot : slots_) {
    // acquire: a frame is looked up on the library's render thread, which
    // reads only Queued frames; the render side fills the others meanwhile.
    if (slot->state.load(std::memory_order_acquire) == SourceState::Queued &&
        slot->host.frame->mem.physAddr == phys)
      return slot.get();
  }
  return nullptr;
}

void SourcePool::Let(SourceFrame* frame) {
  if (frame->host.frame != nullptr) frames_->Release(frame->host.frame);
  frame->host = OrvHost::HostFrame();
}

}  // namespace OrvPlay
