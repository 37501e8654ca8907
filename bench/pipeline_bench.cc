// Frames per second through the whole library, beside the work it wraps,
// and the time a MsgQueueFrame call takes while the render thread converts.
//
// Pipeline: a player loop on one context, one frame at a time: queue a
// 1920x1080 I420 frame, wait (spinning, yielding the core) for its
// callback, take it with MsgNextFrame without a clock, copy the 1280x720
// picture out with OrvIpuBlitRGBAPic. The stand-in converts with no
// emulated delay, as fast as the CPU can. Its counters split a frame's
// time into stages, timed by the player and, through the stand-in's
// observer, on the render thread.
//
// ConvertAndCopy, the baseline: the same work on one thread with no queue
// and no render thread: the same task records through the task library's
// three task calls, into the same two output buffers that the pipeline
// takes turns with, and the same OrvIpuBlitRGBAPic. Convert and Copy time
// the two halves on their own. The pipeline's output buffers are RGB565,
// as for every player that copies whole pictures only, so the baseline's
// are too. ConvertOnWorkerAndCopy does the baseline's work with the
// conversion on a second thread that lives through the run. Where a core
// reads memory that another core has just written slower than its own, the
// pipeline pays for that as well; beside this baseline, only the library's
// own machinery is left.
//
// QueueFrameWhileBusy: the time of one MsgQueueFrame call made while the
// render thread is converting the frame queued before it, for emulated
// conversion times of 0, 5 and 20 ms. Its `busy` counter is the share of
// calls that were made before the earlier frame's callback came, which must
// be 1.
//
// These run on two threads, so they are timed in real time; do not pin the
// run to a single core.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "context/render_context.h"
#include "ipu_picture.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "ratio_reporter.h"
#include "render/frame_request.h"
#include "render/ipu_task.h"
#include "support/records.h"

namespace {

using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t SourceWidth = 1920;   // pixels
constexpr std::uint32_t SourceHeight = 1080;  // rows
constexpr std::uint32_t OutWidth = 1280;      // pixels
constexpr std::uint32_t OutHeight = 720;      // rows
constexpr std::uint32_t PictureRowBytes = OutWidth * 4;
constexpr std::uint32_t PictureSize = OutWidth << 16 | OutHeight;

// Frames converted before timing starts: the first two allocate the two
// output buffers that a one-frame-at-a-time loop takes turns with.
constexpr int WarmUpFrames = 2;

// Iterations of QueueFrameWhileBusy: each converts two frames, so a fixed
// count bounds the run at the longest delay.
constexpr int QueueTimings = 100;

constexpr double MicrosecondsPerSecond = 1e6;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The player's surface: ordinary page-aligned memory.
class Surface {
 public:
  Surface()
      : data_(std::aligned_alloc(PageBytes,
                                 std::size_t{PictureRowBytes} * OutHeight)) {}
  ~Surface() { std::free(data_); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  void* data() const { return data_; }

 private:
  static constexpr std::size_t PageBytes = 4096;
  void* data_;
};

// One context driven through the public interface, as a player drives it,
// with its decoded frame in IPU memory.
class Player {
 public:
  Player()
      : done_(0),
        queued_(0),
        handle_(OrvIpuRender::AttachIpuRender(
            this, reinterpret_cast<void*>(&Player::OnFrameDone))),
        source_(I420Bytes(SourceWidth, SourceHeight)) {
    if (source_.ok()) {
      DrawTestPicture(I420PlanesAt(source_.pixels(), SourceWidth, SourceHeight),
                      SourceWidth, SourceHeight);
    }
  }
  ~Player() {
    SendMessage(handle_, MsgReset, 0, 0);
    OrvIpuRender::DetachIpuRender(handle_, nullptr);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool ok() const { return handle_ != nullptr && source_.ok(); }
  std::uint32_t queued() const { return queued_; }
  std::uint32_t done() const {
    // acquire: pairs with the release in OnFrameDone, so the frame that
    // the render thread pushed before its callback is visible here.
    return done_.load(std::memory_order_acquire);
  }

  // Frames queued from now on come out at OutWidth x OutHeight.
  void AskForOutputSize() {
    NextFrameParams params = NextParams();
    SendMessage(handle_, MsgNextFrame, 0,
                reinterpret_cast<std::uintptr_t>(&params));
  }

  bool Queue() {
    QueueFrameParams params = render_test::WholeFrameRecord(
        source_.phys(), queued_ + 1, SourceWidth, SourceHeight);
    if (SendMessage(handle_, MsgQueueFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&params)) != 0) {
      return false;
    }
    ++queued_;
    return true;
  }

