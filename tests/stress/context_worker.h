// ContextWorker: one stress player for one render context, with the two
// sides the library expects of a player.
//
// The render side attaches the context, queues source frames of random
// geometry and crop from the stand-in's memory (in bursts now and then,
// past what the library takes), sends a bad record now and then, resets the
// context at random and checks every buffer afterwards, and detaches the
// context when the main thread calls a rendezvous. The display side paces
// with its own clock (PacingClock), asks for due frames, takes them, peeks
// at timestamps and copies rows at 16 and 32 bits and whole pictures, inside
// and outside the frame on display, into destinations of exactly the size
// asked for. Everything either side learns goes to the FrameLedger, and
// every failed check to the ErrorLog.
//
// Thread-safety: RunRenderSide and RunDisplaySide run on two threads of
// their own. They share `sideMutex_`, which the display side holds around
// its calls and the render side around MsgReset, DetachIpuRender and
// AttachIpuRender, so that the display side never overlaps those. The
// FrameDoneCallback and Converting come on the library's render thread.

#ifndef ORV_TESTS_STRESS_CONTEXT_WORKER_H_
#define ORV_TESTS_STRESS_CONTEXT_WORKER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>

#include "error_log.h"
#include "frame_ledger.h"
#include "orv_ipu_render.h"
#include "pacing_clock.h"
#include "rendezvous.h"
#include "support/source_frame.h"

struct RenderSideFigures {
  std::uint64_t resets = 0;
  std::uint64_t detaches = 0;
  std::uint64_t bursts = 0;
  std::uint64_t badRecords = 0;  // refused as they must be
};

struct DisplaySideFigures {
  std::uint64_t dueCalls = 0;
  std::uint64_t nextCalls = 0;
  std::uint64_t peeks = 0;
  std::uint64_t rows16 = 0;
  std::uint64_t rows32 = 0;
  std::uint64_t rowsOutside = 0;  // reaching past the frame
  std::uint64_t pictures = 0;
  std::uint64_t picturesOutside = 0;
  std::uint64_t clockWraps = 0;
  std::uint64_t clockJumps = 0;
};

class ContextWorker {
 public:
  ContextWorker(int index, std::uint32_t seed, ErrorLog& errors);
  ContextWorker(const ContextWorker&) = delete;
  ContextWorker& operator=(const ContextWorker&) = delete;

  // False when the stand-in refused the source frames' memory.
  bool Ready() const { return source_.Frame() != 0; }
  // Whether `phys` lies in this worker's source frames.
  bool OwnsSource(std::uint32_t phys) const;
  FrameLedger& ledger() { return ledger_; }

  // Runs until `stop` is set at a rendezvous, then detaches.
  void RunRenderSide(Rendezvous& rendezvous, const std::atomic<bool>& stop);
  // Runs until `stop` is set.
  void RunDisplaySide(const std::atomic<bool>& stop);

  // Valid once both sides have returned.
  const RenderSideFigures& renderFigures() const { return render_; }
  const DisplaySideFigures& displayFigures() const { return display_; }

 private:
  static void OnFrameDone(void* userData, std::uint32_t srcPhys,
                          std::int32_t value);

  // Render side.
  void Attach();
  void Detach();
  void Reset();
  // REQUIRES: sideMutex_ held, MsgReset just returned.
  void CheckAfterReset();
  // REQUIRES: sideMutex_ held.
  void StartRun();
  void QueueFrame();
  void SendBadRecord();
  std::uint32_t NextTimestamp();

  // Display side. REQUIRES: sideMutex_ held and a context attached.
  void DisplayTick(std::uint32_t clock);
  void NextFrame(std::uint32_t clock, bool mustTakeNew);
  void CopyRow(bool inside);
  void CopyPicture(bool inside);

  void Error(const char* kind, const std::string& detail);

  const int index_;
  ErrorLog& errors_;
  const render_test::SourceFrame source_;
  FrameLedger ledger_;

  std::mutex sideMutex_;
  // Written by the render side with sideMutex_ held.
  void* handle_;
  std::uint64_t attachments_;  // AttachIpuRender calls so far
  std::uint64_t runs_;         // runs begun so far
  std::uint32_t runClockStart_;
  // Written by the display side, read by the render side to stamp frames
  // close to the clock.
  std::atomic<std::uint32_t> displayClock_;

  // Render side only.
  std::mt19937 renderRandom_;
  std::uint32_t nextSlot_;
  bool runHasTimestamp_;
  std::uint32_t lastTimestamp_;
  std::size_t maxOutstanding_;  // frames in flight this run, bursts aside
  RenderSideFigures render_;

  // Display side only.
  std::mt19937 displayRandom_;
  PacingClock clock_;
  std::uint32_t frameWidth_;  // of the frame on display, 0 when none
  std::uint32_t frameHeight_;
  std::size_t sizeChoice_;  // window size asked for with MsgNextFrame
  double depth16Odds_;      // this run's habit of 16-bit row copies
  DisplaySideFigures display_;
};

#endif  // ORV_TESTS_STRESS_CONTEXT_WORKER_H_
