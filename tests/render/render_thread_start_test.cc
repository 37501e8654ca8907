// Starting and joining the render thread, seen through the wrapped
// pthread_create and pthread_join (posix_wrap): a thread that cannot be
// created refuses its request, and an ended thread is joined at the next
// start or at a stop.

#include <gtest/gtest.h>

#include <vector>

#include "support/done_log.h"
#include "support/posix_wrap.h"
#include "support/render_thread_fixture.h"
#include "support/wait.h"

namespace orv {
namespace {

using render_test::Done;
using render_test::WaitUntil;
using Kind = posix_wrap::ThreadEvent::Kind;

class RenderThreadStartTest : public render_test::RenderThreadFixture {
 protected:
  std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (const auto& event : posix_wrap::ThreadEvents()) {
      kinds.push_back(event.kind);
    }
    return kinds;
  }

  posix_wrap::Scope posix_;
};

TEST_F(RenderThreadStartTest, AThreadThatCannotStartRefusesItsRequest) {
  posix_wrap::FailNextThreadCreates(1);
  EXPECT_FALSE(Submit(0));
  // Nothing waits without a thread, and nothing claims to run.
  EXPECT_TRUE(context_.renderer.requests.IsEmpty());
  EXPECT_FALSE(Running());
  EXPECT_EQ(context_.renderer.worker.thread(), pthread_t{0});

  // The next request starts a thread and is the only one reported.
  EXPECT_TRUE(Submit(1));
  ASSERT_TRUE(log_.WaitForCount(1));
  StopRenderThread(context_.renderer);
  EXPECT_EQ(log_.Calls(), (std::vector<Done>{{source_.Frame(1), 0, {}}}));
}

TEST_F(RenderThreadStartTest, AnEndedThreadIsJoinedAtTheNextStartAndAtStop) {
  ASSERT_TRUE(Submit(0));
  ASSERT_TRUE(log_.WaitForCount(1));
  ASSERT_TRUE(WaitUntil([this] { return !Running(); }));
  ASSERT_EQ(Kinds(), (std::vector<Kind>{Kind::Create}));
  const pthread_t first = posix_wrap::ThreadEvents()[0].thread;
  EXPECT_TRUE(pthread_equal(context_.renderer.worker.thread(), first));

  ASSERT_TRUE(Submit(1));
  ASSERT_EQ(Kinds(),
            (std::vector<Kind>{Kind::Create, Kind::Join, Kind::Create}));
  EXPECT_TRUE(pthread_equal(posix_wrap::ThreadEvents()[1].thread, first));
  const pthread_t second = posix_wrap::ThreadEvents()[2].thread;
  ASSERT_TRUE(log_.WaitForCount(2));

  StopRenderThread(context_.renderer);
  ASSERT_EQ(Kinds().size(), 4u);
  EXPECT_EQ(Kinds()[3], Kind::Join);
  EXPECT_TRUE(pthread_equal(posix_wrap::ThreadEvents()[3].thread, second));
  EXPECT_EQ(context_.renderer.worker.thread(), pthread_t{0});
  // A stop with nothing to join joins nothing.
  StopRenderThread(context_.renderer);
  EXPECT_EQ(Kinds().size(), 4u);

  // After the stop a request is converted, not dropped.
  ASSERT_TRUE(Submit(2));
  EXPECT_FALSE(context_.renderer.worker.StopRequested());
  ASSERT_TRUE(log_.WaitForCount(3));
  const std::vector<Done> expected = {{source_.Frame(0), 0, {}},
                                      {source_.Frame(1), 1, {}},
                                      {source_.Frame(2), 2, {}}};
  EXPECT_EQ(log_.Calls(), expected);
}

}  // namespace
}  // namespace orv
