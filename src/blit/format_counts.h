// FormatCounts: the rows a player has copied at each depth, the pixel
// format that follows them, and the format the player set, which goes
// before them (format_preference.h says how).
//
// Thread-safety: the counts are the row copy's alone (and Reset's);
// `preferredFormat` is written by the row copy (and Reset) and read by the
// render thread, a single word read whole; `hostFormat` is written by
// MsgSetPixelFormat from any thread and read by the render thread.

#ifndef ORV_SRC_BLIT_FORMAT_COUNTS_H_
#define ORV_SRC_BLIT_FORMAT_COUNTS_H_

#include <atomic>
#include <cstdint>

#include "buffer/output_buffer.h"

namespace orv {

// What the player set with MsgSetPixelFormat.
enum class HostFormat : std::uint32_t {
  FollowCopies,  // the counts decide
  Rgb565,
  Bgr32,
};

struct FormatCounts {
  FormatCounts()
      : preferredFormat(PixelFormat::FormatRgb565),
        rows16(0),
        rows32(0),
        hostFormat(HostFormat::FollowCopies) {}
  FormatCounts(const FormatCounts&) = delete;
  FormatCounts& operator=(const FormatCounts&) = delete;

  // Forgets the counts; later buffers take RGB565 again unless the player
  // set a format, which is its own and stays.
  // REQUIRES: no render thread runs and no row copy is under way.
  void Reset() {
    // relaxed: no render thread runs to read it; the next one is created
    // after this store, which orders it before anything that thread does.
    preferredFormat.store(PixelFormat::FormatRgb565, std::memory_order_relaxed);
    rows16 = 0;
    rows32 = 0;
  }

  // Written by the row copy (and Reset), read by the render thread.
  std::atomic<PixelFormat> preferredFormat;
  // Row copy only (and Reset).
  std::uint32_t rows16;
  std::uint32_t rows32;
  // Written by MsgSetPixelFormat, read by the render thread.
  std::atomic<HostFormat> hostFormat;
};

}  // namespace orv

#endif  // ORV_SRC_BLIT_FORMAT_COUNTS_H_
