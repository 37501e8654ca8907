// Helpers for the tests of the pixel copy-out: a context with a frame on
// display whose pixels the test owns, put there the way the render thread
// and MsgNextFrame do it but without the IPU, and packing of the copy
// functions' arguments.

#ifndef ORV_TESTS_SUPPORT_BLIT_TEST_FRAME_H_
#define ORV_TESTS_SUPPORT_BLIT_TEST_FRAME_H_

#include <cstdint>
#include <vector>

#include "context/render_context.h"

namespace orv {
namespace blit_test {

inline void IgnoreFrameDone(void*, std::uint32_t, std::int32_t) {}

inline std::uint32_t Position(std::uint32_t x, std::uint32_t y) {
  return x << 16 | y;
}
inline std::uint32_t FormatWidth(std::uint32_t depth, std::uint32_t count) {
  return depth << 16 | count;
}
inline std::uint32_t PictureSize(std::uint32_t columns, std::uint32_t rows) {
  return columns << 16 | rows;
}

// A new context, and frames put on display in it.
class FrameDisplay {
 public:
  FrameDisplay() : context_(nullptr, IgnoreFrameDone) {}
  FrameDisplay(const FrameDisplay&) = delete;
  FrameDisplay& operator=(const FrameDisplay&) = delete;

  // Makes `pixels` the frame on display with this geometry, in the next of
  // the context's buffers (the one shown before goes back as free). The
  // caller keeps `pixels` alive while the frame is shown.
  // REQUIRES: fewer than 10 frames shown so far.
  OutputBuffer& Show(void* pixels, PixelFormat format, std::int32_t width,
                     std::int32_t height, std::int32_t stride) {
    OutputBuffer& buffer = context_.renderer.buffers[shown_++];
    buffer.mem.pixels = pixels;
    buffer.width = width;
    buffer.height = height;
    buffer.stride = stride;
    buffer.format = format;
    buffer.state.store(BufferState::BufferRendering);
    context_.presentation.display().Push(&buffer);
    context_.presentation.display().SetCurrent(
        context_.presentation.display().Pop());
    return buffer;
  }

  RenderContext& context() { return context_; }
  void* handle() { return &context_; }

 private:
  RenderContext context_;
  int shown_ = 0;
};

// Pixels of a frame, `stride` x `height` words of one format, each word its
// own index mixed so that neighbours differ in every channel.
template <typename Word>
std::vector<Word> FramePixels(std::int32_t stride, std::int32_t height) {
  std::vector<Word> pixels(static_cast<std::size_t>(stride) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<Word>(i * 0x9E3779B1u + 0x01234567u);
  }
  return pixels;
}

}  // namespace blit_test
}  // namespace orv

#endif  // ORV_TESTS_SUPPORT_BLIT_TEST_FRAME_H_
