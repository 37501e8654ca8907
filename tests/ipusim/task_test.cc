// The stand-in's task calls: what set-up accepts and refuses, the life of a
// task through its handle, the re-checks of update, and the task controls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ipusim/control.h"
#include "orv_ipu/ipu_lib.h"

namespace {

// Fills fresh blocks so that a write shows. The pixels these tests expect are made of the bytes
// 0x00, 0x80 and 0xFF, none of which equals it, so one converted pixel is enough to make Untouched
// false.
constexpr std::uint8_t Sentinel = 0x5C;
constexpr std::uint32_t Width = 64;
constexpr std::uint32_t Height = 48;
// I420 takes one luma byte per pixel and two quarter-size chroma planes: 3072 + 768 + 768. That is
// more than one 4 KiB page, so a block made for one frame is rounded up to 8192 bytes.
constexpr std::uint32_t FrameBytes = Width * Height * 3 / 2;  // 4608
// Four bytes per pixel fill exactly three 4 KiB pages, so an output moved by one pixel or given
// one more row runs past its block. The refusal records rely on this.
constexpr std::uint32_t OutputBytes = Width * Height * 4;     // 12288

// Contiguous memory from the stand-in, whole pages, filled with a sentinel,
// given back at the end of the scope unless freed before.
struct Block {
  explicit Block(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, so that end() is where the mapped memory really stops: with 4 KiB
    // pages 4608 becomes 8192, while 12288 stays as it is.
    mem.size = static_cast<std::int32_t>((bytes + page - 1) / page * page);
    const std::size_t size = static_cast<std::size_t>(mem.size);
    EXPECT_EQ(vek_ipu_lib_task_control(IpuCommandAllocate, &mem, nullptr), 0);
    std::memset(mem.pixels, Sentinel, size);
  }
  ~Block() { Free(); }
  // Setting the size to 0 marks the block as given back, so a second call, or the destructor after
  // an explicit Free, sends no further command. That matters because the same room may belong to a
  // new block by then.
  void Free() {
    if (mem.size > 0) vek_ipu_lib_task_control(IpuCommandFree, &mem, nullptr);
    mem.size = 0;
  }
  std::uint8_t* bytes() const { return static_cast<std::uint8_t*>(mem.pixels); }
  // One past the last byte. If a block ended at 4 GiB this would wrap to 0, but the tests subtract
  // from it in 32 bits, which wraps back to the right address.
  std::uint32_t end() const {
    return mem.physAddr + static_cast<std::uint32_t>(mem.size);
  }
  // Looks at the whole block, the bytes added by rounding included, so a write past the requested
  // size is noticed too. Call it before Free: with size 0 the range is empty and the answer is
  // true.
  bool Untouched() const {
    return std::all_of(bytes(), bytes() + mem.size,
                       [](std::uint8_t b) { return b == Sentinel; });
  }
  IpuMemDesc mem{};
};

// Counts the calls made to it. The library takes a plain function pointer and a void pointer, so
// Record is static and gets its object back from the argument.
struct Callback {
  static void Record(void* arg, int outputIndex) {
    auto* self = static_cast<Callback*>(arg);
    ++self->calls;
    self->lastIndex = outputIndex;
  }
  int calls = 0;
  // Starts at -1 because 0 is the index that a real call reports.
  int lastIndex = -1;
};

// Holds one valid pair of records, with live memory behind both, that the tests change before they
// call Init. The blocks are given back when the fixture is destroyed, which is after TearDown. A
// test that sets up a task must also uninit it, since nothing here does.
class IpuSimTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counts and injected failures belong to the whole process, and the tests compare exact
    // counts, so each test has to start from a reset.
    IpuSim::ResetControls();
    // Two pages, so that a frame can also be placed against the end.
    source_ = std::make_unique<Block>(8192);
    output_ = std::make_unique<Block>(OutputBytes);
    // Grey covers just the first 4608 bytes and the rest keeps the sentinel. A test that moves the
    // frame must fill it again before it compares pixels.
    FillGrey(*source_, source_->mem.physAddr);
    in_ = IpuTaskInput{};
    in_.frameWidth = Width;
    in_.frameHeight = Height;
    in_.fourcc = IpuFourccI420;
    in_.cropWidth = Width;
    in_.cropHeight = Height;
    in_.physAddr = source_->mem.physAddr;
    out_ = IpuTaskOutput{};
    out_.frameWidth = Width;
    out_.frameHeight = Height;
    out_.fourcc = IpuFourccBgr32;
    out_.physAddr = output_->mem.physAddr;
    out_.windowWidth = Width;
    out_.windowHeight = Height;
    // The handle starts as garbage, so it can reach a task only if a set-up really filled it.
    std::memset(&handle_, 0xA5, sizeof handle_);
  }
  void TearDown() override { IpuSim::ResetControls(); }

  // A flat frame of luma `y` at `phys` inside `block`, neutral chroma.
  static void FillGrey(const Block& block, std::uint32_t phys,
                       std::uint8_t y = 126) {
    // Device and CPU addresses run in parallel through a block, so the offset from the block's
    // device address is also the offset from its CPU pointer.
    std::uint8_t* at = block.bytes() + (phys - block.mem.physAddr);
    std::memset(at, y, Width * Height);
    // Both chroma planes follow the luma directly and hold the same value, so one fill of 2 * 32 *
    // 24 = 1536 bytes covers them.
    std::memset(at + Width * Height, 128, Width * Height / 2);
  }

  // Passes the fixture's records as they are at the moment of the call, so changes to in_ and out_
  // must come first.
  int Init(void* overlay = nullptr, int mode = IpuTaskMode) {
    return vek_ipu_lib_task_init(&in_, overlay, &out_, mode, &handle_);
  }
  // The callback must not be null, because Record is always passed along and writes through it.
  // Tests that want no callback call the library directly. The input address is given each time,
  // since an update may name another frame than the set-up did.
  int Update(Callback* callback, std::uint32_t inputPhys) {
    return vek_ipu_lib_task_buf_update(&handle_, inputPhys, 0, 0,
                                       &Callback::Record, callback);
  }

  std::unique_ptr<Block> source_;
  std::unique_ptr<Block> output_;
  IpuTaskInput in_{};
  IpuTaskOutput out_{};
  IpuTaskHandle handle_{};
};

