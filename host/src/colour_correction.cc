/*
 * Turns a YCbCr source's matrix and range into fixed-point coefficients for limited-range BT.601,
 * then runs them over I420 planes. The constructor chains source YCbCr to RGB to BT.601 YCbCr in
 * floating point, scales the result to the sample levels of each range, and rounds it once. Apply
 * then only reads those coefficients, walking the picture two luma rows and one chroma row at a
 * time through the row function that suits the source's range.
 */
#include "orv_host/colour_correction.h"

#include <algorithm>
#include <cmath>

#include "colour_rows.h"

namespace OrvHost {
namespace {

struct LumaWeights {
  double kr;
  double kb;
};

LumaWeights WeightsOf(YuvMatrix matrix) {
  switch (matrix) {
    case YuvMatrix::Bt709:
      return {0.2126, 0.0722};
    case YuvMatrix::Fcc:
      return {0.30, 0.11};
    case YuvMatrix::Smpte240m:
      return {0.212, 0.087};
    case YuvMatrix::Bt2020:
      return {0.2627, 0.0593};
    case YuvMatrix::Bt601:
      break;
  }
  return {0.299, 0.114};
}

using Matrix3 = double[3][3];

// Normalised Y'PbPr (Y in [0, 1], Pb and Pr in [-0.5, 0.5]) to R'G'B'.
void RgbFromYpbpr(const LumaWeights& w, Matrix3 m) {
  const double kg = 1 - w.kr - w.kb;
  const double rFromPr = 2 * (1 - w.kr);
  const double bFromPb = 2 * (1 - w.kb);
  const double rows[3][3] = {
      {1, 0, rFromPr},
      {1, -w.kb * bFromPb / kg, -w.kr * rFromPr / kg},
      {1, bFromPb, 0},
  };
  std::copy(&rows[0][0], &rows[0][0] + 9, &m[0][0]);
}

void YpbprFromRgb(const LumaWeights& w, Matrix3 m) {
  const double kg = 1 - w.kr - w.kb;
  const double rows[3][3] = {
      {w.kr, kg, w.kb},
      {-w.kr / (2 * (1 - w.kb)), -kg / (2 * (1 - w.kb)), 0.5},
      {0.5, -kg / (2 * (1 - w.kr)), -w.kb / (2 * (1 - w.kr))},
  };
  std::copy(&rows[0][0], &rows[0][0] + 9, &m[0][0]);
}

// Never -32768, so that no product of the rows saturates (vqrdmulh
// saturates only -32768 times -32768).
std::int16_t Fixed(double value, double one) {
  return static_cast<std::int16_t>(
      std::clamp(std::lround(value * one), -32767L, 32767L));
}

}  // namespace

const char* MatrixName(YuvMatrix matrix) {
  switch (matrix) {
    case YuvMatrix::Bt709:
      return "BT.709";
    case YuvMatrix::Fcc:
      return "FCC";
    case YuvMatrix::Smpte240m:
      return "SMPTE 240M";
    case YuvMatrix::Bt2020:
      return "BT.2020";
    case YuvMatrix::Bt601:
      break;
  }
  return "BT.601";
}

YuvMatrix GuessMatrix(std::uint32_t width, std::uint32_t height) {
  // Either side over its limit is enough: 1024x576 gives BT.601, 1280x720 and 576x1024 give
  // BT.709.
  return width > 1024 || height > 576 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
}

ColourCorrection::ColourCorrection(YuvSource source)
    : source_(source),
      coefficients_{},
      identity_(source.matrix == YuvMatrix::Bt601 &&
                source.range == YuvRange::Limited) {
  Matrix3 toRgb;
  Matrix3 toTarget;
  RgbFromYpbpr(WeightsOf(source.matrix), toRgb);
  YpbprFromRgb(WeightsOf(YuvMatrix::Bt601), toTarget);
  Matrix3 a;
  // The first column of `a` comes out as 1, 0, 0, because grey stays grey under every matrix;
  // hence only the Pb and Pr columns are used below.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      a[i][j] = 0;
      for (int k = 0; k < 3; ++k) a[i][j] += toTarget[i][k] * toRgb[k][j];
    }
  }
  // Levels of the source per unit of Y'PbPr, and of the target.
  const bool full = source.range == YuvRange::Full;
  const double lumaLevels = full ? 255 : 219;
  const double chromaLevels = full ? 255 : 224;
  const double targetLuma = 219;
  const double targetChroma = 224;
  // Chroma coefficients are halved into 15 fraction bits (see the header);
  // luma's offset has 7, its scale 15.
  const double half = 32768.0 / 2;
  CorrectionCoefficients& c = coefficients_;
  // BT.709 limited range has a[0][1] of about 0.1016; times 219 / 224 and 16384 that is stored as
  // 1627. At this scale 1.0 is 16384, which leaves room in 16 bits for factors of 1 and above.
  c.yFromU = Fixed(targetLuma * a[0][1] / chromaLevels, half);
  c.yFromV = Fixed(targetLuma * a[0][2] / chromaLevels, half);
  c.uFromU = Fixed(targetChroma * a[1][1] / chromaLevels, half);
  c.uFromV = Fixed(targetChroma * a[1][2] / chromaLevels, half);
  c.vFromU = Fixed(targetChroma * a[2][1] / chromaLevels, half);
  c.vFromV = Fixed(targetChroma * a[2][2] / chromaLevels, half);
  c.scaledLuma = full;
  // Full range gives 219 / 255 * 32768 = 28142 and an offset of 16 * 128 = 2048. For limited range
  // CorrectRowsPlain does not read the scale.
  c.lumaScale = full ? Fixed(targetLuma / lumaLevels, 32768) : 32767;
  c.lumaOffset = full ? Fixed(16, 128) : 0;
  // Must come last, since the tables are computed from the six chroma coefficients set above.
  FillTerms(&c);
}

std::string ColourCorrection::Describe() const {
  std::string text;
  if (source_.matrix != YuvMatrix::Bt601)
    text = std::string(MatrixName(source_.matrix)) + " to BT.601";
  if (source_.range == YuvRange::Full)
    text +=
        std::string(text.empty() ? "" : ", ") + "full range to limited range";
  return text;
}

void ColourCorrection::Apply(const I420Planes& src, const I420Planes& dst,
                             std::uint32_t width, std::uint32_t height) const {
  const CorrectRowsFunction rows =
      RowsFor(*activeColourRows, coefficients_);
  // An odd width rounds up: 5 columns make 3 pairs, so 6 luma bytes of each row are read and
  // written, and the strides must leave room for them.
  const std::uint32_t pairs = (width + 1) / 2;
  for (std::uint32_t y = 0; y < height; y += 2) {
    // On the last row of an odd height both luma pointers name the same row, which is then written
    // twice with equal values.
    const std::size_t next = y + 1 < height ? y + 1 : y;
    const std::size_t chroma = y / 2;
    const CorrectionRows r = {
        src.y + y * src.yStride,           src.y + next * src.yStride,
        src.u + chroma * src.chromaStride, src.v + chroma * src.chromaStride,
        dst.y + y * dst.yStride,           dst.y + next * dst.yStride,
        dst.u + chroma * dst.chromaStride, dst.v + chroma * dst.chromaStride};
    rows(coefficients_, r, pairs);
  }
}

}  // namespace OrvHost
