// SendMessage: the command entry point. Checks the handle, the code and the
// caller's record, then hands the message to the part of the context that
// carries it out.

#include <cstdint>

#include "context/render_context.h"
#include "context/reset.h"
#include "orv_ipu_render.h"
#include "present/pacing.h"
#include "render/frame_request.h"
#include "render/render_thread.h"

namespace orv {

namespace {

// Every caller record begins with its own size in bytes, which must match.
constexpr std::uint32_t QueueFrameParamsSize =
    sizeof(OrvIpuRender::QueueFrameParams);
constexpr std::uint32_t NextFrameParamsSize =
    sizeof(OrvIpuRender::NextFrameParams);

// `data` is a record's or word's address, or a clock value, by code.
using MessageHandler = int (*)(RenderContext& context, std::uintptr_t data);

int QueueFrameMessage(RenderContext& context, std::uintptr_t data) {
  if (data == 0) return -1;
  const auto& params =
      *reinterpret_cast<const OrvIpuRender::QueueFrameParams*>(data);
  if (params.size != QueueFrameParamsSize) return -1;
  const Presentation& presentation = context.presentation;
  const FrameRequest request{params.srcPhys,
                             params.srcWidth,
                             params.srcHeight,
                             params.cropX,
                             params.cropY,
                             params.cropWidth,
                             params.cropHeight,
                             presentation.outWidth(),
                             presentation.outHeight(),
                             params.timestamp,
                             IsRequestLate(presentation, params.timestamp)};
  // A refused request gets no callback, so the player must learn that it
  // still owns its frame.
  return SubmitRequest(context.renderer, request) ? 0 : -1;
}

int NoopMessage(RenderContext& /*context*/, std::uintptr_t /*data*/) {
  return 0;
}

int ResetMessage(RenderContext& context, std::uintptr_t /*data*/) {
  // From the callback, a reset would join the thread it runs on and delete
  // the waiting requests unreported: refused, with nothing changed.
  if (OnRenderThreadOf(context.renderer)) return -1;
  Reset(context);
  return 0;
}

int FrameDueMessage(RenderContext& context, std::uintptr_t data) {
  // Every value is a clock; only the low 32 bits carry one.
  return FrameDue(context.presentation, static_cast<std::uint32_t>(data));
}

int NextFrameMessage(RenderContext& context, std::uintptr_t data) {
  if (data == 0) return -1;
  auto& params = *reinterpret_cast<OrvIpuRender::NextFrameParams*>(data);
  if (params.size != NextFrameParamsSize) return -1;
  return NextFrame(context.presentation, params);
}

int PeekTimestampMessage(RenderContext& context, std::uintptr_t data) {
  if (data == 0) return -1;
  PeekTimestamp(context.presentation, *reinterpret_cast<std::uint32_t*>(data));
  return 0;
}

int SetPixelFormatMessage(RenderContext& context, std::uintptr_t data) {
  const auto choice = static_cast<std::uint32_t>(data);
  // A value wider than 32 bits is no choice, not one cut short.
  if (choice != data) return -1;
  return context.formatCounts.SetHostFormat(choice) ? 0 : -1;
}

// Indexed by code - FirstCode; null entries are codes without a message.
constexpr unsigned int FirstCode = OrvIpuRender::MsgQueueFrame;
constexpr MessageHandler Handlers[] = {
    QueueFrameMessage,      // 0x1001 MsgQueueFrame
    NoopMessage,            // 0x1002 MsgNoop
    ResetMessage,           // 0x1003 MsgReset
    nullptr,                // 0x1004
    nullptr,                // 0x1005
    FrameDueMessage,        // 0x1006 MsgFrameDue
    NextFrameMessage,       // 0x1007 MsgNextFrame
    PeekTimestampMessage,   // 0x1008 MsgPeekTimestamp
    SetPixelFormatMessage,  // 0x1009 MsgSetPixelFormat
};
constexpr unsigned int HandlerCount = sizeof(Handlers) / sizeof(Handlers[0]);
static_assert(FirstCode + HandlerCount - 1 == OrvIpuRender::MsgSetPixelFormat,
              "the table ends with the last message code");

}  // namespace

}  // namespace orv

namespace OrvIpuRender {

int SendMessage(void* handle, unsigned int code, unsigned int /*arg*/,
                std::uintptr_t data) {
  if (handle == nullptr) return -1;
  // Codes below FirstCode wrap to large indices and fall outside too.
  const unsigned int index = code - orv::FirstCode;
  if (index >= orv::HandlerCount || orv::Handlers[index] == nullptr) return -1;
  return orv::Handlers[index](*orv::ContextOf(handle), data);
}

}  // namespace OrvIpuRender
