#include "render/render_request.h"

#include <unistd.h>

#include "render/ipu_task.h"

namespace orv {

namespace {

// The first BufferFree buffer in index order, else the first
// BufferUnallocated one, else null. A Free buffer is preferred because it
// usually holds memory of the right size already.
OutputBuffer* FindBuffer(Renderer& renderer) {
  OutputBuffer* unallocated = nullptr;
  for (OutputBuffer& buffer : renderer.buffers) {
    // acquire: pairs with the display side's release store of BufferFree, so
    // its last read of the pixels is done before this thread writes them.
    const BufferState state = buffer.state.load(std::memory_order_acquire);
    if (state == BufferState::BufferFree) return &buffer;
    if (state == BufferState::BufferUnallocated && unallocated == nullptr) {
      unallocated = &buffer;
    }
  }
  return unallocated;
}

// Polls for a buffer; null when the context is being stopped or the request
// turned late meanwhile, or none came free in BufferWaitTries searches. A
// late request that finds a buffer at once is still converted: both tests
// follow a fruitless search only.
OutputBuffer* WaitForBuffer(Renderer& renderer, std::uint32_t timestamp) {
  for (int attempt = 0; attempt < BufferWaitTries; ++attempt) {
    if (OutputBuffer* buffer = FindBuffer(renderer)) return buffer;
    // While the context stops, the display side makes no call, so no buffer
    // can come free: the drop is certain, and waiting would only hold up
    // the reset or detach.
    if (renderer.worker.StopRequested()) return nullptr;
    if (renderer.peer.IsLate(timestamp)) return nullptr;
    usleep(BufferWaitSleep);
  }
  return nullptr;
}

void Drop(Renderer& renderer, const FrameRequest& request) {
  const std::int32_t drops = renderer.CountDrop();
  renderer.callback(renderer.userData, request.srcPhys, drops);
}

// Finds a buffer and converts the request's frame into it: the buffer, now
// BufferRendering, or null when the request is to be dropped.
OutputBuffer* Convert(Renderer& renderer, const FrameRequest& request) {
  if (request.drop != 0) return nullptr;

  OutputBuffer* buffer = WaitForBuffer(renderer, request.timestamp);
  if (buffer == nullptr) return nullptr;

  const PixelFormat format = renderer.peer.NextBufferFormat();
  if (!buffer->Allocate(static_cast<std::int32_t>(request.outWidth),
                        static_cast<std::int32_t>(request.outHeight), format)) {
    return nullptr;
  }
  if (request.srcPhys == 0) return nullptr;

  // relaxed: a Rendering buffer is this thread's alone; the display side
  // learns of it only through the release in Push.
  buffer->state.store(BufferState::BufferRendering, std::memory_order_relaxed);
  buffer->timestamp = request.timestamp;
  if (!RunIpuTask(request, *buffer)) {
    // The buffer holds no picture of this frame, so showing it would show a
    // stale one as this frame: hand the buffer back.
    buffer->state.store(BufferState::BufferFree, std::memory_order_relaxed);
    return nullptr;
  }
  return buffer;
}

}  // namespace

void RenderRequest(Renderer& renderer, const FrameRequest& request) {
  OutputBuffer* buffer = Convert(renderer, request);
  if (buffer == nullptr) {
    Drop(renderer, request);
    return;
  }
  buffer->dropsBefore = renderer.TakeDrops();
  // Never full: the queue takes ten buffers and this one is not in it.
  const std::int32_t slot = renderer.peer.QueueForDisplay(buffer);
  renderer.callback(renderer.userData, request.srcPhys, slot);
}

}  // namespace orv
