// Analysis: turns a RunLog into the Report that the summary and the
// pictures show: the fate of every frame, the counts, the lateness
// threshold over time, the output formats and the conversion times.
//
// How frames are told apart. MsgNextFrame does not say which frame it took,
// but its `dropped` is the number of source frames that passed since the
// previous MsgNextFrame, counted in queue order, whether they were dropped
// on the render side, dropped on the display side or are the new frame
// itself. So the frames accounted for on the display side are a running
// sum of `dropped`, and a new frame on display is the last of them. The
// callbacks (with the IPU stand-in's record of which frames it converted)
// tell render-side drops from conversions; a converted frame that is
// passed over was dropped on the display side.
//
// The lateness threshold is the player's view of it: the library keeps it
// to itself, so it is worked out here the way the library sets it, from
// the display-side drop count d whenever a new frame is taken with a clock:
// d is `dropped` less the new frame itself and less the render-side drops
// right before it.
//
// The analysis holds the frames in files (record_file.h) and walks them
// and the log's records in order, keeping only counts: its memory does not
// grow with the run.
//
// Thread-safety: pure functions.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_ANALYSIS_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_ANALYSIS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/record_file.h"
#include "orv_ipu_render.h"
#include "run/run_log.h"

namespace OrvPlay {

enum class Fate {
  Shown,
  DroppedRender,   // reported dropped by the callback
  DroppedDisplay,  // converted, then passed over on the display side
  Waiting,         // converted, still waiting for display when the run ended
  Unreported,      // no callback came (only when a run is cut short)
};

const char* FateName(Fate fate);

struct FrameReport {
  std::int64_t source;
  std::uint32_t timestamp;
  std::int64_t queuedUs;
  int refusals;
  Fate fate;
  std::int64_t doneUs;      // callback; -1 if none
  std::int64_t shownUs;     // first tick on display; -1 if never
  std::int64_t shownTicks;  // ticks on display, the first one included
  std::int32_t latenessMs;  // clock at the first tick on display (or at the
                            // drop) less the timestamp; later is positive
  std::int64_t droppedUs;   // display side: tick at which the drop was
                            // reported; -1 if not dropped there
  std::int64_t conversionWallUs;  // -1 if not converted
  std::uint32_t outFourcc;        // 0 if not converted
};

// Time spent at one threshold, from one change to the next.
struct ThresholdSpan {
  std::uint32_t thresholdMs;
  std::int64_t fromUs;
  std::int64_t toUs;
};

struct FormatCount {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t fourcc;
  std::int64_t frames;
};

struct Report {
  std::int64_t framesRead = 0;
  std::int64_t queued = 0;
  std::int64_t refusals = 0;
  std::int64_t notQueued = 0;  // read, but the run ended before queueing
  std::int64_t converted = 0;
  std::int64_t droppedRender = 0;
  std::int64_t droppedDisplay = 0;
  std::int64_t shown = 0;
  std::int64_t shownAgain = 0;
  std::int64_t waiting = 0;
  std::int64_t unreported = 0;
  bool stalled = false;         // the run ended because nothing moved any more
  int stopSignal = 0;           // the signal that stopped the run; 0 if none
  bool quitFromWindow = false;  // the user quit from the window
  // Of droppedRender: the frames still queued when the run ended, which the
  // library's reset then reported dropped; of a stopped run, the stop's.
  std::int64_t droppedAtEnd = 0;
  // In queue order; kept in a temporary file, as a long run has many.
  RecordFile<FrameReport> frames;
  std::vector<ThresholdSpan> thresholds;
  std::vector<FormatCount> formats;
  double conversionMeanUs = 0;
  double conversionP99Us = 0;
  std::int64_t ticks = 0;
  std::int64_t runUs = 0;
  // From the first frame shown to the last.
  std::int64_t shownSpanUs = 0;
  // New frames a second over shownSpanUs; 0 with fewer than two shown.
  double achievedFps = 0;
  double latenessMeanMs = 0;  // of shown frames
  std::int32_t latenessMaxMs = 0;
  // Disagreements between what the library reported and what the player
  // can account for; empty in a sound run.
  std::vector<std::string> problems;
};

// The threshold in ms that the library sets when it takes a new frame after
// `displayDrops` display-side drops.
std::uint32_t ThresholdForDrops(std::int64_t displayDrops);

constexpr std::uint32_t InitialThresholdMs = OrvIpuRender::DefaultLateThreshold;

Report Analyse(const RunLogSnapshot& log);

struct ThresholdTime {
  std::uint32_t thresholdMs;
  std::int64_t us;
};

// Total time at each threshold used, in ascending threshold order.
std::vector<ThresholdTime> TimeByThreshold(const Report& report);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_ANALYSIS_H_
