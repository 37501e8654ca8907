// The display side of a ContextWorker: pacing, taking frames, peeking, and
// copying rows and pictures into destinations of exactly the size asked
// for, so that a write past the end is a heap overflow.

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "context/render_context.h"
#include "context_worker.h"
#include "support/records.h"

namespace {

using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::SendMessage;

// Window sizes and divisors a player may ask for; the library bounds the
// result to 32..2048 on each side.
struct WindowSize {
  std::uint32_t width, height, scale;
};
// {100, 50, 4} comes to 25 by 12, below the lower bound on both sides; {4000, 10, 1} breaks the
// upper bound in width and the lower one in height. The last entry also tries a divisor of 0.
constexpr WindowSize WindowSizes[] = {
    {320, 240, 1},   {640, 480, 2}, {640, 360, 1}, {1280, 720, 4},
    {1920, 1080, 3}, {100, 50, 4},  {176, 144, 1}, {4000, 10, 1},
    {333, 251, 1},   {0, 0, 0},
};
constexpr std::size_t WindowSizeCount =
    sizeof(WindowSizes) / sizeof(WindowSizes[0]);

// Per tick: the odds of a new window size, of a peek, of calls that must be
// refused, of asking without a clock, of taking a frame that is not due,
// of a copy reaching outside the frame and of a picture copy.
constexpr double NewWindowOdds = 0.05;
constexpr double PeekOdds = 0.1;
// Kept low, as these calls only prove that the refusal has no side effects.
constexpr double RefusedCallOdds = 0.02;
constexpr double NoClockOdds = 0.05;
// Applies when the due call has just answered 0.
constexpr double UndueNextOdds = 0.25;
constexpr double OutsideOdds = 0.3;
constexpr double PictureOdds = 0.1;
// A run's habit of copying 16-bit rows; it decides the buffers' format.
constexpr double Depth16Habits[] = {0.1, 0.5, 0.9};
constexpr int MaxRowCopies = 4;
constexpr int MaxTickMs = 12;
// How far past the frame a copy outside it may reach, pixels.
constexpr std::uint32_t OutsideReach = 64;
// As wide as the largest frame, so a row that starts inside one can still run far past its edge.
constexpr std::uint32_t MaxOutsideCount = 2048;
constexpr std::uint32_t Depth16 = 16;
// Anything but 16 must be treated as 32 bits, so the odd values are tried too.
constexpr std::uint32_t Depths32[] = {32, 24, 0};
constexpr std::uint32_t Black32 = 0xFF000000u;
// The same bits as Black32 with another use: a mask for the alpha byte, which must be full in a
// converted pixel.
constexpr std::uint32_t Alpha32 = 0xFF000000u;
// Fails the pixel checks if left in place: 0xABABABAB has alpha 0xAB instead of 0xFF, and 0xABAB
// is not the black of 16 bits.
constexpr std::uint8_t Untouched = 0xAB;

constexpr const char* ErrorDisplayCall = "display call";
constexpr const char* ErrorCopy = "copy";

// Copied out, because reading the bytes through a pointer to a wider type would break the aliasing
// rules.
std::uint32_t Word32(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::uint16_t Word16(const std::uint8_t* bytes) {
  std::uint16_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Exactly `bytes` bytes, so that one byte more is outside the allocation.
std::unique_ptr<std::uint8_t[]> Destination(std::size_t bytes) {
  // A size of 0 still gives a pointer that is not null, so empty copies get a valid argument.
  std::unique_ptr<std::uint8_t[]> dest(new std::uint8_t[bytes]);
  std::memset(dest.get(), Untouched, bytes);
  return dest;
}

}  // namespace

// Each tick sleeps first and then takes the mutex, so the render side has its chance to reset or
// detach between ticks. The counters seenAttachment and seenRun tell this side what happened
// meanwhile.
void ContextWorker::RunDisplaySide(const std::atomic<bool>& stop) {
  std::uint64_t seenAttachment = 0;
  std::uint64_t seenRun = 0;
  // relaxed: the flag only ends the loop; nothing is read with it.
  while (!stop.load(std::memory_order_relaxed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::uniform_int_distribution<int>(1, MaxTickMs)(displayRandom_)));
    std::lock_guard<std::mutex> hold(sideMutex_);
    // The render side has detached the context; the guard lets go of the mutex on the way round.
    if (handle_ == nullptr) continue;
    // Read once the mutex is held, so that the time spent waiting for it counts towards the clock.
    const auto now = PacingClock::Steady::now();
    // Counted rather than told by the handle, because a new context may get the address of the old
    // one. Its display starts without a frame, so the old size must not be used for copies.
    if (attachments_ != seenAttachment) {
      seenAttachment = attachments_;
      frameWidth_ = 0;
      frameHeight_ = 0;
    }
    // A new run restarts the clock at the value the render side chose for it. Without that, the
    // new frames would be judged by the time of the old run.
    if (runs_ != seenRun) {
      seenRun = runs_;
      clock_.Restart(runClockStart_, now);
      depth16Odds_ = Depth16Habits[std::uniform_int_distribution<std::size_t>(
          0, sizeof(Depth16Habits) / sizeof(Depth16Habits[0]) -
                 1)(displayRandom_)];
    }
    const std::uint32_t clock = clock_.Advance(now, displayRandom_);
    // relaxed: see StartRun.
    displayClock_.store(clock, std::memory_order_relaxed);
    DisplayTick(clock);
  }
  display_.clockWraps = clock_.wraps();
  display_.clockJumps = clock_.jumps();
}

void ContextWorker::DisplayTick(std::uint32_t clock) {
  auto happens = [this](double odds) {
    return std::bernoulli_distribution(odds)(displayRandom_);
  };

  const int length = OrvIpuRender::GetDisplayQueueLength(handle_);
  // Anything outside 0 to 10 is an error, negative results included.
  if (length < 0 || length > 10) {
    Error(ErrorDisplayCall, "queue length " + std::to_string(length));
  }
  if (happens(PeekOdds)) {
    std::uint32_t timestamp = 0;
    const int result =
        SendMessage(handle_, MsgPeekTimestamp, 0,
                    reinterpret_cast<std::uintptr_t>(&timestamp));
    if (result != 0)
      Error(ErrorDisplayCall, "peek gave " + std::to_string(result));
    // A peek has to succeed in any state; NoClock then means that there was no timestamp to give.
    if (timestamp != NoClock) ledger_.Peeked(timestamp);
    ++display_.peeks;
  }
  if (happens(RefusedCallOdds)) {
    NextFrameParams params{};
    // Four bytes too large. The other fields are zero, so a refused call that still wrote a size
    // or a drop count is noticed.
    params.size = sizeof params + 4;
    if (SendMessage(handle_, MsgPeekTimestamp, 0, 0) != -1 ||
        SendMessage(handle_, MsgNextFrame, 0, 0) != -1 ||
        SendMessage(handle_, MsgNextFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&params)) != -1 ||
        params.dropped != 0 || params.width != 0) {
      Error(ErrorDisplayCall, "a bad display call was not refused cleanly");
    }
  }

