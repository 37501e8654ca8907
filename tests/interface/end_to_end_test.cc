// A test player written against the public header alone, linked with the
// shared library as a real player loads it. Its source frames come from the
// IPU stand-in's contiguous memory, where a decoder would put them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"

namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::GetDisplayQueueLength;
using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::OrvIpuBlit;
using OrvIpuRender::OrvIpuBlitRGBAPic;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::Done;
using render_test::DoneLog;

constexpr std::uint32_t SourceWidth = 64;
constexpr std::uint32_t SourceHeight = 48;
constexpr std::uint16_t Depth16 = 16;

// Flat I420 colours in limited-range BT.601 and their RGB565 pixels.
struct Colour {
  std::uint8_t y, u, v;
  std::uint16_t rgb565;
};
constexpr Colour Black{16, 128, 128, 0x0000};
constexpr Colour White{235, 128, 128, 0xFFFF};
constexpr Colour Red{81, 90, 240, 0xF800};
constexpr Colour Green{145, 54, 34, 0x07E0};
constexpr Colour Blue{41, 240, 110, 0x001F};

// One decoded frame in memory the IPU can read.
class Source : public render_test::FlatFrame {
 public:
  explicit Source(const Colour& colour)
      : FlatFrame(SourceWidth, SourceHeight, colour.y, colour.u, colour.v) {}
};

class Player {
 public:
  Player() {
    handle_ =
        AttachIpuRender(&log_, reinterpret_cast<void*>(&DoneLog::Callback));
  }
  ~Player() {
    SendMessage(handle_, MsgReset, 0, 0);
    DetachIpuRender(handle_, nullptr);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void* handle() const { return handle_; }

  int Queue(const Source& source, std::uint32_t timestamp) {
    QueueFrameParams record = render_test::WholeFrameRecord(
        source.phys(), timestamp, SourceWidth, SourceHeight);
    return SendMessage(handle_, MsgQueueFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&record));
  }
  int Due(std::uint32_t clock) {
    return SendMessage(handle_, MsgFrameDue, 0, clock);
  }
  // Asks for a 128 x 96 window at half size, so frames are 64 x 48.
  int Next(std::uint32_t clock, NextFrameParams& record) {
    return Next(clock, 128, 96, 2, record);
  }
  int Next(std::uint32_t clock, std::uint32_t width, std::uint32_t height,
           std::uint32_t scale, NextFrameParams& record) {
    record = render_test::NextRecord(clock, width, height, scale);
    return SendMessage(handle_, MsgNextFrame, 0,
                       reinterpret_cast<std::uintptr_t>(&record));
  }
  std::uint32_t Peek() {
    std::uint32_t word = 0;
    EXPECT_EQ(SendMessage(handle_, MsgPeekTimestamp, 0,
                          reinterpret_cast<std::uintptr_t>(&word)),
              0);
    return word;
  }
  // Every pixel of every row of the frame on display, as RGB565.
  std::vector<std::uint16_t> Picture(std::uint32_t width,
                                     std::uint32_t height) {
    std::vector<std::uint16_t> pixels(width * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      OrvIpuBlit(handle_, y, std::uint32_t{Depth16} << 16 | width,
                 &pixels[y * width]);
    }
    return pixels;
  }

  std::vector<Done> Calls() { return log_.Calls(); }
  bool WaitForCalls(std::size_t n) { return log_.WaitForCount(n); }

 private:
  DoneLog log_;
  void* handle_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { IpuSim::ResetControls(); }
  void TearDown() override { IpuSim::ResetControls(); }
};

void ExpectFlat(const std::vector<std::uint16_t>& pixels,
                const Colour& colour) {
  std::size_t wrong = 0;
  for (std::uint16_t p : pixels) wrong += p != colour.rgb565;
  EXPECT_EQ(wrong, 0u) << "first pixel 0x" << std::hex << pixels[0]
                       << ", wanted 0x" << colour.rgb565;
}

