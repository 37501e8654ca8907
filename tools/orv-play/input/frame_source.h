// FrameSource: where the player's decoded frames come from, a video file
// decoded with libav or the built-in clip. Frames are written into the
// host library's frame pool, in IPU memory, in the IPU's I420 layout; each
// carries its own size and crop.
//
// Thread-safety: one thread at a time (the player's render side).

#ifndef ORV_TOOLS_ORV_PLAY_INPUT_FRAME_SOURCE_H_
#define ORV_TOOLS_ORV_PLAY_INPUT_FRAME_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "orv_host/frame_pool.h"
#include "orv_host/libav_frames.h"
#include "orv_host/orientation.h"

namespace OrvPlay {

struct VideoFormat {
  std::uint32_t width;  // the whole decoded frame in memory (coded size)
  std::uint32_t height;
  std::uint32_t rateNumerator;  // frames per second as a fraction
  std::uint32_t rateDenominator;
  // The picture to show inside the frame (the stream's own crop); all of
  // the frame for most streams.
  std::uint32_t pictureX;
  std::uint32_t pictureY;
  std::uint32_t pictureWidth;
  std::uint32_t pictureHeight;
  // The shape of a pixel, width to height: not 1:1 in anamorphic video,
  // whose pictures are shown wider or narrower than they are coded.
  std::uint32_t pixelAspectNumerator;
  std::uint32_t pixelAspectDenominator;
};

// The width at which `width` pixels of `format` are shown.
inline std::uint32_t DisplayWidth(const VideoFormat& format,
                                  std::uint32_t width) {
  const std::uint64_t shown =
      (std::uint64_t{width} * format.pixelAspectNumerator +
       format.pixelAspectDenominator / 2) /
      format.pixelAspectDenominator;
  return static_cast<std::uint32_t>(shown > 0 ? shown : 1);
}

// Bytes of one I420 frame of `width` x `height`.
inline std::size_t I420Bytes(std::uint32_t width, std::uint32_t height) {
  const std::size_t chroma =
      (std::size_t{width} + 1) / 2 * ((std::size_t{height} + 1) / 2);
  return std::size_t{width} * height + 2 * chroma;
}

// The frame count of a source whose end is found only by reading it.
constexpr std::int64_t UnknownFrameCount = -1;

enum class ReadResult { Frame, End, Failed };

// What happened to frames on their way into IPU memory, for the summary.
struct IntakeReport {
  std::string route;    // how frames reach IPU memory, for people
  bool direct = false;  // written straight into IPU memory
  std::int64_t directFrames = 0;
  std::uint64_t copiedBytes = 0;  // bytes the CPU wrote into IPU memory
  std::string correction;         // colour corrections applied, or empty
  std::string caveat;  // what the IPU's colours cannot show, or empty
  OrvHost::Orientation orientation;
  std::int64_t interlacedFrames = 0;  // shown as decoded, not deinterlaced
  // Pictures lost to damaged input; the frames after them were read.
  std::int64_t damagedFrames = 0;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // For messages: the file name, or a name for the built-in clip.
  virtual std::string Name() const = 0;
  virtual VideoFormat Format() const = 0;
  // Frames that ReadNext will deliver, or UnknownFrameCount.
  virtual std::int64_t FrameCount() const = 0;
  // FrameCount where known, else a guess from the container (0 when it
  // gives none): for the progress bar and the contact sheet only.
  virtual std::int64_t ExpectedFrames() const { return FrameCount(); }
  // The number of frames where it is known, or 0: FrameCount, or the count
  // that the container holds.
  virtual std::int64_t CountedFrames() const {
    return FrameCount() == UnknownFrameCount ? 0 : FrameCount();
  }
  // The time from the first frame to the end, in microseconds, where the
  // container gives it (not where it is guessed from the bit rate), or 0.
  virtual std::int64_t DurationUs() const { return 0; }
  // How decoded frames are turned into I420 on the way in, for the summary;
  // empty when they already are.
  virtual std::string Conversion() const { return ""; }

  virtual IntakeReport Intake() const { return IntakeReport(); }

  // Puts the next frame in presentation order into `pool` as `frame`, which
  // then holds it (one hold, released by the caller), and its presentation
  // time in microseconds after the first frame's into `timeUs`. End after
  // the last frame; Failed with `error` set when the input cannot be read
  // or the pool has no frame for it.
  virtual ReadResult ReadNext(OrvHost::FramePool* pool,
                              OrvHost::HostFrame* frame, std::int64_t* timeUs,
                              std::string* error) = 0;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_INPUT_FRAME_SOURCE_H_
