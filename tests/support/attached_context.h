// AttachedContextTest: the fixture of the tests that drive a context the
// way a player does, through the exported functions, and look into its
// record: a context attached with AttachIpuRender whose callbacks go to a
// DoneLog and then to OnFrameDone, SourceFrame's frames to queue, and the
// display queue filled by hand where a test needs no render thread.
//
// Thread-safety: the fixture's calls are the player's, from the test's
// thread; the log may be read while a render thread calls back, and
// OnFrameDone runs on the render thread.

#ifndef ORV_TESTS_SUPPORT_ATTACHED_CONTEXT_H_
#define ORV_TESTS_SUPPORT_ATTACHED_CONTEXT_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "context/render_context.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"

namespace render_test {

class AttachedContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IpuSim::ResetControls();
    ASSERT_NE(source_.Frame(), 0u);
    handle_ = OrvIpuRender::AttachIpuRender(
        this, reinterpret_cast<void*>(&AttachedContextTest::Callback));
    ASSERT_NE(handle_, nullptr);
    context_ = orv::ContextOf(handle_);
  }
  // A test that detached the context itself sets handle_ to null.
  void TearDown() override {
    if (handle_ != nullptr) {
      Reset();
      OrvIpuRender::DetachIpuRender(handle_, nullptr);
    }
    IpuSim::ResetControls();
  }

  int Queue(const OrvIpuRender::QueueFrameParams& record) {
    return Send(OrvIpuRender::MsgQueueFrame, Address(record));
  }
  // Queues the whole SourceFrame at `srcPhys`.
  int Queue(std::uint32_t srcPhys, std::uint32_t timestamp = 0) {
    return Queue(WholeFrameRecord(srcPhys, timestamp));
  }
  int FrameDue(std::uint32_t clock) {
    return Send(OrvIpuRender::MsgFrameDue, clock);
  }
  int NextFrame(OrvIpuRender::NextFrameParams& record) {
    return Send(OrvIpuRender::MsgNextFrame, Address(record));
  }
  int Reset() { return Send(OrvIpuRender::MsgReset, 0); }

  // Puts buffer i on the display queue as the render thread leaves it,
  // with the size 100 + i by 50 + i, so that a record tells which frame it
  // shows.
  void QueueByHand(int i, std::uint32_t timestamp,
                   std::int32_t dropsBefore = 0) {
    orv::OutputBuffer& buffer = context_->renderer.buffers[i];
    buffer.state.store(orv::BufferState::BufferRendering);
    buffer.timestamp = timestamp;
    buffer.dropsBefore = dropsBefore;
    buffer.width = 100 + i;
    buffer.height = 50 + i;
    ASSERT_TRUE(context_->presentation.display().Push(&buffer));
  }

  // What a test does from inside the callback, after the call is logged.
  virtual void OnFrameDone(std::uint32_t /*srcPhys*/) {}

  template <typename T>
  static std::uintptr_t Address(T& object) {
    return reinterpret_cast<std::uintptr_t>(&object);
  }

  SourceFrame source_;
  DoneLog log_;
  void* handle_ = nullptr;
  orv::RenderContext* context_ = nullptr;

 private:
  static void Callback(void* userData, std::uint32_t srcPhys,
                       std::int32_t value) {
    auto* test = static_cast<AttachedContextTest*>(userData);
    DoneLog::Callback(&test->log_, srcPhys, value);
    test->OnFrameDone(srcPhys);
  }
  int Send(unsigned int code, std::uintptr_t data) {
    return OrvIpuRender::SendMessage(handle_, code, 0, data);
  }
};

}  // namespace render_test

#endif  // ORV_TESTS_SUPPORT_ATTACHED_CONTEXT_H_
