// A read of a field that a context's lock guards, with the lock held only
// when ORV_HOLD_LOCK is defined: clang's lock checks must accept the one and
// reject the other (check_locking.cmake).

#include <cstdint>

#include "base/mutex.h"
#include "render/renderer.h"

namespace orv {

std::int32_t ThreadRunning(Renderer& renderer) {
#if defined(ORV_HOLD_LOCK)
  MutexHolder holder(renderer.lock);
#endif
  return renderer.threadRunning;
}

}  // namespace orv
