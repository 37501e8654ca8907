// ColourCorrection: Y'CbCr of one matrix and range turned into the Y'CbCr
// that the IPU converts, BT.601 limited range, so that the IPU's RGB is the
// RGB that the source's own matrix gives. The correction is linear in
// Y'CbCr: the new chroma pair is a 2x2 mix of the old one, and luma moves
// by a mix of the chroma around it (and is scaled for full range). In 4:2:0
// each chroma pair corrects the four luma samples it covers. Only matrix and
// range change: the IPU takes chroma as sited at the centre of its 2 x 2
// block, so chroma sited elsewhere shows shifted, and primaries and
// transfer stay what the source has.
//
// Fixed point, the same results from every variant of the rows (plain,
// SSE2 and AVX2 on x86_64, ARMv7 without NEON and NEON on ARM, chosen at
// run time): with a = (C - 128) << 8 and each coefficient k as c = k / 2
// in 15 fraction bits, q(a, c) = round(a * c / 2^15) saturated to int16,
// so every term carries 7 fraction bits, and the sums are rounded once, as
// vqrdmulh and the rounding narrowing shifts do.
//
// Thread-safety: a ColourCorrection is immutable after construction; Apply
// may run on any thread, on planes no other thread writes.

#ifndef ORV_HOST_COLOUR_CORRECTION_H_
#define ORV_HOST_COLOUR_CORRECTION_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "orv_host/correction_coefficients.h"

namespace OrvHost {

enum class YuvMatrix { Bt601, Bt709, Fcc, Smpte240m, Bt2020 };
enum class YuvRange { Limited, Full };

struct YuvSource {
  YuvMatrix matrix;
  YuvRange range;
};

// "BT.709", "BT.601", ...
const char* MatrixName(YuvMatrix matrix);

// What a stream that states no matrix is taken to be: BT.709 for HD sizes
// (more than 576 rows or 1024 columns), BT.601 below, as players do.
YuvMatrix GuessMatrix(std::uint32_t width, std::uint32_t height);

// Planes of an I420 picture; rows `yStride` and `chromaStride` bytes apart.
struct I420Planes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  std::size_t yStride;
  std::size_t chromaStride;
};

class ColourCorrection {
 public:
  explicit ColourCorrection(YuvSource source);

  // The source is what the IPU converts already: Apply would change nothing.
  bool Identity() const { return identity_; }
  YuvSource Source() const { return source_; }
  const CorrectionCoefficients& Coefficients() const { return coefficients_; }
  // "BT.709 to BT.601", "BT.601 full range to limited range", ...
  std::string Describe() const;

  // Corrects `width` x `height` luma pixels (and their chroma) from `src`
  // into `dst`, which may be the same planes (in place). Works in whole
  // 2x2 blocks: an odd width or height writes the column or row after it,
  // which must be inside the planes.
  void Apply(const I420Planes& src, const I420Planes& dst, std::uint32_t width,
             std::uint32_t height) const;

 private:
  YuvSource source_;
  CorrectionCoefficients coefficients_;
  bool identity_;
};

// The variant of the rows that Apply runs: "avx2", "sse2", "neon", "armv7"
// or "plain".
const char* ColourKernelsName();

}  // namespace OrvHost

#endif  // ORV_HOST_COLOUR_CORRECTION_H_
