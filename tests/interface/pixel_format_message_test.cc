// MsgSetPixelFormat through the public header alone, as a player sends it:
// the format of the first frame, across a reset, against the counted row
// copies, and the values it refuses. A white frame tells the formats apart:
// converted in 32 bits it is 0xFFFFFFFF, in RGB565 0xFFF8FCF8 once widened.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/records.h"
#include "support/source_frame.h"
#include "support/wait.h"

namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::MsgSetPixelFormat;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::OrvIpuBlit;
using OrvIpuRender::OrvIpuBlitRGBAPic;
using OrvIpuRender::PixelFormatBgr32;
using OrvIpuRender::PixelFormatFollowCopies;
using OrvIpuRender::PixelFormatRgb565;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;

constexpr std::uint32_t Width = 64;   // pixels, and the output size
constexpr std::uint32_t Height = 48;  // rows
constexpr std::uint32_t White32 = 0xFFFFFFFFu;
constexpr std::uint32_t WhiteFrom565 = 0xFFF8FCF8u;

// A white I420 frame in memory the IPU can read.
class WhiteSource : public render_test::FlatFrame {
 public:
  WhiteSource() : FlatFrame(Width, Height, 235, 128, 128) {}
};

class PixelFormatMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.phys(), 0u);
    Attach();
  }
  void TearDown() override {
    Detach();
    IpuSim::ResetControls();
  }
  void Attach() {
    handle_ = AttachIpuRender(&done_, reinterpret_cast<void*>(&OnDone));
    ASSERT_NE(handle_, nullptr);
  }
  void Detach() {
    SendMessage(handle_, MsgReset, 0, 0);
    DetachIpuRender(handle_, nullptr);
    handle_ = nullptr;
  }

  int Set(std::uintptr_t choice) {
    return SendMessage(handle_, MsgSetPixelFormat, 0, choice);
  }

  // Queues the white frame, shows it and gives its first pixel as a
  // picture copy reads it (not counted, so the counts stay as they are).
  std::uint32_t NextFramePixel() {
    NextFrameParams next{sizeof next, Width, Height, {}, 0, 0, NoClock, 1};
    // Sets the output size; a frame on display from before stays there.
    SendMessage(handle_, MsgNextFrame, 0,
                reinterpret_cast<std::uintptr_t>(&next));
    // acquire: pairs with the release in OnDone, after which the frame
    // the callback ends is on the display queue.
    const int before = done_.load(std::memory_order_acquire);
    QueueFrameParams queue =
        render_test::WholeFrameRecord(source_.phys(), 0, Width, Height);
    EXPECT_EQ(SendMessage(handle_, MsgQueueFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&queue)),
              0);
    EXPECT_TRUE(render_test::WaitUntil(
        [&] { return done_.load(std::memory_order_acquire) != before; }));
    EXPECT_EQ(SendMessage(handle_, MsgNextFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&next)),
              0);
    std::vector<std::uint32_t> picture(Width * Height);
    OrvIpuBlitRGBAPic(handle_, Width << 16 | Height, Width * 4, picture.data());
    return picture[0];
  }

  // Counted row copies of the frame on display at `depth`.
  void CopyRows(std::uint32_t depth, int rows) {
    std::vector<std::uint32_t> row(Width);
    for (int i = 0; i < rows; ++i) {
      OrvIpuBlit(handle_, 0, depth << 16 | Width, row.data());
    }
  }

  static void OnDone(void* userData, std::uint32_t, std::int32_t) {
    // release: pairs with the acquire in the test's wait.
    static_cast<std::atomic<int>*>(userData)->fetch_add(
        1, std::memory_order_release);
  }

  WhiteSource source_;
  std::atomic<int> done_{0};
  void* handle_ = nullptr;
};

