// HD colour bars coded in BT.709, corrected by the host and converted by
// the IPU (the stand-in, BT.601) at 1:1, against libswscale's BT.709
// decode of the same frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "orv_host/libav_frames.h"
#include "orv_ipu/ipu_lib.h"
#include "support/av_ptr.h"
#include "support/pattern.h"
#include "support/picture.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace OrvHost {
namespace {

using orv_test::FramePtr;
using orv_test::PatternFrame;
using orv_test::Picture;

// Both sizes are even, so the 2x2 chroma loops in Bt709Bars cover the whole frame. Height also
// divides by 12, which puts the band edges at rows 630, 720 and 810. These are even too, so no
// chroma sample mixes two bands.
constexpr int Width = 1920;
constexpr int Height = 1080;

// Gamma-coded levels, 0 to 255 in each channel.
struct Rgb {
  int r, g, b;
};

// Colour bars as HD bars are laid out: seven 75% bars over most of the
// height, a row of 100% colours, the bars reversed, and below a band of
// white, black and greys with a ramp.
Rgb BarColour(int x, int y) {
  // 75% of 255 is 191.25, hence 191.
  static const Rgb bars75[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191},
                                {0, 191, 0},     {191, 0, 191}, {191, 0, 0},
                                {0, 0, 191}};
  static const Rgb bars100[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                 {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                 {0, 0, 255}};
  // Integer division makes the bars slightly uneven: x = 274 gives 1918 / 1920 = 0 and x = 275
  // gives 1925 / 1920 = 1, so the first bar is 275 columns wide. The last column gives 13433 /
  // 1920 = 6, the highest index the tables have.
  const int bar = std::min(x * 7 / Width, 6);
  if (y < Height * 7 / 12) return bars75[bar];
  if (y < Height * 8 / 12) return bars100[bar];
  if (y < Height * 9 / 12) return bars75[6 - bar];
  if (x < Width / 4) return {0, 0, 0};
  if (x < Width / 2) return {255, 255, 255};
  // Runs from 0 at x = 960 to 959 * 255 / 960 = 254 at the last column.
  const int ramp = (x - Width / 2) * 255 / (Width / 2);
  return {ramp, ramp, ramp};
}

// The bars as BT.709 limited range I420, each chroma sample the mean of
// its four pixels.
FramePtr Bt709Bars() {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = Width;
  frame->height = Height;
  frame->colorspace = AVCOL_SPC_BT709;
  frame->color_range = AVCOL_RANGE_MPEG;
  // The buffer is laid out from the format and size, so those must be set before this call. Rows
  // may be padded, which is why the loops below step by linesize and not by Width.
  av_frame_get_buffer(frame.get(), 0);
  const double kr = 0.2126;
  const double kb = 0.0722;
  const double kg = 1 - kr - kb;
  // Colour differences are kept unrounded for every pixel, so that each chroma sample is rounded
  // once, after the averaging.
  std::vector<double> pb(std::size_t{Width} * Height);
  std::vector<double> pr(pb.size());
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const Rgb c = BarColour(x, y);
      // Full blue, for example, has luma 0.0722, so Y = 16 + 15.8, stored as 32. Its pb is (1 -
      // 0.0722) / (2 * 0.9278) = 0.5, which becomes U = 128 + 112 = 240.
      const double luma = (kr * c.r + kg * c.g + kb * c.b) / 255;
      frame->data[0][y * frame->linesize[0] + x] =
          static_cast<std::uint8_t>(std::lround(16 + 219 * luma));
      pb[static_cast<std::size_t>(y) * Width + x] =
          (c.b / 255.0 - luma) / (2 * (1 - kb));
      pr[static_cast<std::size_t>(y) * Width + x] =
          (c.r / 255.0 - luma) / (2 * (1 - kr));
    }
  }
  for (int y = 0; y < Height / 2; ++y) {
    for (int x = 0; x < Width / 2; ++x) {
      double u = 0;
      double v = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          // Top left pixel of the block plus its offset. Where a bar starts at an odd column, as
          // at 275, the pair 274 and 275 blends the chroma of both bars.
          const std::size_t at =
              static_cast<std::size_t>(2 * y + dy) * Width + 2 * x + dx;
          u += pb[at] / 4;
          v += pr[at] / 4;
        }
      }
      frame->data[1][y * frame->linesize[1] + x] =
          static_cast<std::uint8_t>(std::lround(128 + 224 * u));
      frame->data[2][y * frame->linesize[2] + x] =
          static_cast<std::uint8_t>(std::lround(128 + 224 * v));
    }
  }
  return frame;
}

// libswscale's BT.709 decode.
Picture SwscaleBt709(const AVFrame& frame) {
  SwsContext* sws = sws_getContext(
      Width, Height, AV_PIX_FMT_YUV420P, Width, Height, AV_PIX_FMT_BGRA,
      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
      nullptr);
  // The matrix is set here by hand because sws_scale is given only planes and strides, not the
  // frame's colorspace tag. The 0 marks the source as limited range and the 1 the output as full
  // range; 1 << 16 is a factor of 1.0 for contrast and saturation.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                           1 << 16);
  Picture rgb;
  rgb.width = Width;
  rgb.height = Height;
  rgb.pixels.resize(std::size_t{Width} * Height);
  std::uint8_t* const planes[1] = {
      reinterpret_cast<std::uint8_t*>(rgb.pixels.data())};
  const int strides[1] = {Width * 4};
  sws_scale(sws, frame.data, frame.linesize, 0, Height, planes, strides);
  sws_freeContext(sws);
  return rgb;
}

