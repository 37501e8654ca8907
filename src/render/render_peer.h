// RenderPeer: what rendering needs from the rest of its context: the late
// test of a request that waits for a buffer, the pixel format of a buffer
// being prepared, and the hand-over of a converted frame for display.
//
// Thread-safety: the render thread calls these with no lock held; the class
// that implements them says how it shares what they touch.

#ifndef ORV_SRC_RENDER_RENDER_PEER_H_
#define ORV_SRC_RENDER_RENDER_PEER_H_

#include <cstdint>

#include "buffer/output_buffer.h"

namespace orv {

class RenderPeer {
 public:
  // The late test of the render side for a request that waits for a buffer.
  virtual bool IsLate(std::uint32_t timestamp) const = 0;
  // The pixel format that a buffer being prepared now takes.
  virtual PixelFormat NextBufferFormat() const = 0;
  // Queues a converted buffer for display; the slot it was put in.
  // REQUIRES: fewer than ten buffers are queued.
  virtual std::int32_t QueueForDisplay(OutputBuffer* buffer) = 0;

 protected:
  // Never deleted through this interface.
  ~RenderPeer() = default;
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_RENDER_PEER_H_