TEST_F(IpuSimTaskTest, AcceptedTaskConvertsThenCallsBack) {
  ASSERT_EQ(Init(), 0);
  Callback callback;
  EXPECT_EQ(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 1);
  EXPECT_EQ(callback.lastIndex, 0);
  std::uint32_t first, last;
  // The first and last pixels together show that the window was covered from corner to corner.
  std::memcpy(&first, output_->bytes(), 4);
  std::memcpy(&last, output_->bytes() + OutputBytes - 4, 4);
  // Luma 126 in video range is (126 - 16) * 255 / 219 = 128.08, hence 0x80 in each colour channel.
  // Neutral chroma adds no colour, and the top byte is 0xFF.
  EXPECT_EQ(first, 0xFF808080u);
  EXPECT_EQ(last, 0xFF808080u);
  // A null callback is simply not called.
  EXPECT_EQ(vek_ipu_lib_task_buf_update(&handle_, in_.physAddr, 0, 0, nullptr,
                                        nullptr),
            0);
  vek_ipu_lib_task_uninit(&handle_);

  const IpuSim::Counts counts = IpuSim::GetCounts();
  EXPECT_EQ(counts.taskInits, 1u);
  EXPECT_EQ(counts.taskInitFailures, 0u);
  EXPECT_EQ(counts.bufUpdates, 2u);
  EXPECT_EQ(counts.taskUninits, 1u);
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 1);
}

