// A minimal video player on the IPU render library, for integrators: the
// whole use of the library's interface in one file.
//
//   minimal_player FILE [--frames N]
//
// It decodes FILE with libavformat and libavcodec, puts each decoded frame
// into contiguous IPU memory (the IPU library's memory command), queues it
// to a render context with its presentation time, and on its own display
// clock takes the frames that are due and copies them row by row into an
// SDL2 window. q, Escape or closing the window stops it. At the end it
// prints how many of the decoded frames it showed; the others were late
// and dropped by the library.
//
// Everything runs on one thread but for the library's callback, which
// comes on the context's render thread and only hands a source buffer back.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "orv_ipu_render.h"
#include "orv_ipu/ipu_lib.h"

namespace {

using namespace OrvIpuRender;

constexpr int SourceBuffers = 8;
// Frames are stamped this far ahead of the clock, so that the first ones
// are converted before they are due.
constexpr std::uint32_t LeadMs = 100;
constexpr std::uint32_t DisplayPeriodMs = 16;

// One decoded frame in IPU memory. `busy` from MsgQueueFrame's acceptance
// until the library's callback.
struct SourceBuffer {
  IpuMemDesc mem;
  std::atomic<bool> busy{false};
  bool filled = false;  // holds a frame not yet accepted
  std::uint32_t timestamp = 0;
};

struct Player {
  SourceBuffer buffers[SourceBuffers];
};

// FrameDoneCallback, on the library's render thread: the source frame is
// free again. `value` is a display slot, or for a dropped frame the number
// of frames dropped in a row.
void OnFrameDone(void* userData, std::uint32_t srcPhys, std::int32_t) {
  auto* player = static_cast<Player*>(userData);
  for (SourceBuffer& b : player->buffers) {
    // release: pairs with the acquire in FreeBuffer, so the library is done
    // with the memory before it is written again.
    if (b.mem.physAddr == srcPhys)
      b.busy.store(false, std::memory_order_release);
  }
}

SourceBuffer* FreeBuffer(Player* player) {
  for (SourceBuffer& b : player->buffers) {
    if (!b.filled && !b.busy.load(std::memory_order_acquire)) return &b;
  }
  return nullptr;
}

SourceBuffer* FilledBuffer(Player* player) {
  SourceBuffer* oldest = nullptr;
  for (SourceBuffer& b : player->buffers) {
    if (b.filled &&
        (oldest == nullptr ||
         static_cast<std::int32_t>(b.timestamp - oldest->timestamp) < 0))
      oldest = &b;
  }
  return oldest;
}

// libav's decoding, frame by frame in presentation order.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool draining = false;
  std::int64_t firstPts = AV_NOPTS_VALUE;
  std::uint32_t lastMs = 0;

  bool Open(const char* path) {
    const AVCodec* decoder = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
      return false;
    stream =
        av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) return false;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return avcodec_open2(codec, decoder, nullptr) == 0;
  }

  // The next frame into `frame`; false at the end.
  bool Next() {
    for (;;) {
      const int result = avcodec_receive_frame(codec, frame);
      if (result == 0) return true;
      if (result != AVERROR(EAGAIN) || draining) return false;
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);  // drain the reordered frames
        draining = true;
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
      }
    }
  }

  // The frame's presentation time in ms after the first frame's; a frame
  // without one follows the previous frame by one frame period.
  std::uint32_t TimeMs() {
    const std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
      const AVRational rate = format->streams[stream]->avg_frame_rate;
      lastMs += rate.num > 0
                    ? static_cast<std::uint32_t>(1000 * rate.den / rate.num)
                    : 40;
    } else {
      if (firstPts == AV_NOPTS_VALUE) firstPts = pts;
      lastMs = static_cast<std::uint32_t>(av_rescale_q(
          pts - firstPts, format->streams[stream]->time_base, {1, 1000}));
    }
    return lastMs;
  }

  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// Copies the decoded frame into `b` as I420 without row padding.
