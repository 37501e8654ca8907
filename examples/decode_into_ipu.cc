// Decoding into IPU memory with the host library: libavcodec decodes a
// video file straight into source frames in IPU memory where it can (other
// frames are written there in one pass), the IPU converts them and a
// display loop takes them on its clock. README.md's section "Decoding into
// IPU memory with the host library" walks through it.
//
//   decode_into_ipu FILE
//
// It prints how many frames it decoded, how many of them straight into IPU
// memory, the bytes the CPU wrote there and how many frames passed the
// display side, and exits 0 when at least one frame was decoded and shown.
//
// One thread but for the library's callback, which comes on the context's
// render thread and only gives the IPU's hold on a frame back.

#include <orv_host/frame_pool.h>
#include <orv_host/libav_frames.h>
#include <orv_ipu_render.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace OrvIpuRender;

namespace {

// Frames queued to the IPU and not yet taken for display, at most: the
// context's ten output buffers less the one on display, and one to spare.
constexpr int QueueAhead = 8;
// How long a decoder waits for a frame of the pool before it fails.
constexpr std::chrono::milliseconds DryWait(2000);
// The first frame is stamped this far ahead of the clock, so that it is
// converted before it is due; never 0, which means "show at once".
constexpr std::uint32_t LeadMs = 100;

struct Decoder {
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
};

struct Frames {
  OrvHost::FramePool* pool;
  std::atomic<int> done{0};
};

// The library is done with the source frame: the IPU's hold goes.
void FrameDone(void* userData, std::uint32_t srcPhys, std::int32_t) {
  auto* frames = static_cast<Frames*>(userData);
  frames->pool->Release(frames->pool->Find(srcPhys));
  // release: the main loop's acquire sees every frame given back.
  frames->done.fetch_add(1, std::memory_order_release);
}

// Opens the file's video decoder to decode into `pool`; false with a
// message printed.
bool Open(const char* path, OrvHost::FramePool* pool, Decoder* d) {
  if (avformat_open_input(&d->format, path, nullptr, nullptr) < 0 ||
      avformat_find_stream_info(d->format, nullptr) < 0) {
    std::fprintf(stderr, "decode_into_ipu: cannot read %s\n", path);
    return false;
  }
  const AVCodec* codec = nullptr;
  d->stream =
      av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d->stream < 0) {
    std::fprintf(stderr, "decode_into_ipu: no video decoder for %s\n", path);
    return false;
  }
  d->codec = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->codec == nullptr || d->packet == nullptr || d->frame == nullptr)
    return false;
  avcodec_parameters_to_context(d->codec,
                                d->format->streams[d->stream]->codecpar);
  // Before avcodec_open2: the decoder takes its buffers from the pool,
  // unless the stream's colours are corrected on the way in anyway.
  OrvHost::DecodeIntoPool(d->codec, pool,
                          OrvHost::DirectDecoding::UnlessCorrected);
  if (avcodec_open2(d->codec, codec, nullptr) < 0) {
    std::fprintf(stderr, "decode_into_ipu: cannot open the decoder\n");
    return false;
  }
  // Once open the decoder says how many frames it may hold at once: its
  // references, its frame threads and the frame it decodes.
  pool->Grow(QueueAhead + 1 + OrvHost::DecoderFrames(d->codec));
  return true;
}

// The next decoded frame in d->frame: 0, AVERROR_EOF at the end, or an
// error with `error` set. A damaged packet costs its picture; the stream
// goes on.
int Receive(Decoder* d, std::string* error) {
  for (;;) {
    const int result = OrvHost::ReceiveFrame(d->codec, d->frame, error);
    if (result == AVERROR_INVALIDDATA) continue;
    if (result != AVERROR(EAGAIN)) return result;
    if (av_read_frame(d->format, d->packet) < 0) {
      avcodec_send_packet(d->codec, nullptr);  // drains the reordered frames
      continue;
    }
    if (d->packet->stream_index == d->stream) {
      const int sent = avcodec_send_packet(d->codec, d->packet);
      if (sent < 0 && sent != AVERROR_INVALIDDATA) {
        av_packet_unref(d->packet);
        return sent;
      }
    }
    av_packet_unref(d->packet);
  }
}

