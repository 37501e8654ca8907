// Decoding a 1080p H.264 file and queueing every frame to a render
// context, with the frames decoded straight into IPU memory beside the same
// with libav's own buffers copied there by the CPU (a player's
// --no-direct).
//
// The file is made once at start with libx264 (the tests' own video,
// support/media.h): 1920x1080, 24 frames, two B-frames between references,
// a moving picture, tagged BT.601. An iteration
// opens it, decodes every frame on one decoding thread, puts it into the host's
// frame pool with FrameWriter (nothing to do for a frame decoded into the pool,
// a row copy for the other), queues it with MsgQueueFrame and takes it off
// the display queue with MsgNextFrame once its callback came. The output is
// 160x90 so that the stand-in's conversion costs little beside decoding;
// what differs between the two is the CPU's copy into IPU memory and where
// the decoder writes. Its counter `copied` is the bytes a frame cost the CPU
// in IPU memory. Timed in real time: the render thread converts while the
// decoder works.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipusim/control.h"
#include "orv_host/frame_pool.h"
#include "orv_host/libav_frames.h"
#include "orv_ipu_render.h"
#include "ratio_reporter.h"
#include "support/file_decode.h"
#include "support/media.h"
#include "support/records.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr int Frames = 24;
constexpr std::uint32_t OutWidth = 160;
constexpr std::uint32_t OutHeight = 90;
// IPU memory for the decoder's references, the frames in flight and the
// output buffers, with room to spare.
constexpr std::size_t IpuPoolBytes = std::size_t{512} << 20;
// Frames of the pool beyond the decoder's: the one in hand and the one
// the IPU converts.
constexpr int HostFrames = 2;

// Writes the benchmark's file to `path`; false with `error` set when libav
// cannot.
bool MakeFile(const std::string& path, std::string* error) {
  orv_test::MediaSpec spec("mp4", "libx264");
  spec.width = Width;
  spec.height = Height;
  spec.frames = Frames;
  spec.bFrames = 2;
  spec.gopSize = Frames;
  spec.crf = 20;
  // Tagged in the IPU's own colours, so that no frame needs a colour
  // correction, which would write a frame that the decoder still predicts
  // from into another.
  spec.tagsBt601 = true;
  return orv_test::MakeMedia(path, spec, error);
}

std::string& FilePath() {
  static std::string path;
  return path;
}

// A render context whose callback gives each frame back to the pool.
class Context {
 public:
  explicit Context(OrvHost::FramePool* pool)
      : pool_(pool),
        done_(0),
        handle_(OrvIpuRender::AttachIpuRender(
            this, reinterpret_cast<void*>(&Context::OnFrameDone))) {
    NextFrameParams params = NextParams();
    SendMessage(handle_, MsgNextFrame, 0,
                reinterpret_cast<std::uintptr_t>(&params));
  }
  ~Context() {
    SendMessage(handle_, MsgReset, 0, 0);
    OrvIpuRender::DetachIpuRender(handle_, nullptr);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool ok() const { return handle_ != nullptr; }

  // Queues `frame` (the caller keeps its own hold), waits for its callback
  // and takes it off the display queue.
  bool Show(const OrvHost::HostFrame& frame, std::uint32_t timestamp) {
    const std::uint32_t before = done_.load(std::memory_order_acquire);
    pool_->Hold(frame.frame);
    QueueFrameParams params{sizeof(QueueFrameParams),
                            frame.frame->mem.physAddr,
                            frame.width,
                            frame.height,
                            frame.picture.x,
                            frame.picture.y,
                            frame.picture.width,
                            frame.picture.height,
                            timestamp};
    if (SendMessage(handle_, MsgQueueFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&params)) != 0) {
      pool_->Release(frame.frame);
      return false;
    }
    // acquire: pairs with the release in OnFrameDone, so that the frame
    // pushed before the callback is on the display queue.
    while (done_.load(std::memory_order_acquire) == before)
      std::this_thread::yield();
    NextFrameParams next = NextParams();
    return SendMessage(handle_, MsgNextFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&next)) == 0;
  }

 private:
  static void OnFrameDone(void* userData, std::uint32_t srcPhys, std::int32_t) {
    auto* self = static_cast<Context*>(userData);
    if (OrvHost::PoolFrame* frame = self->pool_->Find(srcPhys))
      self->pool_->Release(frame);
    // release: pairs with the acquire in Show.
    self->done_.fetch_add(1, std::memory_order_release);
  }

  static NextFrameParams NextParams() {
    return render_test::NextRecord(NoClock, OutWidth, OutHeight);
  }

  OrvHost::FramePool* const pool_;
  std::atomic<std::uint32_t> done_;
  void* const handle_;
};

