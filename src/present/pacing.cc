// Terms, all in the player's clock unit, with unsigned 32-bit arithmetic
// that wraps:
// - A frame is due at `clock` when it is not early: its timestamp is at
//   most `dueLead` ahead of the clock. A timestamp of 0 means "show at once"
//   and is always due; a clock above ClockBound (NoClock among them) makes
//   every frame due, and so does a timestamp more than ClockBound ahead of
//   the clock, which was stamped before the clock wrapped.
// - A frame is late at `clock` when its timestamp lies more than
//   `lateThreshold` behind the clock. A timestamp of 0 is never late here,
//   and a clock below the threshold (so that the difference wraps above
//   ClockBound) makes nothing late.
// - `lateThreshold` grows with the frames dropped before a frame is shown:
//   a player that keeps falling behind gets more slack, so that it shows late
//   frames rather than dropping everything, and the slack shrinks again once
//   it keeps up.

#include "present/pacing.h"

#include "present/output_size.h"

namespace orv {

namespace {

// Clock values and distances above this are treated as "no clock" (every
// frame due) and "no distance" (nothing late).
constexpr std::uint32_t ClockBound = 0x7FFFFFFE;

// What MsgPeekTimestamp writes when no frame waits.
constexpr std::uint32_t NoWaitingFrame = 0xFFFFFFFFu;

}  // namespace

bool IsFrameLate(const Presentation& presentation, std::uint32_t timestamp,
                 std::uint32_t clock) {
  const std::uint32_t d = clock - presentation.lateThreshold();
  if (d > ClockBound) return false;  // clock below the threshold
  if (timestamp == 0) return false;  // show at once
  return timestamp < d;
}

bool IsFrameEarly(const Presentation& presentation, std::uint32_t timestamp,
                  std::uint32_t clock) {
  if (clock > ClockBound) return false;  // no usable clock: everything due
  if (timestamp == 0) return false;      // show at once
  // More than half the clock's range ahead means stamped before the clock
  // wrapped: such a frame is behind, and waiting for it would hold every
  // frame behind it until the clock came round again.
  if (timestamp - clock > ClockBound) return false;
  return timestamp > clock + presentation.dueLead();
}

void SetThresholdByDrops(Presentation& presentation, std::int32_t drops) {
  std::uint32_t threshold = OrvIpuRender::DefaultLateThreshold;
  for (const OrvIpuRender::LateThresholdStep& step :
       OrvIpuRender::LateThresholdSteps) {
    if (drops > step.moreDropsThan) {
      threshold = step.threshold;
      break;
    }
  }
  presentation.SetLateThreshold(threshold);
}

void DropLateFrames(Presentation& presentation, std::uint32_t clock) {
  DisplayQueue& display = presentation.display();
  // The last waiting frame is kept however late it is: it is the best the
  // player can still show.
  while (display.Size() > 1) {
    OutputBuffer* head = display.Peek(0);
    if (!IsFrameLate(presentation, head->timestamp, clock)) return;
    display.Pop();
    presentation.AddDisplayDrops(1 + head->dropsBefore);
    // release: pairs with the render thread's acquire load of the state;
    // every read of this buffer is done before it may be rendered into.
    head->state.store(BufferState::BufferFree, std::memory_order_release);
  }
}

int FrameDue(Presentation& presentation, std::uint32_t clock) {
  DisplayQueue& display = presentation.display();
  if (clock == OrvIpuRender::NoClock) return display.Size() > 0 ? 1 : 0;
  presentation.SetClock(clock);
  DropLateFrames(presentation, clock);
  if (display.Size() == 0) return 0;
  return IsFrameEarly(presentation, display.Peek(0)->timestamp, clock) ? 0 : 1;
}

int NextFrame(Presentation& presentation,
              OrvIpuRender::NextFrameParams& params) {
  DisplayQueue& display = presentation.display();
  OutputBuffer* candidate = display.current();
  const std::uint32_t clock = params.clock;
  if (clock == OrvIpuRender::NoClock) {
    if (display.Size() > 0) candidate = display.Pop();
  } else {
    presentation.SetClock(clock);
    DropLateFrames(presentation, clock);
    if (display.Size() > 0 &&
        !IsFrameEarly(presentation, display.Peek(0)->timestamp, clock)) {
      candidate = display.Pop();
      SetThresholdByDrops(presentation, presentation.displayDrops());
    }
  }

  const std::int32_t drops = presentation.TakeDisplayDrops();
  params.dropped = static_cast<std::uint32_t>(drops);

  presentation.SetOutputSize(ScaledOutputSize(params.width, params.scale),
                             ScaledOutputSize(params.height, params.scale));

  if (candidate == nullptr) {
    params.width = 0;
    params.height = 0;
    params.reserved = 0;
    return -1;
  }
  params.width = static_cast<std::uint32_t>(candidate->width);
  params.height = static_cast<std::uint32_t>(candidate->height);
  params.reserved = 0;
  if (candidate != display.current()) {
    display.SetCurrent(candidate);
    params.dropped = static_cast<std::uint32_t>(drops) + 1u +
                     static_cast<std::uint32_t>(candidate->dropsBefore);
  }
  return 0;
}

void PeekTimestamp(Presentation& presentation, std::uint32_t& word) {
  const OutputBuffer* oldest = presentation.display().Oldest();
  word = oldest != nullptr ? oldest->timestamp : NoWaitingFrame;
}

}  // namespace orv