// A handle that names no live task does nothing: after uninit, a copy kept
// from before, one never filled and none at all.
TEST_F(IpuSimTaskTest, HandlesOfNoLiveTaskDoNothing) {
  ASSERT_EQ(Init(), 0);
  const IpuTaskHandle copy = handle_;
  vek_ipu_lib_task_uninit(&handle_);
  // The new block is allocated before the old one is given back, so its address differs from the
  // one the ended task was set up with.
  output_ = std::make_unique<Block>(OutputBytes);

  IpuTaskHandle garbage;
  std::memset(&garbage, 0xA5, sizeof garbage);
  IpuTaskHandle zero{};
  IpuTaskHandle stale = copy;
  Callback callback;
  // The null pointer needs its cast: a braced list in a range-for must have elements of one type,
  // and a bare nullptr would not match the others.
  for (IpuTaskHandle* h : {&handle_, &stale, &garbage, &zero,
                           static_cast<IpuTaskHandle*>(nullptr)}) {
    EXPECT_LT(vek_ipu_lib_task_buf_update(h, in_.physAddr, 0, 0,
                                          &Callback::Record, &callback),
              0);
    vek_ipu_lib_task_uninit(h);
  }
  EXPECT_EQ(callback.calls, 0);
  EXPECT_TRUE(output_->Untouched());
  // Five from the loop and the one before it: an uninit counts even when its handle names no task.
  EXPECT_EQ(IpuSim::GetCounts().taskUninits, 6u);
}

// Update converts the frame at the address it is given, after checking that
// the whole frame, and the output, still lie in live memory.
TEST_F(IpuSimTaskTest, UpdateRechecksTheMemoryItUses) {
  ASSERT_EQ(Init(), 0);
  Block other(FrameBytes);  // a whole page, so the frame can run past it
  FillGrey(other, other.mem.physAddr, 235);
  Callback callback;
  EXPECT_EQ(Update(&callback, other.mem.physAddr), 0);
  std::uint32_t pixel;
  std::memcpy(&pixel, output_->bytes(), 4);
  EXPECT_EQ(pixel, 0xFFFFFFFFu);

  // The accepted update has just painted the output white, so the sentinel is put back before the
  // refusals are checked.
  std::memset(output_->bytes(), Sentinel, OutputBytes);
  const struct {
    const char* what;
    std::uint32_t inputPhys;
  } refused[] = {
      {"not in the pool", 0x1000},
      {"zero", 0},
      {"frame runs past its block", other.end() - FrameBytes + 1},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_LT(Update(&callback, r.inputPhys), 0);
  }
  // The two arguments after the input address must be 0. Each is tried alone, with an input that
  // was accepted above.
  EXPECT_LT(vek_ipu_lib_task_buf_update(&handle_, other.mem.physAddr, 0x1000, 0,
                                        &Callback::Record, &callback),
            0);
  EXPECT_LT(vek_ipu_lib_task_buf_update(&handle_, other.mem.physAddr, 0, 0x1000,
                                        &Callback::Record, &callback),
            0);
  const std::uint32_t freedSource = other.mem.physAddr;
  other.Free();
  EXPECT_LT(Update(&callback, freedSource), 0);
  // Still the one call from the accepted update at the start.
  EXPECT_EQ(callback.calls, 1);
  EXPECT_TRUE(output_->Untouched());

  // Comes after the Untouched check, which needs the block alive. The source is still live here,
  // so the freed output is the reason for the refusal.
  output_->Free();
  EXPECT_LT(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 1);
  vek_ipu_lib_task_uninit(&handle_);
}