// Decodes the whole file, each frame into the pool and through `context`.
// Returns the frames shown, or -1 on a failure (`error` set).
int DecodeAndQueue(bool direct, OrvHost::FramePool* pool, Context* context,
                   std::uint64_t* copiedBytes, std::string* error) {
  OrvHost::FrameWriter writer(pool);
  int shown = 0;
  const bool ok = orv_test::DecodeFile(
      FilePath(),
      [&](AVCodecContext* decoder) {
        decoder->apply_cropping = 0;
        if (direct)
          OrvHost::DecodeIntoPool(decoder, pool, OrvHost::DirectDecoding::On);
        return true;
      },
      [&](AVFrame* frame) {
        OrvHost::HostFrame host;
        if (!writer.Write(*frame, &host, error)) return false;
        const bool queued =
            context->Show(host, static_cast<std::uint32_t>(shown));
        pool->Release(host.frame);
        ++shown;
        if (!queued) *error = "queueing failed";
        return queued;
      },
      error);
  *copiedBytes = writer.CopiedBytes();
  return ok ? shown : -1;
}

void BM_DecodeAndQueue(benchmark::State& state) {
  const bool direct = state.range(0) != 0;
  // The decoder's references, the frame threads (none here) and the
  // frames in hand and in the IPU.
  OrvHost::FramePool pool(16 + 2 + HostFrames, std::chrono::seconds(10));
  Context context(&pool);
  if (!context.ok()) {
    state.SkipWithError("no render context");
    return;
  }
  std::uint64_t copied = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    std::string error;
    std::uint64_t bytes = 0;
    const int shown = DecodeAndQueue(direct, &pool, &context, &bytes, &error);
    if (shown != Frames) {
      if (error.empty())
        error = std::to_string(shown) + " frames of " + std::to_string(Frames);
      state.SkipWithError(error.c_str());
      return;
    }
    copied += bytes;
    frames += shown;
  }
  state.SetItemsProcessed(frames);
  state.counters["copied"] = benchmark::Counter(
      frames > 0 ? static_cast<double>(copied) / frames : 0.0);
}

}  // namespace

BENCHMARK(BM_DecodeAndQueue)
    ->ArgName("direct")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  IpuSim::SetPoolSize(IpuPoolBytes);
  char path[] = "/tmp/orv_host_decode_bench_XXXXXX.mp4";
  const int fd = mkstemps(path, 4);
  if (fd < 0) {
    std::fprintf(stderr, "cannot make a file for the benchmark's video\n");
    return 1;
  }
  close(fd);
  FilePath() = path;
  std::string error;
  if (!MakeFile(FilePath(), &error)) {
    std::remove(path);
    std::fprintf(stderr, "cannot encode the benchmark's video: %s\n",
                 error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(
      "Real time of decoding and queueing 1080p H.264 frames, decoded "
      "straight into IPU memory against copied there:",
      {{"BM_DecodeAndQueue/direct:1",
        {"BM_DecodeAndQueue/direct:0"},
        TimeKind::Real,
        1.0,
        0.0}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(path);
  return 0;
}
