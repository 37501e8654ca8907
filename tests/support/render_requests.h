// FrameRequests as MsgQueueFrame makes them, for the tests that hand
// requests to the render side directly.

#ifndef ORV_TESTS_SUPPORT_RENDER_REQUESTS_H_
#define ORV_TESTS_SUPPORT_RENDER_REQUESTS_H_

#include <cstdint>

#include "render/frame_request.h"
#include "support/source_frame.h"

namespace render_test {

// A request for the whole of a SourceFrame at `srcPhys`, scaled to the
// context's default output size.
inline orv::FrameRequest MakeRequest(std::uint32_t srcPhys,
                                     std::uint32_t timestamp = 0,
                                     std::int32_t drop = 0) {
  orv::FrameRequest request;
  request.srcPhys = srcPhys;
  request.srcWidth = SourceFrame::Width;
  request.srcHeight = SourceFrame::Height;
  request.cropX = 0;
  request.cropY = 0;
  request.cropWidth = SourceFrame::Width;
  request.cropHeight = SourceFrame::Height;
  request.outWidth = 320;
  request.outHeight = 240;
  request.timestamp = timestamp;
  request.drop = drop;
  return request;
}

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_RENDER_REQUESTS_H_