  // Drawn once for both messages, so that the due call and the one that takes the frame agree on
  // the clock.
  const bool noClock = happens(NoClockOdds);
  const int due =
      SendMessage(handle_, MsgFrameDue, 0, noClock ? NoClock : clock);
  ++display_.dueCalls;
  if (due != 0 && due != 1) {
    Error(ErrorDisplayCall, "due gave " + std::to_string(due));
  }
  // Without a clock a due frame is taken whatever its time, and more frames
  // can only have arrived since.
  if (due == 1 || happens(UndueNextOdds)) {
    NextFrame(noClock ? NoClock : clock, noClock && due == 1);
  }

  // Nothing to copy before the first frame. This also keeps the ranges in CopyRow valid: 0 - 1
  // would wrap to 4294967295.
  if (frameWidth_ == 0 || frameHeight_ == 0) return;
  const int rows =
      std::uniform_int_distribution<int>(1, MaxRowCopies)(displayRandom_);
  for (int i = 0; i < rows; ++i) CopyRow(true);
  if (happens(OutsideOdds)) CopyRow(false);
  // About 7 ticks in 100 copy a picture inside the frame and 3 in 100 one that reaches outside.
  if (happens(PictureOdds)) CopyPicture(!happens(OutsideOdds));
}

void ContextWorker::NextFrame(std::uint32_t clock, bool mustTakeNew) {
  if (std::bernoulli_distribution(NewWindowOdds)(displayRandom_)) {
    sizeChoice_ = std::uniform_int_distribution<std::size_t>(
        0, WindowSizeCount - 1)(displayRandom_);
  }
  const WindowSize& window = WindowSizes[sizeChoice_];
  // Its `reserved` word is not 0 until the library writes it.
  NextFrameParams params =
      render_test::NextRecord(clock, window.width, window.height, window.scale);

  const orv::RenderContext& context = *orv::ContextOf(handle_);
  const orv::OutputBuffer* before = context.presentation.display().current();
  const int result = SendMessage(handle_, MsgNextFrame, 0,
                                 reinterpret_cast<std::uintptr_t>(&params));
  const orv::OutputBuffer* after = context.presentation.display().current();
  ++display_.nextCalls;

  if (result != (after != nullptr ? 0 : -1) || params.reserved != 0) {
    Error(ErrorDisplayCall, "next frame gave " + std::to_string(result));
  }
  if (after == nullptr) {
    if (params.width != 0 || params.height != 0) {
      Error(ErrorDisplayCall, "no frame, but a size");
    }
    ledger_.NotShown(params.dropped);
    return;
  }
  if (params.width != static_cast<std::uint32_t>(after->width) ||
      params.height != static_cast<std::uint32_t>(after->height)) {
    Error(ErrorDisplayCall, "size reported is not the frame's");
  }
  frameWidth_ = params.width;
  frameHeight_ = params.height;
  if (after != before) {
    // Display side: the buffer became ours through the queue's acquire.
    ledger_.Shown(after->timestamp, params.dropped);
  } else {
    if (mustTakeNew) Error(ErrorDisplayCall, "a due frame was not taken");
    ledger_.NotShown(params.dropped);
  }
}