  void WaitForAllDone() const {
    while (done() < queued_) std::this_thread::yield();
  }

  // True when the next converted frame, and only it, is now on display.
  bool ShowNext() {
    NextFrameParams params = NextParams();
    return SendMessage(handle_, MsgNextFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&params)) == 0 &&
           params.width == OutWidth && params.height == OutHeight &&
           params.dropped == 1;
  }

  void CopyPicture() {
    OrvIpuRender::OrvIpuBlitRGBAPic(handle_, PictureSize, PictureRowBytes,
                                    surface_.data());
  }

  bool RunFrame() {
    if (!Queue()) return false;
    WaitForAllDone();
    if (!ShowNext()) return false;
    CopyPicture();
    return true;
  }

 private:
  static void OnFrameDone(void* userData, std::uint32_t, std::int32_t) {
    // release: pairs with the acquire in done().
    static_cast<Player*>(userData)->done_.fetch_add(1,
                                                    std::memory_order_release);
  }

  static NextFrameParams NextParams() {
    return render_test::NextRecord(NoClock, OutWidth, OutHeight);
  }

  std::atomic<std::uint32_t> done_;
  std::uint32_t queued_;
  void* const handle_;
  const IpuBlock source_;
  const Surface surface_;
};

void IgnoreFrameDone(void*, std::uint32_t, std::int32_t) {}

// The pipeline's conversion and copy with nothing around them: a context
// of the library's own, used by one thread at a time, whose first two
// buffers are laid out as the render thread lays them out and take turns as
// the frame on display.
class DirectFrames {
 public:
  DirectFrames()
      : context_(nullptr, IgnoreFrameDone),
        source_(I420Bytes(SourceWidth, SourceHeight)),
        request_{source_.phys(), SourceWidth, SourceHeight, 0, 0, SourceWidth,
                 SourceHeight,   OutWidth,    OutHeight,    0, 0},
        next_(0),
        ok_(source_.ok()) {
    if (!ok_) return;
    DrawTestPicture(I420PlanesAt(source_.pixels(), SourceWidth, SourceHeight),
                    SourceWidth, SourceHeight);
    for (int i = 0; i < TurnBuffers; ++i) {
      ok_ = ok_ && context_.renderer.buffers[i].Allocate(
                       OutWidth, OutHeight, orv::PixelFormat::FormatRgb565);
    }
    // Both hold a picture before the copy alone reads them.
    for (int i = 0; ok_ && i < TurnBuffers; ++i) ok_ = Convert();
  }
  DirectFrames(const DirectFrames&) = delete;
  DirectFrames& operator=(const DirectFrames&) = delete;

  bool ok() const { return ok_; }

  // Converts the frame into the next buffer and puts that on display.
  bool Convert() {
    const bool converted = ConvertIntoNext();
    Show();
    return converted;
  }

  // Converts the frame into the buffer that Show puts on display next. Any
  // thread, as long as no other call on this object overlaps it.
  bool ConvertIntoNext() {
    IpuTaskInput input = orv::TaskInputFor(request_);
    IpuTaskOutput output = orv::TaskOutputFor(context_.renderer.buffers[next_]);
    IpuTaskHandle handle;
    if (vek_ipu_lib_task_init(&input, nullptr, &output, IpuTaskMode, &handle) <
        0) {
      return false;
    }
    const int converted = vek_ipu_lib_task_buf_update(
        &handle, request_.srcPhys, 0, 0, IgnoreTaskDone, nullptr);
    vek_ipu_lib_task_uninit(&handle);
    return converted >= 0;
  }

