// The rows of the colour correction: two luma rows and the chroma row
// between them, `pairs` chroma samples (2 * pairs luma columns). Sources
// and destinations may be the same rows; the two luma rows may be the same
// row (the last of an odd height). No byte outside the 2 * pairs luma and
// `pairs` chroma bytes of each row is read or written. Every variant gives
// the results of CorrectRowsPlain (colour_correction.h has the arithmetic).
//
// The rows of a variant come as a set, one for each kind of correction:
// a limited-range source's luma is shifted by its chroma's share, a full-
// range source's is scaled as well. The correction takes the fastest set
// whose instructions the core has, chosen once while the program loads.
//
// Thread-safety: the sets and the choice are constant after static
// initialisation; the rows are pure functions of their arguments.

#ifndef ORV_HOST_SRC_COLOUR_ROWS_H_
#define ORV_HOST_SRC_COLOUR_ROWS_H_

#include <cstddef>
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

struct ColourRowSet {
  const char* name;  // "avx2", "sse2", "neon", "armv7" or "plain"
  CorrectRowsFunction limitedRange;  // coefficients with scaledLuma false
  CorrectRowsFunction fullRange;     // and with scaledLuma true
  // Whether the core has the set's instructions; null for a set that every
  // core of the build's target runs.
  bool (*coreHas)();

  bool CoreRuns() const { return coreHas == nullptr || coreHas(); }
};

// The sets in an order that does not change.
struct ColourRowSetList {
  const ColourRowSet* first;
  std::size_t count;

  const ColourRowSet* begin() const { return first; }
  const ColourRowSet* end() const { return first + count; }
};

// The row of `set` for the coefficients `c`.
inline CorrectRowsFunction RowsFor(const ColourRowSet& set,
                                   const CorrectionCoefficients& c) {
  return c.scaledLuma ? set.fullRange : set.limitedRange;
}

// Every set that this build carries, fastest first, whether or not the
// core runs it; the plain set, last, runs everywhere.
ColourRowSetList ColourRowSets();

// The set named `name` if this build carries it and the core it runs on
// has its instructions, else null.
const ColourRowSet* FindColourRowSet(const char* name);

// The fastest set that the core has: the correction's own choice.
const ColourRowSet& FastestColourRowSet();

// The set that the correction runs.
extern const ColourRowSet* const activeColourRows;

// The plain rows, which define the correction and take either kind.
void CorrectRowsPlain(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs);

// The variants, each for one kind of correction; they hand the rows'
// last pairs, fewer than one step of theirs, to the plain rows.
#if defined(__x86_64__)
void CorrectLimitedRowsSse2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs);
void CorrectFullRangeRowsSse2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs);
void CorrectLimitedRowsAvx2(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs);
void CorrectFullRangeRowsAvx2(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs);
#endif
#if defined(__arm__)
void CorrectLimitedRowsArmv7(const CorrectionCoefficients& c,
                             const CorrectionRows& r, std::uint32_t pairs);
void CorrectFullRangeRowsArmv7(const CorrectionCoefficients& c,
                               const CorrectionRows& r, std::uint32_t pairs);
void CorrectLimitedRowsNeon(const CorrectionCoefficients& c,
                            const CorrectionRows& r, std::uint32_t pairs);
void CorrectFullRangeRowsNeon(const CorrectionCoefficients& c,
                              const CorrectionRows& r, std::uint32_t pairs);
#endif

// The rows from pair `first` on: what a variant hands to the plain rows.
CorrectionRows RowsFrom(const CorrectionRows& r, std::uint32_t first);

// Fills the terms of `c` from its coefficients.
void FillTerms(CorrectionCoefficients* c);

}  // namespace OrvHost

#endif  // ORV_HOST_SRC_COLOUR_ROWS_H_
