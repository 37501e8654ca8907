#include "context/reset.h"

namespace orv {

void Reset(RenderContext& context) {
  // The render side first: once its thread has ended, nothing but this
  // thread touches the display queue, the settings or the counts.
  context.renderer.Reset();
  context.presentation.Reset();
  context.formatCounts.Reset();
}

}  // namespace orv