  // Puts the next buffer on display; the one before goes back.
  void Show() {
    context_.presentation.display().Push(&context_.renderer.buffers[next_]);
    context_.presentation.display().SetCurrent(
        context_.presentation.display().Pop());
    next_ = (next_ + 1) % TurnBuffers;
  }

  void CopyPicture() {
    OrvIpuRender::OrvIpuBlitRGBAPic(&context_, PictureSize, PictureRowBytes,
                                    surface_.data());
  }

 private:
  static constexpr int TurnBuffers = 2;
  static void IgnoreTaskDone(void*, int) {}

  orv::RenderContext context_;
  const IpuBlock source_;
  const Surface surface_;
  const orv::FrameRequest request_;
  int next_;
  bool ok_;
};

// The direct conversion on a second thread that lives through the whole
// run and is handed one frame at a time, the player waiting for it as the
// pipeline's player does: what converting on another core costs without
// the library's queue, thread starts and callback.
class ConversionWorker {
 public:
  explicit ConversionWorker(DirectFrames& frames)
      : frames_(frames),
        asked_(0),
        done_(0),
        failed_(false),
        stop_(false),
        thread_(&ConversionWorker::Run, this) {}
  ~ConversionWorker() {
    // relaxed: the worker polls it and nothing else rides on it.
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }
  ConversionWorker(const ConversionWorker&) = delete;
  ConversionWorker& operator=(const ConversionWorker&) = delete;

  // Has the worker convert the next frame, and waits for it.
  bool Convert() {
    const std::uint32_t frame = ++lastAsked_;
    // release: pairs with the worker's acquire, so the player's last use
    // of the buffer and of `frames` comes before the worker's.
    asked_.store(frame, std::memory_order_release);
    // acquire: pairs with the worker's release, so the converted picture
    // and `failed_` are visible here.
    while (done_.load(std::memory_order_acquire) < frame) {
      std::this_thread::yield();
    }
    return !failed_.load(std::memory_order_relaxed);
  }

 private:
  void Run() {
    std::uint32_t converted = 0;
    // relaxed: see the destructor.
    while (!stop_.load(std::memory_order_relaxed)) {
      // acquire: see Convert.
      if (asked_.load(std::memory_order_acquire) == converted) {
        std::this_thread::yield();
        continue;
      }
      if (!frames_.ConvertIntoNext()) {
        // relaxed: published by the release below.
        failed_.store(true, std::memory_order_relaxed);
      }
      ++converted;
      // release: see Convert.
      done_.store(converted, std::memory_order_release);
    }
  }

  DirectFrames& frames_;
  // Player side only.
  std::uint32_t lastAsked_ = 0;
  // Written by the player, read by the worker.
  std::atomic<std::uint32_t> asked_;
  // Written by the worker, read by the player.
  std::atomic<std::uint32_t> done_;
  std::atomic<bool> failed_;
  // Written by the player, read by the worker.
  std::atomic<bool> stop_;
  std::thread thread_;
};

// When the render thread came past the task calls of the frame in hand,
// as the stand-in's observer sees them. Written on the render thread, read
// by the player once the frame's callback has come.
class TaskCallTimes {
 public:
  TaskCallTimes() : setUp_(0), converted_(0) {
    IpuSim::SetObserver(
        [this](const IpuSim::CallRecord& record) { Note(record); });
  }
  // REQUIRES: every frame queued has been reported, so that no observer
  // call is under way.
  ~TaskCallTimes() { IpuSim::SetObserver(nullptr); }
  TaskCallTimes(const TaskCallTimes&) = delete;
  TaskCallTimes& operator=(const TaskCallTimes&) = delete;

  // REQUIRES: the player has seen the frame's callback.
  Clock::time_point setUp() const { return Read(setUp_); }
  Clock::time_point converted() const { return Read(converted_); }

