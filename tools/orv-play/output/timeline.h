// DrawTimeline: a picture of a run. Above, one line per source frame down
// the picture against run time across it: when the frame was due (its
// timestamp), the time from queueing to its callback, the time it was on
// display, and where it was dropped on either side. Below, the lateness of
// each frame shown or dropped on the display side, with the lateness
// threshold (the player's view, see analysis.h) over time.
//
// Thread-safety: a pure function.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_TIMELINE_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_TIMELINE_H_

#include <cstdint>
#include <string>

#include "base/image.h"
#include "output/analysis.h"

namespace OrvPlay {

Image DrawTimeline(const Report& report, const std::string& title,
                   double displayRateHz, std::uint32_t clockOriginMs);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_TIMELINE_H_
