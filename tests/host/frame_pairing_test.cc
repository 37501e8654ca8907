// FramePairing: scripted runs of callbacks, drops and frames shown, then
// the same runs against the render library itself, whose conversions the
// stand-in refuses and whose callbacks the test holds, checking that each
// frame taken onto the display carries the picture of the frame the
// pairing names.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ipusim/control.h"
#include "orv_host/frame_pairing.h"
#include "orv_ipu/ipu_lib.h"
#include "orv_ipu_render.h"

namespace {

using OrvHost::FramePairing;
using OrvHost::FrameRun;

void ExpectRun(const FrameRun& run, std::uint64_t first, std::uint64_t dropped,
               bool shown) {
  EXPECT_EQ(run.first, first);
  EXPECT_EQ(run.dropped, dropped);
  EXPECT_EQ(run.shown, shown);
}

// Queues `count` frames and gives their callbacks.
void QueueCalledBack(FramePairing& pairing, int count) {
  for (int i = 0; i < count; ++i) pairing.Queue();
  for (int i = 0; i < count; ++i) ASSERT_TRUE(pairing.CalledBack());
}

TEST(FramePairing, ADropThenAFrameShownBeforeItsCallbackEnds) {
  FramePairing pairing;
  EXPECT_EQ(pairing.Queue(), 0u);
  EXPECT_EQ(pairing.Queue(), 1u);
  // Frame 0 dropped and called back; frame 1 converted, waiting for
  // display, its callback still running.
  EXPECT_EQ(pairing.NextCallback(), 0u);
  ASSERT_TRUE(pairing.CalledBack());
  FrameRun run{};
  ASSERT_TRUE(pairing.Passed(2, true, &run));
  ExpectRun(run, 0, 1, true);
  // Frame 1 is still the library's until its callback.
  EXPECT_EQ(pairing.Forgotten(), 1u);
  EXPECT_EQ(pairing.NextCallback(), 1u);
  ASSERT_TRUE(pairing.CalledBack());
  EXPECT_EQ(pairing.Forgotten(), 2u);
  EXPECT_FALSE(pairing.CalledBack());
}

TEST(FramePairing, DropsSeenAheadAreNotCountedTwice) {
  FramePairing pairing;
  // Frames 0 and 1 dropped, seen with nothing waiting for display; then
  // frame 2 dropped and frame 3 shown: its `dropped` counts all three.
  QueueCalledBack(pairing, 2);
  ExpectRun(pairing.NoneWaiting(pairing.CallbacksOver()), 0, 2, false);
  pairing.Queue();
  pairing.Queue();
  FrameRun run{};
  ASSERT_TRUE(pairing.Passed(4, true, &run));
  ExpectRun(run, 2, 1, true);
  // Runs of drops between frames shown.
  for (int i = 0; i < 6; ++i) pairing.Queue();
  ASSERT_TRUE(pairing.Passed(4, true, &run));
  ExpectRun(run, 4, 3, true);
  ASSERT_TRUE(pairing.Passed(1, true, &run));
  ExpectRun(run, 8, 0, true);
  ASSERT_TRUE(pairing.Passed(1, true, &run));
  ExpectRun(run, 9, 0, true);
  EXPECT_EQ(pairing.Accounted(), 10u);
}

TEST(FramePairing, NoneWaitingCountsOnlyCallbacksSeenBeforeIt) {
  FramePairing pairing;
  pairing.Queue();
  pairing.Queue();
  ASSERT_TRUE(pairing.CalledBack());
  const std::uint64_t over = pairing.CallbacksOver();
  // Frame 1 converted and called back after the display queue was seen
  // empty: it is no drop.
  ASSERT_TRUE(pairing.CalledBack());
  ExpectRun(pairing.NoneWaiting(over), 0, 1, false);
  FrameRun run{};
  ASSERT_TRUE(pairing.Passed(2, true, &run));
  ExpectRun(run, 1, 0, true);
}

// The ends of a stream: drops after the last frame shown reach no
// `dropped` until a later frame is shown, or a reset forgets them.
TEST(FramePairing, DropsAtTheEndOfAStreamAFlushAndACapsChange) {
  FramePairing pairing;
  // End of stream: frame 0 shown, 1 and 2 dropped; every callback came.
  QueueCalledBack(pairing, 3);
  FrameRun run{};
  ASSERT_TRUE(pairing.Passed(1, true, &run));
  ExpectRun(run, 0, 0, true);
  ExpectRun(pairing.NoneWaiting(pairing.CallbacksOver()), 1, 2, false);
  EXPECT_EQ(pairing.Forgotten(), 3u);
  // A caps change drains the same way, and the library counts those two
  // drops again with the first frame shown after it.
  QueueCalledBack(pairing, 1);
  ASSERT_TRUE(pairing.Passed(3, true, &run));
  ExpectRun(run, 3, 0, true);
  // A flush: a frame shown, one converted and waiting, one whose callback
  // only the reset gives; the reset drops both.
  pairing.Queue();
  pairing.Queue();
  pairing.Queue();
  ASSERT_TRUE(pairing.CalledBack());
  ASSERT_TRUE(pairing.CalledBack());
  ASSERT_TRUE(pairing.Passed(1, true, &run));
  ExpectRun(run, 4, 0, true);
  ASSERT_TRUE(pairing.CalledBack());
  ExpectRun(pairing.Reset(), 5, 2, false);
  EXPECT_EQ(pairing.Forgotten(), 7u);
  // A reset starts the library's count of drops anew.
  QueueCalledBack(pairing, 1);
  ExpectRun(pairing.NoneWaiting(pairing.CallbacksOver()), 7, 1, false);
  ExpectRun(pairing.Reset(), 8, 0, false);
  pairing.Queue();
  ASSERT_TRUE(pairing.Passed(1, true, &run));
  ExpectRun(run, 8, 0, true);
}

TEST(FramePairing, RefusalsAndCountsThatCannotBe) {
  FramePairing pairing;
  EXPECT_EQ(pairing.Queue(), 0u);
  pairing.Refused();
  EXPECT_EQ(pairing.Queue(), 0u);
  EXPECT_EQ(pairing.AwaitingCallback(), 1u);
  FrameRun run{};
  // More frames passed than were queued, a frame shown with none passed.
  EXPECT_FALSE(pairing.Passed(2, true, &run));
  EXPECT_FALSE(pairing.Passed(0, true, &run));
  EXPECT_EQ(pairing.Accounted(), 0u);
  // A call that kept the frame on display.
  EXPECT_TRUE(pairing.Passed(0, false, &run));
  ExpectRun(run, 0, 0, false);
  // Display-side drops with no new frame shown.
  ASSERT_TRUE(pairing.Passed(1, false, &run));
  ExpectRun(run, 0, 1, false);
}

// ---- Against the render library --------------------------------------------

constexpr std::uint32_t Width = 64;
constexpr std::uint32_t Height = 48;
constexpr std::uint32_t FrameBytes = Width * Height * 3 / 2;

// Source frames in the stand-in's memory, frame k a grey of its own.
class GreyFrames {
 public:
  explicit GreyFrames(int count)
      : mem_{0, 0, static_cast<std::int32_t>(FrameBytes * count), nullptr} {
    EXPECT_GE(vek_ipu_lib_task_control(IpuCommandAllocate, &mem_, nullptr), 0);
    auto* bytes = static_cast<std::uint8_t*>(mem_.pixels);
    for (int k = 0; k < count; ++k) {
      std::uint8_t* frame = bytes + std::size_t{FrameBytes} * k;
      std::memset(frame, Luma(k), Width * Height);
      std::memset(frame + Width * Height, 128, FrameBytes - Width * Height);
    }
  }
  ~GreyFrames() { vek_ipu_lib_task_control(IpuCommandFree, &mem_, nullptr); }
  GreyFrames(const GreyFrames&) = delete;
  GreyFrames& operator=(const GreyFrames&) = delete;