// One way to spoil the fixture's valid records. The change is a function rather than a finished
// record because block addresses are not known until the test has allocated them, long after this
// table is built.
struct BadRecord {
  const char* name;
  std::function<void(IpuTaskInput&, IpuTaskOutput&, const Block& source,
                     const Block& output, const Block& freed)>
      change;
  void* overlay = nullptr;
  int mode = IpuTaskMode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadRecord. Without it a failure would print the record's raw bytes.
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

using In = IpuTaskInput;
using Out = IpuTaskOutput;
using B = const Block;

// Each entry starts from records that would be accepted and breaks one rule, so a refusal points
// to that rule. The first two change no record but pass a wrong mode or an overlay. The frames of
// 0x10000 by 0x10000 have 2^32 pixels, a product that is 0 in 32 bits.
const BadRecord BadRecords[] = {
    {"ModeNot20", [](In&, Out&, B&, B&, B&) {}, nullptr, 19},
    {"Overlay", [](In&, Out&, B&, B&, B&) {},
     reinterpret_cast<void*>(std::uintptr_t{0x1000})},
    {"InputNotI420",
     [](In& i, Out&, B&, B&, B&) { i.fourcc = IpuFourcc('N', 'V', '1', '2'); }},
    {"OutputFourccUnknown",
     [](In&, Out& o, B&, B&, B&) { o.fourcc = IpuFourcc('R', 'G', 'B', '3'); }},
    {"OutputFourccZero", [](In&, Out& o, B&, B&, B&) { o.fourcc = 0; }},
    {"FrameWidthZero", [](In& i, Out&, B&, B&, B&) { i.frameWidth = 0; }},
    {"CropWidthZero", [](In& i, Out&, B&, B&, B&) { i.cropWidth = 0; }},
    {"CropHeightZero", [](In& i, Out&, B&, B&, B&) { i.cropHeight = 0; }},
    {"CropPastRightEdge", [](In& i, Out&, B&, B&, B&) { i.cropX = 1; }},
    {"CropPastBottomEdge", [](In& i, Out&, B&, B&, B&) { i.cropY = 1; }},
    {"CropWidthWraps32Bits",
     [](In& i, Out&, B&, B&, B&) {
       // 16 + 0xFFFFFFF0 is 2^32, which is 0 in 32 bits, so a bounds check that adds in 32 bits
       // would let this crop through.
       i.cropX = 16;
       i.cropWidth = 0xFFFFFFF0u;
     }},
    {"CropHeightHuge", [](In& i, Out&, B&, B&, B&) { i.cropHeight = ~0u; }},
    {"WindowWidthZero", [](In&, Out& o, B&, B&, B&) { o.windowWidth = 0; }},
    {"WindowHeightZero", [](In&, Out& o, B&, B&, B&) { o.windowHeight = 0; }},
    {"OutputFrameWidthZero", [](In&, Out& o, B&, B&, B&) { o.frameWidth = 0; }},
    {"WindowPastRightEdge", [](In&, Out& o, B&, B&, B&) { o.windowX = 1; }},
    {"WindowPastBottomEdge", [](In&, Out& o, B&, B&, B&) { o.windowY = 1; }},
    {"WindowHeightWraps32Bits",
     [](In&, Out& o, B&, B&, B&) {
       // The same wrap for the window: 8 + 0xFFFFFFF8 is 0 in 32 bits.
       o.windowY = 8;
       o.windowHeight = 0xFFFFFFF8u;
     }},
    {"SourceNotInPool", [](In& i, Out&, B&, B&, B&) { i.physAddr = 0x1000; }},
    {"SourceAddressZero", [](In& i, Out&, B&, B&, B&) { i.physAddr = 0; }},
    {"SourceRunsPastItsBlock",
     [](In& i, Out&, B& s, B&, B&) { i.physAddr = s.end() - FrameBytes + 1; }},
    {"SourceTallerThanItsBlock",
     [](In& i, Out&, B& s, B&, B&) {
       // A row takes 96 bytes with its share of chroma. With a block of 8192 bytes, 8192 / 96 = 85
       // and the height becomes 87: 5568 luma bytes and 2 * 32 * 44 = 2816 of chroma make 8384,
       // too many.
       i.frameHeight = i.cropHeight =
           static_cast<std::uint32_t>(s.mem.size) / (Width * 3 / 2) + 2;
     }},
    // 63 x 47 takes 2961 + 2 * 32 * 24 = 4497 bytes: the chroma planes'
    // odd sizes round up, so 63 * 47 * 3 / 2 = 4441 bytes are too few.
    {"OddSourceWithoutRoundedUpChroma",
     [](In& i, Out&, B& s, B&, B&) {
       i.frameWidth = i.cropWidth = 63;
       i.frameHeight = i.cropHeight = 47;
       i.physAddr = s.end() - 4441;
     }},
    {"SourceInFreedMemory",
     [](In& i, Out&, B&, B&, B& f) { i.physAddr = f.mem.physAddr; }},
    {"SourceFrameBeyond32Bits",
     [](In& i, Out&, B&, B&, B&) { i.frameWidth = i.frameHeight = 0x10000; }},
    {"OutputRunsPastItsBlock",
     [](In&, Out& o, B&, B& out, B&) { o.physAddr = out.mem.physAddr + 4; }},
    {"OutputTallerThanItsBlock",
     [](In&, Out& o, B&, B& out, B&) {
       // 12288 / 256 + 1 = 49 rows. The window still has 48 and would fit, so this shows that the
       // whole output frame has to lie in the block.
       o.frameHeight = static_cast<std::uint32_t>(out.mem.size) / (Width * 4) + 1;
     }},
    {"OutputStrideWiderThanItsBlock",
     [](In&, Out& o, B&, B& out, B&) {
       // 12288 / 192 + 1 = 65 pixels per row, and 65 * 4 * 48 = 12480 bytes exceed the 12288 of
       // the block, though the window is still 64 wide.
       o.frameWidth = static_cast<std::uint32_t>(out.mem.size) / (Height * 4) + 1;
     }},
    {"OutputNotInPool", [](In&, Out& o, B&, B&, B&) { o.physAddr = 0x2000; }},
    {"OutputInFreedMemory",
     [](In&, Out& o, B&, B&, B& f) { o.physAddr = f.mem.physAddr; }},
    {"OutputMisaligned",
     [](In&, Out& o, B&, B& out, B&) {
       // At two bytes per pixel the frame takes 6144 bytes and fits easily from offset 1, which
       // leaves the odd address as the reason to refuse.
       o.fourcc = IpuFourccRgb565;
       o.physAddr = out.mem.physAddr + 1;
     }},
    {"OutputFrameBeyond32Bits",
     [](In&, Out& o, B&, B&, B&) { o.frameWidth = o.frameHeight = 0x10000; }},
    {"InputReserved0", [](In& i, Out&, B&, B&, B&) { i.reserved0 = 1; }},
    {"InputReserved2", [](In& i, Out&, B&, B&, B&) { i.reserved2 = 1; }},
    {"OutputReserved1",
     [](In&, Out& o, B&, B&, B&) { o.reserved1[4] = 0x80000000u; }},
};

// A class of its own, because GoogleTest does not allow TEST_F and TEST_P tests to share one suite
// name. It inherits the valid records and the blocks.
class IpuSimTaskRefusalTest : public IpuSimTaskTest,
                              public ::testing::WithParamInterface<BadRecord> {
};

// A refused set-up leaves no task: its handle reaches nothing, and nothing
// in the pool is written.
TEST_P(IpuSimTaskRefusalTest, RefusesAndLeavesNoTask) {
  // Allocated and given back at once, so its address was really handed out but is no longer live.
  // No block may be allocated between here and the set-up, or it could take over that room.
  Block freed(OutputBytes);
  freed.Free();
  GetParam().change(in_, out_, *source_, *output_, freed);
  EXPECT_LT(vek_ipu_lib_task_init(&in_, GetParam().overlay, &out_,
                                  GetParam().mode, &handle_),
            0);
  EXPECT_EQ(IpuSim::GetCounts().taskInitFailures, 1u);
  // The largest count is still 0, so the refused set-up did not exist as a task even for a moment.
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 0);
  Callback callback;
  EXPECT_LT(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 0);
  EXPECT_TRUE(output_->Untouched());
}

