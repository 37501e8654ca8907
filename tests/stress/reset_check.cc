// The state of a context right after MsgReset, looked at through the
// library's own records: the render thread is gone, nothing waits, no
// buffer is half rendered, and only the frame on display is still held.

#include <cstdint>
#include <string>

#include "context/render_context.h"
#include "context_worker.h"

namespace {

constexpr const char* ErrorResetState = "state after reset";

}  // namespace

void ContextWorker::CheckAfterReset() {
  if (handle_ == nullptr) return;
  // The render thread has been joined and the display side holds off, so
  // nothing else touches the context now.
  orv::RenderContext& context = *orv::ContextOf(handle_);
  auto fail = [this](const std::string& what) { Error(ErrorResetState, what); };

  if (context.renderer.worker.thread() != 0)
    fail("a render thread is left to join");
  if (context.renderer.requests.ThreadRunning())
    fail("threadRunning still set");
  if (!context.renderer.requests.IsEmpty()) fail("requests still queued");
  if (context.presentation.display().Size() != 0)
    fail("frames still queued for display");

  const orv::OutputBuffer* current = context.presentation.display().current();
  for (int i = 0; i < orv::BufferCount; ++i) {
    const orv::OutputBuffer& buffer = context.renderer.buffers[i];
    const orv::BufferState state = buffer.state.load();
    const std::string name = "buffer " + std::to_string(i);
    if (state == orv::BufferState::BufferRendering)
      fail(name + " still rendering");
    if (state == orv::BufferState::BufferReady && &buffer != current) {
      fail(name + " ready but not on display");
    }
    if (state < orv::BufferState::BufferUnallocated ||
        state > orv::BufferState::BufferReady) {
      fail(name + " in state " + std::to_string(static_cast<int>(state)));
    }
    if (buffer.mem.size > 0) {
      const std::int32_t stride = (buffer.width + 7) & ~7;
      const std::int64_t bytes = std::int64_t{buffer.stride} * buffer.height *
                                 orv::BytesPerPixel(buffer.format);
      if (buffer.stride != stride || buffer.mem.size != bytes ||
          buffer.mem.pixels == nullptr) {
        fail(name + " geometry does not match its memory");
      }
    }
  }
  if (current != nullptr &&
      current->state.load() != orv::BufferState::BufferReady) {
    fail("frame on display not ready");
  }

  if (context.presentation.clock() != 0 ||
      context.presentation.lateThreshold() != orv::DefaultLateThreshold ||
      context.presentation.outWidth() != orv::DefaultOutWidth ||
      context.presentation.outHeight() != orv::DefaultOutHeight ||
      context.formatCounts.preferredFormat() !=
          orv::PixelFormat::FormatRgb565 ||
      context.formatCounts.rows16() != 0 ||
      context.formatCounts.rows32() != 0 ||
      context.presentation.displayDrops() != 0 ||
      context.renderer.renderDrops() != 0) {
    fail("settings not restored");
  }
  if (!context.renderer.worker.StopRequested()) {
    fail("stop flag cleared");
  }
}
