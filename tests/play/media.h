// Small video files for the player's tests, made at test time with
// libavcodec's own encoders and libavformat's muxers, and an independent
// way back: decoding them with libav and converting to RGB with libswscale.
//
// Frame i shows a pattern that moves and changes colour with i, so that
// any two frames of a clip differ clearly even after lossy coding.
//
// Thread-safety: the functions keep no state; one call at a time per file.

#ifndef ORV_TESTS_PLAY_MEDIA_H_
#define ORV_TESTS_PLAY_MEDIA_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/image.h"
#include "orv_host/libav_frames.h"

namespace OrvPlay {

struct MediaSpec {
  MediaSpec(std::string container, std::string codec)
      : container(std::move(container)), codec(std::move(codec)) {}

  std::string container;  // libavformat muxer: "avi", "matroska", "mp4", ...
  std::string codec;      // libavcodec encoder: "mpeg4", "ffv1", ...
  int width = 64;
  int height = 48;
  int frames = 8;
  std::string pixelFormat = "yuv420p";
  int bFrames = 0;  // B-frames between references, for codecs with them
  int rate = 25;    // frames per second, also the pts unit unless `pts`
  // Presentation times in ms, one per frame, for a variable frame rate;
  // empty for `rate` frames per second from `startPts`.
  std::vector<std::int64_t> ptsMs;
  std::int64_t startPts = 0;     // in 1/`rate` s
  int pixelAspectNumerator = 1;  // the pixels' shape, width to height
  int pixelAspectDenominator = 1;
  // A display matrix on the stream: its pictures are to be shown turned
  // this many degrees clockwise (0: none).
  int clockwiseDegrees = 0;
  // MP4 and MOV: the index before the frames, as files made for streaming
  // have it.
  bool faststart = false;
  // The matrix the stream states (AVColorSpace); unspecified when 2.
  int colourSpace = 2;
  // Whether the stream says its colours are BT.601 limited range, with its
  // primaries, transfer and range too; this overrides colourSpace.
  bool tagsBt601 = false;
};

// Whether this libavcodec can encode `codec` and libavformat can mux
// `container`.
bool CanMake(const MediaSpec& spec);

// Writes the clip to `path`. False with `error` set when it cannot.
bool MakeMedia(const std::string& path, const MediaSpec& spec,
               std::string* error);

struct DecodedPicture {
  Image image;  // the picture as displayed, 0xFFRRGGBB
};

// Decodes `path` with libav (the picture cropped as the stream says) and
// converts every frame to RGB with BT.601 limited-range coefficients, at
// `width` x `height` (0: the picture's own size).
std::vector<DecodedPicture> DecodeToRgb(const std::string& path, int width = 0,
                                        int height = 0);

// The picture of a frame in IPU memory as packed I420: its luma rows, then
// each chroma plane's, at the picture's width (chroma half, rounded up).
std::vector<std::uint8_t> PictureBytes(const OrvHost::HostFrame& frame);

// A PNG file as 0xFFRRGGBB pixels; empty, with a test failure, when it
// cannot be read.
Image ReadPng(const std::string& path);

// Peak signal-to-noise ratio of the RGB channels in dB; 99 for equal
// pictures, 0 when the sizes differ.
double Psnr(const Image& a, const Image& b);

}  // namespace OrvPlay

#endif  // ORV_TESTS_PLAY_MEDIA_H_
