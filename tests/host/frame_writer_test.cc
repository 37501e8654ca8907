// What FrameWriter makes of a stream's colours and crop: libswscale's
// conversions in the IPU's colours and never corrected again, one matrix
// for a stream that states none whatever its size does, libav's cropping
// taken on or off, what the IPU cannot show said; and where the host
// library decodes into the pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "orv_host/libav_frames.h"
#include "support/packets.h"
#include "support/pattern.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace OrvHost {
namespace {

using orv_test::FramePtr;
using orv_test::PatternFrame;

struct Rgb {
  int r, g, b;
};

// The IPU's BT.601 limited-range conversion of one sample of a pool frame.
Rgb Bt601At(const HostFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = frame.frame->Pixels();
  const FrameLayout& layout = frame.frame->layout;
  const double luma = 1.164 * (p[y * layout.width + x] - 16);
  const std::size_t chroma = y / 2 * layout.ChromaWidth() + x / 2;
  const double u = p[layout.uOffset + chroma] - 128;
  const double v = p[layout.vOffset + chroma] - 128;
  auto clamp = [](double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 255.0)));
  };
  return {clamp(luma + 1.596 * v), clamp(luma - 0.392 * u - 0.813 * v),
          clamp(luma + 2.017 * u)};
}

// A frame of `format` whose every pixel is `colour`, filled through
// libswscale's own RGB to `format` where `format` is not RGB24.
FramePtr FlatFrame(AVPixelFormat format, int width, int height, Rgb colour) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  if (format == AV_PIX_FMT_GBRP) {
    for (int y = 0; y < height; ++y) {
      std::fill_n(frame->data[0] + y * frame->linesize[0], width, colour.g);
      std::fill_n(frame->data[1] + y * frame->linesize[1], width, colour.b);
      std::fill_n(frame->data[2] + y * frame->linesize[2], width, colour.r);
    }
  } else {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < width; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(colour.r);
        row[3 * x + 1] = static_cast<std::uint8_t>(colour.g);
        row[3 * x + 2] = static_cast<std::uint8_t>(colour.b);
      }
    }
  }
  return frame;
}

void ExpectNear(const Rgb& shown, const Rgb& want, int tolerance) {
  EXPECT_NEAR(shown.r, want.r, tolerance);
  EXPECT_NEAR(shown.g, want.g, tolerance);
  EXPECT_NEAR(shown.b, want.b, tolerance);
}

// What a writer of its own makes of a 1280x720 frame in a pool of one.
struct HdWrite {
  bool ok;
  std::string error;
  Route route;
  std::string correction;
  std::size_t corrections;  // of the writer, for the whole stream
  Rgb centre;               // the IPU's colour of the picture's centre
};

HdWrite WriteHd(const AVFrame& frame) {
  FramePool pool(1, std::chrono::milliseconds(0));
  FrameWriter writer(&pool);
  HostFrame written;
  HdWrite result = {};
  result.ok = writer.Write(frame, &written, &result.error);
  if (!result.ok) return result;
  result.route = written.route;
  result.correction = written.correction;
  result.corrections = writer.Corrections().size();
  result.centre = Bt601At(written, 640, 360);
  pool.Release(written.frame);
  return result;
}

// HD RGB, as PNG, QuickTime RLE (RGB24) and x264's RGB mode (planar GBR)
// decode: libswscale writes BT.601 already, so pure green is green.
TEST(HostFrameWriter, HdRgbIsConvertedOnceAndShowsItsOwnColours) {
  for (const AVPixelFormat format : {AV_PIX_FMT_RGB24, AV_PIX_FMT_GBRP}) {
    SCOPED_TRACE(av_get_pix_fmt_name(format));
    for (const Rgb colour : {Rgb{0, 255, 0}, Rgb{255, 0, 0}, Rgb{0, 0, 255},
                             Rgb{255, 255, 255}, Rgb{128, 64, 32}}) {
      SCOPED_TRACE(std::to_string(colour.r) + "," + std::to_string(colour.g) +
                   "," + std::to_string(colour.b));
      const HdWrite written = WriteHd(*FlatFrame(format, 1280, 720, colour));
      ASSERT_TRUE(written.ok) << written.error;
      EXPECT_EQ(written.route, Route::Converted);
      EXPECT_EQ(written.correction, "");
      EXPECT_EQ(written.corrections, 0u);
      ExpectNear(written.centre, colour, 3);
    }
  }
}