  static std::uint8_t Luma(int k) {
    return static_cast<std::uint8_t>(30 + 20 * k);
  }
  std::uint32_t Phys(int k) const {
    return mem_.physAddr + FrameBytes * static_cast<std::uint32_t>(k);
  }

 private:
  IpuMemDesc mem_;
};

// A host as the element is one: frames queued without timestamps, taken
// with MsgNextFrame without a clock, callbacks that the test may hold.
class Host {
 public:
  Host() {
    handle_ =
        OrvIpuRender::AttachIpuRender(this, reinterpret_cast<void*>(&Done));
    EXPECT_NE(handle_, nullptr);
    Next();
  }
  ~Host() { OrvIpuRender::DetachIpuRender(handle_, nullptr); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void Queue(std::uint32_t phys) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      pairing_.Queue();
    }
    OrvIpuRender::QueueFrameParams params{
        sizeof params, phys, Width, Height, 0, 0, Width, Height, 0};
    ASSERT_EQ(
        OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgQueueFrame, 0,
                                  reinterpret_cast<std::uintptr_t>(&params)),
        0);
  }

  // Callbacks of frames from `frame` on wait until Release.
  void HoldFrom(std::uint64_t frame) {
    std::lock_guard<std::mutex> hold(lock_);
    heldFrom_ = frame;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    heldFrom_ = UINT64_MAX;
    changed_.notify_all();
  }

  bool WaitCallbacksOver(std::uint64_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20),
                             [&] { return pairing_.CallbacksOver() >= count; });
  }
  bool WaitWaiting(int count) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (OrvIpuRender::GetDisplayQueueLength(handle_) < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // As the element takes frames: a waiting one with MsgNextFrame, else the
  // drops that an empty display queue shows.
  FrameRun Take() {
    std::uint64_t over = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      over = pairing_.CallbacksOver();
    }
    if (OrvIpuRender::GetDisplayQueueLength(handle_) == 0) {
      std::lock_guard<std::mutex> hold(lock_);
      return pairing_.NoneWaiting(over);
    }
    const OrvIpuRender::NextFrameParams next = Next();
    std::lock_guard<std::mutex> hold(lock_);
    FrameRun run{};
    EXPECT_TRUE(pairing_.Passed(next.dropped, true, &run));
    return run;
  }

  FrameRun Reset() {
    OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgReset, 0, 0);
    Next();
    std::lock_guard<std::mutex> hold(lock_);
    return pairing_.Reset();
  }

  // The grey on display, from its first pixel's red.
  int ShownRed() {
    std::uint32_t pixel = 0;
    OrvIpuRender::OrvIpuBlit(handle_, 0, 32u << 16 | 1, &pixel);
    return static_cast<int>(pixel >> 16 & 0xFF);
  }

  std::uint64_t Forgotten() {
    std::lock_guard<std::mutex> hold(lock_);
    return pairing_.Forgotten();
  }

 private:
  static void Done(void* self, std::uint32_t, std::int32_t) {
    auto* host = static_cast<Host*>(self);
    std::unique_lock<std::mutex> hold(host->lock_);
    host->changed_.wait(
        hold, [&] { return host->pairing_.NextCallback() < host->heldFrom_; });
    host->pairing_.CalledBack();
    host->changed_.notify_all();
  }

  OrvIpuRender::NextFrameParams Next() {
    OrvIpuRender::NextFrameParams next{};
    next.size = sizeof next;
    next.width = Width;
    next.height = Height;
    next.clock = OrvIpuRender::NoClock;
    next.scale = 1;
    OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgNextFrame, 0,
                              reinterpret_cast<std::uintptr_t>(&next));
    return next;
  }

  void* handle_;
  std::mutex lock_;
  std::condition_variable changed_;
  FramePairing pairing_;
  std::uint64_t heldFrom_ = UINT64_MAX;
};

