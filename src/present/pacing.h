// The display side of a context: whether a frame is due, which late frames
// are dropped, which frame goes on display, the adaptive lateness threshold
// and the output size of the frames queued from then on.
//
// Thread-safety: the player's display-side thread only; no lock is taken.

#ifndef ORV_SRC_PRESENT_PACING_H_
#define ORV_SRC_PRESENT_PACING_H_

#include <cstdint>

#include "orv_ipu_render.h"
#include "present/presentation.h"

namespace orv {

// Body of MsgFrameDue: 1 when a frame is due at `clock`, else 0.
int FrameDue(Presentation& presentation, std::uint32_t clock);

// Body of MsgNextFrame; the record's size has been checked. 0 when a frame
// is on display after the call, -1 when there is none.
int NextFrame(Presentation& presentation,
              OrvIpuRender::NextFrameParams& params);

// Body of MsgPeekTimestamp: the oldest waiting frame's timestamp, or
// 0xFFFFFFFF when none waits, into `word`.
void PeekTimestamp(Presentation& presentation, std::uint32_t& word);

bool IsFrameLate(const Presentation& presentation, std::uint32_t timestamp,
                 std::uint32_t clock);
bool IsFrameEarly(const Presentation& presentation, std::uint32_t timestamp,
                  std::uint32_t clock);
void SetThresholdByDrops(Presentation& presentation, std::int32_t drops);
void DropLateFrames(Presentation& presentation, std::uint32_t clock);

}  // namespace orv

#endif  // ORV_SRC_PRESENT_PACING_H_
