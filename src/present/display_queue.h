// DisplayQueue: the converted frames waiting for display, oldest first, and
// the frame on display (`current`).
//
// A single-producer/single-consumer ring of 11 slots, so it holds at most 10
// buffers. The render thread is the only producer (IsFull, Push) and alone
// writes `displayWrite` and the slots; the player's display side is the only
// consumer (every other operation) and alone writes `displayRead` and
// `current`. No lock is taken and nothing waits. Flush runs on the consumer
// side when no producer runs (at reset and destruction).
//
// The queue holds pointers only; a buffer's `state` says which side owns it:
// Push makes it BufferReady, the consumer makes it BufferFree when it no
// longer reads it.

#ifndef ORV_SRC_PRESENT_DISPLAY_QUEUE_H_
#define ORV_SRC_PRESENT_DISPLAY_QUEUE_H_

#include <atomic>
#include <cstdint>

#include "buffer/output_buffer.h"
#include "present/ring_length.h"

namespace orv {

class DisplayQueue {
 public:
  static constexpr std::int32_t Slots = 11;

  DisplayQueue();
  // Flushes the queue.
  ~DisplayQueue();
  DisplayQueue(const DisplayQueue&) = delete;
  DisplayQueue& operator=(const DisplayQueue&) = delete;

  // Producer side.
  // true, or false when 10 buffers are queued (then nothing changes).
  bool Push(OutputBuffer* buffer);
  bool IsFull() const;
  // The slot that the next Push fills.
  std::int32_t WritePosition() const;

  // Consumer side.
  // The oldest buffer, removed, its state unchanged; null when empty.
  OutputBuffer* Pop();
  // The buffer k places after the oldest, not removed.
  // REQUIRES: 0 <= k < Size().
  OutputBuffer* Peek(std::int32_t k) const;
  // Consumer, or the producer (from the callback): the oldest buffer at one
  // moment during the call, not removed; null when none waited then. Each
  // index is loaded once, so the test for a waiting buffer and the slot
  // read agree even while the other side moves the ring.
  OutputBuffer* Oldest() const;
  // Pops every queued buffer and sets it BufferFree; `current` stays.
  void Flush();
  // Makes `buffer` the frame on display; the previous one becomes BufferFree.
  void SetCurrent(OutputBuffer* buffer);
  OutputBuffer* current() const { return current_; }
  bool IsEmpty() const;

  // Any thread: 0 to 10, a number of buffers that the queue held during the
  // call (for the consumer, the number it holds now).
  std::int32_t Size() const;

 private:
  using Index = RingIndex<Slots>;

  // Counting indices (see ring_length.h); Index::SlotOf gives the slot.
  OutputBuffer* display_[Slots];             // written by the producer only
  std::atomic<std::uint32_t> displayWrite_;  // written by the producer only
  std::atomic<std::uint32_t> displayRead_;   // written by the consumer only
  OutputBuffer* current_;                    // consumer side only
};

}  // namespace orv

#endif  // ORV_SRC_PRESENT_DISPLAY_QUEUE_H_
