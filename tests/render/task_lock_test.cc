// The process-wide task lock outlives the static destructors: a render
// thread that is still converting while the process exits must find it
// whole. A child process exits, and a destruction of the lock ends it with a
// code of its own (posix_wrap) instead of 0.

#include "render/task_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <type_traits>

#include "support/posix_wrap.h"

namespace orv {
namespace {

constexpr int DestroyedAtExit = 3;

TEST(TaskLockTest, IsNotDestroyedAtExit) {
  // The lock's only member is its POSIX mutex, at the same address.
  static_assert(std::is_standard_layout<Mutex>::value,
                "Mutex holds nothing before its mutex");
  const auto* mutex = reinterpret_cast<const pthread_mutex_t*>(&TaskLock());
  EXPECT_EXIT(
      {
        posix_wrap::ExitWhenDestroyed(mutex, DestroyedAtExit);
        TaskLock().Lock();
        TaskLock().Unlock();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orv