 private:
  void Note(const IpuSim::CallRecord& record) {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    // relaxed: the frame's callback comes after these stores, and its
    // release with the player's acquire (Player::done) orders the reads.
    if (record.call == IpuSim::Call::TaskInit) {
      setUp_.store(now, std::memory_order_relaxed);
    } else if (record.call == IpuSim::Call::BufUpdate) {
      converted_.store(now, std::memory_order_relaxed);
    }
  }
  static Clock::time_point Read(const std::atomic<Clock::rep>& at) {
    // relaxed: see Note.
    return Clock::time_point(
        Clock::duration(at.load(std::memory_order_relaxed)));
  }

  std::atomic<Clock::rep> setUp_;
  std::atomic<Clock::rep> converted_;
};

// The counters split a frame's time into stages that follow one another:
// task_us, from the start of MsgQueueFrame until the render thread has set
// up the task (the call itself is queue_us of it); convert_us, the
// conversion call; report_us, until the player sees the callback; next_us,
// MsgNextFrame; copy_us, the picture copy.
void Pipeline(benchmark::State& state) {
  IpuSim::ResetControls();
  Player player;
  if (!player.ok()) {
    state.SkipWithError("no context or IPU memory");
    return;
  }
  player.AskForOutputSize();
  for (int i = 0; i < WarmUpFrames; ++i) {
    if (!player.RunFrame()) {
      state.SkipWithError("a warm-up frame was not shown");
      return;
    }
  }
  Clock::duration queueTime{}, taskTime{}, convertTime{}, reportTime{},
      nextTime{}, copyTime{};
  {
    TaskCallTimes calls;
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      if (!player.Queue()) {
        state.SkipWithError("MsgQueueFrame refused the frame");
        break;
      }
      const Clock::time_point queued = Clock::now();
      player.WaitForAllDone();
      const Clock::time_point reported = Clock::now();
      if (!player.ShowNext()) {
        state.SkipWithError("the frame was not shown");
        break;
      }
      const Clock::time_point shown = Clock::now();
      player.CopyPicture();
      benchmark::ClobberMemory();
      const Clock::time_point copied = Clock::now();
      queueTime += queued - start;
      taskTime += calls.setUp() - start;
      convertTime += calls.converted() - calls.setUp();
      reportTime += reported - calls.converted();
      nextTime += shown - reported;
      copyTime += copied - shown;
    }
    player.WaitForAllDone();
  }
  state.SetItemsProcessed(state.iterations());
  const auto average = [](Clock::duration total) {
    return benchmark::Counter(Seconds(total) * MicrosecondsPerSecond,
                              benchmark::Counter::kAvgIterations);
  };
  state.counters["queue_us"] = average(queueTime);
  state.counters["task_us"] = average(taskTime);
  state.counters["convert_us"] = average(convertTime);
  state.counters["report_us"] = average(reportTime);
  state.counters["next_us"] = average(nextTime);
  state.counters["copy_us"] = average(copyTime);
}

