// FrameLedger: what a player knows about the frames it gave one context,
// and the checks that every frame comes back as the library promises.
//
// The render side enters each frame before it queues it (Expect) and takes
// it out again when the library refuses it (Refused). The callbacks must
// then name exactly the expected frames, each once, in queue order; the
// stand-in's observer says which of them were converted (Converting), so a
// callback's `value` is checked too: a display slot (0 to 10) for a
// converted frame, the length of the current run of drops (1, 2, ...) for a
// dropped one. The display side names each newly shown frame by timestamp
// (Shown): it must be a converted frame that comes after the last one shown,
// and the `dropped` counts reported since that one must add up to the source
// frames that passed. A run is the stretch between two resets: after a
// reset or a detach every expected frame must have been reported
// (StartRun), and counting starts afresh as in the library.
//
// Timestamps are unique and increasing (modulo 2^32) within a run; the
// ledger keeps the frames of the current run that a cursor still needs.
//
// Thread-safety: safe for concurrent access. The callback and the observer
// come on the library's render thread, Shown and Peeked on the display side,
// the rest on the render side.

#ifndef ORV_TESTS_STRESS_FRAME_LEDGER_H_
#define ORV_TESTS_STRESS_FRAME_LEDGER_H_

#include <cstdint>
#include <deque>
#include <mutex>

#include "error_log.h"

struct LedgerFigures {
  std::uint64_t queued = 0;          // accepted by MsgQueueFrame
  std::uint64_t refused = 0;         // MsgQueueFrame said -1
  std::uint64_t reported = 0;        // callbacks
  std::uint64_t converted = 0;       // reported after a conversion
  std::uint64_t renderDropped = 0;   // reported without one
  std::uint64_t shown = 0;           // newly shown frames
  std::uint64_t displayDropped = 0;  // converted, passed by a later shown one
  std::uint64_t flushed = 0;         // converted, not shown when the run ended
  std::uint64_t failedConversions = 0;  // the stand-in refused a buf_update
  std::uint64_t runs = 0;
};

class FrameLedger {
 public:
  FrameLedger(int context, ErrorLog& errors);
  FrameLedger(const FrameLedger&) = delete;
  FrameLedger& operator=(const FrameLedger&) = delete;

  // Render side: before MsgQueueFrame, and when it returned -1.
  void Expect(std::uint32_t srcPhys, std::uint32_t timestamp);
  void Refused();
  // Render side, once MsgReset or DetachIpuRender has returned: every
  // expected frame has been reported; a new run begins.
  void StartRun();

  // Render thread: the stand-in converts the frame at `srcPhys`
  // (`done` false: it refused the conversion, and the library reports the
  // frame as dropped).
  void Converting(std::uint32_t srcPhys, bool done);
  // Render thread: the FrameDoneCallback.
  void Reported(std::uint32_t srcPhys, std::int32_t value);

  // Display side, after each accepted MsgNextFrame: `dropped` as reported,
  // and the timestamp of the frame on display when it is a new one.
  void Shown(std::uint32_t timestamp, std::uint32_t dropped);
  void NotShown(std::uint32_t dropped);
  // Display side: MsgPeekTimestamp gave `timestamp` (not 0xFFFFFFFF).
  void Peeked(std::uint32_t timestamp);

  // Frames expected and not yet reported.
  std::size_t Outstanding() const;

  LedgerFigures Figures() const;

 private:
  enum class Fate { Waiting, Converted, Dropped };
  struct Entry {
    std::uint32_t srcPhys;
    std::uint32_t timestamp;
    Fate fate;
    bool shown;
  };

  // REQUIRES: mutex_ held.
  std::size_t FindWaitingForDisplay(std::uint32_t timestamp) const;
  void Prune();
  void Error(const char* kind, const std::string& detail);

  const int context_;
  ErrorLog& errors_;

  mutable std::mutex mutex_;
  // Guarded by mutex_. `entries_` are the current run's frames from the
  // oldest that a cursor still needs; `reportedUpTo_` and `shownUpTo_` index
  // the first entry not yet reported and the first not yet passed by the
  // display side.
  std::deque<Entry> entries_;
  std::size_t reportedUpTo_;
  std::size_t shownUpTo_;
  bool converting_;
  std::uint32_t convertingSrcPhys_;
  std::int32_t dropRun_;        // drops since the last conversion
  std::uint64_t droppedSince_;  // `dropped` summed since the last shown
  bool anyShown_;
  std::uint32_t lastShownTimestamp_;
  LedgerFigures figures_;
};

// Error kinds.
extern const char* const ErrorLost;
extern const char* const ErrorOrder;
extern const char* const ErrorUnexpected;
extern const char* const ErrorValue;
extern const char* const ErrorShownTwice;
extern const char* const ErrorShownDropped;
extern const char* const ErrorTimestampOrder;
extern const char* const ErrorDroppedCount;
extern const char* const ErrorPeek;

#endif  // ORV_TESTS_STRESS_FRAME_LEDGER_H_
