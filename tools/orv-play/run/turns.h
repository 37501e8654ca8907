// Turns: the hand-over between the render side and the display thread in
// a simulated run, so that the two never run at the same time (see
// request_tracker.h for why). The render side gives the display thread
// one tick at a time and waits until it is done.
//
// Thread-safety: RunTick and Finish on the render side's thread, WaitTick
// and TickDone on the display thread. The mutex orders everything either
// side did before a hand-over before what the other does after it.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_TURNS_H_
#define ORV_TOOLS_ORV_PLAY_RUN_TURNS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace OrvPlay {

class Turns {
 public:
  Turns();

  // Render side: lets the display thread run tick `tick`, and returns when
  // it has.
  void RunTick(std::int64_t tick);
  // Render side: no more ticks; WaitTick returns false from now on.
  void Finish();

  // Display thread: waits for the next tick. False when finished.
  bool WaitTick(std::int64_t* tick);
  void TickDone();

 private:
  enum class State { RenderTurn, DisplayTurn, Finished };

  std::mutex lock_;
  std::condition_variable changed_;
  State state_;        // guarded by lock_
  std::int64_t tick_;  // guarded by lock_
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_TURNS_H_