// Runs `step` once an iteration on the frames that `Parts` (the frames, or
// the frames with a worker thread over them) holds; `step` returns false
// when a conversion was refused, which ends the benchmark with an error.
template <typename Parts, typename Step>
void OverFrames(benchmark::State& state, Step step) {
  IpuSim::ResetControls();
  Parts parts;
  if (!parts.frames.ok()) {
    state.SkipWithError("no IPU memory or task");
    return;
  }
  for (auto _ : state) {
    if (!step(parts)) {
      state.SkipWithError("conversion refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

struct Frames {
  DirectFrames frames;
};

struct FramesAndWorker {
  DirectFrames frames;
  ConversionWorker worker{frames};
};

void ConvertAndCopy(benchmark::State& state) {
  OverFrames<Frames>(state, [](Frames& p) {
    if (!p.frames.Convert()) return false;
    p.frames.CopyPicture();
    return true;
  });
}

void ConvertOnWorkerAndCopy(benchmark::State& state) {
  OverFrames<FramesAndWorker>(state, [](FramesAndWorker& p) {
    if (!p.worker.Convert()) return false;
    p.frames.Show();
    p.frames.CopyPicture();
    return true;
  });
}

void Convert(benchmark::State& state) {
  OverFrames<Frames>(state, [](Frames& p) { return p.frames.Convert(); });
}

void Copy(benchmark::State& state) {
  OverFrames<Frames>(state, [](Frames& p) {
    p.frames.Show();
    p.frames.CopyPicture();
    return true;
  });
}

// state.range(0): the emulated conversion time in milliseconds.
void QueueFrameWhileBusy(benchmark::State& state) {
  IpuSim::ResetControls();
  Player player;
  if (!player.ok()) {
    state.SkipWithError("no context or IPU memory");
    return;
  }
  player.AskForOutputSize();
  for (int i = 0; i < WarmUpFrames; ++i) {
    if (!player.RunFrame()) {
      state.SkipWithError("a warm-up frame was not shown");
      return;
    }
  }
  // Set on the render thread once a task is set up, just before it
  // converts.
  std::atomic<bool> converting(false);
  IpuSim::SetObserver([&converting](const IpuSim::CallRecord& record) {
    if (record.call == IpuSim::Call::TaskInit && record.result >= 0) {
      // relaxed: a signal of timing only; nothing is read on its strength.
      converting.store(true, std::memory_order_relaxed);
    }
  });
  IpuSim::SetConversionDelay(static_cast<unsigned>(state.range(0)) * 1000u);

  std::int64_t busyCalls = 0;
  for (auto _ : state) {
    // relaxed: the render thread sets it only after taking the frame queued
    // next, which the queue's lock orders after this store.
    converting.store(false, std::memory_order_relaxed);
    if (!player.Queue()) {
      state.SkipWithError("MsgQueueFrame refused the first frame");
      break;
    }
    // relaxed: as in the observer.
    while (!converting.load(std::memory_order_relaxed)) {
      std::this_thread::yield();
    }
    const std::uint32_t doneBefore = player.queued() - 1;
    const Clock::time_point start = Clock::now();
    const bool queued = player.Queue();
    const Clock::time_point end = Clock::now();
    if (!queued) {
      state.SkipWithError("MsgQueueFrame refused the second frame");
      break;
    }
    state.SetIterationTime(Seconds(end - start));
    if (player.done() == doneBefore) ++busyCalls;
    player.WaitForAllDone();
    if (!player.ShowNext() || !player.ShowNext()) {
      state.SkipWithError("a frame was not shown");
      break;
    }
  }
  // No observer call is under way once every frame has been reported.
  player.WaitForAllDone();
  IpuSim::ResetControls();
  state.counters["busy"] = benchmark::Counter(
      static_cast<double>(busyCalls), benchmark::Counter::kAvgIterations);
}

constexpr std::int64_t QueueDelaysMs[] = {0, 5, 20};

}  // namespace

BENCHMARK(Pipeline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ConvertAndCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ConvertOnWorkerAndCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Convert)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Copy)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(QueueFrameWhileBusy)
    ->ArgName("delay_ms")
    ->Arg(QueueDelaysMs[0])
    ->Arg(QueueDelaysMs[1])
    ->Arg(QueueDelaysMs[2])
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(QueueTimings);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The pipeline's overhead is its time beyond the same work done directly,
  // at most 5%; beside the work split over two threads the same way, what
  // is left is the library's own machinery. A MsgQueueFrame that waited for
  // a conversion would take milliseconds at the longer delays, so twice the
  // time at no delay already counts as growing.
  std::vector<Comparison> comparisons = {
      {"Pipeline", {"ConvertAndCopy"}, TimeKind::Real, 1.05, 0},
      {"Pipeline", {"ConvertOnWorkerAndCopy"}, TimeKind::Real, 1.05, 0},
      {"ConvertOnWorkerAndCopy", {"ConvertAndCopy"}, TimeKind::Real, 0, 0},
      {"QueueFrameWhileBusy/delay_ms:5",
       {"QueueFrameWhileBusy/delay_ms:0"},
       TimeKind::Real,
       2.0,
       0},
      {"QueueFrameWhileBusy/delay_ms:20",
       {"QueueFrameWhileBusy/delay_ms:0"},
       TimeKind::Real,
       2.0,
       0},
  };
  RatioReporter reporter("Real time per frame or call against its baseline:",
                         std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
