// Fuzz target: sequences of SendMessage calls on a live context, with
// arbitrary codes, third arguments, data words, records and size words.
//
// Records are real memory: each call builds its record in a local buffer
// of 64 bytes from the input, so the size word is the input's to choose but
// the memory behind `data` always holds more than the largest record. Data
// words of codes that take no address are arbitrary numbers (for
// MsgSetPixelFormat mostly a value near its table's). Between calls
// the input may let the render thread catch up. At the end the context is
// drained, reset and detached, and the checks that hold for every input
// must hold: results within their documented sets, nothing written where
// the library writes nothing, every accepted frame reported exactly once
// and in queue order, and all of the context's memory given back.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_reader.h"
#include "ipusim/control.h"
#include "orv_ipu_render.h"
#include "support/done_log.h"
#include "support/records.h"
#include "support/source_frame.h"
#include "support/wait.h"

namespace {

using OrvIpuRender::MsgFrameDue;
using OrvIpuRender::MsgNextFrame;
using OrvIpuRender::MsgNoop;
using OrvIpuRender::MsgPeekTimestamp;
using OrvIpuRender::MsgQueueFrame;
using OrvIpuRender::MsgReset;
using OrvIpuRender::MsgSetPixelFormat;
using OrvIpuRender::NextFrameParams;
using OrvIpuRender::NoClock;
using OrvIpuRender::QueueFrameParams;
using OrvIpuRender::SendMessage;
using render_test::DoneLog;
using render_test::SourceFrame;

constexpr int MaxCalls = 64;
constexpr std::size_t RecordWords = 16;  // 64 bytes, more than either record
constexpr std::uint32_t Canary = 0xC0DEC0DEu;
// The codes that have a message, and neighbours that have none.
constexpr std::uint32_t Codes[] = {
    MsgQueueFrame,
    MsgQueueFrame,
    MsgQueueFrame,
    MsgNoop,
    MsgReset,
    0x1004,
    0x1005,
    MsgFrameDue,
    MsgNextFrame,
    MsgNextFrame,
    MsgPeekTimestamp,
    MsgSetPixelFormat,
    MsgSetPixelFormat,
    0,
    0x1000,
    0x100A,
};
// The values MsgSetPixelFormat takes, and neighbours that it refuses.
constexpr std::uint32_t PixelFormats[] = {OrvIpuRender::PixelFormatFollowCopies,
                                          OrvIpuRender::PixelFormatRgb565,
                                          OrvIpuRender::PixelFormatBgr32,
                                          1,
                                          15,
                                          17,
                                          31,
                                          33};
constexpr std::size_t PixelFormatCount =
    sizeof(PixelFormats) / sizeof(PixelFormats[0]);

bool IsPixelFormat(std::uintptr_t value) {
  return value == OrvIpuRender::PixelFormatFollowCopies ||
         value == OrvIpuRender::PixelFormatRgb565 ||
         value == OrvIpuRender::PixelFormatBgr32;
}
constexpr std::size_t CodeCount = sizeof(Codes) / sizeof(Codes[0]);
// Op bits.
constexpr std::uint8_t RawCodeBit = 0x80;
constexpr std::uint8_t ArgumentBit = 0x40;
constexpr std::uint8_t NullDataBit = 0x20;
constexpr std::uint8_t WideWindowBit = 0x10;
// Without WideWindowBit a MsgNextFrame asks for a window of at most this
// many pixels a side: the frames queued after it are converted at that
// size, and conversions of 2048 x 2048 would slow every input down.
constexpr std::uint32_t SmallWindowMask = 0x1FF;
constexpr std::uint8_t CatchUpOp = 0x1F;
constexpr auto CatchUpBound = std::chrono::milliseconds(20);
constexpr auto DrainBound = std::chrono::seconds(5);

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "send_message_fuzzer: %s\n", what);
  std::abort();
}

const SourceFrame& Source() {
  static const SourceFrame* const source = new SourceFrame;
  return *source;
}

// The source address of a queued frame: mostly a real frame.
std::uint32_t SourceAddress(FuzzReader& in) {
  switch (in.U8() % 4) {
    case 0:
      return 0;
    case 1:
      return in.U32();
    default:
      return Source().Frame(in.Below(SourceFrame::Frames));
  }
}

std::uint32_t SizeWord(FuzzReader& in, std::uint32_t code) {
  const std::uint8_t choice = in.U8();
  if (choice < 0xC0) {
    return code == MsgNextFrame ? sizeof(NextFrameParams)
                                : sizeof(QueueFrameParams);
  }
  return choice < 0xE0 ? in.U8() : in.U32();
}