int RedOfLuma(int luma) { return (luma - 16) * 255 / 219; }

void ExpectShows(Host& host, int frame) {
  EXPECT_NEAR(host.ShownRed(), RedOfLuma(GreyFrames::Luma(frame)), 10)
      << "frame " << frame;
}

TEST(FramePairingWithTheLibrary, EachFrameShownIsTheOneItNames) {
  IpuSim::ResetControls();
  GreyFrames frames(8);
  Host host;
  // A refused conversion, then a converted frame taken onto the display
  // while its callback is held.
  IpuSim::FailNextBufUpdates(1);
  host.Queue(frames.Phys(0));
  ASSERT_TRUE(host.WaitCallbacksOver(1));
  host.HoldFrom(1);
  host.Queue(frames.Phys(1));
  ASSERT_TRUE(host.WaitWaiting(1));
  ExpectRun(host.Take(), 0, 1, true);
  ExpectShows(host, 1);
  EXPECT_EQ(host.Forgotten(), 1u);
  host.Release();
  ASSERT_TRUE(host.WaitCallbacksOver(2));
  EXPECT_EQ(host.Forgotten(), 2u);

  // Two drops seen with nothing waiting, then a frame shown after them.
  IpuSim::FailNextBufUpdates(2);
  host.Queue(frames.Phys(2));
  host.Queue(frames.Phys(3));
  ASSERT_TRUE(host.WaitCallbacksOver(4));
  ExpectRun(host.Take(), 2, 2, false);
  host.Queue(frames.Phys(4));
  ASSERT_TRUE(host.WaitCallbacksOver(5));
  ExpectRun(host.Take(), 4, 0, true);
  ExpectShows(host, 4);

  // A drop that only the reset accounts for.
  IpuSim::FailNextBufUpdates(1);
  host.Queue(frames.Phys(5));
  ASSERT_TRUE(host.WaitCallbacksOver(6));
  ExpectRun(host.Reset(), 5, 1, false);
  host.Queue(frames.Phys(6));
  ASSERT_TRUE(host.WaitCallbacksOver(7));
  ExpectRun(host.Take(), 6, 0, true);
  ExpectShows(host, 6);
  IpuSim::ResetControls();
}

}  // namespace
