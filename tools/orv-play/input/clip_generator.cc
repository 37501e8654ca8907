/*
 * Draws a scrolling colour-bar clip on the CPU, one planar 4:2:0 frame for each successful
 * ReadNext. ReadNext takes a frame from the pool, describes its planes in a layout, has MakeFrame
 * paint them and derives the time from the frame's index. MakeFrame paints in layers, first the
 * bars, then the black box, then the digits, so each layer covers the one before. Its picture
 * depends only on the index and on the clip's size and length. The plane offsets are worked out in
 * both methods and must stay in agreement.
 */
#include "input/clip_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace OrvPlay {
namespace {

struct Yuv {
  std::uint8_t y;
  std::uint8_t u;
  std::uint8_t v;
};

// BT.601 limited range: luma 16 to 235, chroma 16 to 240 around 128.
Yuv ToYuv(Rgb c) {
  const double r = c.r / 255.0;
  const double g = c.g / 255.0;
  const double b = c.b / 255.0;
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  auto code = [](double value) {
    return static_cast<std::uint8_t>(
        std::lround(std::clamp(value, 0.0, 255.0)));
  };
  // The divisors are 2 * (1 - 0.114) and 2 * (1 - 0.299). They bring b - y and r - y into -0.5 to
  // 0.5, so chroma stays within 112 of 128. Full red has y = 0.299 and is coded as 81, 90, 240.
  return {code(16 + 219 * y), code(128 + 224 * (b - y) / 1.772),
          code(128 + 224 * (r - y) / 1.402)};
}

constexpr std::uint8_t LumaBlack = 16;
constexpr std::uint8_t LumaWhite = 235;
constexpr std::uint8_t ChromaZero = 128;

// Seven-segment digits, pixels.
constexpr std::uint32_t DigitWidth = 44;
constexpr std::uint32_t DigitHeight = 80;
constexpr std::uint32_t SegmentThickness = 10;
constexpr std::uint32_t DigitGap = 16;
constexpr std::uint32_t BoxPadding =
    (ClipGenerator::BoxHeight - DigitHeight) / 2;
// Four digits cover indices up to 9999; a longer clip gets a wider box.
constexpr std::size_t MinDigits = 4;

// Segments a to g as bits 0 to 6, per digit.
constexpr std::uint8_t SegmentMasks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                           0x6D, 0x7D, 0x07, 0x7F, 0x6F};

struct Rect {
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

// Segment rectangles relative to the digit's top-left corner, a to g.
constexpr std::uint32_t Half = DigitHeight / 2;
constexpr std::uint32_t T = SegmentThickness;
// The upright segments are 45 rows high and overlap at rows 35 to 44, so the strokes of 0, 1 and 7
// have no gap where g is unlit.
constexpr Rect Segments[7] = {
    {0, 0, DigitWidth, T},                            // a, top
    {DigitWidth - T, 0, T, Half + T / 2},             // b, top right
    {DigitWidth - T, Half - T / 2, T, Half + T / 2},  // c, bottom right
    {0, DigitHeight - T, DigitWidth, T},              // d, bottom
    {0, Half - T / 2, T, Half + T / 2},               // e, bottom left
    {0, 0, T, Half + T / 2},                          // f, top left
    {0, Half - T / 2, DigitWidth, T},                 // g, middle
};

void FillRect(std::uint8_t* plane, std::uint32_t stride,
              std::uint32_t planeWidth, std::uint32_t planeHeight, Rect r,
              std::uint8_t value) {
  const std::uint32_t right = std::min(r.x + r.width, planeWidth);
  const std::uint32_t bottom = std::min(r.y + r.height, planeHeight);
  for (std::uint32_t y = r.y; y < bottom; ++y) {
    if (r.x < right)
      std::memset(plane + std::size_t{y} * stride + r.x, value, right - r.x);
  }
}

}  // namespace

ClipGenerator::ClipGenerator(std::uint32_t width, std::uint32_t height,
                             std::int64_t frameCount)
    : width_(width), height_(height), frameCount_(frameCount), next_(0) {}

const std::array<Rgb, ClipGenerator::BarCount>& ClipGenerator::BarColours() {
  // The order runs from brightest to darkest, and BarAt's result is an index into it.
  static const std::array<Rgb, BarCount> colours = {{{255, 255, 255},
                                                     {255, 255, 0},
                                                     {0, 255, 255},
                                                     {0, 255, 0},
                                                     {255, 0, 255},
                                                     {255, 0, 0},
                                                     {0, 0, 255},
                                                     {0, 0, 0}}};
  return colours;
}

int ClipGenerator::BarAt(std::int64_t frame, std::uint32_t x,
                         std::uint32_t width) {
  // Adding the scroll to x moves the bars left. At width 1280 a bar is 160 columns wide: in frame
  // 0 bar 1 starts at x = 160, in frame 1 at x = 156, since 4 + 156 = 160 and 160 * 8 / 1280 = 1.
  // The remainder is below `width`, so the result stays below BarCount; `width` must not be 0.
  const std::uint64_t shifted =
      (static_cast<std::uint64_t>(frame) * ScrollPixelsPerFrame + x) % width;
  return static_cast<int>(shifted * BarCount / width);
}

