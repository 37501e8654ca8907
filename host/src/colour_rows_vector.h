// The colour correction's rows over the 16-bit lanes of one x86 vector
// width, `V::Pairs` chroma pairs (twice as many luma columns of two rows) at
// a time: what the SSE2 and the AVX2 rows share. Each of their files
// instantiates the rows with its own operations, a struct in its anonymous
// namespace compiled for its instructions, so that the instantiations stay
// apart and everything inlines into one loop per row kind.
//
// V gives, each an inline static function unless said otherwise:
//   Vector: the vector type; Pairs: chroma pairs per step
//   Coefficients(const CorrectionCoefficients&): a class with the members
//                    yFromU .. vFromV (the terms' factors) and lumaOffset
//   Columns: a struct of two vectors, low and high
//   Chroma(p): Pairs chroma bytes at p, as the operand of Term
//   Term(chroma, coefficient): q(a, c) of each lane, 7 fraction bits
//   StoreChroma(p, q): Pairs results with 7 fraction bits as offset bytes
//   Load(p), Store(p, v): 2 * Pairs luma bytes
//   Splat(n), AddSaturated(a, b), SubtractSaturated(a, b): 16-bit lanes
//   AddBytesSaturated(a, b), SubtractBytesSaturated(a, b): unsigned bytes
//   DoubledBytes(q): each lane's q >> 7, at least 0, in both of its bytes
//   LumaColumns(dy): the pairs' lanes, each twice, as the changes of their
//                    luma columns in order, the first half's and the second's
//   ScaleLuma(k, y, low, high): 2 * Pairs luma columns scaled,
//                    q(y * 128, scale), plus their columns' changes (with the
//                    rounding added), shifted to bytes in order
//
// The sums saturate, which changes no result: every result is clamped to a
// range well inside 16 bits after its shift.

#ifndef ORV_HOST_SRC_COLOUR_ROWS_VECTOR_H_
#define ORV_HOST_SRC_COLOUR_ROWS_VECTOR_H_

#include <cstddef>
#include <cstdint>

#include "colour_rows.h"

namespace OrvHost {
namespace vector_rows {

// Corrects the pairs at `u` and `v` into `outU` and `outV`, and gives their
// luma changes, 7 fraction bits.
template <class V>
inline typename V::Vector CorrectChroma(const typename V::Coefficients& k,
                                        const std::uint8_t* u,
                                        const std::uint8_t* v,
                                        std::uint8_t* outU,
                                        std::uint8_t* outV) {
  const typename V::Vector su = V::Chroma(u);
  const typename V::Vector sv = V::Chroma(v);
  const typename V::Vector uq =
      V::AddSaturated(V::Term(su, k.uFromU), V::Term(sv, k.uFromV));
  const typename V::Vector vq =
      V::AddSaturated(V::Term(su, k.vFromU), V::Term(sv, k.vFromV));
  const typename V::Vector dy = V::AddSaturated(
      V::AddSaturated(V::Term(su, k.yFromU), V::Term(sv, k.yFromV)),
      k.lumaOffset);
  V::StoreChroma(outU, uq);
  V::StoreChroma(outV, vq);
  return dy;
}

// The rows' last pairs, fewer than one step, done by the plain rows.
template <class V>
inline void PlainRest(const CorrectionCoefficients& c, const CorrectionRows& r,
                      std::uint32_t pairs) {
  const std::uint32_t first = pairs / V::Pairs * V::Pairs;
  if (first < pairs) CorrectRowsPlain(c, RowsFrom(r, first), pairs - first);
}

// The rows' steps: the chroma pairs and their luma changes, which
// `correctLuma(k, dy, luma0, luma1, outY0, outY1)` applies to the luma of
// both rows.
template <class V, class CorrectLuma>
inline void CorrectRows(const CorrectionCoefficients& c,
                        const CorrectionRows& r, std::uint32_t pairs,
                        CorrectLuma correctLuma) {
  const typename V::Coefficients k(c);
  for (std::uint32_t i = 0; i + V::Pairs <= pairs; i += V::Pairs) {
    const std::size_t x = 2 * std::size_t{i};
    const typename V::Vector luma0 = V::Load(r.y0 + x);
    const typename V::Vector luma1 = V::Load(r.y1 + x);
    const typename V::Vector dy =
        CorrectChroma<V>(k, r.u + i, r.v + i, r.outU + i, r.outV + i);
    correctLuma(k, dy, luma0, luma1, r.outY0 + x, r.outY1 + x);
  }
  PlainRest<V>(c, r, pairs);
}

template <class V>
inline void CorrectLimitedRows(const CorrectionCoefficients& c,
                               const CorrectionRows& r, std::uint32_t pairs) {
  using Vector = typename V::Vector;
  const Vector rounding = V::Splat(64);
  CorrectRows<V>(c, r, pairs,
                 [rounding](const typename V::Coefficients&, Vector dy,
                            Vector luma0, Vector luma1, std::uint8_t* outY0,
                            std::uint8_t* outY1) {
                   const Vector up =
                       V::DoubledBytes(V::AddSaturated(dy, rounding));
                   const Vector down =
                       V::DoubledBytes(V::SubtractSaturated(rounding, dy));
                   V::Store(outY0, V::SubtractBytesSaturated(
                                       V::AddBytesSaturated(luma0, up), down));
                   V::Store(outY1, V::SubtractBytesSaturated(
                                       V::AddBytesSaturated(luma1, up), down));
                 });
}

template <class V>
inline void CorrectFullRangeRows(const CorrectionCoefficients& c,
                                 const CorrectionRows& r,
                                 std::uint32_t pairs) {
  using Vector = typename V::Vector;
  const Vector rounding = V::Splat(64);
  CorrectRows<V>(
      c, r, pairs,
      [rounding](const typename V::Coefficients& k, Vector dy, Vector luma0,
                 Vector luma1, std::uint8_t* outY0, std::uint8_t* outY1) {
        const typename V::Columns columns =
            V::LumaColumns(V::AddSaturated(dy, rounding));
        V::Store(outY0, V::ScaleLuma(k, luma0, columns.low, columns.high));
        V::Store(outY1, V::ScaleLuma(k, luma1, columns.low, columns.high));
      });
}

}  // namespace vector_rows
}  // namespace OrvHost

#endif  // ORV_HOST_SRC_COLOUR_ROWS_VECTOR_H_
