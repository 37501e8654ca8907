// SnapshotWriter: takes copies of displayed frames from the display side
// and, on a thread of its own so that the display clock is not held up,
// writes every Nth displayed frame as frame-NNNNNN.png (NNNNNN: the source
// frame number) and keeps thumbnails for the contact sheet: the first frame
// shown at or after each of ContactSheetFrames points spread evenly over
// the clip.
//
// Thread-safety: Wants and Take on the display thread; Finish and
// Thumbnails on the thread that made the writer, after the display thread
// has ended.

#ifndef ORV_TOOLS_ORV_PLAY_OUTPUT_SNAPSHOT_WRITER_H_
#define ORV_TOOLS_ORV_PLAY_OUTPUT_SNAPSHOT_WRITER_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/image.h"
#include "output/output_dir.h"
#include "run/display_side.h"

namespace OrvPlay {

constexpr int ContactSheetFrames = 16;
// Each thumbnail fits in this box, whatever the video's shape.
constexpr std::uint32_t ThumbnailWidth = 320;
constexpr std::uint32_t ThumbnailHeight = 240;

struct Thumbnail {
  std::int64_t source;
  Image image;
};

class SnapshotWriter : public SnapshotSink {
 public:
  // `totalFrames`: frames in the clip, for the contact sheet's points.
  SnapshotWriter(OutputDir* dir, int pngEvery, std::int64_t totalFrames);
  ~SnapshotWriter() override;
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  bool Wants(std::int64_t source, std::int64_t shownIndex) override;
  // Waits while too many copies are still to be written, so that a slow
  // disk does not fill the memory.
  void Take(std::int64_t source, std::int64_t shownIndex, Image image) override;

  // Writes what is left and ends the thread. False with `error` set when a
  // file could not be written.
  bool Finish(std::string* error);
  // In source order.
  const std::vector<Thumbnail>& Thumbnails() const { return thumbnails_; }

 private:
  struct Job {
    std::int64_t source;
    bool png;
    bool thumbnail;
    Image image;
  };
  static constexpr std::size_t MaxPendingJobs = 4;

  bool WantsPng(std::int64_t shownIndex) const;
  bool WantsThumbnail(std::int64_t source) const;
  void Work();

  OutputDir* const dir_;
  const int pngEvery_;
  std::vector<std::int64_t> sheetPoints_;  // source frame numbers, ascending
  std::size_t nextPoint_;                  // display thread only

  std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by lock_.
  std::deque<Job> jobs_;
  bool finishing_;
  std::string error_;
  // Written by the worker only; read after it has ended.
  std::vector<Thumbnail> thumbnails_;
  std::thread worker_;
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_OUTPUT_SNAPSHOT_WRITER_H_
