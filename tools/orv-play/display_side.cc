/*
 * Plays the display's part against the render library, one Tick at a time. A tick asks whether a
 * frame is due, requests it, copies a new one into a surface owned here, offers a snapshot to the
 * sink and ends with a log record. `accounted_` carries the position in the source from tick to
 * tick, and the surfaces carry pixels from CopyOut to Snapshot.
 */
#include "display_side.h"

#include "orv_ipu_render.h"

namespace OrvPlay {
namespace {

constexpr std::uint32_t Depth16 = 16;
constexpr std::uint32_t Depth32 = 32;

}  // namespace

DisplaySide::DisplaySide(void* handle, const DisplaySettings& settings,
                         RunLog* log, SnapshotSink* sink)
    : handle_(handle),
      settings_(settings),
      log_(log),
      sink_(sink),
      accounted_(0),
      onDisplay_(false),
      lastNewFrameUs_(0),
      shown_(0) {}

// Sends the window size and scale with NoClock in place of a time. The reply is not looked at, and
// nothing is copied, counted or logged.
void DisplaySide::Announce() {
  OrvIpuRender::NextFrameParams params = {sizeof(params),
                                          settings_.windowWidth,
                                          settings_.windowHeight,
                                          {0, 0, 0},
                                          0,
                                          0,
                                          OrvIpuRender::NoClock,
                                          settings_.scale};
  OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgNextFrame, 0,
                            reinterpret_cast<std::uintptr_t>(&params));
}

void DisplaySide::Tick(std::int64_t tick, std::int64_t runUs,
                       std::uint32_t clock) {
  // Starts out as a tick without a frame, so ticks where nothing is due or the request fails are
  // logged too.
  TickRecord record = {tick, runUs, clock, 0, false, 0, 0, 0, 0, false};
  record.due =
      OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgFrameDue, 0, clock);
  if (record.due == 1) {
    OrvIpuRender::NextFrameParams params = {sizeof(params),
                                            settings_.windowWidth,
                                            settings_.windowHeight,
                                            {0, 0, 0},
                                            0,
                                            0,
                                            clock,
                                            settings_.scale};
    record.nextSent = true;
    record.nextResult =
        OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgNextFrame, 0,
                                  reinterpret_cast<std::uintptr_t>(&params));
    // The library answers through `params`, so the size used from here on is the one it wrote
    // back, not necessarily that of the settings.
    record.dropped = params.dropped;
    record.width = params.width;
    record.height = params.height;
    if (record.nextResult == 0) {
      onDisplay_ = true;
      // `dropped` counts the source frames used up by this request, the shown one included. With 5
      // accounted for and 3 dropped, the total is 8 and the frame on display has index 7; frames 5
      // and 6 were passed over. Zero means no new frame, so the surface and the counts stay as
      // they are.
      if (params.dropped > 0) {
        accounted_ += params.dropped;
        lastNewFrameUs_ = runUs;
        CopyOut(params.width, params.height);
        // relaxed: the display thread is the only writer; readers only
        // show the count.
        const std::int64_t shownIndex =
            shown_.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t source = accounted_ - 1;
        // Wants is asked first so that the full copy made by Snapshot is spent on wanted frames
        // alone.
        if (sink_ != nullptr && sink_->Wants(source, shownIndex))
          sink_->Take(source, shownIndex,
                      Snapshot(params.width, params.height));
      }
    }
  }
  // Stays true once a first request has succeeded, also on later ticks that bring nothing.
  record.onDisplay = onDisplay_;
  log_->AddTick(record);
}

void DisplaySide::CopyOut(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider.
  const std::size_t pixels = std::size_t{width} * height;
  switch (settings_.copy) {
    case CopyMode::Rows16:
      surface16_.resize(pixels);
      // The third argument packs the depth above the width: 1280 pixels at 16 bits give
      // 0x00100500. The width must therefore fit in 16 bits.
      for (std::uint32_t y = 0; y < height; ++y)
        OrvIpuRender::OrvIpuBlit(handle_, y, Depth16 << 16 | width,
                                 &surface16_[std::size_t{y} * width]);
      break;
    case CopyMode::Rows32:
      surface32_.resize(pixels);
      for (std::uint32_t y = 0; y < height; ++y)
        OrvIpuRender::OrvIpuBlit(handle_, y, Depth32 << 16 | width,
                                 &surface32_[std::size_t{y} * width]);
      break;
    case CopyMode::Picture:
      surface32_.resize(pixels);
      // Here the width is in the upper half and the height in the lower, 0x050002D0 for 1280x720,
      // followed by the row length in bytes at 4 per pixel.
      OrvIpuRender::OrvIpuBlitRGBAPic(handle_, width << 16 | height, width * 4,
                                      surface32_.data());
      break;
  }
}

Image DisplaySide::Snapshot(std::uint32_t width, std::uint32_t height) const {
  Image image;
  image.width = width;
  image.height = height;
  // Must follow a CopyOut of the same size, since it reads whichever surface that call filled.
  // 16-bit pixels are widened one by one; the other two modes share the 32-bit surface, which is
  // copied as it is.
  if (settings_.copy == CopyMode::Rows16) {
    image.pixels.reserve(surface16_.size());
    for (std::uint16_t p : surface16_) image.pixels.push_back(WidenRgb565(p));
  } else {
    image.pixels = surface32_;
  }
  return image;
}

}  // namespace OrvPlay