TEST_F(EndToEndTest, PlayerIsShownItsFramesOnItsOwnClock) {
  Source white(White), red(Red), green(Green), blue(Blue);
  ASSERT_NE(white.phys(), 0u);
  ASSERT_NE(blue.phys(), 0u);
  Player player;
  ASSERT_NE(player.handle(), nullptr);

  // The first call only chooses the output size: nothing to show yet.
  NextFrameParams record{};
  EXPECT_EQ(player.Next(NoClock, record), -1);
  EXPECT_EQ(record.width, 0u);

  // 25 frames a second, in milliseconds.
  ASSERT_EQ(player.Queue(white, 1000), 0);
  ASSERT_EQ(player.Queue(red, 1040), 0);
  ASSERT_EQ(player.Queue(green, 1080), 0);
  ASSERT_EQ(player.Queue(blue, 1120), 0);
  ASSERT_TRUE(player.WaitForCalls(4));
  EXPECT_EQ(GetDisplayQueueLength(player.handle()), 4);
  EXPECT_EQ(player.Peek(), 1000u);

  // Just before its time the first frame is due (10 ms ahead at most).
  EXPECT_EQ(player.Due(990), 1);
  ASSERT_EQ(player.Next(990, record), 0);
  EXPECT_EQ(record.width, 64u);
  EXPECT_EQ(record.height, 48u);
  EXPECT_EQ(record.dropped, 1u);
  EXPECT_EQ(record.reserved, 0u);
  ExpectFlat(player.Picture(64, 48), White);

  // The next one is 40 ms ahead: the same frame stays on display.
  EXPECT_EQ(player.Due(1000), 0);
  ASSERT_EQ(player.Next(1000, record), 0);
  EXPECT_EQ(record.dropped, 0u);
  ExpectFlat(player.Picture(64, 48), White);

  // The player stalls: at 1300 red and green are more than 200 ms late and
  // dropped; blue is late too, but it is the last one and is shown.
  EXPECT_EQ(player.Due(1300), 1);
  EXPECT_EQ(GetDisplayQueueLength(player.handle()), 1);
  ASSERT_EQ(player.Next(1300, record), 0);
  EXPECT_EQ(record.dropped, 3u);
  ExpectFlat(player.Picture(64, 48), Blue);
  EXPECT_EQ(player.Peek(), 0xFFFFFFFFu);

  // Nothing new: shown again.
  EXPECT_EQ(player.Due(1340), 0);
  ASSERT_EQ(player.Next(1340, record), 0);
  EXPECT_EQ(record.dropped, 0u);

  // A frame already late when queued is dropped on the render side; the
  // next one shown counts it.
  ASSERT_EQ(player.Queue(red, 1100), 0);
  ASSERT_EQ(player.Queue(green, 1400), 0);
  ASSERT_TRUE(player.WaitForCalls(6));
  EXPECT_EQ(player.Due(1400), 1);
  ASSERT_EQ(player.Next(1400, record), 0);
  EXPECT_EQ(record.dropped, 2u);
  ExpectFlat(player.Picture(64, 48), Green);

  // Every frame called back once, in queue order, on the render thread:
  // converted ones with their display slot, the dropped one with the count
  // of drops in a row.
  const std::vector<Done> calls = player.Calls();
  ASSERT_EQ(calls.size(), 6u);
  const std::uint32_t phys[] = {white.phys(), red.phys(), green.phys(),
                                blue.phys(),  red.phys(), green.phys()};
  const std::int32_t values[] = {0, 1, 2, 3, 1, 4};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].srcPhys, phys[i]) << i;
    EXPECT_EQ(calls[i].value, values[i]) << i;
    EXPECT_NE(calls[i].thread, std::this_thread::get_id()) << i;
  }
}

// Scaling keeps a flat colour: a 64 x 48 source scaled up to the default
// output size of 320 x 240 is red in every pixel.
TEST_F(EndToEndTest, ScaledFramesKeepTheirColours) {
  Source red(Red);
  ASSERT_NE(red.phys(), 0u);
  Player player;
  ASSERT_EQ(player.Queue(red, 0), 0);
  ASSERT_TRUE(player.WaitForCalls(1));
  NextFrameParams record{};
  ASSERT_EQ(player.Next(NoClock, record), 0);
  ASSERT_EQ(record.width, 320u);  // the default output size
  ASSERT_EQ(record.height, 240u);
  ExpectFlat(player.Picture(320, 240), Red);
}

