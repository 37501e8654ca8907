/*
 * Picks frames as they are offered and hands each as a job to one worker thread, which scales
 * thumbnails and writes PNG files through OutputDir. The choice is made on the calling thread, a
 * bounded queue carries the image across, and Finish drains the queue and joins the worker. The
 * thumbnails are complete only after that join.
 */
#include "output/snapshot_writer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "output/canvas.h"
#include "output/png_writer.h"

namespace OrvPlay {

SnapshotWriter::SnapshotWriter(OutputDir* dir, int pngEvery,
                               std::int64_t totalFrames)
    : dir_(dir), pngEvery_(pngEvery), nextPoint_(0), finishing_(false) {
  const std::int64_t points =
      std::min<std::int64_t>(ContactSheetFrames, totalFrames);
  // Spreads the points from frame 0 to the last one: 100 frames give 0, 6, 13, 19 and so on to 99.
  // A single point would divide by zero, hence its own case.
  for (std::int64_t i = 0; i < points; ++i)
    sheetPoints_.push_back(points > 1 ? i * (totalFrames - 1) / (points - 1)
                                      : 0);
  worker_ = std::thread([this] { Work(); });
}

SnapshotWriter::~SnapshotWriter() {
  std::string ignored;
  Finish(&ignored);
}

bool SnapshotWriter::WantsPng(std::int64_t shownIndex) const {
  return shownIndex % pngEvery_ == 0;
}

bool SnapshotWriter::WantsThumbnail(std::int64_t source) const {
  return nextPoint_ < sheetPoints_.size() && source >= sheetPoints_[nextPoint_];
}

bool SnapshotWriter::Wants(std::int64_t source, std::int64_t shownIndex) {
  return WantsPng(shownIndex) || WantsThumbnail(source);
}

void SnapshotWriter::Take(std::int64_t source, std::int64_t shownIndex,
                          Image image) {
  // Must be decided before the loop moves nextPoint_ on. A frame that passes several points at
  // once gives one thumbnail.
  const bool thumbnail = WantsThumbnail(source);
  while (nextPoint_ < sheetPoints_.size() && sheetPoints_[nextPoint_] <= source)
    ++nextPoint_;
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [&] { return jobs_.size() < MaxPendingJobs; });
  jobs_.push_back({source, WantsPng(shownIndex), thumbnail, std::move(image)});
  changed_.notify_all();
}

void SnapshotWriter::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return finishing_ || !jobs_.empty(); });
      // Empty here means that finishing_ is set, so jobs queued before Finish are still written.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      changed_.notify_all();
    }
    if (job.thumbnail)
      thumbnails_.push_back(
          {job.source, ScaleImage(job.image, ThumbnailWidth, ThumbnailHeight)});
    if (!job.png) continue;
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%06lld.png",
                  static_cast<long long>(job.source));
    std::string error;
    if (!dir_->Write(
            name,
            [&](const std::string& path, std::string* message) {
              return WritePng(path, job.image, message);
            },
            &error)) {
      std::lock_guard<std::mutex> hold(lock_);
      // The first failure is the one Finish reports; later jobs are still tried.
      if (error_.empty()) error_ = error;
    }
  }
}

bool SnapshotWriter::Finish(std::string* error) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
    changed_.notify_all();
  }
  // The destructor calls Finish again; by then the thread is no longer joinable.
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> hold(lock_);
  *error = error_;
  return error_.empty();
}

}  // namespace OrvPlay
