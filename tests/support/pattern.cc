/*
 * Draws test frames computed from the index and size alone, so the same arguments give the same
 * picture. PatternFrame paints in 8-bit 4:4:4, where each pixel has its own chroma, and converts
 * only if another format is asked for. Draw takes the square's place from PatternSquare, which
 * tests can call to know where it lies.
 */
#include "support/pattern.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace orv_test {
namespace {

// The pattern of frame `i` into an 8-bit 4:4:4 frame.
void Draw(AVFrame* frame, int i) {
  const int w = frame->width;
  const int h = frame->height;
  const Corner square = PatternSquare(i, w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* luma = frame->data[0] + y * frame->linesize[0];
    std::uint8_t* u = frame->data[1] + y * frame->linesize[1];
    std::uint8_t* v = frame->data[2] + y * frame->linesize[2];
    for (int x = 0; x < w; ++x) {
      const bool inSquare = x >= square.x && x < square.x + PatternSquareSide &&
                            y >= square.y && y < square.y + PatternSquareSide;
      // The ramp stays within 40 to 159, well below the square's 230. At x = 10, y = 5, i = 2 it
      // is 40 + 37 = 77.
      luma[x] = static_cast<std::uint8_t>(
          inSquare ? 230 : 40 + (2 * x + y + 6 * i) % 120);
      u[x] = static_cast<std::uint8_t>(64 + (i * 29) % 96 + x / 4);
      v[x] = static_cast<std::uint8_t>(96 + y / 2 + (i * 13) % 32);
    }
  }
}

FramePtr NewFrame(int width, int height, AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  if (frame == nullptr) return frame;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // Alignment 0 lets libav pad the rows, so Draw steps by linesize and not by width.
  if (av_frame_get_buffer(frame.get(), 0) < 0) frame.reset();
  return frame;
}

}  // namespace

Corner PatternSquare(int index, int width, int height) {
  // A picture no larger than the square has it at the corner.
  const int roomX = width - PatternSquareSide;
  const int roomY = height - PatternSquareSide;
  // The remainder keeps the whole square inside: at width 64 there is room for 52, so index 10
  // gives 60 % 52 = 8.
  return {roomX > 0 ? (6 * index) % roomX : 0,
          roomY > 0 ? (4 * index) % roomY : 0};
}

FramePtr PatternFrame(int width, int height, int index, AVPixelFormat format) {
  FramePtr drawn = NewFrame(width, height, AV_PIX_FMT_YUV444P);
  if (drawn == nullptr) return drawn;
  Draw(drawn.get(), index);
  if (format == AV_PIX_FMT_YUV444P) return drawn;
  FramePtr frame = NewFrame(width, height, format);
  if (frame == nullptr) return frame;
  SwsContext* scaler = sws_getContext(
      width, height, AV_PIX_FMT_YUV444P, width, height, format,
      SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (scaler == nullptr) return nullptr;
  sws_scale(scaler, drawn->data, drawn->linesize, 0, height, frame->data,
            frame->linesize);
  sws_freeContext(scaler);
  return frame;
}

}  // namespace orv_test