// Y'CbCr that libswscale only resamples keeps its matrix, which the
// correction then changes, in the same write into the pool.
TEST(HostFrameWriter, HdYuv422IsCorrectedFromItsOwnMatrix) {
  FramePtr rgb = FlatFrame(AV_PIX_FMT_RGB24, 1280, 720, {0, 255, 0});
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV422P;
  frame->width = 1280;
  frame->height = 720;
  frame->colorspace = AVCOL_SPC_BT709;
  ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  SwsContext* sws =
      sws_getContext(1280, 720, AV_PIX_FMT_RGB24, 1280, 720,
                     AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr, nullptr,
                     nullptr);
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 0, bt709, 0, 0, 1 << 16, 1 << 16);
  sws_scale(sws, rgb->data, rgb->linesize, 0, 720, frame->data,
            frame->linesize);
  sws_freeContext(sws);
  const HdWrite written = WriteHd(*frame);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.route, Route::Converted);
  EXPECT_EQ(written.correction, "BT.709 to BT.601");
  ExpectNear(written.centre, {0, 255, 0}, 4);
}

// An untagged stream that grows from SD to HD mid-stream keeps the matrix
// of its first frame: a flat field keeps its colour.
TEST(HostFrameWriter, AnUnstatedMatrixIsGuessedOncePerStream) {
  struct Size {
    int width, height;
  };
  struct Case {
    std::vector<Size> sizes;
    const char* correction;  // of every frame, from the first one's size
  };
  const Case cases[] = {
      {{{640, 360}, {1280, 720}, {640, 360}}, ""},
      {{{1280, 720}, {640, 360}, {1280, 720}}, "BT.709 to BT.601"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.correction);
    FramePool pool(2, std::chrono::milliseconds(0));
    FrameWriter writer(&pool);
    std::vector<Rgb> shown;
    for (const auto [width, height] : c.sizes) {
      FramePtr frame = PatternFrame(width, height, 0);
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < rows; ++y)
          std::fill_n(frame->data[plane] + y * frame->linesize[plane],
                      frame->linesize[plane], plane == 0 ? 120 : 90 + plane * 40);
      }
      HostFrame written;
      std::string error;
      ASSERT_TRUE(writer.Write(*frame, &written, &error)) << error;
      EXPECT_EQ(written.correction, c.correction) << width << "x" << height;
      shown.push_back(Bt601At(written, 8, 8));
      pool.Release(written.frame);
    }
    for (const Rgb& rgb : shown) {
      EXPECT_EQ(rgb.r, shown[0].r);
      EXPECT_EQ(rgb.g, shown[0].g);
      EXPECT_EQ(rgb.b, shown[0].b);
    }
  }
}

// A frame decoded into the pool, handed over with libav's cropping on
// (its planes moved to the crop) or off (the crop beside them), is the
// same picture of the same pool frame.
TEST(HostFrameWriter, TakesLibavsCroppingOnOrOff) {
  std::string error;
  const std::vector<orv_test::PacketPtr> packets =
      orv_test::EncodePackets(orv_test::VideoSpec("mpeg4", 96, 72, 3), &error);
  ASSERT_FALSE(packets.empty()) << error;
  FramePool pool(16, std::chrono::milliseconds(0));
  orv_test::CodecPtr codec = orv_test::DecoderFor("mpeg4");
  codec->thread_count = 1;
  ASSERT_TRUE(DecodeIntoPool(codec.get(), &pool, DirectDecoding::On));
  ASSERT_EQ(avcodec_open2(codec.get(), codec->codec, nullptr), 0);
  FrameWriter writer(&pool);
  int frames = 0;
  ASSERT_TRUE(orv_test::DecodeAll(codec.get(), packets, [&](AVFrame* f) {
    FramePtr beside(av_frame_clone(f));
    beside->crop_left = 10;
    beside->crop_top = 6;
    beside->crop_right = 4;
    beside->crop_bottom = 2;
    FramePtr moved(av_frame_clone(beside.get()));
    ASSERT_EQ(av_frame_apply_cropping(moved.get(), AV_FRAME_CROP_UNALIGNED), 0);
    HostFrame a;
    HostFrame b;
    std::string error;
    ASSERT_TRUE(writer.Write(*beside, &a, &error)) << error;
    ASSERT_TRUE(writer.Write(*moved, &b, &error)) << error;
    EXPECT_EQ(b.frame, a.frame);
    EXPECT_EQ(b.route, Route::Decoded);
    EXPECT_EQ(a.picture.x, 10u);
    EXPECT_EQ(a.picture.y, 6u);
    EXPECT_EQ(a.picture.width, 82u);
    EXPECT_EQ(a.picture.height, 64u);
    EXPECT_EQ(b.picture.x, a.picture.x);
    EXPECT_EQ(b.picture.y, a.picture.y);
    EXPECT_EQ(b.picture.width, a.picture.width);
    EXPECT_EQ(b.picture.height, a.picture.height);
    pool.Release(a.frame);
    pool.Release(b.frame);
    ++frames;
  }));
  EXPECT_EQ(frames, 3);
}