// The record's name becomes the end of the test's name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, IpuSimTaskRefusalTest,
                         ::testing::ValuesIn(BadRecords), [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST_F(IpuSimTaskTest, MissingRecordsAreRefused) {
  EXPECT_LT(
      vek_ipu_lib_task_init(nullptr, nullptr, &out_, IpuTaskMode, &handle_), 0);
  EXPECT_LT(
      vek_ipu_lib_task_init(&in_, nullptr, nullptr, IpuTaskMode, &handle_), 0);
  EXPECT_LT(vek_ipu_lib_task_init(&in_, nullptr, &out_, IpuTaskMode, nullptr),
            0);
  // A null handle pointer counts as a failed set-up just like a missing record.
  EXPECT_EQ(IpuSim::GetCounts().taskInitFailures, 3u);
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 0);
}

// The edges of what fits are accepted: frames that end exactly where their
// blocks end, odd sizes with rounded-up chroma, the last crop column and
// row, and a 16-bit output at a 2-byte boundary.
TEST_F(IpuSimTaskTest, RecordsAtTheEdgesAreAccepted) {
  Block wide(OutputBytes + 4096);
  // The cases are functions that capture by reference, so they change the fixture's records when
  // they are called in the loop, not when the list is built.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"source ends with its block",
       [&] { in_.physAddr = source_->end() - FrameBytes; }},
      {"odd source ends with its block",
       [&] {
         // 63 * 47 = 2961 luma bytes and two chroma planes of 32 * 24 = 768 make 4497, so the last
         // chroma byte is the last byte of the block.
         in_.frameWidth = in_.cropWidth = 63;
         in_.frameHeight = in_.cropHeight = 47;
         in_.physAddr = source_->end() - 4497;
       }},
      {"last crop column and row",
       [&] {
         // 63 + 1 = 64 and 47 + 1 = 48: a crop may end exactly on the frame's edge. This single
         // pixel is scaled up to the whole window.
         in_.cropX = Width - 1;
         in_.cropY = Height - 1;
         in_.cropWidth = in_.cropHeight = 1;
       }},
      {"window in the bottom right corner",
       [&] {
         out_.windowX = 60;
         out_.windowY = 44;
         out_.windowWidth = out_.windowHeight = 4;
       }},
      {"16-bit output two bytes into its block",
       [&] {
         out_.fourcc = IpuFourccRgb565;
         out_.physAddr = wide.mem.physAddr + 2;
       }},
  };
  // Kept so that every case starts from the accepted records; otherwise the changes of earlier
  // cases would add up.
  const IpuTaskInput in = in_;
  const IpuTaskOutput out = out_;
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    in_ = in;
    out_ = out;
    change();
    ASSERT_EQ(Init(), 0);
    Callback callback;
    // Uses the address in the record, since some cases have moved the source.
    EXPECT_EQ(Update(&callback, in_.physAddr), 0);
    EXPECT_EQ(callback.calls, 1);
    vek_ipu_lib_task_uninit(&handle_);
  }
}

