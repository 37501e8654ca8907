// Orientation: how a picture is turned to stand upright, as a stream's
// display matrix asks: mirrored left to right first (a matrix that flips),
// then turned clockwise by a number of quarter turns. Turning is done on
// the converted RGB picture, so frames stay where they were decoded.
//
// Thread-safety: pure functions.

#ifndef ORV_HOST_ORIENTATION_H_
#define ORV_HOST_ORIENTATION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvHost {

struct Orientation {
  int quarterTurns = 0;  // clockwise, 0 to 3
  bool mirror = false;   // left to right, before turning

  bool Upright() const { return quarterTurns == 0 && !mirror; }
  bool SwapsSides() const { return quarterTurns % 2 != 0; }
};

// The orientation that a 3x3 display matrix (16.16 fixed point, the last
// column 2.30, as libav keeps it) describes, to the nearest quarter turn.
Orientation OrientationFromMatrix(const std::int32_t matrix[9]);

// "turned 90 degrees clockwise", "mirrored", ... ; "upright" for none.
std::string Describe(const Orientation& orientation);

// The size of a `width` x `height` picture once turned.
void TurnedSize(const Orientation& orientation, std::uint32_t width,
                std::uint32_t height, std::uint32_t* turnedWidth,
                std::uint32_t* turnedHeight);

// Writes the `width` x `height` picture of `pixelBytes` (2 or 4) bytes a
// pixel at `src` (rows `srcPitch` bytes apart), turned, to `dst` (rows
// `dstPitch` bytes apart, room for the turned size). The two must not
// overlap.
void TurnPicture(const Orientation& orientation, const void* src,
                 std::size_t srcPitch, std::uint32_t width,
                 std::uint32_t height, std::size_t pixelBytes, void* dst,
                 std::size_t dstPitch);

}  // namespace OrvHost

#endif  // ORV_HOST_ORIENTATION_H_
