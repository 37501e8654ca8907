#include "run/render_side.h"

#include <algorithm>
#include <vector>

#include "orv_ipu_render.h"

namespace OrvPlay {

RenderSide::RenderSide(FrameSource* input, std::int64_t frameCount,
                       const CropRect* crop, std::uint32_t clockOriginMs,
                       SourcePool* pool, RunLog* log, RequestTracker* tracker,
                       const WallClock* wall)
    : input_(input),
      frameCount_(frameCount),
      hasCrop_(crop != nullptr),
      crop_(crop != nullptr ? *crop : CropRect{0, 0, 0, 0}),
      clockOriginMs_(clockOriginMs),
      pool_(pool),
      log_(log),
      tracker_(tracker),
      wall_(wall),
      handle_(nullptr),
      nextToRead_(0),
      inputEnded_(false) {}

bool RenderSide::Fill(std::string* error) {
  for (int i = 0; i < pool_->Size() && !InputEnded(); ++i) {
    SourceFrame& frame = pool_->At(i);
    // acquire: pairs with the release in Done, so the library is finished
    // with the frame's memory before it is overwritten here.
    if (frame.state.load(std::memory_order_acquire) != SourceState::Free)
      continue;
    std::int64_t timeUs = 0;
    const ReadResult read =
        input_->ReadNext(pool_->Frames(), &frame.host, &timeUs, error);
    if (read == ReadResult::Failed) return false;
    if (read == ReadResult::End) {
      inputEnded_ = true;
      break;
    }
    log_->AddRead();
    frame.source = nextToRead_;
    frame.timestamp = TimestampAt(clockOriginMs_, timeUs);
    frame.refusals = 0;
    // relaxed: Filled frames are this thread's alone.
    frame.state.store(SourceState::Filled, std::memory_order_relaxed);
    ++nextToRead_;
  }
  return true;
}

int RenderSide::Offer(int limit, std::int64_t nowUs) {
  std::vector<SourceFrame*> filled;
  for (int i = 0; i < pool_->Size(); ++i) {
    SourceFrame& frame = pool_->At(i);
    if (frame.state.load(std::memory_order_relaxed) == SourceState::Filled)
      filled.push_back(&frame);
  }
  std::sort(filled.begin(), filled.end(),
            [](const SourceFrame* a, const SourceFrame* b) {
              return a->source < b->source;
            });
  int accepted = 0;
  for (SourceFrame* frame : filled) {
    if (accepted >= limit) break;
    frame->queuedUs = nowUs;
    frame->task = SourceFrame::Task();
    // release: pairs with the acquire in SourcePool::Find, which the
    // library's render thread may run for another frame's task before this
    // one reaches it, so that it reads this frame's fields as filled here.
    frame->state.store(SourceState::Queued, std::memory_order_release);
    const OrvHost::HostFrame& host = frame->host;
    const CropRect crop = CropOf(host.picture);
    OrvIpuRender::QueueFrameParams params = {
        sizeof(params),  host.frame->mem.physAddr,
        host.width,      host.height,
        crop.x,          crop.y,
        crop.width,      crop.height,
        frame->timestamp};
    tracker_->Queueing();
    if (OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgQueueFrame, 0,
                                  reinterpret_cast<std::uintptr_t>(&params)) !=
        0) {
      tracker_->Refused();
      frame->state.store(SourceState::Filled, std::memory_order_relaxed);
      ++frame->refusals;
      log_->AddRefusal();
      break;
    }
    log_->AddQueued({frame->source, frame->timestamp, nowUs, frame->refusals});
    ++accepted;
  }
  return accepted;
}

CropRect RenderSide::CropOf(const OrvHost::PictureRect& picture) const {
  if (!hasCrop_) return {picture.x, picture.y, picture.width, picture.height};
  // --crop is inside the picture; a picture that shrank mid-stream keeps
  // what of the crop it still has.
  const std::uint32_t x = std::min(crop_.x, picture.width - 1);
  const std::uint32_t y = std::min(crop_.y, picture.height - 1);
  return {picture.x + x, picture.y + y,
          std::min(crop_.width, picture.width - x),
          std::min(crop_.height, picture.height - y)};
}

int RenderSide::Waiting() const {
  int waiting = 0;
  for (int i = 0; i < pool_->Size(); ++i) {
    if (pool_->At(i).state.load(std::memory_order_relaxed) ==
        SourceState::Filled)
      ++waiting;
  }
  return waiting;
}

bool RenderSide::Finished() {
  return InputEnded() && Waiting() == 0 && tracker_->Outstanding() == 0;
}

void RenderSide::OnFrameDone(void* userData, std::uint32_t srcPhys,
                             std::int32_t value) {
  static_cast<RenderSide*>(userData)->Done(srcPhys, value);
}

void RenderSide::Done(std::uint32_t srcPhys, std::int32_t value) {
  SourceFrame* frame = pool_->Find(srcPhys);
  if (frame == nullptr ||
      frame->state.load(std::memory_order_relaxed) != SourceState::Queued) {
    log_->AddDone({-1, value, false, 0, 0, 0, 0, 0});
    tracker_->Done();
    return;
  }
  const SourceFrame::Task& task = frame->task;
  std::int64_t doneUs = 0;
  if (wall_ != nullptr) {
    doneUs = wall_->NowUs();
  } else {
    doneUs = task.converted ? task.simulatedEndUs : tracker_->NowUs();
  }
  log_->AddDone({frame->source, value, task.converted, doneUs, task.outWidth,
                 task.outHeight, task.outFourcc, task.wallUs});
  frame->task = SourceFrame::Task();
  pool_->Let(frame);
  // release: pairs with the acquire in Fill; the library is done with the
  // frame (the callback comes after its last use).
  frame->state.store(SourceState::Free, std::memory_order_release);
  tracker_->Done();
}

void RenderSide::Observe(const IpuSim::CallRecord& record) {
  if (record.call == IpuSim::Call::TaskInit) {
    SourceFrame* frame = pool_->Find(record.input.physAddr);
    // A refused set-up converts nothing: the library hands the buffer back
    // and reports the frame as a render-side drop.
    if (frame == nullptr || record.result < 0) return;
    SourceFrame::Task& task = frame->task;
    task.converted = true;
    task.outWidth = record.output.windowWidth;
    task.outHeight = record.output.frameHeight;
    task.outFourcc = record.output.fourcc;
    task.simulatedEndUs = tracker_->ConversionStarted(frame->queuedUs);
    task.started = std::chrono::steady_clock::now();
  } else if (record.call == IpuSim::Call::BufUpdate) {
    SourceFrame* frame = pool_->Find(record.inputPhys);
    if (frame == nullptr) return;
    frame->task.wallUs =
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - frame->task.started)
            .count();
  }
}

}  // namespace OrvPlay
