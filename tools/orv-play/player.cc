#include "player.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "base/ipu_emulation.h"
#include "input/clip_generator.h"
#include "input/libav_source.h"
#include "orv_ipu_render.h"
#include "output/contact_sheet.h"
#include "output/libav_log.h"
#include "output/output_dir.h"
#include "output/png_writer.h"
#include "output/snapshot_writer.h"
#include "output/summary.h"
#include "output/timeline.h"
#include "run/display_side.h"
#include "run/output_size.h"
#include "run/progress.h"
#include "run/render_side.h"
#include "run/request_tracker.h"
#include "run/run_log.h"
#include "run/run_loop.h"
#include "run/stop_signal.h"
#include "window/run_window.h"
#include "window/sdl_window.h"

namespace OrvPlay {
namespace {

constexpr char Name[] = "orv-play: ";
// IPU memory that the stand-in reserves for a run: address space only,
// touched as frames use it, and set before the input is opened, since the
// first frame is decoded into it.
constexpr std::size_t EmulatedIpuBytes =
    sizeof(void*) >= 8 ? std::size_t{3} << 30 : std::size_t{768} << 20;
// Frames of the host pool beyond the player's own and the decoder's: the
// frame in hand and a colour correction's target.
constexpr int SpareFrames = 2;
// How long a source frame may take to come back when every one is held.
constexpr std::chrono::seconds DryPoolWait{10};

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

std::unique_ptr<FrameSource> OpenInput(const Options& o,
                                       OrvHost::FramePool* pool,
                                       std::string* error) {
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
  return LibavSource::Open(o.input, pool, o.direct, error);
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
  // Made before the input, which may log from its decoding threads until
  // it is gone.
  LibavLog libavLog(options_.libavLog || isatty(STDERR_FILENO) != 1, err_);
  const bool simulated = !options_.realtime;
  const auto delayUs =
      static_cast<std::int64_t>(std::llround(options_.ipuDelayMs * 1000));
  PrepareIpu(EmulatedIpuBytes, simulated ? 0u : static_cast<unsigned>(delayUs));
  // Declared before everything that holds its frames, so that it goes last.
  OrvHost::FramePool frames(options_.poolFrames + SpareFrames, DryPoolWait);
  std::unique_ptr<FrameSource> input = OpenInput(options_, &frames, &error);
  if (!input) {
    ReleaseIpu();
    return Fail(error);
  }
  const OrvHost::Orientation orientation = input->Intake().orientation;
  const VideoFormat format = input->Format();
  const std::int64_t available = input->FrameCount() == UnknownFrameCount
                                     ? INT64_MAX
                                     : input->FrameCount();
  const std::int64_t frameCount = FramesToPlay(options_, format, available);
  const std::int64_t expected =
      std::min(frameCount, std::max<std::int64_t>(input->ExpectedFrames(), 1));

  // --crop is taken inside the stream's own picture.
  CropRect crop = {format.pictureX, format.pictureY, format.pictureWidth,
                   format.pictureHeight};
  if (options_.hasCrop) {
    const CropRect& c = options_.crop;
    if (std::uint64_t{c.x} + c.width > format.pictureWidth ||
        std::uint64_t{c.y} + c.height > format.pictureHeight)
      return Fail("--crop " + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + "+" + std::to_string(c.x) +
                      "+" + std::to_string(c.y) + " does not fit in the " +
                      std::to_string(format.pictureWidth) + "x" +
                      std::to_string(format.pictureHeight) + " pictures of " +
                      input->Name(),
                  ExitBadOptions);
    crop = {format.pictureX + c.x, format.pictureY + c.y, c.width, c.height};
  }
  if (crop.height < OutputRowGroup)
    err_ << Name << ShortPictureNote(crop.height);
  // By default the window shows the picture at its display size: as wide
  // as its pixels' shape makes it, and turned upright.
  std::uint32_t shownWidth = 0;
  std::uint32_t shownHeight = 0;
  OrvHost::TurnedSize(orientation, DisplayWidth(format, crop.width),
                      crop.height, &shownWidth, &shownHeight);
  if (options_.windowWidth == 0) {
    options_.windowWidth = shownWidth;
    options_.windowHeight = shownHeight;
  }

  if (!options_.outDir.empty()) {
    outDir_.emplace();
    if (!outDir_->Create(options_.outDir, options_.force, &error)) {
      outDir_.reset();
      return Fail(error);
    }
  }

  const OutputPlan output =
      PlanOutput(options_.windowWidth, options_.windowHeight, options_.scale);
  std::unique_ptr<SdlWindow> window;
  if (options_.window) {
    window =
        SdlWindow::Open(Name + input->Name(), options_.windowWidth,
                        options_.windowHeight, shownWidth, shownHeight, &error);
    if (!window) return Fail(error);
  }

  SourcePool pool(options_.poolFrames, &frames);

  RunLog log;
  RequestTracker tracker(simulated, delayUs);
  WallClock wall;
  const CropRect optionCrop = options_.crop;
  RenderSide render(input.get(), frameCount,
                    options_.hasCrop ? &optionCrop : nullptr,
                    options_.clockOriginMs, &pool, &log, &tracker,
                    simulated ? nullptr : &wall);
  ObserveIpu(
      [&render](const IpuSim::CallRecord& record) { render.Observe(record); });
  void* handle = OrvIpuRender::AttachIpuRender(
      &render, reinterpret_cast<void*>(&RenderSide::OnFrameDone));
  render.SetHandle(handle);

  std::unique_ptr<SnapshotWriter> snapshots;
  if (outDir_)
    snapshots = std::make_unique<SnapshotWriter>(&*outDir_, options_.pngEvery,
                                                 expected);
  DisplaySide display(handle,
                      {output.windowWidth, output.windowHeight, options_.scale,
                       options_.copy, orientation},
                      &log, snapshots.get(), window.get());
  display.Announce();

  ProgressBar progress(options_.progress,
                       ProgressTotalFor(options_, *input, frameCount));
  libavLog.PrintThrough(&progress);
  const RunParts parts = {handle,
                          &render,
                          &display,
                          &tracker,
                          &log,
                          &progress,
                          options_.displayRateHz,
                          options_.clockOriginMs};
  bool quit = false;
  bool played = false;
  if (window) {
    played = RunWindowed(parts, &wall, window.get(), &quit, &error);
  } else {
    played = simulated ? RunSimulated(parts, &error)
                       : RunRealtime(parts, wall, nullptr, &error);
  }
  progress.Finish();
  libavLog.PrintThrough(nullptr);
  // A conversion held for simulated time must go on for the context's
  // reset to end. The reset reports every frame still queued as dropped.
  tracker.Abort();
  OrvIpuRender::SendMessage(handle, OrvIpuRender::MsgReset, 0, 0);
  OrvIpuRender::DetachIpuRender(handle, nullptr);
  ReleaseIpu();
  // Finished before anything is discarded, so that no picture is written
  // after the discard.
  std::string snapshotError;
  const bool snapshotsWritten = !snapshots || snapshots->Finish(&snapshotError);
  if (!played) return Fail(error);

  const Report report = Analyse(log.Snapshot());
  if (reportOut != nullptr) *reportOut = report;
  if (!snapshotsWritten) return Fail(snapshotError);

  const RunInfo info = {input->Name(),   format,           crop,
                        output,          &options_,        input->Conversion(),
                        input->Intake(), libavLog.Errors()};
  if (outDir_ && !WriteOutputs(info, report, snapshots.get(), &error))
    return Fail(error);
  out_ << (options_.json ? SummaryJson(info, report)
                         : SummaryText(info, report));
  if (report.stalled) err_ << Name << StalledNote(report).substr(2);
  if (report.stopSignal != 0) {
    err_ << Name << "stopped by " << StopSignalName(report.stopSignal) << "\n";
    return ExitForSignal(report.stopSignal);
  }
  if (quit) err_ << Name << "stopped from the window\n";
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