std::uint32_t NowMs(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_into_ipu FILE\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  // The pool outlives the decoder and the render context, which hold its
  // frames; so it is made first and destroyed last.
  OrvHost::FramePool pool(QueueAhead + 1, DryWait);
  Frames frames{&pool};
  Decoder d;
  if (!Open(argv[1], &pool, &d)) return 1;
  OrvHost::FrameWriter writer(&pool);
  void* ctx = AttachIpuRender(&frames, reinterpret_cast<void*>(&FrameDone));
  if (ctx == nullptr) return 1;

  NextFrameParams next{};
  next.size = sizeof next;
  auto show = [&](std::uint32_t now, int* passed) {
    if (SendMessage(ctx, MsgFrameDue, 0, now) != 1) return;
    next.width = static_cast<std::uint32_t>(d.codec->width);
    next.height = static_cast<std::uint32_t>(d.codec->height);
    next.clock = now;
    if (SendMessage(ctx, MsgNextFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&next)) == 0)
      *passed += static_cast<int>(next.dropped);
  };
  // The output size first, before the first frame is queued.
  next.width = static_cast<std::uint32_t>(d.codec->width);
  next.height = static_cast<std::uint32_t>(d.codec->height);
  next.clock = NoClock;
  next.scale = 1;
  SendMessage(ctx, MsgNextFrame, 0, reinterpret_cast<std::uintptr_t>(&next));

  const AVRational timeBase = d.format->streams[d.stream]->time_base;
  const auto start = std::chrono::steady_clock::now();
  std::int64_t firstPts = AV_NOPTS_VALUE;
  int decoded = 0, queued = 0, passed = 0, status = 0;
  std::string error;
  for (;;) {
    const int result = Receive(&d, &error);
    if (result == AVERROR_EOF) break;
    if (result < 0) {
      // A pool that stayed dry says so through ReceiveFrame.
      if (error.empty()) error = "decoding failed";
      status = 1;
      break;
    }
    ++decoded;
    OrvHost::HostFrame host;
    if (!writer.Write(*d.frame, &host, &error)) {
      status = 1;
      break;
    }
    std::int64_t pts = d.frame->best_effort_timestamp;
    if (firstPts == AV_NOPTS_VALUE) firstPts = pts;
    if (pts == AV_NOPTS_VALUE) pts = firstPts;
    // libav's reference goes; the hand's hold, from Write, stays.
    av_frame_unref(d.frame);

    // Waits while the display side has its fill: frames waiting for display
    // and frames the render thread has still to convert.
    while (GetDisplayQueueLength(ctx) + queued -
               frames.done.load(std::memory_order_acquire) >=
           QueueAhead) {
      show(NowMs(start), &passed);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QueueFrameParams q{sizeof q,
                       host.frame->mem.physAddr,
                       host.width,
                       host.height,
                       host.picture.x,
                       host.picture.y,
                       host.picture.width,
                       host.picture.height,
                       LeadMs + static_cast<std::uint32_t>(av_rescale_q(
                                    pts - firstPts, timeBase, {1, 1000}))};
    // Accepted, the hand's hold becomes the IPU's, given back in FrameDone;
    // refused, it is still the hand's.
    if (SendMessage(ctx, MsgQueueFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&q)) == 0)
      ++queued;
    else
      pool.Release(host.frame);
    show(NowMs(start), &passed);
  }
  // The end of the stream: every queued frame back and none waiting.
  while (frames.done.load(std::memory_order_acquire) < queued ||
         GetDisplayQueueLength(ctx) > 0) {
    show(NowMs(start), &passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SendMessage(ctx, MsgReset, 0, 0);
  DetachIpuRender(ctx, nullptr);

  if (status != 0) std::fprintf(stderr, "decode_into_ipu: %s\n", error.c_str());
  std::printf(
      "decode_into_ipu: %d frames decoded, %lld straight into IPU memory, "
      "%llu bytes copied, %d passed the display side\n",
      decoded, static_cast<long long>(writer.DirectFrames()),
      static_cast<unsigned long long>(writer.CopiedBytes()), passed);
  return status == 0 && decoded > 0 && passed > 0 ? 0 : 1;
}
