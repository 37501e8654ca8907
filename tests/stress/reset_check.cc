// The state of a context right after MsgReset, looked at through the
// library's own records: the render thread is gone, nothing waits, no
// buffer is half rendered, and only the frame on display is still held.

#include <cstdint>
#include <string>

#include "context/render_context.h"
#include "context_worker.h"

namespace {

constexpr const char* ErrorResetState = "state after reset";
constexpr std::uint8_t StopFlagAfterReset = 1;

}  // namespace

void ContextWorker::CheckAfterReset() {
  if (handle_ == nullptr) return;
  // The render thread has been joined and the display side holds off, so
  // nothing else touches the context now.
  RenderContext& context = *ContextOf(handle_);
  auto fail = [this](const std::string& what) { Error(ErrorResetState, what); };

  if (context.thread != 0) fail("a render thread is left to join");
  {
    MutexHolder holder(context.lock);
    if (context.threadRunning != 0) fail("threadRunning still set");
    if (!context.requests.IsEmpty()) fail("requests still queued");
  }
  if (context.display.Size() != 0) fail("frames still queued for display");

  const OutputBuffer* current = context.display.current();
  for (int i = 0; i < BufferCount; ++i) {
    const OutputBuffer& buffer = context.buffers[i];
    const std::int32_t state = buffer.state.load();
    const std::string name = "buffer " + std::to_string(i);
    if (state == BufferRendering) fail(name + " still rendering");
    if (state == BufferReady && &buffer != current) {
      fail(name + " ready but not on display");
    }
    if (state < BufferUnallocated || state > BufferReady) {
      fail(name + " in state " + std::to_string(state));
    }
    if (buffer.mem.size > 0) {
      const std::int32_t stride = (buffer.width + 7) & ~7;
      const std::int64_t bytes = std::int64_t{buffer.stride} * buffer.height *
                                 BytesPerPixel(buffer.format);
      if (buffer.stride != stride || buffer.mem.size != bytes ||
          buffer.mem.pixels == nullptr) {
        fail(name + " geometry does not match its memory");
      }
    }
  }
  if (current != nullptr && current->state.load() != BufferReady) {
    fail("frame on display not ready");
  }

  if (context.clock.load() != 0 ||
      context.lateThreshold.load() != DefaultLateThreshold ||
      context.outWidth.load() != DefaultOutWidth ||
      context.outHeight.load() != DefaultOutHeight ||
      context.preferredFormat.load() != FormatRgb565 || context.rows16 != 0 ||
      context.rows32 != 0 || context.displayDrops != 0 ||
      context.renderDrops != 0) {
    fail("settings not restored");
  }
  if (context.stopRequested.load() != StopFlagAfterReset) {
    fail("stop flag cleared");
  }
}