void CopyI420(const AVFrame* f, SourceBuffer* b) {
  auto* dst = static_cast<std::uint8_t*>(b->mem.pixels);
  const int cw = (f->width + 1) / 2;
  const int ch = (f->height + 1) / 2;
  for (int y = 0; y < f->height; ++y, dst += f->width)
    std::memcpy(dst, f->data[0] + y * f->linesize[0], f->width);
  for (int plane = 1; plane <= 2; ++plane)
    for (int y = 0; y < ch; ++y, dst += cw)
      std::memcpy(dst, f->data[plane] + y * f->linesize[plane], cw);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--frames N]\n", argv[0]);
    return 2;
  }
  long maxFrames = argc >= 4 && std::strcmp(argv[2], "--frames") == 0
                       ? std::strtol(argv[3], nullptr, 10)
                       : -1;
  av_log_set_level(AV_LOG_ERROR);
  Decoder decoder;
  if (!decoder.Open(argv[1])) {
    std::fprintf(stderr, "%s: cannot decode\n", argv[1]);
    return 1;
  }
  const int width = decoder.codec->width;
  const int height = decoder.codec->height;
  if (decoder.codec->pix_fmt != AV_PIX_FMT_YUV420P) {
    std::fprintf(stderr, "%s: only 8-bit 4:2:0 video here\n", argv[1]);
    return 1;
  }

  // Source frames live in IPU memory, which the library reads by device
  // address.
  Player player;
  const std::int32_t frameBytes =
      width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
  for (SourceBuffer& b : player.buffers) {
    b.mem = {0, 0, frameBytes, nullptr};
    if (vek_ipu_lib_task_control(IpuCommandAllocate, &b.mem, nullptr) < 0) {
      std::fprintf(stderr, "no IPU memory\n");
      return 1;
    }
  }
  void* context =
      AttachIpuRender(&player, reinterpret_cast<void*>(&OnFrameDone));
  // The rows are copied at 32 bits: every frame converted in 32 bits, the
  // first ones too.
  SendMessage(context, MsgSetPixelFormat, 0, PixelFormatBgr32);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("minimal player", SDL_WINDOWPOS_UNDEFINED,
                       SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;

  // The display clock: ms since the start, as the library's clock unit.
  const std::uint32_t start = SDL_GetTicks();
  long decoded = 0;
  long shown = 0;
  bool inputEnded = false;
  bool quit = false;
  while (!quit) {
    // Decode ahead into every free buffer, then queue in timestamp order;
    // a refused frame stays and is offered again.
    while (!inputEnded) {
      SourceBuffer* b = FreeBuffer(&player);
      if (b == nullptr) break;
      if ((maxFrames >= 0 && decoded >= maxFrames) || !decoder.Next()) {
        inputEnded = true;
        break;
      }
      CopyI420(decoder.frame, b);
      b->timestamp = LeadMs + decoder.TimeMs();
      b->filled = true;
      ++decoded;
      av_frame_unref(decoder.frame);
    }
    while (SourceBuffer* b = FilledBuffer(&player)) {
      QueueFrameParams q = {sizeof(q),
                            b->mem.physAddr,
                            std::uint32_t(width),
                            std::uint32_t(height),
                            0,
                            0,
                            std::uint32_t(width),
                            std::uint32_t(height),
                            b->timestamp};
      // relaxed: MsgQueueFrame's lock orders it before the render thread's
      // callback can clear it.
      b->busy.store(true, std::memory_order_relaxed);
      if (SendMessage(context, MsgQueueFrame, 0,
                      reinterpret_cast<std::uintptr_t>(&q)) != 0) {
        b->busy.store(false, std::memory_order_relaxed);
        break;
      }
      b->filled = false;
    }

    // One display tick: take the due frame and copy it into the window.
    const std::uint32_t now = SDL_GetTicks() - start;
    if (SendMessage(context, MsgFrameDue, 0, now) == 1) {
      int w = 0;
      int h = 0;
      SDL_GetRendererOutputSize(renderer, &w, &h);
      NextFrameParams n = {
          sizeof(n), std::uint32_t(w), std::uint32_t(h), {0, 0, 0}, 0, 0, now,
          1};
      if (SendMessage(context, MsgNextFrame, 0,
                      reinterpret_cast<std::uintptr_t>(&n)) == 0 &&
          n.dropped > 0) {
        if (texture == nullptr || int(n.width) != textureWidth ||
            int(n.height) != textureHeight) {
          if (texture != nullptr) SDL_DestroyTexture(texture);
          texture =
              SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                SDL_TEXTUREACCESS_STREAMING, n.width, n.height);
          textureWidth = n.width;
          textureHeight = n.height;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (texture != nullptr &&
            SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
          // Rows of 32-bit pixels 0xFFRRGGBB; 32-bit rows also make the
          // library convert later frames to 32 bits.
          for (std::uint32_t y = 0; y < n.height; ++y)
            OrvIpuBlit(context, y, 32u << 16 | n.width,
                       static_cast<std::uint8_t*>(pixels) + y * pitch);
          SDL_UnlockTexture(texture);
          SDL_RenderClear(renderer);
          SDL_RenderCopy(renderer, texture, nullptr, nullptr);
          SDL_RenderPresent(renderer);
          ++shown;
        }
      }
    }

    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      if (e.type == SDL_QUIT ||
          (e.type == SDL_KEYDOWN &&
           (e.key.keysym.sym == SDLK_q || e.key.keysym.sym == SDLK_ESCAPE)))
        quit = true;
    }
    bool idle = inputEnded && FilledBuffer(&player) == nullptr &&
                GetDisplayQueueLength(context) == 0;
    for (const SourceBuffer& b : player.buffers)
      idle = idle && !b.busy.load(std::memory_order_acquire);
    if (idle) break;
    SDL_Delay(DisplayPeriodMs);
  }

  // The reset reports every frame still queued as dropped and stops the
  // render thread; then the context and the memory go.
  SendMessage(context, MsgReset, 0, 0);
  DetachIpuRender(context, nullptr);
  for (SourceBuffer& b : player.buffers)
    vek_ipu_lib_task_control(IpuCommandFree, &b.mem, nullptr);
  if (texture != nullptr) SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  std::printf("shown %ld of %ld frames\n", shown, decoded);
  return 0;
}