TEST_F(IpuSimTaskTest, InjectedFailuresRefuseTheNextSetUps) {
  IpuSim::FailNextTaskInits(2);
  EXPECT_LT(Init(), 0);
  EXPECT_LT(Init(), 0);
  ASSERT_EQ(Init(), 0);
  vek_ipu_lib_task_uninit(&handle_);
  IpuSim::FailNextTaskInits(3);
  // A new number replaces what is left of the old one, so 0 cancels the three failures and the
  // next set-up succeeds.
  IpuSim::FailNextTaskInits(0);
  ASSERT_EQ(Init(), 0);
  vek_ipu_lib_task_uninit(&handle_);
  const IpuSim::Counts counts = IpuSim::GetCounts();
  // Two refused and two accepted: an injected failure counts as a set-up as well as a failure.
  EXPECT_EQ(counts.taskInits, 4u);
  EXPECT_EQ(counts.taskInitFailures, 2u);
}

// A refused conversion writes nothing and calls nothing back, and its task
// lives on until uninit: the next update of the same task converts.
TEST_F(IpuSimTaskTest, InjectedFailuresRefuseTheNextConversions) {
  ASSERT_EQ(Init(), 0);
  std::memset(output_->bytes(), Sentinel, OutputBytes);
  IpuSim::FailNextBufUpdates(2);
  Callback callback;
  EXPECT_LT(Update(&callback, in_.physAddr), 0);
  EXPECT_LT(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 0);
  EXPECT_TRUE(output_->Untouched());
  EXPECT_EQ(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 1);
  // Confirms that Untouched can fail here, which gives the check after the refused updates its
  // meaning.
  EXPECT_FALSE(output_->Untouched());
  IpuSim::FailNextBufUpdates(3);
  IpuSim::FailNextBufUpdates(0);
  EXPECT_EQ(Update(&callback, in_.physAddr), 0);
  vek_ipu_lib_task_uninit(&handle_);
  const IpuSim::Counts counts = IpuSim::GetCounts();
  // Two refused and two converted; the update after the cancelled injection is the fourth.
  EXPECT_EQ(counts.bufUpdates, 4u);
  EXPECT_EQ(counts.bufUpdateFailures, 2u);
  EXPECT_EQ(counts.taskUninits, 1u);
}

