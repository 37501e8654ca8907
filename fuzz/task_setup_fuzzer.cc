// Fuzz target: the stand-in's task calls with arbitrary IpuTaskInput and
// IpuTaskOutput records, whose frame addresses point into, around and past
// live blocks of its memory and into a block that has been given back,
// then buf_update, uninit and calls with stale or never-filled handles.
//
// The stand-in's memory is one mapping, inside which AddressSanitizer sees
// no block edges, so the blocks are filled with a known byte and checked
// after every call: only the output frame of a task that was set up may
// change, and only when buf_update says it converted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_reader.h"
#include "ipusim/control.h"
#include "orv_ipu/ipu_lib.h"

namespace {

constexpr std::uint8_t Filler = 0x5A;
constexpr int BlockCount = 3;
constexpr std::int32_t BlockBytes[BlockCount] = {16 << 10, 200 << 10, 1 << 20};
constexpr std::int32_t GoneBlockBytes = 64 << 10;
constexpr int MaxCalls = 8;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "task_setup_fuzzer: %s\n", what);
  std::abort();
}

bool AllFiller(const std::uint8_t* p, std::uint64_t n) {
  static std::uint8_t filler[4096];
  static const bool filled = (std::memset(filler, Filler, sizeof filler), true);
  (void)filled;
  while (n > 0) {
    const std::size_t chunk = n < sizeof filler ? n : sizeof filler;
    if (std::memcmp(p, filler, chunk) != 0) return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}

struct Blocks {
  Blocks() {
    for (int i = 0; i < BlockCount; ++i) {
      live[i] = IpuMemDesc{0, 0, BlockBytes[i], nullptr};
      if (vek_ipu_lib_task_control(IpuCommandAllocate, &live[i], nullptr) < 0) {
        Fail("no memory for the blocks");
      }
    }
    // A block given back: its address is what a stale record would hold.
    IpuMemDesc gone{0, 0, GoneBlockBytes, nullptr};
    if (vek_ipu_lib_task_control(IpuCommandAllocate, &gone, nullptr) < 0) {
      Fail("no memory for the block to give back");
    }
    vek_ipu_lib_task_control(IpuCommandFree, &gone, nullptr);
    gonePhys = gone.physAddr;
  }
  void Fill() {
    for (const IpuMemDesc& block : live) {
      std::memset(block.pixels, Filler, static_cast<std::size_t>(block.size));
    }
  }
  // Every byte is the filler, except in [phys, phys + bytes).
  bool UntouchedOutside(std::uint32_t phys, std::uint64_t bytes) const {
    for (const IpuMemDesc& block : live) {
      const auto* p = static_cast<const std::uint8_t*>(block.pixels);
      const std::uint64_t start = block.physAddr;
      const std::uint64_t end = start + static_cast<std::uint32_t>(block.size);
      // The part of [phys, phys + bytes) inside this block, as offsets.
      std::uint64_t lo = std::max<std::uint64_t>(phys, start);
      std::uint64_t hi = std::min<std::uint64_t>(phys + bytes, end);
      if (lo >= hi) lo = hi = end;
      if (!AllFiller(p, lo - start) || !AllFiller(p + (hi - start), end - hi)) {
        return false;
      }
    }
    return true;
  }
  bool Inside(std::uint32_t phys, std::uint64_t bytes) const {
    for (const IpuMemDesc& block : live) {
      if (phys >= block.physAddr &&
          std::uint64_t{phys} + bytes <=
              std::uint64_t{block.physAddr} +
                  static_cast<std::uint32_t>(block.size)) {
        return true;
      }
    }
    return false;
  }

  IpuMemDesc live[BlockCount];
  std::uint32_t gonePhys;
};

Blocks& TheBlocks() {
  static Blocks* const blocks = new Blocks;
  return *blocks;
}

// A size: mostly small enough to fit a block, now and then anything.
std::uint32_t Extent(FuzzReader& in) {
  return in.U8() < 0xF0 ? in.Below(1025) : in.U32();
}

// A frame address: at, near or past the edges of a live block, in the
// block given back, or anything.
std::uint32_t Address(FuzzReader& in) {
  const Blocks& blocks = TheBlocks();
  const IpuMemDesc& block = blocks.live[in.Below(BlockCount)];
  const auto nudge = static_cast<std::int16_t>(in.U16());
  switch (in.U8() % 6) {
    case 0:
      return block.physAddr + static_cast<std::uint32_t>(nudge);
    case 1:
      return block.physAddr + static_cast<std::uint32_t>(block.size) +
             static_cast<std::uint32_t>(nudge);
    case 2:
      return block.physAddr + in.Below(static_cast<std::uint32_t>(block.size));
    case 3:
      return blocks.gonePhys + static_cast<std::uint32_t>(nudge);
    case 4:
      return in.U32();
    default:
      return block.physAddr;
  }
}

std::uint32_t Fourcc(FuzzReader& in, std::uint32_t usual) {
  const std::uint8_t choice = in.U8();
  if (choice < 0xA0) return usual;
  if (choice < 0xD0) return IpuFourccBgr32;
  return in.U32();
}

// Usually 0, as the task library's reserved words must be.
std::uint32_t Reserved(FuzzReader& in) { return in.U8() < 0xF8 ? 0 : in.U32(); }

std::uint32_t BytesPerPixel(std::uint32_t fourcc) {
  return fourcc == IpuFourccBgr32 ? 4 : fourcc == IpuFourccRgb565 ? 2 : 0;
}

int callbacks = 0;
void OnOutput(void* /*arg*/, int /*outputIndex*/) { ++callbacks; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Blocks& blocks = TheBlocks();
  static const std::size_t bytesInUse = IpuSim::BytesInUse();
  blocks.Fill();
  FuzzReader in(data, size);

  IpuTaskInput input{};
  input.frameWidth = Extent(in);
  input.frameHeight = Extent(in);
  input.fourcc = Fourcc(in, IpuFourccI420);
  input.reserved0 = Reserved(in);
  input.cropX = in.U16();
  input.cropY = in.U16();
  input.cropWidth = Extent(in);
  input.cropHeight = Extent(in);
  input.physAddr = Address(in);
  input.reserved1 = Reserved(in);
  input.reserved2 = Reserved(in);

  IpuTaskOutput output{};
  output.frameWidth = Extent(in);
  output.frameHeight = Extent(in);
  output.fourcc = Fourcc(in, IpuFourccRgb565);
  output.reserved0 = Reserved(in);
  output.physAddr = Address(in);
  for (std::uint32_t& word : output.reserved1) word = Reserved(in);
  output.windowX = in.U16();
  output.windowY = in.U16();
  output.windowWidth = Extent(in);
  output.windowHeight = Extent(in);

  const int mode = in.U8() < 0xF0 ? IpuTaskMode : static_cast<int>(in.U32());
  int overlayWord = 0;
  void* overlay = in.U8() < 0xF8 ? nullptr : &overlayWord;
  // The area the caller reserves; the library must not trust what is in it.
  IpuTaskHandle handle;
  in.Bytes(&handle, sizeof handle);
  IpuTaskHandle neverFilled;
  in.Bytes(&neverFilled, sizeof neverFilled);

  const std::uint64_t outputBytes = std::uint64_t{output.frameWidth} *
                                    output.frameHeight *
                                    BytesPerPixel(output.fourcc);
  const int init =
      vek_ipu_lib_task_init(&input, overlay, &output, mode, &handle);
  if (init >= 0 &&
      (!blocks.Inside(output.physAddr, outputBytes) || outputBytes == 0)) {
    Fail("a task was set up whose output is not in live memory");
  }
  if (!blocks.UntouchedOutside(0, 0)) Fail("set-up wrote to memory");

  bool converted = false;
  for (int i = 0; i < MaxCalls && !in.empty(); ++i) {
    callbacks = 0;
    const std::uint8_t op = in.U8();
    int result = 0;
    switch (op % 4) {
      case 0:
      case 1: {
        const std::uint32_t source =
            (op & 0x10) != 0 ? Address(in) : input.physAddr;
        const std::uint32_t overlayPhys = (op & 0x20) != 0 ? in.U32() : 0;
        const std::uint32_t alphaPhys = (op & 0x40) != 0 ? in.U32() : 0;
        IpuTaskHandle* which = (op & 0x80) != 0 ? &neverFilled : &handle;
        result = vek_ipu_lib_task_buf_update(which, source, overlayPhys,
                                             alphaPhys, OnOutput, nullptr);
        if (callbacks != (result == 0 ? 1 : 0)) {
          Fail("buf_update called back other than once per conversion");
        }
        if (result == 0 && init < 0) {
          Fail("buf_update converted without a task");
        }
        break;
      }
      case 2:
        vek_ipu_lib_task_uninit((op & 0x80) != 0 ? &neverFilled : &handle);
        break;
      default:
        vek_ipu_lib_task_uninit(&handle);
        if (vek_ipu_lib_task_buf_update(&handle, input.physAddr, 0, 0, OnOutput,
                                        nullptr) != -1 ||
            callbacks != 0) {
          Fail("buf_update ran an ended task");
        }
        break;
    }
    if ((op % 4) >= 2) continue;
    // Once converted, the output frame holds a picture for good.
    converted = converted || result == 0;
    if (!blocks.UntouchedOutside(converted ? output.physAddr : 0,
                                 converted ? outputBytes : 0)) {
      Fail("buf_update wrote outside its output frame");
    }
  }
  vek_ipu_lib_task_uninit(&handle);
  if (IpuSim::BytesInUse() != bytesInUse) Fail("memory in use changed");
  return 0;
}
