// FrameSource: where the player's decoded frames come from, a YUV4MPEG2 file
// or the built-in clip. Frames are 8-bit I420: the luma plane, then the U and
// V planes of half the width and half the height, odd sizes rounded up.
//
// Thread-safety: one thread at a time (the player's render side).

#ifndef ORV_TOOLS_ORV_PLAY_FRAME_SOURCE_H_
#define ORV_TOOLS_ORV_PLAY_FRAME_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvPlay {

struct VideoFormat {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t rateNumerator;  // frames per second as a fraction
  std::uint32_t rateDenominator;
};

// Bytes of one I420 frame of `width` x `height`.
inline std::size_t I420Bytes(std::uint32_t width, std::uint32_t height) {
  const std::size_t chroma =
      (std::size_t{width} + 1) / 2 * ((std::size_t{height} + 1) / 2);
  return std::size_t{width} * height + 2 * chroma;
}

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // For messages: the file name, or a name for the built-in clip.
  virtual std::string Name() const = 0;
  virtual VideoFormat Format() const = 0;
  // Frames that ReadFrame will deliver, all checked to be complete.
  virtual std::int64_t FrameCount() const = 0;
  // Writes frame `index` (0 <= index < FrameCount) as I420 to `dst`, which
  // has room for I420Bytes of the format. False with `error` set when the
  // input cannot be read after all.
  virtual bool ReadFrame(std::int64_t index, std::uint8_t* dst,
                         std::string* error) = 0;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_FRAME_SOURCE_H_
