// The indices of a single-producer/single-consumer ring, and its length as
// read by any thread.
//
// The indices count pushes and pops rather than name slots: each counts up
// to Period - 1 and then starts again at 0, and only SlotOf reduces it to a
// slot. So an index that has gone once round the slots differs from the
// value it had before, where a slot number would look the same. Period is a
// multiple of the number of slots, so the slots go on in order when an
// index starts again at 0.
//
// The two indices cannot be loaded at one instant. Loaded write first, a pop
// and a push between the loads make a one-entry ring read as full (the read
// index passes the write index seen); loaded read first, pops and pushes
// between the loads make the difference more than the ring holds. So the
// read index is loaded on both sides of the write index, and only a pair
// taken while it stood still counts: then the length is the one the ring had
// when the write index was loaded. A read index that has moved always shows
// it, short of a whole Period of pops (more than four thousand million)
// between two loads of one pass.
//
// Thread-safety: any thread. The consumer's own index never moves under it,
// so it takes one pass; another thread takes another pass only after a pop,
// and the consumer cannot pop more than the ring holds without a push.

#ifndef ORV_SRC_PRESENT_RING_LENGTH_H_
#define ORV_SRC_PRESENT_RING_LENGTH_H_

#include <atomic>
#include <cstdint>

template <std::uint32_t Slots>
struct RingIndex {
  static_assert(Slots > 1, "a ring holds Slots - 1 entries");
  static constexpr std::uint32_t Period = Slots * (0xFFFFFFFFu / Slots);

  static constexpr std::uint32_t Next(std::uint32_t i) {
    return i == Period - 1 ? 0 : i + 1;
  }
  static constexpr std::uint32_t SlotOf(std::uint32_t i) { return i % Slots; }
  // Entries from index `from` up to index `to`, which is not behind it.
  static constexpr std::uint32_t Distance(std::uint32_t from,
                                          std::uint32_t to) {
    return to >= from ? to - from : to + (Period - from);
  }
};

// `Index` is std::atomic<std::uint32_t>, or a stand-in with the same load.
// The result is 0 to Slots - 1.
template <std::uint32_t Slots, typename Index>
std::int32_t RingLength(const Index& readIndex, const Index& writeIndex) {
  for (;;) {
    // acquire: the write index is loaded after it, and is then at least the
    // value that the consumer saw before it moved the read index here.
    const std::uint32_t read = readIndex.load(std::memory_order_acquire);
    // acquire: pairs with the producer's release of the write index, so the
    // slots up to it are completely written; and keeps the check below after
    // this load.
    const std::uint32_t write = writeIndex.load(std::memory_order_acquire);
    // relaxed: ordered after the load above by its acquire.
    if (readIndex.load(std::memory_order_relaxed) != read) continue;
    return static_cast<std::int32_t>(RingIndex<Slots>::Distance(read, write));
  }
}

#endif  // ORV_SRC_PRESENT_RING_LENGTH_H_
