// RingLength against every point at which the other two threads can act
// between its loads. The indices are stand-ins whose loads are counted; after
// a chosen load the producer and the consumer move the ring on, and the
// length read must be one that the ring had meanwhile.

#include "present/ring_length.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orv {
namespace {

constexpr std::int32_t Slots = 11;

// A ring's two indices and what happens to them while a length is read.
class ScriptedRing {
 public:
  // `moves`: 'u' a push, 'o' a pop, made all at once after load `actAfter`.
  ScriptedRing(std::int32_t read, std::int32_t length, std::string moves,
               int actAfter)
      : read_(*this, read),
        write_(*this, (read + length) % Slots),
        moves_(std::move(moves)),
        actAfter_(actAfter),
        lengths_{length} {}

  // A stand-in for std::atomic<std::int32_t> whose loads drive the script.
  class Index {
   public:
    Index(ScriptedRing& ring, std::int32_t value)
        : ring_(ring), value_(value) {}
    std::int32_t load(std::memory_order) const {
      const std::int32_t value = value_;
      ring_.OnLoad();
      return value;
    }

   private:
    friend class ScriptedRing;
    ScriptedRing& ring_;
    std::int32_t value_;
  };

  std::int32_t Length() { return RingLength(read_, write_, Slots); }
  // Every length the ring had, before and after each move.
  const std::vector<std::int32_t>& lengths() const { return lengths_; }

 private:
  void OnLoad() {
    if (++loads_ != actAfter_) return;
    for (char move : moves_) {
      std::int32_t& index = move == 'u' ? write_.value_ : read_.value_;
      index = (index + 1) % Slots;
      const std::int32_t length = write_.value_ - read_.value_;
      lengths_.push_back(length < 0 ? length + Slots : length);
    }
  }

  Index read_;
  Index write_;
  std::string moves_;
  int actAfter_;
  int loads_ = 0;
  std::vector<std::int32_t> lengths_;
};

TEST(RingLengthTest, ReadsOnlyALengthTheRingHad) {
  struct Case {
    const char* name;
    std::int32_t read;
    std::int32_t length;
    const char* moves;
  };
  const Case cases[] = {
      // Loaded write first, the pops pass the write index seen: 10.
      {"one frame, shown and replaced twice over", 3, 1, "uoo"},
      {"the same across the wrap", 10, 1, "uoo"},
      // Loaded read first, the difference wraps past the ring: 0.
      {"full, one shown and one converted", 0, 10, "ou"},
      {"full, across the wrap", 6, 10, "ouou"},
      {"empty, one converted and shown", 4, 0, "uo"},
      {"nothing moves", 7, 5, ""},
  };
  for (const Case& c : cases) {
    for (int actAfter = 1; actAfter <= 3; ++actAfter) {
      SCOPED_TRACE(std::string(c.name) + ", moves after load " +
                   std::to_string(actAfter));
      ScriptedRing ring(c.read, c.length, c.moves, actAfter);
      const std::int32_t length = ring.Length();
      const std::vector<std::int32_t>& had = ring.lengths();
      EXPECT_NE(std::find(had.begin(), had.end(), length), had.end())
          << "read " << length;
    }
  }
}

TEST(RingLengthTest, AtomicIndicesAcrossTheWrap) {
  const std::atomic<std::int32_t> read{9};
  const std::atomic<std::int32_t> write{2};
  EXPECT_EQ(RingLength(read, write, Slots), 4);
  const std::atomic<std::int32_t> same{5};
  EXPECT_EQ(RingLength(same, same, Slots), 0);
}

}  // namespace
}  // namespace orv
