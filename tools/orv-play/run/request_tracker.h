// RequestTracker: the player's count of frames the library holds, which of
// them went on display (the host library's FramePairing), and the simulated
// IPU that makes simulated runs reproducible.
//
// Why runs are reproducible. The library's render thread runs by itself,
// and what it does with a frame depends on when it looks: at queue time a
// frame is marked late from the clock the display side last gave, and a
// frame that finds no free output buffer waits, testing its lateness every
// 2 ms. With the simulated clock the player therefore never lets the two
// sides run at the same time: the render side queues frames and then waits
// until the library has settled, that is, until every queued frame has
// been called back or the render thread is inside a conversion that ends
// later in simulated time; only then does the display side run one tick.
// The render side also never queues more frames than there are free output
// buffers, so the render thread never waits for one (the one wait that
// would depend on the machine's timing). Each decision of the library is
// then made on a state that the inputs and options alone determine.
//
// The IPU's speed is simulated time too: the stand-in converts at once, and
// the conversion delay is modelled here. A conversion starts when the IPU
// is free and its frame has been queued, and ends a delay later; the render
// thread is held at the set-up of the task (through the stand-in's
// observer) until the simulated clock has reached that end, so the frame
// reaches the display queue at the simulated time that a slow IPU would
// deliver it.
//
// With --realtime nothing is held: the tracker only counts, and the render
// side waits for callbacks.
//
// Thread-safety: safe for concurrent access. The render side and the
// display side call the waiting functions, the display side Passed; the
// library's render thread calls ConversionStarted and Done.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_REQUEST_TRACKER_H_
#define ORV_TOOLS_ORV_PLAY_RUN_REQUEST_TRACKER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "orv_host/frame_pairing.h"

namespace OrvPlay {

class RequestTracker {
 public:
  // `ipuDelayUs`: simulated time per conversion; only when `simulated`.
  RequestTracker(bool simulated, std::int64_t ipuDelayUs);

  // Render side, around MsgQueueFrame: counted before the call, so that a
  // callback that comes before it returns finds the frame counted.
  void Queueing();
  void Refused();

  // Library's render thread, from FrameDoneCallback.
  void Done();

  // Display side, after a MsgNextFrame that took a new frame with
  // `dropped` passed: the number of the source frame now on display, or -1
  // when `dropped` names frames never queued.
  std::int64_t Passed(std::uint32_t dropped);

  // Library's render thread, when the IPU task of a frame queued at
  // `queuedUs` is set up. Simulated: returns the simulated end of its
  // conversion once the simulated clock has reached it (at once when the
  // tracker is aborted). Realtime: returns 0 at once.
  std::int64_t ConversionStarted(std::int64_t queuedUs);

  // Simulated clock: the present run time. Set by the render side between
  // ticks only.
  void AdvanceTo(std::int64_t nowUs);
  std::int64_t NowUs();

  // Simulated: waits until the library has settled (see above). False when
  // `bound` passed first or the tracker was aborted.
  bool WaitSettled(std::chrono::milliseconds bound);

  // Realtime: waits until a callback comes or `bound` passes.
  void WaitForCallback(std::chrono::microseconds bound);

  int Outstanding();

  // Lets every wait return; held conversions go on at once.
  void Abort();

 private:
  bool SettledLocked() const;

  const bool simulated_;
  const std::int64_t ipuDelayUs_;

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  OrvHost::FramePairing pairing_;
  std::int64_t nowUs_;
  std::int64_t ipuFreeUs_;  // when the simulated IPU ends its last conversion
  bool holding_;            // the render thread is held in a conversion
  std::int64_t heldUntilUs_;
  std::uint64_t callbacks_;
  bool aborted_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_REQUEST_TRACKER_H_
