// RingLength: the number of entries in a single-producer/single-consumer
// ring, read from its two indices by any thread.
//
// The two indices cannot be loaded at one instant. Loaded write first, a pop
// and a push between the loads make a one-entry ring read as full (the read
// index passes the write index seen); loaded read first, pops between the
// loads can make the difference wrap past the ring's size. So the read index
// is loaded on both sides of the write index, and only a pair taken while it
// stood still counts: then the length is the one the ring had when the write
// index was loaded. (It could only be fooled by the read index going once
// round the whole ring between two loads of one pass: as many pops as slots,
// with conversions between them, while this thread stood still.)
//
// Thread-safety: any thread. The consumer's own index never moves under it,
// so it takes one pass; another thread takes another pass only after a pop,
// and the consumer cannot pop more than the ring holds without a push.

#ifndef ORV_SRC_PRESENT_RING_LENGTH_H_
#define ORV_SRC_PRESENT_RING_LENGTH_H_

#include <atomic>
#include <cstdint>

namespace orv {

// `Index` is std::atomic<std::int32_t>, or a stand-in with the same load.
// `slots` is the ring's number of slots; the result is 0 to slots - 1.
template <typename Index>
std::int32_t RingLength(const Index& readIndex, const Index& writeIndex,
                        std::int32_t slots) {
  for (;;) {
    // acquire: the write index is loaded after it, and is then at least the
    // value that the consumer saw before it moved the read index here.
    const std::int32_t read = readIndex.load(std::memory_order_acquire);
    // acquire: pairs with the producer's release of the write index, so the
    // slots up to it are completely written; and keeps the check below after
    // this load.
    const std::int32_t write = writeIndex.load(std::memory_order_acquire);
    // relaxed: ordered after the load above by its acquire.
    if (readIndex.load(std::memory_order_relaxed) != read) continue;
    const std::int32_t length = write - read;
    return length < 0 ? length + slots : length;
  }
}

}  // namespace orv

#endif  // ORV_SRC_PRESENT_RING_LENGTH_H_
