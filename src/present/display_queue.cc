#include "present/display_queue.h"

DisplayQueue::DisplayQueue()
    : display_(), displayWrite_(0), displayRead_(0), current_(nullptr) {}

DisplayQueue::~DisplayQueue() { Flush(); }

bool DisplayQueue::IsFull() const {
  // relaxed: the producer's own index.
  const std::uint32_t write = displayWrite_.load(std::memory_order_relaxed);
  // acquire: pairs with the release in Pop, so the consumer is done with the
  // slot before the producer reuses it.
  const std::uint32_t read = displayRead_.load(std::memory_order_acquire);
  return Index::Distance(read, write) == Slots - 1;
}

std::int32_t DisplayQueue::WritePosition() const {
  // relaxed: read by the producer, the only writer.
  return static_cast<std::int32_t>(
      Index::SlotOf(displayWrite_.load(std::memory_order_relaxed)));
}

int DisplayQueue::Push(OutputBuffer* buffer) {
  if (IsFull()) return -1;
  // relaxed: the producer's own index.
  const std::uint32_t write = displayWrite_.load(std::memory_order_relaxed);
  // relaxed: published by the release store of displayWrite_ below.
  buffer->state.store(BufferReady, std::memory_order_relaxed);
  display_[Index::SlotOf(write)] = buffer;
  // release: the slot, the buffer's state, fields and pixels are complete
  // before the consumer can see the new index.
  displayWrite_.store(Index::Next(write), std::memory_order_release);
  return 0;
}

bool DisplayQueue::IsEmpty() const {
  // relaxed: the consumer's own index. acquire: pairs with the release in
  // Push, so a slot seen as filled is completely written.
  return displayRead_.load(std::memory_order_relaxed) ==
         displayWrite_.load(std::memory_order_acquire);
}

std::int32_t DisplayQueue::Size() const {
  return RingLength<Slots>(displayRead_, displayWrite_);
}

OutputBuffer* DisplayQueue::Pop() {
  if (IsEmpty()) return nullptr;
  // relaxed: the consumer's own index.
  const std::uint32_t read = displayRead_.load(std::memory_order_relaxed);
  OutputBuffer* buffer = display_[Index::SlotOf(read)];
  // release: the slot is read before the producer may overwrite it.
  displayRead_.store(Index::Next(read), std::memory_order_release);
  return buffer;
}

OutputBuffer* DisplayQueue::Peek(std::int32_t k) const {
  // relaxed: the consumer's own index; the caller's Size() made the slot
  // visible.
  std::int32_t i = static_cast<std::int32_t>(Index::SlotOf(
                       displayRead_.load(std::memory_order_relaxed))) +
                   k;
  while (i < 0) i += Slots;
  while (i > Slots - 1) i -= Slots;
  return display_[i];
}

OutputBuffer* DisplayQueue::Oldest() const {
  // relaxed: the consumer's own index. On the producer's side the slot it
  // names, and the buffer in it, were written by this thread and stay as
  // they are until it pushes again, even once the consumer has popped it.
  const std::uint32_t read = displayRead_.load(std::memory_order_relaxed);
  // acquire: pairs with the release in Push, so the slot is completely
  // written; on the producer's side its own index.
  const std::uint32_t write = displayWrite_.load(std::memory_order_acquire);
  if (read == write) return nullptr;
  return display_[Index::SlotOf(read)];
}

void DisplayQueue::Flush() {
  while (OutputBuffer* buffer = Pop()) {
    // release: the render thread may take the buffer once it sees Free.
    buffer->state.store(BufferFree, std::memory_order_release);
  }
}

void DisplayQueue::SetCurrent(OutputBuffer* buffer) {
  if (buffer == current_) return;
  OutputBuffer* previous = current_;
  current_ = buffer;
  if (previous != nullptr) {
    // release: every read of the previous frame's pixels is done before the
    // render thread may write them.
    previous->state.store(BufferFree, std::memory_order_release);
  }
}
