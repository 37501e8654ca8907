// The records a player passes with MsgQueueFrame and MsgNextFrame, built
// the way the tests, fuzzers and benchmarks send them. They need only the
// public header, so programs that see no private header can use them.

#ifndef ORV_TESTS_SUPPORT_RECORDS_H_
#define ORV_TESTS_SUPPORT_RECORDS_H_

#include <cstdint>

#include "orv_ipu_render.h"
#include "support/source_frame.h"

namespace render_test {

// Marks the words that the library must overwrite or leave alone.
constexpr std::uint32_t Untouched = 0xA5A5A5A5u;

// The MsgQueueFrame record of a whole, uncropped frame at `srcPhys`, by
// default of SourceFrame's size.
inline OrvIpuRender::QueueFrameParams WholeFrameRecord(
    std::uint32_t srcPhys, std::uint32_t timestamp = 0,
    std::uint32_t width = SourceFrame::Width,
    std::uint32_t height = SourceFrame::Height) {
  return OrvIpuRender::QueueFrameParams{sizeof(OrvIpuRender::QueueFrameParams),
                                        srcPhys,
                                        width,
                                        height,
                                        0,
                                        0,
                                        width,
                                        height,
                                        timestamp};
}

// The MsgNextFrame record at `clock` for a window of `width` x `height`
// divided by `scale`; the words that only the library writes are
// Untouched, so that a test sees which ones it wrote.
inline OrvIpuRender::NextFrameParams NextRecord(std::uint32_t clock,
                                                std::uint32_t width = 640,
                                                std::uint32_t height = 480,
                                                std::uint32_t scale = 1) {
  return OrvIpuRender::NextFrameParams{sizeof(OrvIpuRender::NextFrameParams),
                                       width,
                                       height,
                                       {Untouched, Untouched, Untouched},
                                       Untouched,
                                       Untouched,
                                       clock,
                                       scale};
}

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_RECORDS_H_
