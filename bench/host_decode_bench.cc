// Decoding a 1080p H.264 file and queueing every frame to a render
// context, with the frames decoded straight into IPU memory beside the same
// with libav's own buffers copied there by the CPU (a player's
// --no-direct).
//
// The file is made once at start with libx264: 1920x1080, 24 frames, two
// B-frames between references, a moving picture, tagged BT.601. An iteration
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
#include "support/records.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

// The moving picture of frame `i`, written into an I420 frame.
void Draw(AVFrame* frame, int i) {
  for (int y = 0; y < Height; ++y) {
    std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < Width; ++x)
      row[x] = static_cast<std::uint8_t>(16 + (x + 2 * y + 8 * i) % 220);
  }
  for (int y = 0; y < Height / 2; ++y) {
    std::uint8_t* u = frame->data[1] + y * frame->linesize[1];
    std::uint8_t* v = frame->data[2] + y * frame->linesize[2];
    for (int x = 0; x < Width / 2; ++x) {
      u[x] = static_cast<std::uint8_t>(64 + (x / 8 + i) % 128);
      v[x] = static_cast<std::uint8_t>(64 + (y / 8 + 2 * i) % 128);
    }
  }
}

// Writes the benchmark's file to `path`; false when libav cannot.
bool MakeFile(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) return false;
  AVFormatContext* muxer = nullptr;
  if (avformat_alloc_output_context2(&muxer, nullptr, "mp4", path.c_str()) < 0)
    return false;
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  c->width = Width;
  c->height = Height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 25};
  c->framerate = {25, 1};
  c->max_b_frames = 2;
  c->gop_size = Frames;
  // Tagged in the IPU's own colours, so that no frame needs a colour
  // correction, which would write a frame that the decoder still predicts
  // from into another.
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_range = AVCOL_RANGE_MPEG;
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "fast", 0);
  av_dict_set(&options, "crf", "20", 0);
  bool ok = avcodec_open2(c, codec, &options) >= 0;
  av_dict_free(&options);
  ok = ok && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
  stream->time_base = c->time_base;
  ok = ok && avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(muxer, nullptr) >= 0;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = Width;
  frame->height = Height;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      // Without a duration the last frame falls outside the edit list.
      if (packet->duration == 0) packet->duration = 1;
      av_packet_rescale_ts(packet, c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(muxer, packet) < 0) return false;
    }
    return true;
  };
  for (int i = 0; ok && i < Frames; ++i) {
    ok = av_frame_make_writable(frame) >= 0;
    Draw(frame, i);
    frame->pts = i;
    ok = ok && avcodec_send_frame(c, frame) >= 0 && drain();
  }
  ok = ok && avcodec_send_frame(c, nullptr) >= 0 && drain();
  ok = ok && av_write_trailer(muxer) >= 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  if (muxer->pb != nullptr) avio_closep(&muxer->pb);
  avformat_free_context(muxer);
  return ok;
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
  AVFormatContext* demuxer = nullptr;
  if (avformat_open_input(&demuxer, FilePath().c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(demuxer, nullptr) < 0) {
    *error = "cannot read " + FilePath();
    avformat_close_input(&demuxer);
    return -1;
  }
  const AVCodec* codec = nullptr;
  const int stream =
      av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, demuxer->streams[stream]->codecpar);
  decoder->apply_cropping = 0;
  decoder->thread_count = 1;
  if (direct)
    OrvHost::DecodeIntoPool(decoder, pool, OrvHost::DirectDecoding::On);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int shown = 0;
  {
    OrvHost::FrameWriter writer(pool);
    bool flushing = false;
    bool ok = avcodec_open2(decoder, codec, nullptr) >= 0;
    while (ok) {
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) {
        OrvHost::HostFrame host;
        ok = writer.Write(*frame, &host, error);
        av_frame_unref(frame);
        if (!ok) break;
        ok = context->Show(host, static_cast<std::uint32_t>(shown));
        pool->Release(host.frame);
        ++shown;
        continue;
      }
      if (received != AVERROR(EAGAIN) || flushing) break;
      if (av_read_frame(demuxer, packet) < 0) {
        avcodec_send_packet(decoder, nullptr);
        flushing = true;
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    if (!ok && error->empty()) *error = "decoding or queueing failed";
    if (!ok) shown = -1;
    *copiedBytes = writer.CopiedBytes();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&demuxer);
  return shown;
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
  if (!MakeFile(FilePath())) {
    std::remove(path);
    std::fprintf(stderr, "cannot encode the benchmark's video (libx264)\n");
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
