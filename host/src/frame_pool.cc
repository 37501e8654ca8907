/*
 * Lends out frames in IPU memory and counts their holders. Acquire gives a frame with one hold,
 * Hold adds one and Release takes one away; at zero the slot is free again, keeps its memory for
 * reuse and wakes the threads waiting in Acquire. One mutex guards the slots, the capacity and the
 * messages. Slots live behind unique_ptr, so a PoolFrame pointer stays valid while the vector
 * grows.
 */
#include "orv_host/frame_pool.h"

#include <algorithm>

namespace OrvHost {

FramePool::FramePool(int capacity, std::chrono::milliseconds dryWait)
    : capacity_(std::max(capacity, 1)), dryWait_(dryWait) {}

// Memory is given back whatever the hold counts say, so no holder may still be using a frame by
// now.
FramePool::~FramePool() {
  for (std::unique_ptr<Slot>& slot : slots_) {
    if (slot->frame.mem.size > 0)
      vek_ipu_lib_task_control(IpuCommandFree, &slot->frame.mem, nullptr);
  }
}

// Runs with mutex_ held and *error empty. Takes the first free slot that is large enough, else
// reallocates a free smaller one, else adds a slot below the capacity. Null with *error still
// empty means that all slots are held; null with a message means that the allocation failed.
FramePool::Slot* FramePool::FreeSlotLocked(std::size_t bytes,
                                           std::string* error) {
  Slot* smaller = nullptr;
  for (std::unique_ptr<Slot>& slot : slots_) {
    if (slot->holds != 0) continue;
    if (static_cast<std::size_t>(slot->frame.mem.size) >= bytes)
      return slot.get();
    smaller = slot.get();
  }
  Slot* slot = smaller;
  if (slot == nullptr) {
    if (static_cast<int>(slots_.size()) >= capacity_) return nullptr;
    slots_.push_back(std::make_unique<Slot>());
    slot = slots_.back().get();
    slot->frame = {{0, 0, 0, nullptr}, {}, this};
    slot->holds = 0;
  } else {
    // Freed before the larger request, so the old block does not take up IPU memory beside the new
    // one.
    vek_ipu_lib_task_control(IpuCommandFree, &slot->frame.mem, nullptr);
  }
  slot->frame.mem = {0, 0, static_cast<std::int32_t>(bytes), nullptr};
  if (vek_ipu_lib_task_control(IpuCommandAllocate, &slot->frame.mem, nullptr) <
      0) {
    slot->frame.mem.size = 0;
    *error = "the IPU library refused memory for a source frame (" +
             std::to_string(bytes) + " bytes, with " +
             std::to_string(slots_.size() - 1) + " frames already allocated)";
    // An empty slot would be taken for a frame of size 0; the slot goes.
    slots_.erase(std::find_if(
        slots_.begin(), slots_.end(),
        [slot](const std::unique_ptr<Slot>& s) { return s.get() == slot; }));
    return nullptr;
  }
  return slot;
}

PoolFrame* FramePool::Acquire(std::size_t bytes, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Set once, so wake-ups that bring no usable slot do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + dryWait_;
  std::string message;
  for (;;) {
    message.clear();
    Slot* slot = FreeSlotLocked(bytes, &message);
    if (slot != nullptr) {
      slot->holds = 1;
      return &slot->frame;
    }
    // Waiting helps only while all slots are held; a refused allocation ends the call at once.
    if (!message.empty()) break;
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout) {
      message.clear();
      // A release can come between the timeout and getting the mutex back, so the slots are
      // searched once more.
      slot = FreeSlotLocked(bytes, &message);
      if (slot != nullptr) {
        slot->holds = 1;
        return &slot->frame;
      }
      if (message.empty())
        message = "all " + std::to_string(capacity_) +
                  " source frames in IPU memory are in use (held by the "
                  "decoder, the host or the IPU) and none came back within " +
                  std::to_string(dryWait_.count()) + " ms";
      break;
    }
  }
  lastError_ = message;
  *error = message;
  return nullptr;
}

FramePool::Slot* FramePool::SlotOf(const PoolFrame* frame) {
  for (std::unique_ptr<Slot>& slot : slots_) {
    if (&slot->frame == frame) return slot.get();
  }
  return nullptr;
}

void FramePool::Hold(PoolFrame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* slot = SlotOf(frame);
  if (slot != nullptr) ++slot->holds;
}

void FramePool::Release(PoolFrame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* slot = SlotOf(frame);
  // A foreign pointer or a surplus release changes nothing, so the count never falls below zero.
  if (slot == nullptr || slot->holds == 0) return;
  if (--slot->holds == 0) returned_.notify_all();
}

// Matches the start of a block only, unlike FindByAddress, which takes any byte inside it. Neither
// adds a hold.
PoolFrame* FramePool::Find(std::uint32_t phys) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::unique_ptr<Slot>& slot : slots_) {
    if (slot->frame.mem.size > 0 && slot->frame.mem.physAddr == phys)
      return &slot->frame;
  }
  return nullptr;
}

PoolFrame* FramePool::FindByAddress(const void* address) {
  const auto* p = static_cast<const std::uint8_t*>(address);
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::unique_ptr<Slot>& slot : slots_) {
    const std::uint8_t* start = slot->frame.Pixels();
    if (start != nullptr && p >= start && p < start + slot->frame.mem.size)
      return &slot->frame;
  }
  return nullptr;
}

void FramePool::Grow(int capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  capacity_ = std::max(capacity_, capacity);
}

int FramePool::Capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

int FramePool::Allocated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(slots_.size());
}

int FramePool::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(
      slots_.begin(), slots_.end(),
      [](const std::unique_ptr<Slot>& s) { return s->holds > 0; }));
}

std::string FramePool::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

void FramePool::SetLost(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The first message stays; later ones are ignored.
  if (lost_.empty()) lost_ = message;
}

std::string FramePool::Lost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

}  // namespace OrvHost
