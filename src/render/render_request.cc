#include "render/render_request.h"

#include <unistd.h>

#include "render/ipu_task.h"

namespace {

// The first BufferFree buffer in index order, else the first
// BufferUnallocated one, else null. A Free buffer is preferred because it
// usually holds memory of the right size already.
OutputBuffer* FindBuffer(RenderContext& context) {
  OutputBuffer* unallocated = nullptr;
  for (OutputBuffer& buffer : context.buffers) {
    // acquire: pairs with the display side's release store of BufferFree, so
    // its last read of the pixels is done before this thread writes them.
    const std::int32_t state = buffer.state.load(std::memory_order_acquire);
    if (state == BufferFree) return &buffer;
    if (state == BufferUnallocated && unallocated == nullptr) {
      unallocated = &buffer;
    }
  }
  return unallocated;
}

// Polls for a buffer; null when the context is being stopped or the request
// turned late meanwhile, or none came free in BufferWaitTries searches. A
// late request that finds a buffer at once is still converted: both tests
// follow a fruitless search only.
OutputBuffer* WaitForBuffer(RenderContext& context, std::uint32_t timestamp) {
  for (int attempt = 0; attempt < BufferWaitTries; ++attempt) {
    if (OutputBuffer* buffer = FindBuffer(context)) return buffer;
    // While the context stops, the display side makes no call, so no buffer
    // can come free: the drop is certain, and waiting would only hold up
    // the reset or detach. relaxed: only visibility at the next search
    // matters.
    if (context.stopRequested.load(std::memory_order_relaxed) != 0) {
      return nullptr;
    }
    if (IsRequestLate(context, timestamp)) return nullptr;
    usleep(BufferWaitSleep);
  }
  return nullptr;
}

int Drop(RenderContext& context, const FrameRequest& request) {
  ++context.renderDrops;
  context.callback(context.userData, request.srcPhys, context.renderDrops);
  return 0;
}

}  // namespace

int RenderRequest(RenderContext& context, FrameRequest* request) {
  if (request->drop != 0) return Drop(context, *request);

  OutputBuffer* buffer = WaitForBuffer(context, request->timestamp);
  if (buffer == nullptr) return Drop(context, *request);

  // relaxed: one word on its own; a change that arrives late only affects
  // the next buffer allocated.
  const std::int32_t format =
      context.preferredFormat.load(std::memory_order_relaxed);
  if (buffer->Allocate(static_cast<std::int32_t>(request->outWidth),
                       static_cast<std::int32_t>(request->outHeight),
                       format) != 0) {
    return Drop(context, *request);
  }
  if (request->srcPhys == 0) return Drop(context, *request);

  // relaxed: a Rendering buffer is this thread's alone; the display side
  // learns of it only through the release in Push.
  buffer->state.store(BufferRendering, std::memory_order_relaxed);
  buffer->timestamp = request->timestamp;
  if (!RunIpuTask(*request, *buffer)) {
    // Nothing was written into the buffer, so showing it would show a stale
    // picture as this frame: hand the buffer back and count a drop.
    buffer->state.store(BufferFree, std::memory_order_relaxed);
    return Drop(context, *request);
  }

  buffer->dropsBefore = context.renderDrops;
  const std::int32_t slot = context.display.WritePosition();
  context.renderDrops = 0;
  // Never full: the queue takes ten buffers and this one is not in it.
  context.display.Push(buffer);
  context.callback(context.userData, request->srcPhys, slot);
  return 0;
}
