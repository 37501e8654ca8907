/*
 * Checks a stream of frames with two cursors over one deque: callbacks advance reportedUpTo_, the
 * display side advances shownUpTo_, and Prune removes the entries both have passed. Expect appends
 * at the back, and Converting leaves a mark that the next Reported uses up to tell a conversion
 * from a drop. A mismatch goes to the error log and checking carries on. The public methods take
 * mutex_; the private helpers rely on the caller's lock, as the mutex is not recursive.
 */
#include "frame_ledger.h"

#include <algorithm>
#include <sstream>

// A const pointer at namespace scope has internal linkage by default; the extern declarations in
// the header make these visible to other files.
const char* const ErrorLost = "frame never reported";
const char* const ErrorOrder = "callback out of queue order";
const char* const ErrorUnexpected = "callback for no waiting frame";
const char* const ErrorValue = "callback value";
const char* const ErrorShownTwice =
    "frame shown twice, out of order or unknown";
const char* const ErrorShownDropped = "shown frame reported as dropped";
const char* const ErrorTimestampOrder = "shown timestamps not increasing";
const char* const ErrorDroppedCount = "dropped count";
const char* const ErrorPeek = "peeked timestamp of no waiting frame";

namespace {

// The highest slot value of a converted frame's callback: the display
// queue's ring has 11 slots.
constexpr std::int32_t LastDisplaySlot = 10;

std::string Hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

}  // namespace

FrameLedger::FrameLedger(int context, ErrorLog& errors)
    : context_(context),
      errors_(errors),
      reportedUpTo_(0),
      shownUpTo_(0),
      converting_(false),
      convertingSrcPhys_(0),
      dropRun_(0),
      droppedSince_(0),
      anyShown_(false),
      lastShownTimestamp_(0) {}

void FrameLedger::Error(const char* kind, const std::string& detail) {
  errors_.Report(kind, context_, detail);
}

void FrameLedger::Expect(std::uint32_t srcPhys, std::uint32_t timestamp) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.push_back(Entry{srcPhys, timestamp, Fate::Waiting, false});
  ++figures_.queued;
}

void FrameLedger::Refused() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Only a frame still waiting for its callback can be taken back. Popping a reported one would
  // leave reportedUpTo_ past the end.
  if (entries_.empty() || reportedUpTo_ == entries_.size()) {
    Error(ErrorUnexpected, "a refused frame was reported");
    return;
  }
  entries_.pop_back();
  // The display side may already have passed the popped entry, so its cursor is pulled back to the
  // new end.
  shownUpTo_ = std::min(shownUpTo_, entries_.size());
  --figures_.queued;
  ++figures_.refused;
}

void FrameLedger::StartRun() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (reportedUpTo_ != entries_.size()) {
    Error(ErrorLost, std::to_string(entries_.size() - reportedUpTo_) +
                         " frames not reported when the run ended");
  }
  // Must run before the entries are cleared. Converted frames that a later shown one passed lie
  // before shownUpTo_ and were counted as displayDropped, so none is counted twice.
  for (std::size_t i = shownUpTo_; i < reportedUpTo_; ++i) {
    if (entries_[i].fate == Fate::Converted) ++figures_.flushed;
  }
  entries_.clear();
  reportedUpTo_ = 0;
  shownUpTo_ = 0;
  converting_ = false;
  dropRun_ = 0;
  droppedSince_ = 0;
  anyShown_ = false;
  ++figures_.runs;
}

void FrameLedger::Converting(std::uint32_t srcPhys, bool done) {
  std::lock_guard<std::mutex> hold(mutex_);
  converting_ = done;
  convertingSrcPhys_ = srcPhys;
  if (!done) ++figures_.failedConversions;
}

