// OutputSize: the window size that the player gives MsgNextFrame, chosen so
// that the library's output pictures have the shape the user asked for.
//
// The library divides the window size by the scale rounded up to a power
// of two, then bounds each side to MinOutputSide..MaxOutputSide on its own,
// which squashes a picture that is too large or too small on one side
// (3840x2160 would become 2048x2048); and the IPU fills only whole groups
// of four rows, leaving the rows below them black. So the player picks the
// output size itself: the size asked when it is within the bounds with
// whole groups of rows, otherwise the nearest size of the same shape that
// is, and gives the library a window that divides to exactly that size.
//
// Thread-safety: pure functions.

#ifndef ORV_TOOLS_ORV_PLAY_RUN_OUTPUT_SIZE_H_
#define ORV_TOOLS_ORV_PLAY_RUN_OUTPUT_SIZE_H_

#include <cstdint>

#include "orv_ipu_render.h"

namespace OrvPlay {

// The library's bounds of each output side, in pixels.
constexpr std::uint32_t MinOutputSide = OrvIpuRender::MinOutputSize;
constexpr std::uint32_t MaxOutputSide = OrvIpuRender::MaxOutputSize;
// The IPU converts rows in groups of this many.
constexpr std::uint32_t OutputRowGroup = 4;

struct OutputPlan {
  // The window divided by the scale's power of two, as the library would
  // divide it before bounding.
  std::uint32_t askedWidth;
  std::uint32_t askedHeight;
  // The output size the library will make.
  std::uint32_t width;
  std::uint32_t height;
  // To give MsgNextFrame, with the same scale.
  std::uint32_t windowWidth;
  std::uint32_t windowHeight;
  // False when no size within the bounds has the shape asked (one side
  // more than 64 times the other): then the long side is at most
  // MaxOutputSide and the short one at least MinOutputSide.
  bool keepsShape;

  bool Changed() const { return width != askedWidth || height != askedHeight; }
};

// REQUIRES: windowWidth, windowHeight and scale from 1 to 65535.
OutputPlan PlanOutput(std::uint32_t windowWidth, std::uint32_t windowHeight,
                      std::uint32_t scale);

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_RUN_OUTPUT_SIZE_H_
