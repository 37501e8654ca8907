// Helpers for the tests of the render side: a recording FrameDoneCallback,
// a bounded wait for a condition and ready-made requests for the
// SourceFrame of source_frame.h.

#ifndef ORV_TESTS_SUPPORT_RENDER_TEST_UTIL_H_
#define ORV_TESTS_SUPPORT_RENDER_TEST_UTIL_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "orv_ipu_render.h"
#include "render/frame_request.h"
#include "support/source_frame.h"

namespace render_test {

// Long enough for a slow sanitizer build; a passing test never waits it out.
constexpr std::chrono::milliseconds WaitBound{10000};

// Polls `condition` until it holds or `bound` has passed; its last result.
template <typename Condition>
bool WaitUntil(Condition condition,
               std::chrono::milliseconds bound = WaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The MsgQueueFrame record of a whole, uncropped SourceFrame at `srcPhys`.
inline OrvIpuRender::QueueFrameParams WholeFrameRecord(
    std::uint32_t srcPhys, std::uint32_t timestamp = 0) {
  return OrvIpuRender::QueueFrameParams{sizeof(OrvIpuRender::QueueFrameParams),
                                        srcPhys,
                                        SourceFrame::Width,
                                        SourceFrame::Height,
                                        0,
                                        0,
                                        SourceFrame::Width,
                                        SourceFrame::Height,
                                        timestamp};
}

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

// Records every callback; pass the log as the context's userData and
// DoneLog::Callback as its callback. Safe to read while a render thread
// calls back.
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
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return done_.size();
  }
  bool WaitForCount(std::size_t n) {
    return WaitUntil([&] { return Count() >= n; });
  }

 private:
  std::mutex mutex_;
  std::vector<Done> done_;
};

// A request for the whole of a SourceFrame at `srcPhys`, scaled to the
// context's default output size.
inline orv::FrameRequest MakeRequest(std::uint32_t srcPhys,
                                     std::uint32_t timestamp = 0,
                                     std::int32_t drop = 0) {
  orv::FrameRequest request;
  request.srcPhys = srcPhys;
  request.srcWidth = SourceFrame::Width;
  request.srcHeight = SourceFrame::Height;
  request.cropX = 0;
  request.cropY = 0;
  request.cropWidth = SourceFrame::Width;
  request.cropHeight = SourceFrame::Height;
  request.outWidth = 320;
  request.outHeight = 240;
  request.timestamp = timestamp;
  request.drop = drop;
  return request;
}

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_RENDER_TEST_UTIL_H_