TEST(HostFrameWriter, SaysWhatTheIpusColoursCannotShow) {
  struct Case {
    AVColorSpace space;
    AVColorTransferCharacteristic transfer;
    const char* said;  // in the caveat; null: no caveat
    YuvMatrix matrix;
  };
  const Case cases[] = {
      {AVCOL_SPC_BT709, AVCOL_TRC_BT709, nullptr, YuvMatrix::Bt709},
      {AVCOL_SPC_BT2020_NCL, AVCOL_TRC_BT2020_10, nullptr, YuvMatrix::Bt2020},
      {AVCOL_SPC_BT2020_CL, AVCOL_TRC_BT2020_10, "constant luminance",
       YuvMatrix::Bt2020},
      {AVCOL_SPC_YCGCO, AVCOL_TRC_UNSPECIFIED, "YCgCo", YuvMatrix::Bt601},
      {AVCOL_SPC_ICTCP, AVCOL_TRC_SMPTE2084, "ICtCp", YuvMatrix::Bt2020},
      {AVCOL_SPC_BT2020_NCL, AVCOL_TRC_SMPTE2084, "PQ", YuvMatrix::Bt2020},
      {AVCOL_SPC_BT2020_NCL, AVCOL_TRC_ARIB_STD_B67, "HLG", YuvMatrix::Bt2020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(av_color_space_name(c.space));
    FramePtr frame = PatternFrame(64, 48, 0);
    frame->colorspace = c.space;
    frame->color_trc = c.transfer;
    EXPECT_EQ(SourceColours(*frame).matrix, c.matrix);
    const std::string caveat = ColourCaveat(*frame);
    if (c.said == nullptr) {
      EXPECT_EQ(caveat, "");
    } else {
      EXPECT_NE(caveat.find(c.said), std::string::npos) << caveat;
    }
    FramePool pool(1, std::chrono::milliseconds(0));
    FrameWriter writer(&pool);
    HostFrame written;
    std::string error;
    ASSERT_TRUE(writer.Write(*frame, &written, &error)) << error;
    EXPECT_EQ(writer.Caveats().size(), c.said == nullptr ? 0u : 1u);
    pool.Release(written.frame);
  }
}

// Direct decoding as the integrator chooses: never, always where the
// decoder can, or except where the stream's colours must be corrected
// (every frame the decoder keeps would be corrected into another anyway).
TEST(HostDirectDecoding, UnlessCorrectedLeavesStreamsToCorrectToTheWriter) {
  struct Case {
    DirectDecoding choice;
    AVColorSpace space;
    AVColorRange range;
    int width;
    bool direct;
  };
  const Case cases[] = {
      {DirectDecoding::Off, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, 64, false},
      {DirectDecoding::On, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 64, true},
      {DirectDecoding::UnlessCorrected, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG,
       64, true},
      {DirectDecoding::UnlessCorrected, AVCOL_SPC_UNSPECIFIED,
       AVCOL_RANGE_UNSPECIFIED, 640, true},
      {DirectDecoding::UnlessCorrected, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, 64,
       false},
      {DirectDecoding::UnlessCorrected, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG,
       64, false},
      {DirectDecoding::UnlessCorrected, AVCOL_SPC_UNSPECIFIED,
       AVCOL_RANGE_UNSPECIFIED, 1280, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.choice)) + " " +
                 av_color_space_name(c.space) + " " +
                 av_color_range_name(c.range) + " " + std::to_string(c.width));
    FramePool pool(4, std::chrono::milliseconds(0));
    orv_test::CodecPtr codec = orv_test::DecoderFor("libx264");
    ASSERT_NE(codec, nullptr);
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->width = c.width;
    codec->height = c.width * 9 / 16;
    codec->colorspace = c.space;
    codec->color_range = c.range;
    EXPECT_EQ(DecodeIntoPool(codec.get(), &pool, c.choice), c.direct);
    EXPECT_EQ(codec->opaque == &pool, c.direct);
  }
}

}  // namespace
}  // namespace OrvHost
