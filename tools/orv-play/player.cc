#include "player.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/ipu_emulation.h"
#include "input/clip_generator.h"
#include "input/libav_source.h"
#include "orv_ipu_render.h"
#include "output/contact_sheet.h"
#include "output/file_write.h"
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
  // Each phase returns the exit status when the run ends in it, nothing
  // when the run goes on.
  std::optional<int> OpenInputAndPlan();
  std::optional<int> SetUp();
  bool PlayFrames(bool* quit);
  bool Stop(std::string* snapshotError);
  int Conclude(const Report& report, bool quit);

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
  std::string error_;

  // Made in this order and gone in the reverse, when the run is: the libav
  // log before the input, which may log from its decoding threads until it
  // is gone; the frame pool before everything that holds its frames, so
  // that it goes last.
  std::optional<LibavLog> libavLog_;
  bool simulated_ = true;
  std::int64_t delayUs_ = 0;
  std::optional<OrvHost::FramePool> frames_;
  std::unique_ptr<FrameSource> input_;
  OrvHost::Orientation orientation_{};
  VideoFormat format_{};
  std::int64_t frameCount_ = 0;
  std::int64_t expected_ = 0;
  CropRect crop_{};
  std::uint32_t shownWidth_ = 0;
  std::uint32_t shownHeight_ = 0;
  OutputPlan output_{};
  std::unique_ptr<SdlWindow> window_;
  std::optional<SourcePool> pool_;
  std::optional<RunLog> log_;
  std::optional<RequestTracker> tracker_;
  // Its time starts when it is made, in SetUp, as the run is about to.
  std::optional<WallClock> wall_;
  std::optional<RenderSide> render_;
  void* handle_ = nullptr;
  std::unique_ptr<SnapshotWriter> snapshots_;
  std::optional<DisplaySide> display_;
  std::optional<ProgressBar> progress_;
};

int Run::Play(Report* reportOut) {
  if (const std::optional<int> ended = OpenInputAndPlan()) return *ended;
  if (const std::optional<int> ended = SetUp()) return *ended;
  bool quit = false;
  const bool played = PlayFrames(&quit);
  std::string snapshotError;
  const bool snapshotsWritten = Stop(&snapshotError);
  if (!played) return Fail(error_);

  const RunLogSnapshot log = log_->TakeSnapshot();
  if (!log.failure.empty())
    return Fail("cannot keep the run's records: " + log.failure);
  // The analysis and the summary read and write the frames' records in
  // temporary files too.
  try {
    Report report = Analyse(log);
    const int status =
        snapshotsWritten ? Conclude(report, quit) : Fail(snapshotError);
    if (reportOut != nullptr) *reportOut = std::move(report);
    return status;
  } catch (const std::system_error& e) {
    return Fail(std::string("cannot keep the run's records: ") + e.what());
  }
}

// Opens the input and plans from its format the frames to play, the crop
// and the window's size.
std::optional<int> Run::OpenInputAndPlan() {
  libavLog_.emplace(options_.libavLog || isatty(STDERR_FILENO) != 1, err_);
  simulated_ = !options_.realtime;
  delayUs_ =
      static_cast<std::int64_t>(std::llround(options_.ipuDelayMs * 1000));
  PrepareIpu(EmulatedIpuBytes,
             simulated_ ? 0u : static_cast<unsigned>(delayUs_));
  frames_.emplace(options_.poolFrames + SpareFrames, DryPoolWait);
  input_ = OpenInput(options_, &*frames_, &error_);
  if (!input_) {
    ReleaseIpu();
    return Fail(error_);
  }
  orientation_ = input_->Intake().orientation;
  format_ = input_->Format();
  const std::int64_t available = input_->FrameCount() == UnknownFrameCount
                                     ? INT64_MAX
                                     : input_->FrameCount();
  frameCount_ = FramesToPlay(options_, format_, available);
  expected_ = std::min(frameCount_,
                       std::max<std::int64_t>(input_->ExpectedFrames(), 1));

  // --crop is taken inside the stream's own picture.
  crop_ = {format_.pictureX, format_.pictureY, format_.pictureWidth,
           format_.pictureHeight};
  if (options_.hasCrop) {
    const CropRect& c = options_.crop;
    if (std::uint64_t{c.x} + c.width > format_.pictureWidth ||
        std::uint64_t{c.y} + c.height > format_.pictureHeight)
      return Fail("--crop " + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + "+" + std::to_string(c.x) +
                      "+" + std::to_string(c.y) + " does not fit in the " +
                      std::to_string(format_.pictureWidth) + "x" +
                      std::to_string(format_.pictureHeight) + " pictures of " +
                      input_->Name(),
                  ExitBadOptions);
    crop_ = {format_.pictureX + c.x, format_.pictureY + c.y, c.width, c.height};
  }
  if (crop_.height < OutputRowGroup)
    err_ << Name << ShortPictureNote(crop_.height);
  // By default the window shows the picture at its display size: as wide
  // as its pixels' shape makes it, and turned upright.
  OrvHost::TurnedSize(orientation_, DisplayWidth(format_, crop_.width),
                      crop_.height, &shownWidth_, &shownHeight_);
  if (options_.windowWidth == 0) {
    options_.windowWidth = shownWidth_;
    options_.windowHeight = shownHeight_;
  }
  return std::nullopt;
}

