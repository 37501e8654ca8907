// orv-play's model of the lateness margin (ThresholdForDrops) against the
// library itself, through the public interface: for every count of
// display-side drops from 0 to 20, the margin that MsgNextFrame sets when it
// takes a frame, read back from which frames MsgQueueFrame then marks late.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "orv_ipu_render.h"
#include "output/analysis.h"
#include "support/source_frame.h"

namespace OrvPlay {
namespace {

using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::SendMessage;

constexpr std::uint32_t QueueClock = 10000;
// Frame A below is late at this clock and frame B is not (margin 200).
constexpr std::uint32_t TakeClock = 10150;

// A context whose callbacks are counted, fed whole grey frames.
class Context {
 public:
  Context()
      : handle_(OrvIpuRender::AttachIpuRender(
            this, reinterpret_cast<void*>(&Context::Done))) {}
  ~Context() { OrvIpuRender::DetachIpuRender(handle_, nullptr); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void* handle() const { return handle_; }

  // Queues frame k of `source` and waits for its callback: true when it
  // was converted (it waits for display), false when it was dropped.
  bool QueueAndWait(const render_test::SourceFrame& source, std::uint32_t k,
                    std::uint32_t timestamp) {
    const int waitingBefore = OrvIpuRender::GetDisplayQueueLength(handle_);
    const std::size_t before = Count();
    OrvIpuRender::QueueFrameParams record = {sizeof(record),
                                             source.Frame(k),
                                             render_test::SourceFrame::Width,
                                             render_test::SourceFrame::Height,
                                             0,
                                             0,
                                             render_test::SourceFrame::Width,
                                             render_test::SourceFrame::Height,
                                             timestamp};
    EXPECT_EQ(SendMessage(handle_, MsgQueueFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&record)),
              0);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Count(), before + 1) << "no callback for frame " << k;
    return OrvIpuRender::GetDisplayQueueLength(handle_) > waitingBefore;
  }

 private:
  static void Done(void* userData, std::uint32_t, std::int32_t) {
    auto* self = static_cast<Context*>(userData);
    std::lock_guard<std::mutex> hold(self->mutex_);
    ++self->done_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_;
  }

  std::mutex mutex_;
  std::size_t done_ = 0;
  void* const handle_;
};

TEST(ThresholdForDropsTest, MatchesTheLibraryForEveryDropCount) {
  render_test::SourceFrame source;
  ASSERT_NE(source.Frame(), 0u);
  for (std::int32_t drops = 0; drops <= 20; ++drops) {
    SCOPED_TRACE("drops " + std::to_string(drops));
    Context context;
    ASSERT_NE(context.handle(), nullptr);
    ASSERT_EQ(SendMessage(context.handle(), MsgFrameDue, 0, QueueClock), 0);
    // `drops` display-side drops: A, passed over as late when B is taken,
    // counts itself and the render-side drops before it (late at queue
    // time, stamped 1).
    std::uint32_t k = 0;
    if (drops > 0) {
      for (; k + 1 < static_cast<std::uint32_t>(drops); ++k) {
        ASSERT_FALSE(context.QueueAndWait(source, k, 1));
      }
      ASSERT_TRUE(context.QueueAndWait(source, k++, 9900));  // A
    }
    ASSERT_TRUE(context.QueueAndWait(source, k++, QueueClock));  // B

    OrvIpuRender::NextFrameParams next = {sizeof(next), 640, 480, {}, 0, 0,
                                          TakeClock,    1};
    ASSERT_EQ(SendMessage(context.handle(), MsgNextFrame, 0,
                          reinterpret_cast<std::uintptr_t>(&next)),
              0);
    ASSERT_EQ(next.dropped, static_cast<std::uint32_t>(drops) + 1);

    // The margin is M exactly when a frame stamped M + 1 behind the clock
    // is late and one stamped M behind is not.
    const std::uint32_t margin = ThresholdForDrops(drops);
    EXPECT_FALSE(context.QueueAndWait(source, k++, TakeClock - margin - 1))
        << "margin below " << margin;
    EXPECT_TRUE(context.QueueAndWait(source, k++, TakeClock - margin))
        << "margin above " << margin;
  }
}

}  // namespace
}  // namespace OrvPlay