TEST_F(IpuSimTaskTest, LargestTaskCountIsKeptUntilReset) {
  IpuTaskHandle handles[3];
  // All three tasks use the same records and so the same memory; set-up accepts that.
  for (IpuTaskHandle& h : handles) {
    ASSERT_EQ(vek_ipu_lib_task_init(&in_, nullptr, &out_, IpuTaskMode, &h), 0);
  }
  vek_ipu_lib_task_uninit(&handles[0]);
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 3);
  // Tasks that still exist count from the reset on.
  IpuSim::ResetControls();
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 2);
  vek_ipu_lib_task_uninit(&handles[1]);
  vek_ipu_lib_task_uninit(&handles[2]);
  IpuSim::ResetControls();
  EXPECT_EQ(IpuSim::MaxConcurrentTasks(), 0);
}

// The observer gets each task call's records after the call, outside the
// stand-in's lock: it can use the control interface itself.
TEST_F(IpuSimTaskTest, ObserverSeesEachTaskCall) {
  std::vector<IpuSim::CallRecord> seen;
  std::vector<std::uint64_t> updatesSeen;
  IpuSim::SetObserver([&](const IpuSim::CallRecord& r) {
    // Keeps a copy of the record, so that it can be compared after later calls have been made.
    seen.push_back(r);
    updatesSeen.push_back(IpuSim::GetCounts().bufUpdates);
  });
  // These values differ from those of SetUp and are still valid (2 + 60 = 62 is within 64), so the
  // comparisons below show that the observer got the records of this very call.
  in_.cropX = 2;
  in_.cropWidth = 60;
  out_.windowHeight = 40;
  ASSERT_EQ(Init(), 0);
  Callback callback;
  Update(&callback, in_.physAddr);
  vek_ipu_lib_task_uninit(&handle_);
  // The second uninit reaches no task. It is observed all the same, with a negative result.
  vek_ipu_lib_task_uninit(&handle_);
  EXPECT_LT(Init(nullptr, 7), 0);
  // Taken away before the last update, which must therefore add no sixth record.
  IpuSim::SetObserver(nullptr);
  Update(&callback, in_.physAddr);

  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].call, IpuSim::Call::TaskInit);
  EXPECT_EQ(seen[0].result, 0);
  EXPECT_EQ(std::memcmp(&seen[0].input, &in_, sizeof in_), 0);
  EXPECT_EQ(std::memcmp(&seen[0].output, &out_, sizeof out_), 0);
  EXPECT_EQ(seen[0].mode, IpuTaskMode);
  EXPECT_EQ(seen[0].overlay, nullptr);
  EXPECT_EQ(seen[1].call, IpuSim::Call::BufUpdate);
  EXPECT_EQ(seen[1].result, 0);
  EXPECT_EQ(seen[1].inputPhys, in_.physAddr);
  // The count already includes the update that is being observed.
  EXPECT_EQ(updatesSeen[1], 1u);
  EXPECT_EQ(seen[2].call, IpuSim::Call::TaskUninit);
  EXPECT_EQ(seen[2].result, 0);
  EXPECT_EQ(seen[3].call, IpuSim::Call::TaskUninit);
  EXPECT_LT(seen[3].result, 0);
  EXPECT_EQ(seen[4].call, IpuSim::Call::TaskInit);
  EXPECT_LT(seen[4].result, 0);
  EXPECT_EQ(seen[4].mode, 7);
}

