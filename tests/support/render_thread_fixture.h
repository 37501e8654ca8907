// RenderThreadFixture: the fixture of the tests of the render side below
// the exported functions: a RenderContext of the test's own whose
// callbacks go to a DoneLog, SourceFrame's frames, and requests handed to
// the render thread with SubmitRequest. The thread, if one was started, is
// stopped and the stand-in's controls reset when the test ends.
//
// Thread-safety: the fixture's calls are the player's, from the test's
// thread.

#ifndef ORV_TESTS_SUPPORT_RENDER_THREAD_FIXTURE_H_
#define ORV_TESTS_SUPPORT_RENDER_THREAD_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "render/render_thread.h"
#include "support/done_log.h"
#include "support/render_requests.h"
#include "support/source_frame.h"

namespace render_test {

class RenderThreadFixture : public ::testing::Test {
 protected:
  // `callback` gets the log as its userData.
  explicit RenderThreadFixture(
      OrvIpuRender::FrameDoneCallback callback = &DoneLog::Callback)
      : context_(&log_, callback) {}

  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.Frame(), 0u);
  }
  void TearDown() override {
    orv::StopRenderThread(context_.renderer);
    IpuSim::ResetControls();
  }

  // Hands source frame k to the render side; false when it was refused.
  bool Submit(std::uint32_t k, std::int32_t drop = 0) {
    return orv::SubmitRequest(context_.renderer,
                              MakeRequest(source_.Frame(k), 0, drop));
  }
  std::int32_t Waiting() { return context_.renderer.requests.Size(); }
  bool Running() { return context_.renderer.requests.ThreadRunning(); }
  // The callback expected for source frame k.
  Done Expect(std::uint32_t k, std::int32_t value) const {
    return Done{source_.Frame(k), value, {}};
  }

  SourceFrame source_;
  DoneLog log_;
  orv::RenderContext context_;
};

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_RENDER_THREAD_FIXTURE_H_