void ContextWorker::CopyRow(bool inside) {
  auto between = [this](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low,
                                                        high)(displayRandom_);
  };
  std::uint32_t y, x, count;
  if (inside) {
    // x + count stays within the frame width here. A count of 0 is possible and must write
    // nothing.
    y = between(0, frameHeight_ - 1);
    x = between(0, frameWidth_ - 1);
    // Whole rows now and then, which count towards the format.
    count = std::bernoulli_distribution(0.5)(displayRandom_)
                ? frameWidth_ - x
                : between(0, frameWidth_ - x);
  } else {
    // 0xFFFF is the largest row that fits the 16 bits it is packed into.
    y = std::bernoulli_distribution(0.1)(displayRandom_)
            ? 0xFFFFu
            : between(0, frameHeight_ + OutsideReach);
    x = between(0, frameWidth_ + OutsideReach);
    count = between(0, MaxOutsideCount);
    ++display_.rowsOutside;
  }
  const bool depth16 =
      std::bernoulli_distribution(depth16Odds_)(displayRandom_);
  const std::uint32_t depth =
      depth16
          ? Depth16
          : Depths32[between(0, sizeof(Depths32) / sizeof(Depths32[0]) - 1)];
  const std::size_t pixelBytes = depth16 ? 2 : 4;
  auto dest = Destination(count * pixelBytes);
  // Two values share each word: x 3 and y 5 give 0x00030005, depth 16 and count 640 give
  // 0x00100280.
  OrvIpuRender::OrvIpuBlit(handle_, x << 16 | y, depth << 16 | count,
                           dest.get());
  ++(depth16 ? display_.rows16 : display_.rows32);

  // The part inside the frame is converted, the rest is black.
  const std::uint32_t within = y < frameHeight_ && x < frameWidth_
                                   ? std::min(count, frameWidth_ - x)
                                   : 0;
  // For example, 50 pixels from x 300 of a frame 320 wide: the first 20 are picture, the other 30
  // must be black.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = dest.get() + i * pixelBytes;
    // A 16-bit pixel has no alpha to check, so inside the frame any value passes; a 32-bit one
    // must have full alpha.
    const bool ok = depth16 ? (i < within || Word16(pixel) == 0)
                            : (i < within ? (Word32(pixel) & Alpha32) == Alpha32
                                          : Word32(pixel) == Black32);
    if (!ok) {
      Error(ErrorCopy, "row pixel " + std::to_string(i) + " of " +
                           std::to_string(count) + " at x " +
                           std::to_string(x) + ", y " + std::to_string(y));
      // One report per copy is enough; the rest of the row would only repeat it.
      return;
    }
  }
}

// Copies from the top left corner of the frame, with up to three spare pixels at the end of each
// row.
void ContextWorker::CopyPicture(bool inside) {
  auto between = [this](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low,
                                                        high)(displayRandom_);
  };
  const std::uint32_t columns =
      inside ? between(0, frameWidth_) : between(0, frameWidth_ + OutsideReach);
  const std::uint32_t rows = inside ? between(0, frameHeight_)
                                    : between(0, frameHeight_ + OutsideReach);
  const std::uint32_t stride = columns * 4 + between(0, 3) * 4;
  // The last row has no spare pixels: 3 rows of 100 columns with a stride of 408 need 2 * 408 +
  // 400 = 1216 bytes. Zero rows are taken apart because rows - 1 would wrap.
  const std::size_t bytes =
      rows == 0 ? 0 : std::size_t{rows - 1} * stride + columns * 4;
  auto dest = Destination(bytes);
  OrvIpuRender::OrvIpuBlitRGBAPic(handle_, columns << 16 | rows, stride,
                                  dest.get());
  ++(inside ? display_.pictures : display_.picturesOutside);

  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = dest.get() + std::size_t{r} * stride;
    // Rows below the frame have no picture part and must be black from end to end.
    const std::uint32_t within =
        r < frameHeight_ ? std::min(columns, frameWidth_) : 0;
    for (std::uint32_t i = 0; i < columns; ++i) {
      const std::uint32_t word = Word32(row + i * 4);
      const bool ok =
          i < within ? (word & Alpha32) == Alpha32 : word == Black32;
      if (!ok) {
        Error(ErrorCopy, "picture pixel " + std::to_string(i) + " of row " +
                             std::to_string(r));
        return;
      }
    }
    // The allocation ends with the last row's pixels, so looking for spare bytes there would read
    // past it.
    if (r + 1 == rows) break;
    // The bytes between rows belong to the caller and must keep their fill.
    for (std::uint32_t b = columns * 4; b < stride; ++b) {
      if (row[b] != Untouched) {
        Error(ErrorCopy, "picture wrote between rows");
        return;
      }
    }
  }
}