void FrameLedger::Reported(std::uint32_t srcPhys, std::int32_t value) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The mark serves one callback only and is cleared even when the address differs, so a stale
  // conversion cannot vouch for a later frame.
  const bool converted = converting_ && convertingSrcPhys_ == srcPhys;
  converting_ = false;
  if (reportedUpTo_ == entries_.size()) {
    Error(ErrorUnexpected, "srcPhys " + Hex(srcPhys));
    return;
  }
  // Frames are matched by position, not by address: the cursor moves on even when the address is
  // wrong, keeping one entry per callback.
  Entry& entry = entries_[reportedUpTo_++];
  ++figures_.reported;
  if (entry.srcPhys != srcPhys) {
    Error(ErrorOrder,
          "expected srcPhys " + Hex(entry.srcPhys) + ", got " + Hex(srcPhys));
  }
  if (converted) {
    entry.fate = Fate::Converted;
    ++figures_.converted;
    dropRun_ = 0;
    if (value < 0 || value > LastDisplaySlot) {
      Error(ErrorValue, "converted frame with slot " + std::to_string(value));
    }
  } else {
    entry.fate = Fate::Dropped;
    ++figures_.renderDropped;
    ++dropRun_;
    // Two drops, a conversion and another drop must report 1, 2, a slot, then 1.
    if (value != dropRun_) {
      Error(ErrorValue, "drop " + std::to_string(dropRun_) +
                            " of a run reported as " + std::to_string(value));
    }
    // The display side can show a frame before its callback arrives; this catches a drop reported
    // afterwards, and Shown catches the opposite order.
    if (entry.shown)
      Error(ErrorShownDropped, "timestamp " + Hex(entry.timestamp));
  }
  Prune();
}

std::size_t FrameLedger::FindWaitingForDisplay(std::uint32_t timestamp) const {
  // Starting at shownUpTo_ makes a frame already shown or passed count as not found, which is how
  // a repeat is noticed.
  for (std::size_t i = shownUpTo_; i < entries_.size(); ++i) {
    if (entries_[i].timestamp == timestamp) return i;
  }
  return entries_.size();
}

void FrameLedger::Shown(std::uint32_t timestamp, std::uint32_t dropped) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::size_t index = FindWaitingForDisplay(timestamp);
  if (index == entries_.size()) {
    Error(ErrorShownTwice, "timestamp " + Hex(timestamp));
    droppedSince_ = 0;
    return;
  }
  // Frames are converted and queued for display in queue order, each
  // reported before the next is converted, so every frame before this one
  // has been reported by now.
  for (std::size_t i = shownUpTo_; i < index; ++i) {
    if (entries_[i].fate == Fate::Waiting) {
      Error(ErrorOrder, "frame shown before an earlier one was reported");
    } else if (entries_[i].fate == Fate::Converted) {
      ++figures_.displayDropped;
    }
  }
  Entry& entry = entries_[index];
  if (entry.fate == Fate::Dropped) {
    Error(ErrorShownDropped, "timestamp " + Hex(timestamp));
  }
  entry.shown = true;
  // The signed difference allows for the wrap: 0xFFFFFFF0 then 0x10 differ by 32 and pass, while
  // an equal timestamp gives 0 and fails.
  if (anyShown_ &&
      static_cast<std::int32_t>(timestamp - lastShownTimestamp_) <= 0) {
    Error(ErrorTimestampOrder,
          Hex(lastShownTimestamp_) + " then " + Hex(timestamp));
  }
  // Every source frame that passed since the last frame shown counts once:
  // those dropped on either side, and this one.
  const std::uint64_t passed = index - shownUpTo_ + 1;
  // With shownUpTo_ at 2 and index 4, three frames passed, so this count plus those NotShown added
  // must make 3.
  droppedSince_ += dropped;
  if (droppedSince_ != passed) {
    Error(ErrorDroppedCount, std::to_string(passed) + " frames passed, " +
                                 std::to_string(droppedSince_) + " reported");
  }
  droppedSince_ = 0;
  shownUpTo_ = index + 1;
  anyShown_ = true;
  lastShownTimestamp_ = timestamp;
  ++figures_.shown;
  Prune();
}

void FrameLedger::NotShown(std::uint32_t dropped) {
  std::lock_guard<std::mutex> hold(mutex_);
  droppedSince_ += dropped;
}

void FrameLedger::Peeked(std::uint32_t timestamp) {
  std::lock_guard<std::mutex> hold(mutex_);
  const std::size_t index = FindWaitingForDisplay(timestamp);
  // A frame still Waiting is accepted, since its callback may not have come yet. Peeking moves no
  // cursor.
  if (index == entries_.size() || entries_[index].fate == Fate::Dropped) {
    Error(ErrorPeek, "timestamp " + Hex(timestamp));
  }
}

void FrameLedger::Prune() {
  // The slower cursor decides. With 4 reported and 5 shown, four entries go and the cursors become
  // 0 and 1, so the shown frame stays for its callback.
  const std::size_t done = std::min(reportedUpTo_, shownUpTo_);
  entries_.erase(entries_.begin(),
                 entries_.begin() + static_cast<std::ptrdiff_t>(done));
  reportedUpTo_ -= done;
  shownUpTo_ -= done;
}

std::size_t FrameLedger::Outstanding() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_.size() - reportedUpTo_;
}

LedgerFigures FrameLedger::Figures() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return figures_;
}
