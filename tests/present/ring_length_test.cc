// RingLength against every point at which the other two threads can act
// between its loads. The indices are stand-ins whose loads are counted; after
// chosen loads the producer and the consumer move the ring on, and the
// length read must be one that the ring had meanwhile.

#include "present/ring_length.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

constexpr std::uint32_t Slots = 11;
using Index = RingIndex<Slots>;

// Moves made all at once after a given load: 'u' a push, 'o' a pop.
struct Moves {
  int afterLoad;
  std::string moves;
};

// A ring's two indices and what happens to them while a length is read.
class ScriptedRing {
 public:
  ScriptedRing(std::uint32_t read, std::uint32_t length,
               std::vector<Moves> script)
      : read_(*this, read),
        write_(*this, read),
        script_(std::move(script)),
        lengths_{static_cast<std::int32_t>(length)} {
    for (std::uint32_t i = 0; i < length; ++i)
      write_.value_ = Index::Next(write_.value_);
  }

  // A stand-in for std::atomic<std::uint32_t> whose loads drive the script.
  class Counted {
   public:
    Counted(ScriptedRing& ring, std::uint32_t value)
        : ring_(ring), value_(value) {}
    std::uint32_t load(std::memory_order) const {
      const std::uint32_t value = value_;
      ring_.OnLoad();
      return value;
    }

   private:
    friend class ScriptedRing;
    ScriptedRing& ring_;
    std::uint32_t value_;
  };

  std::int32_t Length() { return RingLength<Slots>(read_, write_); }
  // Every length the ring had, before and after each move.
  const std::vector<std::int32_t>& lengths() const { return lengths_; }

 private:
  void OnLoad() {
    ++loads_;
    for (const Moves& step : script_) {
      if (step.afterLoad != loads_) continue;
      for (char move : step.moves) {
        std::uint32_t& index = move == 'u' ? write_.value_ : read_.value_;
        index = Index::Next(index);
        lengths_.push_back(static_cast<std::int32_t>(
            Index::Distance(read_.value_, write_.value_)));
      }
    }
  }

  Counted read_;
  Counted write_;
  std::vector<Moves> script_;
  int loads_ = 0;
  std::vector<std::int32_t> lengths_;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void ExpectALengthTheRingHad(ScriptedRing& ring) {
  const std::int32_t length = ring.Length();
  const std::vector<std::int32_t>& had = ring.lengths();
  EXPECT_NE(std::find(had.begin(), had.end(), length), had.end())
      << "read " << length;
}

TEST(RingLengthTest, ReadsOnlyALengthTheRingHad) {
  struct Case {
    const char* name;
    std::uint32_t read;
    std::uint32_t length;
    const char* moves;
  };
  const Case cases[] = {
      // Loaded write first, the pops pass the write index seen: 10.
      {"one frame, shown and replaced twice over", 3, 1, "uoo"},
      {"the same across the last slot", 10, 1, "uoo"},
      {"the same across the end of the count", Index::Period - 1, 1, "uoo"},
      // Loaded read first, the difference wraps past the ring: 0.
      {"full, one shown and one converted", 0, 10, "ou"},
      {"full, across the last slot", 6, 10, "ouou"},
      {"full, across the end of the count", Index::Period - 3, 10, "ouou"},
      {"empty, one converted and shown", 4, 0, "uo"},
      {"nothing moves", 7, 5, ""},
  };
  for (const Case& c : cases) {
    for (int actAfter = 1; actAfter <= 3; ++actAfter) {
      SCOPED_TRACE(std::string(c.name) + ", moves after load " +
                   std::to_string(actAfter));
      ScriptedRing ring(c.read, c.length, {{actAfter, c.moves}});
      ExpectALengthTheRingHad(ring);
    }
  }
}

// The read index goes once round the 11 slots in all between the loads of
// one pass, four frames shown and converted before the write index is
// loaded and seven after: as slot numbers it would come back to where it
// was, and the pass would read 5 with never more than 1 waiting.
TEST(RingLengthTest, AReadIndexThatWentRoundTheSlotsIsSeenToHaveMoved) {
  for (std::uint32_t read : {0u, 9u, Index::Period - 6}) {
    SCOPED_TRACE("read index " + std::to_string(read));
    ScriptedRing ring(read, 1, {{1, Repeat("uo", 4)}, {2, Repeat("uo", 7)}});
    ExpectALengthTheRingHad(ring);
  }
}

TEST(RingLengthTest, AtomicIndicesAcrossTheEndOfTheCount) {
  const std::atomic<std::uint32_t> read{Index::Period - 2};
  const std::atomic<std::uint32_t> write{2};
  EXPECT_EQ(RingLength<Slots>(read, write), 4);
  const std::atomic<std::uint32_t> same{5};
  EXPECT_EQ(RingLength<Slots>(same, same), 0);
}

TEST(RingLengthTest, SlotsRunOnInOrderWhenTheCountStartsAgain) {
  static_assert(Index::Period % Slots == 0, "whole laps of the slots");
  EXPECT_EQ(Index::SlotOf(Index::Period - 1), Slots - 1);
  EXPECT_EQ(Index::Next(Index::Period - 1), 0u);
  EXPECT_EQ(Index::SlotOf(Index::Next(Index::Period - 1)), 0u);
}

}  // namespace
}  // namespace orv
