/*
 * Places the three planes of an I420 frame one after another in a single buffer, with padded rows
 * and a tail.
 */
#include "orv_host/frame_layout.h"

namespace OrvHost {

FrameLayout PaddedLayout(std::uint32_t width, std::uint32_t height,
                         std::uint32_t strideAlign) {
  // Doubled so that chroma rows, half as wide, stay aligned: width 1000 at 16 becomes 1024.
  const std::uint32_t rowAlign = 2 * (strideAlign > 0 ? strideAlign : 1);
  FrameLayout layout{};
  layout.width = (width + rowAlign - 1) / rowAlign * rowAlign;
  layout.height = (height + 1) / 2 * 2;
  const std::size_t luma = std::size_t{layout.width} * layout.height;
  const std::size_t chroma =
      std::size_t{layout.ChromaWidth()} * layout.ChromaHeight();
  layout.uOffset = luma;
  layout.vOffset = luma + chroma;
  layout.bytes = luma + 2 * chroma + FrameTailBytes;
  return layout;
}

}  // namespace OrvHost
