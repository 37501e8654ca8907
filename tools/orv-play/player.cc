#include "player.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "clip_generator.h"
#include "contact_sheet.h"
#include "display_side.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "output_dir.h"
#include "output_size.h"
#include "png_writer.h"
#include "progress.h"
#include "render_side.h"
#include "request_tracker.h"
#include "run_log.h"
#include "run_loop.h"
#include "snapshot_writer.h"
#include "stop_signal.h"
#include "summary.h"
#include "timeline.h"
#include "y4m_reader.h"

namespace OrvPlay {
namespace {

constexpr char Name[] = "orv-play: ";
constexpr std::size_t BytesPerOutputPixel = 4;
constexpr std::uint32_t OutputStrideAlign = 8;

// Frames to play: the whole input, cut by --frames and --duration.
std::int64_t FramesToPlay(const Options& o, const VideoFormat& format,
                          std::int64_t available) {
  std::int64_t frames = available;
  if (o.durationSeconds > 0) {
    const auto byDuration = static_cast<std::int64_t>(std::ceil(
        o.durationSeconds * format.rateNumerator / format.rateDenominator));
    frames = std::min(frames, std::max<std::int64_t>(byDuration, 1));
  }
  if (o.maxFrames > 0) frames = std::min(frames, o.maxFrames);
  return frames;
}

std::unique_ptr<FrameSource> OpenInput(const Options& o, std::string* error) {
  if (o.input.empty()) {
    const double seconds = o.durationSeconds > 0
                               ? o.durationSeconds
                               : ClipGenerator::DefaultSeconds;
    auto frames = static_cast<std::int64_t>(
        std::ceil(seconds * ClipGenerator::FramesPerSecond));
    if (o.maxFrames > 0) frames = std::min(frames, o.maxFrames);
    return std::make_unique<ClipGenerator>(ClipGenerator::DefaultWidth,
                                           ClipGenerator::DefaultHeight,
                                           std::max<std::int64_t>(frames, 1));
  }
  // Only the frames that will be played are checked, so the limit is
  // worked out from the header first.
  std::unique_ptr<Y4mReader> probe = Y4mReader::Open(o.input, 1, error);
  if (!probe) return nullptr;
  std::int64_t limit = 0;  // all frames
  if (o.maxFrames > 0 || o.durationSeconds > 0)
    limit = FramesToPlay(o, probe->Format(), INT64_MAX);
  probe.reset();
  return Y4mReader::Open(o.input, limit, error);
}

// The stand-in's memory must hold the source frames and the library's ten
// output buffers at their largest; it can be set only before its first use.
void SizeIpuPool(int poolFrames, std::size_t frameBytes, std::uint32_t outWidth,
                 std::uint32_t outHeight) {
  const std::size_t stride = (std::size_t{outWidth} + OutputStrideAlign - 1) /
                             OutputStrideAlign * OutputStrideAlign;
  const std::size_t needed =
      static_cast<std::size_t>(poolFrames) * frameBytes +
      LibraryOutputBuffers * stride * outHeight * BytesPerOutputPixel;
  if (needed > IpuSim::PoolSize()) IpuSim::SetPoolSize(needed + (1u << 20));
}

class Run {
 public:
  Run(const Options& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  int Play(Report* report);

 private:
  int Fail(const std::string& message, int status = ExitFailed) {
    err_ << Name << message << "\n";
    if (outDir_) outDir_->Discard();
    return status;
  }
  bool WriteOutputs(const RunInfo& info, const Report& report,
                    SnapshotWriter* snapshots, std::string* error);

  Options options_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<OutputDir> outDir_;
};

int Run::Play(Report* reportOut) {
  std::string error;
  std::unique_ptr<FrameSource> input = OpenInput(options_, &error);
  if (!input) return Fail(error);
  const VideoFormat format = input->Format();
  const std::int64_t frames =
      FramesToPlay(options_, format, input->FrameCount());

  CropRect crop = {0, 0, format.width, format.height};
  if (options_.hasCrop) {
    crop = options_.crop;
    if (std::uint64_t{crop.x} + crop.width > format.width ||
        std::uint64_t{crop.y} + crop.height > format.height)
      return Fail("--crop " + std::to_string(crop.width) + "x" +
                      std::to_string(crop.height) + "+" +
                      std::to_string(crop.x) + "+" + std::to_string(crop.y) +
                      " does not fit in the " + std::to_string(format.width) +
                      "x" + std::to_string(format.height) + " frames of " +
                      input->Name(),
                  ExitBadOptions);
  }
  if (options_.windowWidth == 0) {
    options_.windowWidth = crop.width;
    options_.windowHeight = crop.height;
  }

  if (!options_.outDir.empty()) {
    outDir_.emplace();
    if (!outDir_->Create(options_.outDir, options_.force, &error)) {
      outDir_.reset();
      return Fail(error);
    }
  }

  const bool simulated = !options_.realtime;
  const auto delayUs =
      static_cast<std::int64_t>(std::llround(options_.ipuDelayMs * 1000));
  const std::size_t frameBytes = I420Bytes(format.width, format.height);
  const OutputPlan output =
      PlanOutput(options_.windowWidth, options_.windowHeight, options_.scale);
  SizeIpuPool(options_.poolFrames, frameBytes, output.width, output.height);
  IpuSim::ResetControls();
  IpuSim::SetConversionDelay(simulated ? 0u : static_cast<unsigned>(delayUs));

  SourcePool pool;
  if (!pool.Allocate(options_.poolFrames, frameBytes, &error))
    return Fail(error);

  RunLog log;
  RequestTracker tracker(simulated, delayUs);
  WallClock wall;
  RenderSide render(input.get(), frames, crop, options_.clockOriginMs, &pool,
                    &log, &tracker, simulated ? nullptr : &wall);
  IpuSim::SetObserver(
      [&render](const IpuSim::CallRecord& record) { render.Observe(record); });
  void* handle = OrvIpuRender::AttachIpuRender(
      &render, reinterpret_cast<void*>(&RenderSide::OnFrameDone));
  render.SetHandle(handle);

  std::unique_ptr<SnapshotWriter> snapshots;
  if (outDir_)
    snapshots =
        std::make_unique<SnapshotWriter>(&*outDir_, options_.pngEvery, frames);
  DisplaySide display(
      handle,
      {output.windowWidth, output.windowHeight, options_.scale, options_.copy},
      &log, snapshots.get());
  display.Announce();

  ProgressBar progress(options_.progress, frames);
  const RunParts parts = {handle,
                          &render,
                          &display,
                          &tracker,
                          &log,
                          &progress,
                          options_.displayRateHz,
                          options_.clockOriginMs};
  const bool played = simulated ? RunSimulated(parts, &error)
                                : RunRealtime(parts, wall, &error);
  progress.Finish();
  // A conversion held for simulated time must go on for the context's
  // reset to end. The reset reports every frame still queued as dropped.
  tracker.Abort();
  OrvIpuRender::SendMessage(handle, OrvIpuRender::MsgReset, 0, 0);
  OrvIpuRender::DetachIpuRender(handle, nullptr);
  IpuSim::SetObserver(nullptr);
  IpuSim::ResetControls();
  // Finished before anything is discarded, so that no picture is written
  // after the discard.
  std::string snapshotError;
  const bool snapshotsWritten = !snapshots || snapshots->Finish(&snapshotError);
  if (!played) return Fail(error);

  const Report report = Analyse(log.Snapshot());
  if (reportOut != nullptr) *reportOut = report;
  if (!snapshotsWritten) return Fail(snapshotError);

  const RunInfo info = {input->Name(), format, crop, output, &options_};
  if (outDir_ && !WriteOutputs(info, report, snapshots.get(), &error))
    return Fail(error);
  out_ << (options_.json ? SummaryJson(info, report)
                         : SummaryText(info, report));
  if (report.stalled) err_ << Name << StalledNote(report).substr(2);
  if (report.stopSignal != 0) {
    err_ << Name << "stopped by " << StopSignalName(report.stopSignal) << "\n";
    return ExitForSignal(report.stopSignal);
  }
  if (!report.problems.empty()) {
    err_ << Name
         << "the library's reports do not add up; see the problems "
            "in the summary\n";
    return ExitFailed;
  }
  if (report.shown == 0) {
    err_ << Name << "no frame was shown (" << report.droppedRender
         << " dropped on the render side, " << report.droppedDisplay
         << " on the display side); see the summary\n";
    return ExitFailed;
  }
  return ExitDone;
}

bool Run::WriteOutputs(const RunInfo& info, const Report& report,
                       SnapshotWriter* snapshots, std::string* error) {
  const Image sheet = DrawContactSheet(
      snapshots->Thumbnails(), info.input + ": frames shown across the clip");
  const Image timeline = DrawTimeline(
      report,
      info.input + ": timeline of the run (" +
          (options_.realtime ? "realtime" : "simulated") + " clock)",
      options_.displayRateHz, options_.clockOriginMs);
  auto png = [](const Image& image) {
    return [&image](const std::string& path, std::string* message) {
      return WritePng(path, image, message);
    };
  };
  if (sheet.width > 0 &&
      !outDir_->Write("contact-sheet.png", png(sheet), error))
    return false;
  return outDir_->Write("timeline.png", png(timeline), error) &&
         outDir_->WriteText("summary.txt", SummaryText(info, report), error) &&
         outDir_->WriteText("summary.json", SummaryJson(info, report), error);
}

}  // namespace

int RunPlayer(const Options& options, std::ostream& out, std::ostream& err,
              Report* report) {
  Run run(options, out, err);
  return run.Play(report);
}

}  // namespace OrvPlay
