// The layouts of the player's records, checked where the library is built.
// Players fill these records from their own definitions, so each field must
// sit at the same offset on every target, above all on 32-bit ARM, where
// the players run.

#include <cstddef>

#include "orv_ipu_render.h"

namespace {

using OrvIpuRender::NextFrameParams;
using OrvIpuRender::QueueFrameParams;

static_assert(sizeof(QueueFrameParams) == 36, "QueueFrameParams size");
static_assert(offsetof(QueueFrameParams, size) == 0 &&
                  offsetof(QueueFrameParams, srcPhys) == 4 &&
                  offsetof(QueueFrameParams, srcWidth) == 8 &&
                  offsetof(QueueFrameParams, srcHeight) == 12 &&
                  offsetof(QueueFrameParams, cropX) == 16 &&
                  offsetof(QueueFrameParams, cropY) == 20 &&
                  offsetof(QueueFrameParams, cropWidth) == 24 &&
                  offsetof(QueueFrameParams, cropHeight) == 28 &&
                  offsetof(QueueFrameParams, timestamp) == 32,
              "QueueFrameParams field offsets");

static_assert(sizeof(NextFrameParams) == 40, "NextFrameParams size");
static_assert(offsetof(NextFrameParams, size) == 0 &&
                  offsetof(NextFrameParams, width) == 4 &&
                  offsetof(NextFrameParams, height) == 8 &&
                  offsetof(NextFrameParams, unused) == 12 &&
                  offsetof(NextFrameParams, dropped) == 24 &&
                  offsetof(NextFrameParams, reserved) == 28 &&
                  offsetof(NextFrameParams, clock) == 32 &&
                  offsetof(NextFrameParams, scale) == 36,
              "NextFrameParams field offsets");

}  // namespace
