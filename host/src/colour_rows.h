// The rows of the colour correction: two luma rows and the chroma row
// between them, `pairs` chroma samples (2 * pairs luma columns). Sources
// and destinations may be the same rows; the two luma rows may be the same
// row (the last of an odd height). Every variant gives the results of
// CorrectRowsPlain (colour_correction.h has the arithmetic).

#ifndef ORV_HOST_SRC_COLOUR_ROWS_H_
#define ORV_HOST_SRC_COLOUR_ROWS_H_

#include <cstdint>

#include "orv_host/correction_coefficients.h"

namespace OrvHost {

struct CorrectionRows {
  const std::uint8_t* y0;
  const std::uint8_t* y1;
  const std::uint8_t* u;
  const std::uint8_t* v;
  std::uint8_t* outY0;
  std::uint8_t* outY1;
  std::uint8_t* outU;
  std::uint8_t* outV;
};

using CorrectRowsFunction = void (*)(const CorrectionCoefficients&,
                                     const CorrectionRows&,
                                     std::uint32_t pairs);

void CorrectRowsPlain(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs);
#if defined(__arm__)
void CorrectRowsArmv7(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs);
void CorrectRowsNeon(const CorrectionCoefficients& c, const CorrectionRows& r,
                     std::uint32_t pairs);
#endif

// Fills the terms of `c` from its coefficients.
void FillTerms(CorrectionCoefficients* c);

// The variant chosen for this machine.
CorrectRowsFunction ChosenCorrectRows();

}  // namespace OrvHost

#endif  // ORV_HOST_SRC_COLOUR_ROWS_H_
