// FrameRequest: one queued conversion, made by MsgQueueFrame from the
// player's record and copied into a RequestQueue slot, from which the render
// thread takes its own copy to convert or drop and report.

#ifndef ORV_SRC_RENDER_FRAME_REQUEST_H_
#define ORV_SRC_RENDER_FRAME_REQUEST_H_

#include <cstdint>

namespace orv {

struct FrameRequest {
  std::uint32_t srcPhys;     // I420 source frame; 0 means none (dropped)
  std::uint32_t srcWidth;    // whole source frame, pixels
  std::uint32_t srcHeight;   // whole source frame, rows
  std::uint32_t cropX;       // only the low 16 bits are used
  std::uint32_t cropY;       // only the low 16 bits are used
  std::uint32_t cropWidth;   // pixels
  std::uint32_t cropHeight;  // rows
  std::uint32_t outWidth;    // the context's output size when queued
  std::uint32_t outHeight;
  std::uint32_t timestamp;  // player clock units
  std::int32_t drop;        // non-zero: report as dropped, do not convert
};

}  // namespace orv

#endif  // ORV_SRC_RENDER_FRAME_REQUEST_H_
