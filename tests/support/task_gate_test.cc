// The test helper that holds render threads in their task set-up: a gate
// that is never opened ends the test program where it holds the thread,
// instead of letting the thread go on with the test's premise false.

#include "support/task_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"

namespace {

using OrvIpuRender::AttachIpuRender;
using OrvIpuRender::DetachIpuRender;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::SendMessage;
using render_test::DoneLog;
using render_test::SourceFrame;
using render_test::WholeFrameRecord;

// Queues one frame and waits for its callback, which the gate never lets
// come. Returns only if the gate let the thread go.
void QueueBehindAClosedGate(std::chrono::milliseconds bound) {
  TaskGate gate(bound);
  SourceFrame source;
  DoneLog log;
  void* handle =
      AttachIpuRender(&log, reinterpret_cast<void*>(&DoneLog::Callback));
  OrvIpuRender::QueueFrameParams record = WholeFrameRecord(source.Frame());
  SendMessage(handle, MsgQueueFrame, 0,
              reinterpret_cast<std::uintptr_t>(&record));
  log.WaitForCount(1);
  DetachIpuRender(handle, nullptr);
}

TEST(TaskGateDeathTest, AGateNeverOpenedEndsTheTestAtTheGate) {
  IpuSim::ResetControls();
  EXPECT_DEATH(QueueBehindAClosedGate(std::chrono::milliseconds(50)),
               "TaskGate: a render thread was held 50 ms");
}

}  // namespace
