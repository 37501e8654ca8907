// The render side of a ContextWorker: attach, queue, reset, detach.

#include <chrono>
#include <thread>

#include "context_worker.h"

namespace {

using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::SourceFrame;

// Per step of the render side: the odds of a reset, of a burst of frames
// and of a record the library must refuse. A step lasts a few milliseconds,
// so a context is reset about once a second.
constexpr double ResetOdds = 0.004;
constexpr double BurstOdds = 0.004;
constexpr double BadRecordOdds = 0.005;
// A burst queues more frames than the request queue takes (31), so that
// some are refused.
constexpr int MinBurst = 20;
constexpr int MaxBurst = 45;
// Pause between steps, milliseconds.
constexpr int MaxPauseMs = 8;
// Like a decoder with a pool of frames, the render side keeps at most this
// many frames queued and not yet reported, a number drawn for each run;
// only bursts go past it.
constexpr int MinOutstanding = 2;
constexpr int MaxOutstanding = 28;
// Per frame: the odds of no source address, of a crop reaching past the
// frame, of crop edges with high bits set (only the low 16 count) and of a
// whole 640x480 frame.
constexpr double NoSourceOdds = 0.01;
constexpr double CropOutsideOdds = 0.02;
constexpr double HighCropBitsOdds = 0.02;
constexpr double WholeFrameOdds = 0.3;
constexpr std::uint32_t MinSourceSide = 16;
// How far from the display clock a frame is stamped: a little late (dropped
// at once or soon) to well ahead, player clock units.
constexpr std::int32_t MinLead = -300;
constexpr std::int32_t MaxLead = 500;
constexpr std::uint32_t MaxTimestampGap = 40;
// How long a halted worker waits to be let go.
constexpr std::chrono::milliseconds RendezvousBound{120000};

}  // namespace

ContextWorker::ContextWorker(int index, std::uint32_t seed, ErrorLog& errors)
    : index_(index),
      errors_(errors),
      ledger_(index, errors),
      handle_(nullptr),
      attachments_(0),
      runs_(0),
      runClockStart_(0),
      displayClock_(0),
      renderRandom_(seed),
      nextSlot_(0),
      runHasTimestamp_(false),
      lastTimestamp_(0),
      maxOutstanding_(MaxOutstanding),
      displayRandom_(seed ^ 0x9E3779B9u),
      frameWidth_(0),
      frameHeight_(0),
      sizeChoice_(0),
      depth16Odds_(0.5) {}

bool ContextWorker::OwnsSource(std::uint32_t phys) const {
  const std::uint32_t first = source_.Frame(0);
  return first != 0 && phys >= first &&
         phys - first < SourceFrame::FrameBytes +
                            SourceFrame::Spacing * SourceFrame::Frames;
}

void ContextWorker::Error(const char* kind, const std::string& detail) {
  errors_.Report(kind, index_, detail);
}

void ContextWorker::OnFrameDone(void* userData, std::uint32_t srcPhys,
                                std::int32_t value) {
  static_cast<ContextWorker*>(userData)->ledger_.Reported(srcPhys, value);
}

void ContextWorker::StartRun() {
  ledger_.StartRun();
  ++runs_;
  runClockStart_ = PacingClock::RandomStart(renderRandom_);
  // relaxed: a hint for stamping frames; the display side takes the new
  // start under sideMutex_.
  displayClock_.store(runClockStart_, std::memory_order_relaxed);
  runHasTimestamp_ = false;
  maxOutstanding_ = static_cast<std::size_t>(std::uniform_int_distribution<int>(
      MinOutstanding, MaxOutstanding)(renderRandom_));
}

void ContextWorker::Attach() {
  void* handle = OrvIpuRender::AttachIpuRender(
      this, reinterpret_cast<void*>(&OnFrameDone));
  if (handle == nullptr) Error("attach", "AttachIpuRender gave null");
  std::lock_guard<std::mutex> hold(sideMutex_);
  handle_ = handle;
  ++attachments_;
  StartRun();
}

void ContextWorker::Reset() {
  std::lock_guard<std::mutex> hold(sideMutex_);
  // The data word is not looked at.
  const int result =
      SendMessage(handle_, MsgReset, renderRandom_(), renderRandom_());
  if (result != 0) Error("reset", "MsgReset gave " + std::to_string(result));
  CheckAfterReset();
  StartRun();
  ++render_.resets;
}

void ContextWorker::Detach() {
  std::lock_guard<std::mutex> hold(sideMutex_);
  // Half the time the library is left to stop a working context itself.
  if (std::bernoulli_distribution(0.5)(renderRandom_)) {
    SendMessage(handle_, MsgReset, 0, 0);
    CheckAfterReset();
  }
  // The second argument is ignored.
  OrvIpuRender::DetachIpuRender(handle_, &renderRandom_);
  handle_ = nullptr;
  StartRun();
  ++render_.detaches;
}

