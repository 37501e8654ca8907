// FrameLayout: a source frame as the IPU reads it, contiguous I420: the luma
// plane, then the U plane, then the V plane, each plane's rows at the
// frame's width (half of it for chroma), with no gap between rows or
// planes. The frame's width and height are what the IPU is given as the
// source frame's size; the picture to show is a crop rectangle inside it.
//
// A frame may be wider and taller than its picture: decoders write whole
// blocks and vector loops whole registers, so the width is padded to a
// stride alignment (twice over, so that the chroma rows are aligned too)
// and the height to an even number of rows.

#ifndef ORV_HOST_FRAME_LAYOUT_H_
#define ORV_HOST_FRAME_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace OrvHost {

// Bytes kept after the V plane: vector loops of decoders and converters
// read a little past the last row.
constexpr std::size_t FrameTailBytes = 128;

struct FrameLayout {
  std::uint32_t width;   // luma row length in bytes; the IPU's frame width
  std::uint32_t height;  // luma rows; the IPU's frame height
  std::size_t uOffset;   // from the frame's start
  std::size_t vOffset;
  std::size_t bytes;  // the whole frame with its tail

  std::uint32_t ChromaWidth() const { return width / 2; }
  std::uint32_t ChromaHeight() const { return height / 2; }
};

// The layout for a picture of at least `width` x `height`, the width padded
// to a multiple of 2 * `strideAlign` (a power of two, at least 1).
FrameLayout PaddedLayout(std::uint32_t width, std::uint32_t height,
                         std::uint32_t strideAlign);

// A rectangle of the frame, in luma pixels.
struct PictureRect {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

}  // namespace OrvHost

#endif  // ORV_HOST_FRAME_LAYOUT_H_
