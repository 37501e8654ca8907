/*
 * Drives the display from a clock tick: asks the library whether a frame is due, takes it, and
 * copies it out once. The tracker turns the library's dropped count into a source frame number,
 * which goes with the pixels to the sink, while each tick leaves one record in the log. Pixels go
 * straight into the screen's locked memory when they can, otherwise through surfaces kept here and
 * reused between frames. Sizes exchanged with the library are those of the coded picture; sizes
 * given to the screen and the sink are those after turning.
 */
#include "run/display_side.h"

#include <cstring>
#include <utility>

#include "orv_ipu_render.h"
#include "run/output_size.h"

namespace OrvPlay {
namespace {

constexpr std::uint32_t Depth16 = 16;
constexpr std::uint32_t Depth32 = 32;

}  // namespace

DisplaySide::DisplaySide(void* handle, const DisplaySettings& settings,
                         RunLog* log, RequestTracker* tracker,
                         SnapshotSink* sink, Screen* screen)
    : handle_(handle),
      settings_(settings),
      log_(log),
      tracker_(tracker),
      sink_(sink),
      screen_(screen),
      onDisplay_(false),
      lastNewFrameUs_(0),
      firstNewFrameUs_(-1),
      shown_(0),
      playedUs_(0) {}

// Gives the size in the library's orientation: with a quarter turn, a 1920x1080 window as shown
// becomes 1080x1920 here. A screen is asked on each call, so a resized window takes effect at the
// next due frame.
void DisplaySide::WindowSize(std::uint32_t* width,
                             std::uint32_t* height) const {
  const bool swap = settings_.orientation.SwapsSides();
  *width = swap ? settings_.windowHeight : settings_.windowWidth;
  *height = swap ? settings_.windowWidth : settings_.windowHeight;
  if (screen_ == nullptr) return;
  std::uint32_t screenWidth = 0;
  std::uint32_t screenHeight = 0;
  screen_->OutputSize(&screenWidth, &screenHeight);
  // Swapped before planning, because the whole groups of rows that PlanOutput keeps are rows of
  // the coded picture, not of the turned one.
  if (swap) std::swap(screenWidth, screenHeight);
  const OutputPlan plan =
      PlanOutput(screenWidth, screenHeight, settings_.scale);
  *width = plan.windowWidth;
  *height = plan.windowHeight;
}

void DisplaySide::Announce() {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  WindowSize(&width, &height);
  OrvIpuRender::NextFrameParams params = {
      sizeof(params),        width,          height, {0, 0, 0}, 0, 0,
      OrvIpuRender::NoClock, settings_.scale};
  OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgNextFrame, 0,
                            reinterpret_cast<std::uintptr_t>(&params));
  OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgSetPixelFormat, 0,
                            settings_.copy == CopyMode::Rows16
                                ? OrvIpuRender::PixelFormatRgb565
                                : OrvIpuRender::PixelFormatBgr32);
}

void DisplaySide::Tick(std::int64_t tick, std::int64_t runUs,
                       std::uint32_t clock) {
  TickRecord record = {tick, runUs, clock, 0, false, 0, 0, 0, 0, false};
  record.due =
      OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgFrameDue, 0, clock);
  // The same clock value goes into both messages, so that the due check and the choice of frame
  // refer to one instant.
  if (record.due == 1) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WindowSize(&width, &height);
    OrvIpuRender::NextFrameParams params = {
        sizeof(params), width, height, {0, 0, 0}, 0, 0, clock, settings_.scale};
    record.nextSent = true;
    record.nextResult =
        OrvIpuRender::SendMessage(handle_, OrvIpuRender::MsgNextFrame, 0,
                                  reinterpret_cast<std::uintptr_t>(&params));
    // The library writes its answer into params: the dropped count and the size of the picture,
    // which sizes the copy.
    record.dropped = params.dropped;
    record.width = params.width;
    record.height = params.height;
    if (record.nextResult == 0) {
      onDisplay_ = true;
      // A count of 0 means the same frame stays on display, so nothing is copied or counted. With
      // a count of 3 the tracker moves on by three frames, but only the one now on display is
      // copied and shown_ grows by one.
      if (params.dropped > 0) {
        const std::int64_t source = tracker_->Passed(params.dropped);
        lastNewFrameUs_ = runUs;
        // Set once; -1 marks "none yet" because 0 is a valid run time. New frames at 100000 and
        // 140000 us give a played time of 40000.
        if (firstNewFrameUs_ < 0) firstNewFrameUs_ = runUs;
        // relaxed: like shown_.
        playedUs_.store(runUs - firstNewFrameUs_, std::memory_order_relaxed);
        // relaxed: the display thread is the only writer; readers only
        // show the count.
        const std::int64_t shownIndex =
            shown_.fetch_add(1, std::memory_order_relaxed);
        CopyOut(params.width, params.height, source, shownIndex);
      }
    }
  }
  record.onDisplay = onDisplay_;
  log_->AddTick(record);
}

