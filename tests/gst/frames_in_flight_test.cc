// FramesInFlight: each callback releases its own frame's source buffer,
// also when the streaming thread has taken that frame, or later ones, out
// already; the timings come out with the frames they belong to.

#include "frames_in_flight.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <vector>

#include "gst_test_util.h"

namespace OrvGstTest {
namespace {

const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

FrameTiming TimingAt(GstClockTime pts) {
  return FrameTiming{pts, GST_CLOCK_TIME_NONE, GST_SECOND / 30, 0};
}

// Source buffers that note, in order, which of them went.
struct ReleaseLog {
  std::vector<int> released;

  struct Entry {
    ReleaseLog* log;
    int index;
  };
  std::vector<Entry> entries = std::vector<Entry>(8);

  GstBuffer* Make(int index) {
    GstBuffer* buffer = gst_buffer_new();
    entries[static_cast<std::size_t>(index)] = Entry{this, index};
    gst_mini_object_weak_ref(GST_MINI_OBJECT(buffer), Released,
                             &entries[static_cast<std::size_t>(index)]);
    return buffer;
  }

  static void Released(gpointer data, GstMiniObject*) {
    auto* entry = static_cast<Entry*>(data);
    entry->log->released.push_back(entry->index);
  }
};

TEST(FramesInFlightState, EachCallbackReleasesItsOwnFrame) {
  ReleaseLog log;
  FramesInFlight frames;
  for (int i = 0; i < 3; ++i) {
    frames.Push(log.Make(i), TimingAt(static_cast<GstClockTime>(i)));
  }
  // Frame 0 dropped and called back; frame 1 shown before its callback.
  frames.OnFrameDone();
  TakenFrames taken;
  ASSERT_TRUE(frames.Passed(2, true, &taken));
  ASSERT_EQ(taken.dropped.size(), 1u);
  EXPECT_EQ(taken.dropped[0].pts, 0u);
  ASSERT_TRUE(taken.shown);
  EXPECT_EQ(taken.onDisplay.pts, 1u);
  EXPECT_EQ(log.released, std::vector<int>{0});
  EXPECT_EQ(frames.Count(), 2u);
  EXPECT_EQ(frames.Unaccounted(), 1u);
  frames.OnFrameDone();
  EXPECT_EQ(log.released, (std::vector<int>{0, 1}));
  EXPECT_EQ(frames.Count(), 1u);
  // Frame 2 dropped: nothing waits for display after its callback.
  const std::uint64_t events = frames.Events();
  frames.OnFrameDone();
  EXPECT_NE(frames.Events(), events);
  TakenFrames trailing;
  frames.NoneWaiting(frames.CallbacksOver(), &trailing);
  ASSERT_EQ(trailing.dropped.size(), 1u);
  EXPECT_EQ(trailing.dropped[0].pts, 2u);
  EXPECT_FALSE(trailing.shown);
  EXPECT_EQ(frames.Count(), 0u);
  EXPECT_EQ(log.released, (std::vector<int>{0, 1, 2}));
  // A callback with no frame left changes nothing.
  frames.OnFrameDone();
  EXPECT_EQ(frames.Count(), 0u);
}

TEST(FramesInFlightState, RefusalsAndResetsGiveEachSourceBackOnce) {
  ReleaseLog log;
  FramesInFlight frames;
  frames.Push(log.Make(0), TimingAt(0));
  frames.Push(log.Make(1), TimingAt(1));
  gst_buffer_unref(frames.TakeNewest());
  EXPECT_EQ(log.released, std::vector<int>{1});
  TakenFrames taken;
  EXPECT_FALSE(frames.Passed(2, true, &taken));
  EXPECT_TRUE(taken.dropped.empty());
  frames.Push(log.Make(2), TimingAt(2));
  // As MsgReset does: every frame called back, then forgotten.
  frames.OnFrameDone();
  frames.OnFrameDone();
  frames.Reset();
  EXPECT_EQ(frames.Count(), 0u);
  EXPECT_EQ(log.released, (std::vector<int>{1, 0, 2}));
  // Numbers go on after the reset.
  frames.Push(log.Make(3), TimingAt(3));
  frames.OnFrameDone();
  ASSERT_TRUE(frames.Passed(1, true, &taken));
  EXPECT_EQ(taken.onDisplay.pts, 3u);
  EXPECT_EQ(frames.Count(), 0u);
}

}  // namespace
}  // namespace OrvGstTest
