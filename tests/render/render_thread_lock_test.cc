// The render thread's locking rule: it clears `threadRunning` in the same
// locked section in which it finds the queue empty. The thread is held just
// after it leaves that section (an unlock hook, posix_wrap) while a request
// is queued; had it left `threadRunning` set until after the section, the
// request would find a thread that is about to end, start none, and never be
// converted or reported.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "render/render_thread.h"
#include "support/done_log.h"
#include "support/posix_wrap.h"
#include "support/render_thread_fixture.h"
#include "support/wait.h"

namespace orv {
namespace {

using render_test::Done;
using render_test::DoneLog;
using render_test::WaitUntil;

// Shared with the unlock hook, which may lock no mutex: atomics only.
std::atomic<pthread_mutex_t*> contextLock{nullptr};
std::atomic<int> callbacks{0};
std::atomic<bool> armed{false};
std::atomic<bool> held{false};
std::atomic<bool> released{false};
pthread_t testThread;

// The render thread's first unlock of the requests' lock after it has armed
// the hook is the end of the section that found the queue empty: it stays
// there until the test thread has queued a request and unlocked in turn.
void HoldAfterEmptyQueue(pthread_mutex_t* mutex) {
  if (mutex != contextLock.load()) return;
  if (pthread_equal(pthread_self(), testThread)) {
    if (held.load()) released.store(true);
    return;
  }
  if (!armed.exchange(false)) return;
  held.store(true);
  WaitUntil([] { return released.load(); });
}

// Arms the hook after the first request only.
void ArmingCallback(void* userData, std::uint32_t srcPhys, std::int32_t value) {
  DoneLog::Callback(userData, srcPhys, value);
  if (callbacks.fetch_add(1) == 0) armed.store(true);
}

class RenderThreadLockTest : public render_test::RenderThreadFixture {
 protected:
  RenderThreadLockTest() : RenderThreadFixture(&ArmingCallback) {}

  void SetUp() override {
    RenderThreadFixture::SetUp();
    if (HasFatalFailure()) return;
    // The lock's only member is its POSIX mutex, at the same address.
    contextLock.store(
        reinterpret_cast<pthread_mutex_t*>(&context_.renderer.requests.lock()));
    callbacks.store(0);
    armed.store(false);
    held.store(false);
    released.store(false);
    testThread = pthread_self();
    posix_wrap::SetUnlockHook(HoldAfterEmptyQueue);
  }
  void TearDown() override {
    posix_wrap::Reset();
    RenderThreadFixture::TearDown();
    context_.renderer.requests.Clear();
  }

  posix_wrap::Scope posix_;
};

TEST_F(RenderThreadLockTest, ARequestQueuedAsTheThreadEndsIsConverted) {
  ASSERT_TRUE(Submit(0));
  ASSERT_TRUE(WaitUntil([] { return held.load(); }));

  ASSERT_TRUE(Submit(1));
  EXPECT_TRUE(released.load());
  StopRenderThread(context_.renderer);
  EXPECT_EQ(log_.Calls(), (std::vector<Done>{{source_.Frame(0), 0, {}},
                                             {source_.Frame(1), 1, {}}}));
  EXPECT_TRUE(context_.renderer.requests.IsEmpty());
}

}  // namespace
}  // namespace orv