void DisplaySide::CopyOut(std::uint32_t width, std::uint32_t height,
                          std::int64_t source, std::int64_t shownIndex) {
  const int depth =
      settings_.copy == CopyMode::Rows16 ? int{Depth16} : int{Depth32};
  const std::size_t bytesPerPixel = depth == Depth16 ? 2 : 4;
  const std::size_t pixels = std::size_t{width} * height;
  const OrvHost::Orientation& orientation = settings_.orientation;
  const bool upright = orientation.Upright();
  std::uint32_t shownWidth = 0;
  std::uint32_t shownHeight = 0;
  OrvHost::TurnedSize(orientation, width, height, &shownWidth, &shownHeight);
  std::size_t pitch = width * bytesPerPixel;
  std::size_t screenPitch = 0;
  // A null from Lock is no error: the frame then goes to the player's own surface, as it does
  // without a screen.
  void* screen = screen_ != nullptr ? screen_->Lock(shownWidth, shownHeight,
                                                    depth, &screenPitch)
                                    : nullptr;
  const bool onScreen = screen != nullptr;
  // Upright frames are copied straight into the screen's memory; turned
  // ones are copied out first and turned into it.
  void* dest = onScreen && upright ? screen : nullptr;
  // The screen's rows may be longer than the picture's, so its own pitch must be used.
  if (dest != nullptr) pitch = screenPitch;
  if (dest == nullptr) {
    pitch = width * bytesPerPixel;
    if (depth == Depth16) {
      surface16_.resize(pixels);
      dest = surface16_.data();
    } else {
      surface32_.resize(pixels);
      dest = surface32_.data();
    }
  }
  auto* bytes = static_cast<std::uint8_t*>(dest);
  // Both calls pack two values into one word: 640x480 gives 0x028001E0 for the whole picture, and
  // a 16-bit row of 640 pixels gives 0x00100280.
  if (settings_.copy == CopyMode::Picture) {
    OrvIpuRender::OrvIpuBlitRGBAPic(handle_, width << 16 | height,
                                    static_cast<std::uint32_t>(pitch), dest);
  } else {
    for (std::uint32_t y = 0; y < height; ++y)
      OrvIpuRender::OrvIpuBlit(handle_, y,
                               static_cast<std::uint32_t>(depth) << 16 | width,
                               bytes + y * pitch);
  }
  const void* shown = dest;
  std::size_t shownPitch = pitch;
  if (!upright) {
    if (onScreen) {
      shown = screen;
      shownPitch = screenPitch;
    } else {
      // Turning keeps the number of pixels, so this fits either shape; 16-bit pixels fill only
      // half of it.
      turned_.resize(pixels);
      shown = turned_.data();
      shownPitch = shownWidth * bytesPerPixel;
    }
    OrvHost::TurnPicture(orientation, dest, pitch, width, height, bytesPerPixel,
                         const_cast<void*>(shown), shownPitch);
  }
  // A frame the tracker cannot name (-1) is shown but not written.
  if (sink_ != nullptr && source >= 0 && sink_->Wants(source, shownIndex))
    sink_->Take(source, shownIndex,
                Snapshot(shown, shownPitch, depth, shownWidth, shownHeight));
  // Comes after the sink's copy, since `shown` may point into the locked memory.
  if (onScreen) screen_->Unlock();
}

// Packs the rows without their padding and widens 16-bit pixels, so the image owns its pixels and
// outlives the surface.
Image DisplaySide::Snapshot(const void* pixels, std::size_t pitch, int depth,
                            std::uint32_t width, std::uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(std::size_t{width} * height);
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = bytes + y * pitch;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (depth == Depth16) {
        std::uint16_t p;
        // memcpy reads the pixel without relying on the alignment or type of the memory behind the
        // row.
        std::memcpy(&p, row + 2 * std::size_t{x}, sizeof(p));
        image.pixels.push_back(WidenRgb565(p));
      } else {
        std::uint32_t p;
        std::memcpy(&p, row + 4 * std::size_t{x}, sizeof(p));
        image.pixels.push_back(p);
      }
    }
  }
  return image;
}

}  // namespace OrvPlay
