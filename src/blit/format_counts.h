// FormatCounts: the rows a player has copied at each depth, the pixel
// format that follows them, and the format the player set, which goes
// before them (format_preference.h says how).
//
// The state is private; each member below says which side calls it.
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

class FormatCounts {
 public:
  FormatCounts()
      : preferredFormat_(PixelFormat::FormatRgb565),
        rows16_(0),
        rows32_(0),
        hostFormat_(HostFormat::FollowCopies) {}
  FormatCounts(const FormatCounts&) = delete;
  FormatCounts& operator=(const FormatCounts&) = delete;

  // Forgets the counts; later buffers take RGB565 again unless the player
  // set a format, which is its own and stays.
  // REQUIRES: no render thread runs and no row copy is under way.
  void Reset() {
    // relaxed: no render thread runs to read it; the next one is created
    // after this store, which orders it before anything that thread does.
    preferredFormat_.store(PixelFormat::FormatRgb565,
                           std::memory_order_relaxed);
    rows16_ = 0;
    rows32_ = 0;
  }

  // The row copy only: counts one row copied at `depth` and sets the
  // preferred format.
  void CountRow(std::uint32_t depth);
  // Sets the counts as if so many rows had been copied at each depth, and
  // the preferred format that follows them; for tests that start from a
  // history. REQUIRES: as CountRow.
  void SetCounts(std::uint32_t rows16, std::uint32_t rows32);
  std::uint32_t rows16() const { return rows16_; }
  std::uint32_t rows32() const { return rows32_; }

  // Any thread: the player's choice, a PixelFormatChoice of the public
  // header: false for any other value, with nothing changed.
  bool SetHostFormat(std::uint32_t choice);

  // Any thread: the format the counts prefer, and the format of the next
  // output buffer (the player's, else the counts').
  PixelFormat preferredFormat() const;
  PixelFormat BufferFormat() const;

 private:
  // Written by the row copy (and Reset), read by the render thread.
  std::atomic<PixelFormat> preferredFormat_;
  // Row copy only (and Reset).
  std::uint32_t rows16_;
  std::uint32_t rows32_;
  // Written by MsgSetPixelFormat, read by the render thread.
  std::atomic<HostFormat> hostFormat_;

  // Sets the preferred format from the counts.
  void Prefer();
};

}  // namespace orv

#endif  // ORV_SRC_BLIT_FORMAT_COUNTS_H_