ReadResult ClipGenerator::ReadNext(OrvHost::FramePool* pool,
                                   OrvHost::HostFrame* frame,
                                   std::int64_t* timeUs, std::string* error) {
  if (next_ >= frameCount_) return ReadResult::End;
  const std::size_t luma = std::size_t{width_} * height_;
  // Rounded up, so an odd last column or row still has a chroma sample. For 1280 x 720 luma is
  // 921600 bytes, each chroma plane 230400 and the whole frame 1382400.
  const std::size_t chroma =
      (std::size_t{width_} + 1) / 2 * ((std::size_t{height_} + 1) / 2);
  // The rows at the picture's own width, as MakeFrame draws them.
  const OrvHost::FrameLayout layout = {width_, height_, luma, luma + chroma,
                                       luma + 2 * chroma};
  OrvHost::PoolFrame* target = pool->Acquire(layout.bytes, error);
  if (target == nullptr) return ReadResult::Failed;
  target->layout = layout;
  *frame = OrvHost::HostFrame();
  frame->frame = target;
  frame->width = width_;
  frame->height = height_;
  frame->picture = {0, 0, width_, height_};
  MakeFrame(next_, target->Pixels());
  *timeUs = next_ * 1000000 / FramesPerSecond;
  // Moves on only after a frame was made, so a call that got no pool frame leaves the same index
  // for the next call. Times come from the index, not from a running sum, so rounding does not
  // build up: 0, 33333, 66666, 100000.
  ++next_;
  return ReadResult::Frame;
}

void ClipGenerator::MakeFrame(std::int64_t index, std::uint8_t* dst) const {
  // Converted once, on the first call, and shared by all clips, since the colours do not depend on
  // the size.
  static const std::array<Yuv, BarCount> codes = [] {
    std::array<Yuv, BarCount> c;
    for (int i = 0; i < BarCount; ++i) c[i] = ToYuv(BarColours()[i]);
    return c;
  }();
  const std::uint32_t chromaWidth = (width_ + 1) / 2;
  const std::uint32_t chromaHeight = (height_ + 1) / 2;
  std::uint8_t* luma = dst;
  std::uint8_t* u = luma + std::size_t{width_} * height_;
  std::uint8_t* v = u + std::size_t{chromaWidth} * chromaHeight;

  // Bars: every row of a plane is the same, so one row is made and copied.
  for (std::uint32_t x = 0; x < width_; ++x)
    luma[x] = codes[BarAt(index, x, width_)].y;
  for (std::uint32_t x = 0; x < chromaWidth; ++x) {
    // A chroma sample takes the colour of the left one of the two luma columns it covers; nothing
    // is averaged. With an odd width the last sample reads column width - 1, still inside the
    // picture.
    const Yuv& c = codes[BarAt(index, 2 * x, width_)];
    u[x] = c.u;
    v[x] = c.v;
  }
  for (std::uint32_t y = 1; y < height_; ++y)
    std::memcpy(luma + std::size_t{y} * width_, luma, width_);
  for (std::uint32_t y = 1; y < chromaHeight; ++y) {
    std::memcpy(u + std::size_t{y} * chromaWidth, u, chromaWidth);
    std::memcpy(v + std::size_t{y} * chromaWidth, v, chromaWidth);
  }

  // The frame number, on a black box.
  std::string digits = std::to_string(index);
  // Padded to the length of the clip's last index, so the box keeps its width throughout. A clip
  // of 300 frames ends at 299 and still gets the minimum of four, so frame 7 reads 0007; one of
  // 10001 frames gets five.
  const std::size_t wanted = std::max(
      MinDigits,
      std::to_string(std::max<std::int64_t>(frameCount_ - 1, 0)).size());
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
  const auto count = static_cast<std::uint32_t>(digits.size());
  // Four digits give 2 * 12 + 4 * 44 + 3 * 16 = 248 columns.
  const Rect box = {
      BoxLeft, BoxTop,
      2 * BoxPadding + count * DigitWidth + (count - 1) * DigitGap, BoxHeight};
  FillRect(luma, width_, width_, height_, box, LumaBlack);
  // Every term of the box is even, so halving is exact and the chroma box covers the same area as
  // the luma box. Neutral chroma here is also why the digits need writing in luma only.
  const Rect chromaBox = {box.x / 2, box.y / 2, box.width / 2, box.height / 2};
  FillRect(u, chromaWidth, chromaWidth, chromaHeight, chromaBox, ChromaZero);
  FillRect(v, chromaWidth, chromaWidth, chromaHeight, chromaBox, ChromaZero);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t left = box.x + BoxPadding + i * (DigitWidth + DigitGap);
    const std::uint32_t top = box.y + BoxPadding;
    // Relies on `index` not being negative: a minus sign would fall outside the ten masks.
    const std::uint8_t mask = SegmentMasks[digits[i] - '0'];
    for (int s = 0; s < 7; ++s) {
      if ((mask >> s & 1) == 0) continue;
      const Rect& seg = Segments[s];
      FillRect(luma, width_, width_, height_,
               {left + seg.x, top + seg.y, seg.width, seg.height}, LumaWhite);
    }
  }
}

}  // namespace OrvPlay
