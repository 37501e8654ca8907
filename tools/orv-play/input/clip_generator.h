// ClipGenerator: the built-in clip, made in memory as a FrameSource.
//
// Eight vertical colour bars at full strength (white, yellow, cyan, green,
// magenta, red, blue, black), scrolling left by ScrollPixelsPerFrame each
// frame, with the frame number in white seven-segment digits on a black
// box in the top-left corner. Colours are coded as BT.601 limited range,
// which is what the IPU decodes. Bar edges fall on even columns when the
// width is a multiple of 16, so every chroma sample lies inside one bar.
//
// Thread-safety: one thread at a time; the colour functions are pure.

#ifndef ORV_TOOLS_ORV_PLAY_INPUT_CLIP_GENERATOR_H_
#define ORV_TOOLS_ORV_PLAY_INPUT_CLIP_GENERATOR_H_

#include <array>
#include <cstdint>

#include "input/frame_source.h"

namespace OrvPlay {

struct Rgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

class ClipGenerator : public FrameSource {
 public:
  static constexpr std::uint32_t DefaultWidth = 1280;
  static constexpr std::uint32_t DefaultHeight = 720;
  static constexpr std::uint32_t FramesPerSecond = 30;
  static constexpr double DefaultSeconds = 10;
  static constexpr int BarCount = 8;
  static constexpr std::uint32_t ScrollPixelsPerFrame = 4;
  // The frame-number box: top-left corner and height, pixels. Rows below
  // BoxTop + BoxHeight show only bars.
  static constexpr std::uint32_t BoxLeft = 32;
  static constexpr std::uint32_t BoxTop = 32;
  static constexpr std::uint32_t BoxHeight = 104;

  ClipGenerator(std::uint32_t width, std::uint32_t height,
                std::int64_t frameCount);

  std::string Name() const override { return "built-in clip"; }
  VideoFormat Format() const override {
    return {width_, height_, FramesPerSecond, 1, 0, 0, width_, height_, 1, 1};
  }
  std::int64_t FrameCount() const override { return frameCount_; }
  IntakeReport Intake() const override {
    IntakeReport report;
    report.route = "drawn straight into it";
    report.direct = true;
    report.directFrames = next_;
    return report;
  }
  // Draws each frame in IPU memory, at the frame's own size.
  ReadResult ReadNext(OrvHost::FramePool* pool, OrvHost::HostFrame* frame,
                      std::int64_t* timeUs, std::string* error) override;

  // Writes frame `index` (0 <= index < FrameCount), in any order.
  void MakeFrame(std::int64_t index, std::uint8_t* dst) const;

  static const std::array<Rgb, BarCount>& BarColours();
  // Bar (0 to BarCount - 1) shown in column `x` of frame `frame`.
  static int BarAt(std::int64_t frame, std::uint32_t x, std::uint32_t width);

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::int64_t frameCount_;
  std::int64_t next_;  // the frame ReadNext delivers next
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_INPUT_CLIP_GENERATOR_H_