// Each frame comes out at the width asked for when it was queued, also when
// its buffer keeps memory of the same stride (100 and 97 both round up to
// 104): after 100 wide, 97 is not reported as 100, and after 97, 100 does
// not end in three black columns. Two buffers take turns, since a frame's
// buffer is freed when the next one goes on display.
TEST_F(EndToEndTest, ReusedBuffersTakeTheNewWidth) {
  Source white(White);
  ASSERT_NE(white.phys(), 0u);
  std::mutex mutex;
  int allocations = 0;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& r) {
    if (r.call != IpuSim::Call::Allocate) return;
    std::lock_guard<std::mutex> hold(mutex);
    ++allocations;
  });
  Player player;
  const std::uint32_t widths[] = {100, 100, 97, 97, 100, 100};
  NextFrameParams record{};
  EXPECT_EQ(player.Next(NoClock, widths[0], 48, 1, record), -1);
  for (std::size_t i = 0; i < std::size(widths); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_EQ(player.Queue(white, 0), 0);
    ASSERT_TRUE(player.WaitForCalls(i + 1));
    // Chooses the size of the next frame while it takes this one.
    const std::uint32_t nextWidth =
        i + 1 < std::size(widths) ? widths[i + 1] : widths[i];
    ASSERT_EQ(player.Next(NoClock, nextWidth, 48, 1, record), 0);
    EXPECT_EQ(record.width, widths[i]);
    ExpectFlat(player.Picture(widths[i], 48), White);
  }
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(allocations, 2) << "the two buffers keep their memory";
}

// The IPU writes a frame's rows in groups of four: at 1920 x 1080 and scale
// 4 (480 x 270) it converts 268 rows. The two below must read black through
// both copies, even when the buffer's memory last held another context's
// white picture (the pool hands the freed block out again).
TEST_F(EndToEndTest, RowsBelowTheLastGroupOfFourReadBlack) {
  Source white(White), black(Black);
  ASSERT_NE(white.phys(), 0u);
  ASSERT_NE(black.phys(), 0u);
  std::mutex mutex;
  std::vector<std::uint32_t> allocated;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& r) {
    if (r.call != IpuSim::Call::Allocate) return;
    std::lock_guard<std::mutex> hold(mutex);
    allocated.push_back(r.mem.physAddr);
  });
  NextFrameParams record{};
  {
    Player first;
    EXPECT_EQ(first.Next(NoClock, 1920, 1088, 4, record), -1);  // 480 x 272
    ASSERT_EQ(first.Queue(white, 0), 0);
    ASSERT_TRUE(first.WaitForCalls(1));
    ASSERT_EQ(first.Next(NoClock, record), 0);
    ASSERT_EQ(record.height, 272u);
  }
  Player second;
  EXPECT_EQ(second.Next(NoClock, 1920, 1080, 4, record), -1);  // 480 x 270
  ASSERT_EQ(second.Queue(black, 0), 0);
  ASSERT_TRUE(second.WaitForCalls(1));
  ASSERT_EQ(second.Next(NoClock, record), 0);
  ASSERT_EQ(record.width, 480u);
  EXPECT_EQ(record.height, 270u) << "the whole height is reported";
  {
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_EQ(allocated.size(), 2u);
    ASSERT_EQ(allocated[1], allocated[0])
        << "the fixture needs the second buffer in the first one's memory";
  }

  ExpectFlat(second.Picture(480, 270), Black);
  std::vector<std::uint32_t> row(480);
  for (std::uint32_t y : {266u, 267u, 268u, 269u}) {
    OrvIpuBlit(second.handle(), y, 32u << 16 | 480u, row.data());
    EXPECT_EQ(std::count(row.begin(), row.end(), 0xFF000000u), 480) << y;
  }
  std::vector<std::uint32_t> picture(480 * 270);
  OrvIpuBlitRGBAPic(second.handle(), 480u << 16 | 270u, 480 * 4,
                    picture.data());
  for (std::uint32_t y : {266u, 267u, 268u, 269u}) {
    EXPECT_EQ(std::count(picture.begin() + y * 480,
                         picture.begin() + (y + 1) * 480, 0xFF000000u),
              480)
        << y;
  }
}

}  // namespace
