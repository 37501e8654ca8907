// DoneLog: a FrameDoneCallback that records every call, for the tests and
// fuzzers that check what the library reported, in which order and on
// which thread.

#ifndef ORV_TESTS_SUPPORT_DONE_LOG_H_
#define ORV_TESTS_SUPPORT_DONE_LOG_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace render_test {

// One FrameDoneCallback call.
struct Done {
  std::uint32_t srcPhys;
  std::int32_t value;
  std::thread::id thread;
};

// The calling thread is not compared; tests that care look at it apart.
inline bool operator==(const Done& a, const Done& b) {
  return a.srcPhys == b.srcPhys && a.value == b.value;
}

inline void PrintTo(const Done& done, std::ostream* os) {
  *os << "{srcPhys 0x" << std::hex << done.srcPhys << std::dec << ", value "
      << done.value << "}";
}

// Pass the log as the context's userData and DoneLog::Callback as its
// callback. Safe for concurrent access: a test reads it while a render
// thread calls back.
class DoneLog {
 public:
  static void Callback(void* userData, std::uint32_t srcPhys,
                       std::int32_t value) {
    auto* log = static_cast<DoneLog*>(userData);
    std::lock_guard<std::mutex> hold(log->mutex_);
    log->done_.push_back(Done{srcPhys, value, std::this_thread::get_id()});
  }

  std::vector<Done> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_;
  }
  // The frames reported, in the order of their callbacks.
  std::vector<std::uint32_t> Sources() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::uint32_t> sources;
    sources.reserve(done_.size());
    for (const Done& done : done_) sources.push_back(done.srcPhys);
    return sources;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_.size();
  }
  // True once `n` calls have come, within `bound`.
  bool WaitForCount(std::size_t n,
                    std::chrono::milliseconds bound = WaitBound) {
    return WaitUntil([&] { return Count() >= n; }, bound);
  }

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Done> done_;
};

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_DONE_LOG_H_