// Makes the output folder and the window, and the run's parts around a
// render context: the source frames, the log, both sides and the progress.
std::optional<int> Run::SetUp() {
  if (!options_.outDir.empty()) {
    outDir_.emplace();
    if (!outDir_->Create(options_.outDir, options_.force, &error_)) {
      outDir_.reset();
      return Fail(error_);
    }
  }

  output_ =
      PlanOutput(options_.windowWidth, options_.windowHeight, options_.scale);
  if (options_.window) {
    window_ = SdlWindow::Open(Name + input_->Name(), options_.windowWidth,
                              options_.windowHeight, shownWidth_, shownHeight_,
                              &error_);
    if (!window_) return Fail(error_);
  }

  pool_.emplace(options_.poolFrames, &*frames_);

  log_.emplace();
  tracker_.emplace(simulated_, delayUs_);
  wall_.emplace();
  render_.emplace(input_.get(), frameCount_,
                  options_.hasCrop ? &options_.crop : nullptr,
                  options_.clockOriginMs, &*pool_, &*log_, &*tracker_,
                  simulated_ ? nullptr : &*wall_);
  RenderSide* render = &*render_;
  ObserveIpu(
      [render](const IpuSim::CallRecord& record) { render->Observe(record); });
  handle_ = OrvIpuRender::AttachIpuRender(
      render, reinterpret_cast<void*>(&RenderSide::OnFrameDone));
  render_->SetHandle(handle_);

  if (outDir_)
    snapshots_ = std::make_unique<SnapshotWriter>(&*outDir_, options_.pngEvery,
                                                  expected_);
  display_.emplace(handle_,
                   DisplaySettings{output_.windowWidth, output_.windowHeight,
                                   options_.scale, options_.copy, orientation_},
                   &*log_, &*tracker_, snapshots_.get(), window_.get());
  display_->Announce();

  progress_.emplace(options_.progress,
                    ProgressTotalFor(options_, *input_, frameCount_));
  libavLog_->PrintThrough(&*progress_);
  return std::nullopt;
}

// Plays every frame on the clock asked for. False with error_ set when the
// run failed.
bool Run::PlayFrames(bool* quit) {
  const RunParts parts = {handle_,
                          &*render_,
                          &*display_,
                          &*tracker_,
                          &*log_,
                          &*progress_,
                          options_.displayRateHz,
                          options_.clockOriginMs};
  if (window_) return RunWindowed(parts, &*wall_, window_.get(), quit, &error_);
  return simulated_ ? RunSimulated(parts, &error_)
                    : RunRealtime(parts, *wall_, nullptr, &error_);
}

// Ends the render context and the pictures. False with `snapshotError` set
// when the pictures could not all be written.
bool Run::Stop(std::string* snapshotError) {
  progress_->Finish();
  libavLog_->PrintThrough(nullptr);
  // A conversion held for simulated time must go on for the context's
  // reset to end. The reset reports every frame still queued as dropped.
  tracker_->Abort();
  OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgReset, 0, 0);
  OrvIpuRender::DetachIpuRender(handle_, nullptr);
  ReleaseIpu();
  // Finished before anything is discarded, so that no picture is written
  // after the discard.
  return !snapshots_ || snapshots_->Finish(snapshotError);
}

// Writes the outputs and the summary, and tells on the error stream why the
// run did not end well.
int Run::Conclude(const Report& report, bool quit) {
  const RunInfo info = {input_->Name(),
                        format_,
                        crop_,
                        output_,
                        &options_,
                        input_->Conversion(),
                        input_->Intake(),
                        libavLog_->Errors()};
  // A run that fails leaves nothing new in --out; its summary is still
  // printed, for the reason.
  const bool failed =
      report.stopSignal == 0 && (!report.problems.empty() || report.shown == 0);
  if (outDir_ && !failed &&
      !WriteOutputs(info, report, snapshots_.get(), &error_))
    return Fail(error_);
  if (outDir_ && failed) outDir_->Discard();
  if (options_.json) {
    StreamSummaryJson(info, report, [this](const char* data, std::size_t size) {
      out_.write(data, static_cast<std::streamsize>(size));
    });
  } else {
    out_ << SummaryText(info, report);
  }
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
         outDir_->Write(
             "summary.json",
             [&](const std::string& path, std::string* message) {
               FileWriter file(path);
               StreamSummaryJson(info, report,
                                 [&file](const char* data, std::size_t size) {
                                   file.Append(data, size);
                                 });
               return file.Close(message);
             },
             error);
}

}  // namespace

int RunPlayer(const Options& options, std::ostream& out, std::ostream& err,
              Report* report) {
  Run run(options, out, err);
  return run.Play(report);
}

}  // namespace OrvPlay
