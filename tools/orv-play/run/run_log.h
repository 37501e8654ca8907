// RunLog: what happened during a run, recorded as it happens, for the
// analysis afterwards.
//
// Times are run times in microseconds since the start of the run: simulated
// time with the simulated clock, the machine's steady clock with
// --realtime. Frames are numbered by queue position (the order in which
// MsgQueueFrame accepted them), which is also the order of their
// callbacks.
//
// The records are kept in temporary files (record_file.h), so that a long
// run's memory does not grow with its frames. Where they cannot be kept
// (the temporary directory is full or missing), the log says why and keeps
// no more: the threads that append go on as if it had.
//
// Thread-safety: safe for concurrent access; the render side, the library's
// render thread and the display side all append. TakeSnapshot is for after
// the run.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_RUN_LOG_H_
#define ORV_TOOLS_ORV_PLAY_RUN_RUN_LOG_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "base/record_file.h"

namespace OrvPlay {

// A frame that MsgQueueFrame accepted.
struct QueuedRecord {
  std::int64_t source;  // frame number in the input
  std::uint32_t timestamp;
  std::int64_t queuedUs;
  int refusals;  // times MsgQueueFrame refused it before
};

// The library's FrameDoneCallback for a queued frame.
struct DoneRecord {
  std::int64_t queueIndex;
  std::int32_t value;
  bool converted;  // the IPU task was set up for it
  std::int64_t doneUs;
  // Of a converted frame, from the task set-up: output picture and format.
  std::uint32_t outWidth;
  std::uint32_t outHeight;
  std::uint32_t outFourcc;
  std::int64_t conversionWallUs;  // the task's run, measured on this machine
};

// One display tick.
struct TickRecord {
  std::int64_t tick;
  std::int64_t runUs;
  std::uint32_t clock;
  int due;                // MsgFrameDue's answer
  bool nextSent;          // MsgNextFrame was sent (only when due)
  int nextResult;         // its result
  std::uint32_t dropped;  // its `dropped`
  std::uint32_t width;    // its frame size
  std::uint32_t height;
  bool onDisplay;  // a frame is on display after the tick
};

struct RunLogSnapshot {
  RecordFile<QueuedRecord> queued;
  RecordFile<DoneRecord> done;
  RecordFile<TickRecord> ticks;
  std::int64_t framesRead = 0;
  std::int64_t refusals = 0;
  int waitingAtEnd = 0;  // GetDisplayQueueLength when the run ended
  std::int64_t endUs = 0;
  bool stalled = false;  // ended because nothing moved any more
  // Callbacks logged before the display side ended: those after it are of
  // frames converted when nothing could take them off the display queue.
  std::int64_t doneAtEnd = 0;
  int stopSignal = 0;           // the signal that stopped the run; 0 if none
  bool quitFromWindow = false;  // the user quit from the window
  // Why the records could not all be kept; empty when they were.
  std::string failure;
};

class RunLog {
 public:
  RunLog();

  // Returns the new frame's queue index.
  std::int64_t AddQueued(const QueuedRecord& record);
  void AddDone(const DoneRecord& record);
  void AddTick(const TickRecord& record);
  void AddRead();
  void AddRefusal();
  // Once the display side has ended, before the library is reset.
  void SetEnd(int waitingAtEnd, std::int64_t endUs, bool stalled,
              int stopSignal);
  // When the user quit from the window.
  void SetQuitFromWindow();

  // Moves the records out, so that they are not held twice while the run
  // is analysed; the log is empty after.
  RunLogSnapshot TakeSnapshot();

 private:
  template <typename T>
  void Keep(RecordFile<T>* records, const T& record);

  std::mutex lock_;
  RunLogSnapshot log_;           // guarded by lock_
  std::int64_t nextQueued_ = 0;  // guarded by lock_
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_RUN_LOG_H_