std::uint32_t ContextWorker::NextTimestamp() {
  // relaxed: see StartRun.
  std::uint32_t timestamp =
      displayClock_.load(std::memory_order_relaxed) +
      static_cast<std::uint32_t>(std::uniform_int_distribution<std::int32_t>(
          MinLead, MaxLead)(renderRandom_));
  if (runHasTimestamp_ &&
      static_cast<std::int32_t>(timestamp - lastTimestamp_) <= 0) {
    timestamp = lastTimestamp_ + 1 +
                std::uniform_int_distribution<std::uint32_t>(
                    0, MaxTimestampGap)(renderRandom_);
  }
  // 0 means "show at once" and 0xFFFFFFFF "no frame waiting" to a peek; the
  // ledger needs every timestamp to name its frame.
  if (timestamp == 0 || timestamp == NoClock) timestamp = 1;
  runHasTimestamp_ = true;
  lastTimestamp_ = timestamp;
  return timestamp;
}

void ContextWorker::QueueFrame() {
  std::bernoulli_distribution noSource(NoSourceOdds);
  std::bernoulli_distribution cropOutside(CropOutsideOdds);
  std::bernoulli_distribution highCropBits(HighCropBitsOdds);
  std::bernoulli_distribution wholeFrame(WholeFrameOdds);
  auto between = [this](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low,
                                                        high)(renderRandom_);
  };

  QueueFrameParams params{};
  params.size = sizeof params;
  const std::uint32_t slot = nextSlot_++ % SourceFrame::Frames;
  params.srcPhys = noSource(renderRandom_) ? 0 : source_.Frame(slot);
  if (wholeFrame(renderRandom_)) {
    params.srcWidth = SourceFrame::Width;
    params.srcHeight = SourceFrame::Height;
    params.cropWidth = SourceFrame::Width;
    params.cropHeight = SourceFrame::Height;
  } else {
    params.srcWidth = between(MinSourceSide, SourceFrame::Width);
    params.srcHeight = between(MinSourceSide, SourceFrame::Height);
    params.cropX = between(0, params.srcWidth - 1);
    params.cropY = between(0, params.srcHeight - 1);
    params.cropWidth = between(1, params.srcWidth - params.cropX);
    params.cropHeight = between(1, params.srcHeight - params.cropY);
  }
  if (cropOutside(renderRandom_)) {
    params.cropWidth = params.srcWidth - params.cropX + between(1, 64);
  }
  if (highCropBits(renderRandom_)) {
    params.cropX |= between(1, 0xFFFF) << 16;
    params.cropY |= between(1, 0xFFFF) << 16;
  }
  params.timestamp = NextTimestamp();

  // Entered first: the callback may come before SendMessage returns.
  ledger_.Expect(params.srcPhys, params.timestamp);
  const int result = SendMessage(handle_, MsgQueueFrame, renderRandom_(),
                                 reinterpret_cast<std::uintptr_t>(&params));
  if (result == -1) {
    ledger_.Refused();
  } else if (result != 0) {
    Error("queue", "MsgQueueFrame gave " + std::to_string(result));
  }
}

void ContextWorker::SendBadRecord() {
  QueueFrameParams params{};
  params.srcPhys = source_.Frame(0);
  params.srcWidth = SourceFrame::Width;
  params.srcHeight = SourceFrame::Height;
  params.cropWidth = SourceFrame::Width;
  params.cropHeight = SourceFrame::Height;
  std::uintptr_t data = reinterpret_cast<std::uintptr_t>(&params);
  switch (std::uniform_int_distribution<int>(0, 2)(renderRandom_)) {
    case 0:
      params.size = sizeof params - 1;
      break;
    case 1:
      params.size = sizeof params + 4;
      break;
    default:
      data = 0;
      break;
  }
  const int result = SendMessage(handle_, MsgQueueFrame, 0, data);
  if (result != -1) {
    Error("bad record", "MsgQueueFrame gave " + std::to_string(result));
  }
  ++render_.badRecords;
}

void ContextWorker::RunRenderSide(Rendezvous& rendezvous,
                                  const std::atomic<bool>& stop) {
  std::uniform_real_distribution<double> odds(0.0, 1.0);
  Attach();
  for (;;) {
    if (rendezvous.Called()) {
      Detach();
      if (!rendezvous.ArriveAndWait(RendezvousBound)) {
        Error("rendezvous", "not let go in time");
      }
      // relaxed: set by the main thread before the release that let this
      // thread go, which orders it.
      if (stop.load(std::memory_order_relaxed)) return;
      Attach();
      continue;
    }
    const double roll = odds(renderRandom_);
    if (roll < ResetOdds) {
      Reset();
    } else if (roll < ResetOdds + BurstOdds) {
      const int frames =
          std::uniform_int_distribution<int>(MinBurst, MaxBurst)(renderRandom_);
      for (int i = 0; i < frames; ++i) QueueFrame();
      ++render_.bursts;
    } else if (roll < ResetOdds + BurstOdds + BadRecordOdds) {
      SendBadRecord();
    } else if (ledger_.Outstanding() < maxOutstanding_) {
      QueueFrame();
    }
    // Any thread may ask; the answer is a snapshot.
    const int length = OrvIpuRender::GetDisplayQueueLength(handle_);
    if (length < 0 || length > 10) {
      Error("queue length", std::to_string(length));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::uniform_int_distribution<int>(0, MaxPauseMs)(renderRandom_)));
  }
}