void NoCallback(void*, int) {}

// The IPU's 1:1 conversion of a frame of the pool.
Picture IpuConvert(const HostFrame& frame) {
  IpuMemDesc out = {0, 0, Width * Height * 4, nullptr};
  EXPECT_GE(vek_ipu_lib_task_control(IpuCommandAllocate, &out, nullptr), 0);
  // The input names both the whole pool frame and the picture's window in it, so only the picture
  // is converted, whatever surrounds it.
  IpuTaskInput input = {frame.width,
                        frame.height,
                        IpuFourccI420,
                        0,
                        static_cast<std::uint16_t>(frame.picture.x),
                        static_cast<std::uint16_t>(frame.picture.y),
                        frame.picture.width,
                        frame.picture.height,
                        frame.frame->mem.physAddr,
                        0,
                        0};
  IpuTaskOutput output = {};
  output.frameWidth = Width;
  output.frameHeight = Height;
  output.fourcc = IpuFourccBgr32;
  output.physAddr = out.physAddr;
  // The output window is the whole output frame, the same size as the source picture, so no
  // scaling error enters the PSNR.
  output.windowWidth = Width;
  output.windowHeight = Height;
  IpuTaskHandle handle = {};
  EXPECT_GE(vek_ipu_lib_task_init(&input, nullptr, &output, IpuTaskMode, &handle),
            0);
  vek_ipu_lib_task_buf_update(&handle, frame.frame->mem.physAddr, 0, 0,
                              NoCallback, nullptr);
  vek_ipu_lib_task_uninit(&handle);
  Picture rgb;
  rgb.width = Width;
  rgb.height = Height;
  const auto* pixels = static_cast<const std::uint32_t*>(out.pixels);
  // The pixels must be copied out before the free below gives up the memory they lie in.
  rgb.pixels.assign(pixels, pixels + std::size_t{Width} * Height);
  vek_ipu_lib_task_control(IpuCommandFree, &out, nullptr);
  return rgb;
}

// Writes the frame into a pool of its own, which holds one frame, and compares the IPU's
// conversion with the reference. If no frame comes back the result is 0 dB, below the 40 dB floor,
// and the correction string stays as it was.
double PsnrThroughIpu(const AVFrame& frame, const Picture& reference,
                      std::string* correction) {
  FramePool pool(1, std::chrono::milliseconds(0));
  FrameWriter writer(&pool);
  HostFrame written;
  std::string error;
  EXPECT_TRUE(writer.Write(frame, &written, &error)) << error;
  if (written.frame == nullptr) return 0;
  *correction = written.correction;
  const double psnr = orv_test::Psnr(IpuConvert(written), reference);
  // Only after IpuConvert has returned, since the task reads this frame's memory.
  pool.Release(written.frame);
  return psnr;
}

// At a peak of 255, 40 dB is an RMS error of about 2.6 levels and 35 dB one of about 4.5. The
// second bound shows that these bars do expose a wrong matrix, so the first means something.
TEST(HostColourBars, Bt709BarsCorrectedAreWithin40DbOfABt709Decode) {
  FramePtr bars = Bt709Bars();
  const Picture reference = SwscaleBt709(*bars);
  std::string correction;
  const double corrected = PsnrThroughIpu(*bars, reference, &correction);
  EXPECT_EQ(correction, "BT.709 to BT.601");
  EXPECT_GE(corrected, 40.0);
  // The same frame taken for BT.601, as the IPU reads it uncorrected.
  bars->colorspace = AVCOL_SPC_BT470BG;
  // Only the tag has changed: the samples and the BT.709 reference are the same, so the lower
  // figure comes from leaving out the correction.
  const double uncorrected = PsnrThroughIpu(*bars, reference, &correction);
  EXPECT_EQ(correction, "");
  EXPECT_LT(uncorrected, 35.0);
  RecordProperty("corrected_db", std::to_string(corrected));
  RecordProperty("uncorrected_db", std::to_string(uncorrected));
  std::printf("BT.709 bars through the IPU: %.1f dB corrected, %.1f dB not\n",
              corrected, uncorrected);
}

TEST(HostColourBars, AnUnstatedMatrixIsBt709AtHdSizes) {
  FramePtr bars = Bt709Bars();
  // Bt709Bars tags its frame, so the tag is cleared to make SourceColours decide by the size.
  bars->colorspace = AVCOL_SPC_UNSPECIFIED;
  EXPECT_EQ(SourceColours(*bars).matrix, YuvMatrix::Bt709);
  FramePtr small = PatternFrame(640, 360, 0);
  EXPECT_EQ(SourceColours(*small).matrix, YuvMatrix::Bt601);
}

}  // namespace
}  // namespace OrvHost
