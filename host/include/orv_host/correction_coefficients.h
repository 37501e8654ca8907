// CorrectionCoefficients: one colour correction as its row kernels take
// it (colour_correction.h has the arithmetic). Apart from the rest of the
// correction so that the NEON rows, compiled for NEON, see nothing else.

#ifndef ORV_HOST_CORRECTION_COEFFICIENTS_H_
#define ORV_HOST_CORRECTION_COEFFICIENTS_H_

#include <cstdint>

namespace OrvHost {

// The coefficients of one correction, as the row kernels take them.
struct CorrectionCoefficients {
  std::int16_t yFromU;  // c of each chroma's share in luma
  std::int16_t yFromV;
  std::int16_t uFromU;
  std::int16_t uFromV;
  std::int16_t vFromU;
  std::int16_t vFromV;
  std::int16_t lumaOffset;  // added to luma, 7 fraction bits
  std::int16_t lumaScale;   // luma's factor in 15 fraction bits, at most 1
  bool scaledLuma;          // lumaScale is not 1: full-range luma
  // Each 8-bit chroma sample's terms, q(a, c) for luma, U and V (and a
  // word of padding): the rows without NEON look them up.
  std::int16_t termsOfU[256][4];
  std::int16_t termsOfV[256][4];
};

}  // namespace OrvHost

#endif  // ORV_HOST_CORRECTION_COEFFICIENTS_H_