// One call; checks what holds whatever the context's state.
void Call(void* handle, FuzzReader& in, DoneLog& reports,
          std::vector<std::uint32_t>& accepted) {
  const std::uint8_t op = in.U8();
  if ((op & CatchUpOp) == CatchUpOp) {
    reports.WaitForCount(accepted.size(), CatchUpBound);
    return;
  }
  const std::uint32_t code =
      (op & RawCodeBit) != 0 ? in.U32() : Codes[in.Below(CodeCount)];
  const std::uint32_t argument = (op & ArgumentBit) != 0 ? in.U32() : 0;
  const bool nullData = (op & NullDataBit) != 0;

  std::uint32_t record[RecordWords];
  for (std::uint32_t& word : record) word = Canary;
  record[0] = SizeWord(in, code);
  record[1] = code == MsgQueueFrame ? SourceAddress(in) : in.U32();
  in.Bytes(&record[2], 8 * sizeof(std::uint32_t));
  if (code == MsgNextFrame && (op & WideWindowBit) == 0) {
    record[1] &= SmallWindowMask;
    record[2] &= SmallWindowMask;
  }
  std::uint32_t before[RecordWords];
  std::memcpy(before, record, sizeof record);
  std::uint32_t word = Canary;

  std::uintptr_t data;
  if (code == MsgQueueFrame || code == MsgNextFrame) {
    data = nullData ? 0 : reinterpret_cast<std::uintptr_t>(record);
  } else if (code == MsgPeekTimestamp) {
    data = nullData ? 0 : reinterpret_cast<std::uintptr_t>(&word);
  } else if (code == MsgSetPixelFormat && !nullData) {
    data = PixelFormats[in.Below(PixelFormatCount)];
  } else {
    data = in.U32();
  }
  const int result = SendMessage(handle, code, argument, data);

  switch (code) {
    case MsgQueueFrame:
      if (std::memcmp(record, before, sizeof record) != 0) {
        Fail("MsgQueueFrame wrote to its record");
      }
      if (result == 0) {
        if (nullData || record[0] != sizeof(QueueFrameParams)) {
          Fail("MsgQueueFrame accepted a null or wrong-size record");
        }
        accepted.push_back(record[1]);
      } else if (result != -1) {
        Fail("MsgQueueFrame result");
      }
      break;
    case MsgNoop:
      if (result != 0) Fail("MsgNoop result");
      break;
    case MsgReset:
      if (result != 0) Fail("MsgReset result");
      if (reports.Sources() != accepted) {
        Fail("MsgReset returned before reports");
      }
      if (OrvIpuRender::GetDisplayQueueLength(handle) != 0) {
        Fail("MsgReset left frames queued for display");
      }
      break;
    case MsgFrameDue:
      if (result != 0 && result != 1) Fail("MsgFrameDue result");
      break;
    case MsgNextFrame:
      if (nullData || before[0] != sizeof(NextFrameParams)) {
        if (result != -1 || std::memcmp(record, before, sizeof record) != 0) {
          Fail("a refused MsgNextFrame changed something");
        }
      } else if ((result != 0 && result != -1) || record[7] != 0 ||
                 std::memcmp(&record[3], &before[3], 3 * 4) != 0 ||
                 std::memcmp(&record[8], &before[8], 8 * 4) != 0) {
        Fail("MsgNextFrame wrote outside its output words");
      }
      break;
    case MsgPeekTimestamp:
      if (result != (nullData ? -1 : 0)) Fail("MsgPeekTimestamp result");
      if (nullData && word != Canary) Fail("MsgPeekTimestamp wrote");
      break;
    case MsgSetPixelFormat:
      if (result != (IsPixelFormat(data) ? 0 : -1)) {
        Fail("MsgSetPixelFormat result");
      }
      break;
    default:
      if (result != -1) Fail("a code without a message was not refused");
      break;
  }
  const int length = OrvIpuRender::GetDisplayQueueLength(handle);
  if (length < 0 || length > 10) Fail("display queue length");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (Source().Frame() == 0) Fail("no memory for the source frames");
  static const std::size_t playerBytes = IpuSim::BytesInUse();

  FuzzReader in(data, size);
  DoneLog reports;
  std::vector<std::uint32_t> accepted;
  void* handle = OrvIpuRender::AttachIpuRender(
      &reports, reinterpret_cast<void*>(&DoneLog::Callback));
  if (SendMessage(nullptr, in.U32(), 0, 0) != -1) Fail("null handle");
  for (int i = 0; i < MaxCalls && !in.empty(); ++i) {
    Call(handle, in, reports, accepted);
  }

  // Taking every frame without a clock frees the buffers, so that no
  // request waits for one and the reset does not wait for it.
  render_test::WaitUntil(
      [&] {
        NextFrameParams next = render_test::NextRecord(NoClock, 0, 0, 0);
        SendMessage(handle, MsgNextFrame, 0,
                    reinterpret_cast<std::uintptr_t>(&next));
        return reports.Count() >= accepted.size();
      },
      DrainBound);
  if (SendMessage(handle, MsgReset, 0, 0) != 0) Fail("final MsgReset");
  if (reports.Sources() != accepted) {
    Fail("accepted frames not reported exactly once in queue order");
  }
  OrvIpuRender::DetachIpuRender(handle, nullptr);
  if (IpuSim::BytesInUse() != playerBytes) Fail("memory left after detach");
  return 0;
}
