// FramesInFlight: a frame counts as done only once its source buffer is
// released, and callbacks belong to the frames in queue order while older
// frames are taken out.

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

// Whether the oldest frame counted as done when its source buffer went.
struct ReleaseWatch {
  FramesInFlight* frames;
  std::vector<bool> doneAtRelease;

  static void Released(gpointer self, GstMiniObject*) {
    auto* watch = static_cast<ReleaseWatch*>(self);
    watch->doneAtRelease.push_back(watch->frames->OldestDone());
  }
};

TEST(FramesInFlightState, AFrameIsDoneOnlyAfterItsSourceIsReleased) {
  FramesInFlight frames;
  ReleaseWatch watch{&frames, {}};
  GstBuffer* source = gst_buffer_new();
  gst_mini_object_weak_ref(GST_MINI_OBJECT(source), ReleaseWatch::Released,
                           &watch);
  frames.Push(source, TimingAt(0));
  EXPECT_FALSE(frames.OldestDone());
  frames.OnFrameDone();
  EXPECT_EQ(watch.doneAtRelease, std::vector<bool>{false});
  EXPECT_TRUE(frames.OldestDone());
  EXPECT_TRUE(frames.WaitOldestDone(0));
  EXPECT_EQ(frames.TakeOldest().pts, 0u);
  EXPECT_EQ(frames.Count(), 0u);
}

TEST(FramesInFlightState, CallbacksFollowQueueOrderAcrossTakes) {
  FramesInFlight frames;
  for (int i = 0; i < 3; ++i) {
    frames.Push(gst_buffer_new(), TimingAt(static_cast<GstClockTime>(i)));
  }
  frames.OnFrameDone();
  frames.OnFrameDone();
  EXPECT_EQ(frames.TakeOldest().pts, 0u);
  // The second frame was called back before the first was taken.
  EXPECT_TRUE(frames.OldestDone());
  EXPECT_EQ(frames.TakeOldest().pts, 1u);
  EXPECT_FALSE(frames.OldestDone());
  EXPECT_FALSE(frames.WaitOldestDone(1000));
  frames.OnFrameDone();
  EXPECT_TRUE(frames.OldestDone());
  EXPECT_EQ(frames.TakeOldest().pts, 2u);
  // A callback with no frame left changes nothing.
  frames.OnFrameDone();
  EXPECT_EQ(frames.Count(), 0u);
  EXPECT_FALSE(frames.OldestDone());
}

}  // namespace
}  // namespace OrvGstTest