// An update takes at least the conversion delay, and the callback comes
// after it, as the hardware's would once the frame is written.
TEST_F(IpuSimTaskTest, UpdateTakesAtLeastTheConversionDelay) {
  using Clock = std::chrono::steady_clock;
  constexpr auto Delay = std::chrono::milliseconds(30);
  // The control takes microseconds, so 30 ms is passed as 30000.
  IpuSim::SetConversionDelay(
      static_cast<unsigned>(std::chrono::microseconds(Delay).count()));
  ASSERT_EQ(Init(), 0);
  // Static because a lambda must capture nothing to convert to the library's function pointer, and
  // such a lambda can still name a static variable.
  static Clock::time_point calledAt;
  // Taken after set-up, so that the update alone is timed.
  const Clock::time_point start = Clock::now();
  vek_ipu_lib_task_buf_update(
      &handle_, in_.physAddr, 0, 0, [](void*, int) { calledAt = Clock::now(); },
      nullptr);
  EXPECT_GE(Clock::now() - start, Delay);
  // If the callback had not run, calledAt would still be the clock's epoch and this check would
  // fail.
  EXPECT_GE(calledAt - start, Delay);
  vek_ipu_lib_task_uninit(&handle_);
}

// A skipped conversion succeeds and calls back but writes nothing; the
// next one after the controls are reset converts again.
TEST_F(IpuSimTaskTest, ASkippedConversionWritesNothing) {
  IpuSim::SetConversionSkipped(true);
  ASSERT_EQ(Init(), 0);
  Callback callback;
  EXPECT_EQ(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 1);
  EXPECT_TRUE(output_->Untouched());
  // The reset ends the skipping but leaves the task alive: the next update uses the same handle.
  IpuSim::ResetControls();
  EXPECT_EQ(Update(&callback, in_.physAddr), 0);
  EXPECT_EQ(callback.calls, 2);
  EXPECT_FALSE(output_->Untouched());
  vek_ipu_lib_task_uninit(&handle_);
}

// Threads that each run their own tasks on their own memory at the same
// time all get their own frames converted.
TEST_F(IpuSimTaskTest, ConcurrentTasksStayApart) {
  constexpr int Threads = 4;
  constexpr int Rounds = 20;
  // Held by pointer so that the vectors can grow without copying a Block; a copy's destructor
  // would give the same memory back a second time.
  std::vector<std::unique_ptr<Block>> sources, outputs;
  for (int t = 0; t < Threads; ++t) {
    sources.push_back(std::make_unique<Block>(FrameBytes));
    outputs.push_back(std::make_unique<Block>(OutputBytes));
    FillGrey(*sources.back(), sources.back()->mem.physAddr,
             static_cast<std::uint8_t>(t == 0 ? 16 : 235));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // The thread number is captured by value because the loop changes it while threads start. The
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      IpuTaskInput in = in_;
      IpuTaskOutput out = out_;
      in.physAddr = sources[t]->mem.physAddr;
      out.physAddr = outputs[t]->mem.physAddr;
      // Luma 16 is black and 235 is white in video range. Thread 0 differs from the others, so a
      // frame mixed up with one of theirs gives the wrong colour, and an output never written
      // still shows the sentinel, which is neither.
      const std::uint32_t want = t == 0 ? 0xFF000000u : 0xFFFFFFFFu;
      for (int r = 0; r < Rounds; ++r) {
        IpuTaskHandle h;
        // The update runs only if the set-up succeeded, so it is never given an unfilled handle.
        if (vek_ipu_lib_task_init(&in, nullptr, &out, IpuTaskMode, &h) != 0 ||
            vek_ipu_lib_task_buf_update(&h, in.physAddr, 0, 0, nullptr,
                                        nullptr) != 0) {
          ++wrong;
          continue;
        }
        vek_ipu_lib_task_uninit(&h);
        std::uint32_t pixel;
        std::memcpy(&pixel, outputs[t]->bytes() + OutputBytes - 4, 4);
        if (pixel != want) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  const IpuSim::Counts counts = IpuSim::GetCounts();
  // 4 threads times 20 rounds is 80 of each call; a count lost between threads would show here.
  EXPECT_EQ(counts.taskInits, std::uint64_t{Threads * Rounds});
  EXPECT_EQ(counts.bufUpdates, std::uint64_t{Threads * Rounds});
  EXPECT_EQ(counts.taskUninits, std::uint64_t{Threads * Rounds});
  // An upper bound, not an exact number: each thread has one task at a time, but nothing forces
  // all four to overlap.
  EXPECT_LE(IpuSim::MaxConcurrentTasks(), Threads);
}

}  // namespace