TEST_F(PixelFormatMessageTest, TheFirstFrameComesInTheFormatSet) {
  const struct {
    std::uint32_t choice;
    std::uint32_t pixel;
  } cases[] = {{PixelFormatBgr32, White32},
               {PixelFormatRgb565, WhiteFrom565},
               {PixelFormatFollowCopies, WhiteFrom565}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    Detach();
    Attach();  // a context that has converted nothing yet
    ASSERT_EQ(Set(c.choice), 0);
    EXPECT_EQ(NextFramePixel(), c.pixel);
  }
}

TEST_F(PixelFormatMessageTest, NeverSentTheFramesFollowTheCountedCopies) {
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);
  CopyRows(32, 1);
  EXPECT_EQ(NextFramePixel(), White32);
  CopyRows(16, 2);
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);
}

TEST_F(PixelFormatMessageTest, AResetKeepsTheFormatSetAndForgetsTheCounts) {
  ASSERT_EQ(Set(PixelFormatBgr32), 0);
  EXPECT_EQ(NextFramePixel(), White32);
  ASSERT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
  EXPECT_EQ(NextFramePixel(), White32);

  // Following the counts again: 32-bit rows counted before the reset are
  // forgotten with it.
  CopyRows(32, 3);
  ASSERT_EQ(SendMessage(handle_, MsgReset, 0, 0), 0);
  ASSERT_EQ(Set(PixelFormatFollowCopies), 0);
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);
}

TEST_F(PixelFormatMessageTest, TheFormatSetGoesBeforeTheCountsWhichGoOn) {
  ASSERT_EQ(Set(PixelFormatRgb565), 0);
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);
  CopyRows(32, 5);
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);

  ASSERT_EQ(Set(PixelFormatBgr32), 0);
  CopyRows(16, 3);  // 3 rows at 16 bits against 5 at 32
  EXPECT_EQ(NextFramePixel(), White32);
  CopyRows(16, 3);  // now 6 against 5
  EXPECT_EQ(NextFramePixel(), White32);

  // Back to the counts, as they stand: more 16-bit rows.
  ASSERT_EQ(Set(PixelFormatFollowCopies), 0);
  EXPECT_EQ(NextFramePixel(), WhiteFrom565);
  CopyRows(32, 2);  // 6 against 7
  EXPECT_EQ(NextFramePixel(), White32);
}

TEST_F(PixelFormatMessageTest,
       ValuesOutsideTheTableAreRefusedAndChangeNothing) {
  ASSERT_EQ(Set(PixelFormatBgr32), 0);
  std::vector<std::uintptr_t> refused = {1,  2,  15,     17,         24,
                                         31, 33, 0x1009, 0xFFFFFFFFu};
  if (sizeof(std::uintptr_t) > 4) {
    // Only the whole value counts: 32 in the low half is not 32.
    refused.push_back(
        static_cast<std::uintptr_t>(std::uint64_t{1} << 32 | PixelFormatBgr32));
    refused.push_back(static_cast<std::uintptr_t>(std::uint64_t{1} << 32));
  }
  for (std::uintptr_t value : refused) {
    EXPECT_EQ(Set(value), -1) << value;
  }
  EXPECT_EQ(NextFramePixel(), White32);
}

// From any thread: a second thread switches the format back and forth
// while frames are converted (ThreadSanitizer watches the shared word);
// every frame comes in one format or the other, and the last setting holds.
TEST_F(PixelFormatMessageTest, AnotherThreadMaySetItWhileFramesAreConverted) {
  std::atomic<bool> stop{false};
  std::thread setter([this, &stop] {
    // relaxed: a flag alone; the thread is joined before its effects are
    // looked at.
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      Set(i % 2 == 0 ? PixelFormatRgb565 : PixelFormatBgr32);
    }
  });
  for (int frame = 0; frame < 20; ++frame) {
    const std::uint32_t pixel = NextFramePixel();
    EXPECT_TRUE(pixel == White32 || pixel == WhiteFrom565) << std::hex << pixel;
  }
  stop.store(true, std::memory_order_relaxed);
  setter.join();
  ASSERT_EQ(Set(PixelFormatBgr32), 0);
  EXPECT_EQ(NextFramePixel(), White32);
}

}  // namespace
