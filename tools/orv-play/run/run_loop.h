// The two ways to drive a run from the first frame queued to the last one
// shown: with the simulated clock (the render side and the display thread
// take turns, one display tick at a time) or in real time (both run freely
// on the machine's clock), on the terminal alone or in a window (RunView).
//
// A run ends when every frame has been queued and called back and the
// display queue is empty, or when nothing has moved for StallSeconds of
// run time (a frame can wait forever when its timestamp and the clock lie
// on opposite sides of the wrap); frames still waiting then are reported
// as such. A stop signal (stop_signal.h) ends it too, after the tick in
// hand, with nothing more queued.
//
// Thread-safety: RunSimulated runs the render side on the calling thread
// and starts and joins the display thread itself; RunRealtime runs the
// display side on the calling thread (the one that owns a window, as
// windowing systems want) and starts and joins the render side's thread.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_RUN_LOOP_H_
#define ORV_TOOLS_ORV_PLAY_RUN_RUN_LOOP_H_

#include <cstdint>
#include <string>

#include "orv_ipu_render.h"
#include "run/clock.h"
#include "run/display_side.h"
#include "run/progress.h"
#include "run/render_side.h"
#include "run/request_tracker.h"
#include "run/run_log.h"

namespace OrvPlay {

constexpr std::int64_t StallSeconds = 5;

// The library converts into ten output buffers; a frame queued beyond them
// waits for the display side to free one.
constexpr int LibraryOutputBuffers = OrvIpuRender::BufferCount;

struct RunParts {
  void* handle;
  RenderSide* render;
  DisplaySide* display;
  RequestTracker* tracker;
  RunLog* log;
  ProgressBar* progress;
  double displayRateHz;
  std::uint32_t clockOriginMs;
};

// What a realtime run is shown in besides the terminal, with the keys that
// steer it: the window. Paused, the clock stands still and the frame on
// display stays; quit, the render side stops queueing and the run ends at
// once, with the frames not yet shown left waiting or unread.
class RunView {
 public:
  enum class Step { Play, Pause, Quit };

  virtual ~RunView() = default;
  // Looked at before every display tick, and while paused.
  virtual Step Poll() = 0;
};

// Each returns false with `error` set when the input could not be read or
// the library stopped answering; the run is then cut short. `view` may be
// null: a run shown on the terminal alone.
bool RunSimulated(const RunParts& parts, std::string* error);
bool RunRealtime(const RunParts& parts, const WallClock& wall, RunView* view,
                 std::string* error);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_RUN_LOOP_H_
