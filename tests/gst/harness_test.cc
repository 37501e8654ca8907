// orvipuconvert in a GstHarness: negotiation, the pixels and strides it
// writes, the pool it proposes, frames in flight at EOS, a flush, a caps
// change and refused conversions, the latency it adds and QoS.

#include <gst/allocators/allocators.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "gst_test_util.h"
#include "ipusim/control.h"

namespace OrvGstTest {
namespace {

// The pointer is kept only so that the registration runs as a static initialiser, ahead of the
// tests; googletest owns the environment.
const auto* const Environment =
    ::testing::AddGlobalTestEnvironment(new GstEnvironment);

constexpr const char* InCaps64x48 =
    "video/x-raw,format=I420,width=64,height=48,framerate=30/1";

// Owns one orvipuconvert between two harness pads. The destructor tears it down, so a test that
// leaves early through an ASSERT still releases the element. Copies are deleted because two owners
// would tear down the same harness twice.
struct Harness {
  explicit Harness(const char* inCaps, const char* outCaps)
      : h(gst_harness_new("orvipuconvert")) {
    gst_harness_set_src_caps_str(h, inCaps);
    gst_harness_set_sink_caps_str(h, outCaps);
  }
  ~Harness() { gst_harness_teardown(h); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  guint64 CopiedFrames() const {
    guint64 copied = 0;
    // g_object_get writes through an untyped pointer, so the variable has to be as wide as the
    // property.
    g_object_get(h->element, "copied-frames", &copied, nullptr);
    return copied;
  }

  GstHarness* h;
};

// Reads the caps that now stand on the harness's sink pad, that is, what the element last
// negotiated. Call it after a push, since there are no caps before the first negotiation, and
// remember that a later caps change replaces the result.
GstVideoInfo OutputInfo(GstHarness* h) {
  GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
  GstVideoInfo info;
  EXPECT_TRUE(caps != nullptr && gst_video_info_from_caps(&info, caps));
  if (caps != nullptr) gst_caps_unref(caps);
  return info;
}

// Every pixel of rows [firstRow, endRow) of `buffer` near `colour`;
// returns the count of those that are not.
int WrongPixels(GstBuffer* buffer, const GstVideoInfo& info,
                const SolidColour& colour, int endRow, int firstRow = 0) {
  GstVideoFrame frame;
  // A failed map gives -1, which no caller's comparison with 0 accepts.
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return -1;
  int wrong = 0;
  const bool rgb16 = GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB16;
  for (int y = firstRow; y < endRow; ++y) {
    // Rows are found by the mapped stride, not by width times pixel size, so padding at the end of
    // a row is neither read nor counted.
    const auto* row = static_cast<const std::uint8_t*>(
                          GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    for (int x = 0; x < GST_VIDEO_FRAME_WIDTH(&frame); ++x) {
      const bool near =
          rgb16 ? NearRgb16(reinterpret_cast<const std::uint16_t*>(row)[x],
                            colour)
                : NearBgrx(reinterpret_cast<const std::uint32_t*>(row)[x],
                           colour);
      // The increment runs for each wrong pixel, but only the first is reported in detail; a frame
      // of the wrong colour would otherwise print thousands of failures.
      if (!near && wrong++ == 0) {
        ADD_FAILURE() << "first wrong pixel at " << x << "," << y << ": 0x"
                      << std::hex
                      << (rgb16
                              ? reinterpret_cast<const std::uint16_t*>(row)[x]
                              : reinterpret_cast<const std::uint32_t*>(row)[x]);
      }
    }
  }
  gst_video_frame_unmap(&frame);
  return wrong;
}

// ---- Caps -------------------------------------------------------------------

struct SizeCase {
  // Serves twice: as the caps the harness announces and as the layout of the frame pushed.
  const char* inCaps;
  const char* outCaps;
  int width;  // negotiated output
  int height;
  int coloured;  // rows the IPU writes: the height cut to a multiple of 4
};

class NegotiatedOutput : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NegotiatedOutput, IsConvertedAtTheFixedSize) {
  const SizeCase& c = GetParam();
  Harness harness(c.inCaps, c.outCaps);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(c.inCaps, Red, 0)),
            GST_FLOW_OK);
  // EOS makes the element hand out the frames it still has in flight. Without it the pull below
  // could wait for a frame that the element is keeping back.
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  GstBuffer* out = gst_harness_pull(harness.h);
  ASSERT_NE(out, nullptr);
  const GstVideoInfo info = OutputInfo(harness.h);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), c.width);
  EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), c.height);
  EXPECT_EQ(WrongPixels(out, info, Red, c.coloured), 0);
  // For a height of 50, rows 0 to 47 were checked for red above and rows 48 and 49 are checked for
  // black here. Only the RGB half of the colour is compared.
  if (c.coloured < c.height) {
    // Below the last multiple of 4 the library writes black.
    EXPECT_EQ(WrongPixels(out, info, SolidColour{16, 128, 128, 0, 0, 0},
                          c.height, c.coloured),
              0);
  }
  EXPECT_EQ(GST_BUFFER_PTS(out), 0u);
  gst_buffer_unref(out);
}

// Where the output size is left open, the expected one follows from the display aspect. 640x360 at
// height 240 gives 240 * 640 / 360 = 426.67, rounded to 427. 704 pixels at 12:11 are 704 * 12 / 11
// = 768 square ones. 4096x1024 is 4:1, so a width of 2048 leaves a height of 512.
INSTANTIATE_TEST_SUITE_P(
    Sizes, NegotiatedOutput,
    ::testing::Values(
        // Both formats, up and down.
        SizeCase{InCaps64x48, "video/x-raw,format=BGRx,width=128,height=96",
                 128, 96, 96},
        SizeCase{InCaps64x48, "video/x-raw,format=RGB16,width=32,height=32", 32,
                 32, 32},
        // Free size: the input's, which fits.
        SizeCase{"video/x-raw,format=I420,width=320,height=240", "video/x-raw",
                 320, 240, 240},
        // Height given: the width keeps the display aspect (16:9).
        SizeCase{"video/x-raw,format=I420,width=640,height=360",
                 "video/x-raw,format=BGRx,height=240", 427, 240, 240},
        // Non-square input pixels out as square ones: 704x576 at 12:11.
        SizeCase{"video/x-raw,format=I420,width=704,height=576,"
                 "pixel-aspect-ratio=12/11",
                 "video/x-raw,format=BGRx,height=576,pixel-aspect-ratio=1/1",
                 768, 576, 576},
        // Larger than the library makes: the aspect within 2048.
        SizeCase{"video/x-raw,format=I420,width=4096,height=1024,"
                 "colorimetry=bt601",
                 "video/x-raw,format=BGRx", 2048, 512, 512},
        // A height that is no multiple of 4.
        SizeCase{InCaps64x48, "video/x-raw,format=BGRx,width=64,height=50", 64,
                 50, 48}));

// Both output sizes given: the output's pixels keep the display aspect, as
// videoscale's do; a pixel aspect given downstream stays.
TEST(Negotiation, AFixedSizeKeepsTheDisplayAspectInThePixelAspect) {
  struct Case {
    const char* outCaps;
    int parN, parD;
  };
  // The input shows 16:9. An 800x480 output is 5:3, so its pixels must be (16/9) / (5/3) = 16/15
  // wide to show the same picture shape. 640x360 is 16:9 already and keeps square pixels. In the
  // last case downstream fixes 1/1, and that wins over the aspect.
  const Case cases[] = {
      {"video/x-raw,format=RGB16,width=800,height=480", 16, 15},
      {"video/x-raw,format=BGRx,width=640,height=360", 1, 1},
      {"video/x-raw,format=BGRx,width=800,height=480,pixel-aspect-ratio=1/1", 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outCaps);
    // A new element for each case, so no negotiated caps carry over to the next.
    Harness harness(
        "video/x-raw,format=I420,width=1280,height=720,"
        "pixel-aspect-ratio=1/1,framerate=30/1",
        c.outCaps);
    ASSERT_EQ(gst_harness_push(harness.h, SystemFrame("video/x-raw,format=I420,"
                                                      "width=1280,height=720",
                                                      Red, 0)),
              GST_FLOW_OK);
    // No EOS is needed here: the check is on the caps, which have to be settled by the time the
    // push returns, and not on the picture.
    const GstVideoInfo info = OutputInfo(harness.h);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_N(&info), c.parN);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_D(&info), c.parD);
  }
}

TEST(Negotiation, RefusesWhatItCannotTake) {
  // NV12 in, interlaced in, RGBA out, and an output beyond the library's
  // limits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"video/x-raw,format=NV12,width=64,height=48", "video/x-raw"},
      {"video/x-raw,format=I420,width=64,height=48,framerate=30/1,"
       "interlace-mode=interleaved",
       "video/x-raw"},
      {InCaps64x48, "video/x-raw,format=RGBA"},
      {InCaps64x48, "video/x-raw,format=BGRx,width=4096,height=48"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in + " to " + out);
    Harness harness(in.c_str(), out.c_str());
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 64 * 48 * 2, nullptr);
    EXPECT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_EQ(gst_harness_buffers_received(harness.h), 0u);
  }
}

TEST(Errors, ARunOfFailedConversionsStopsTheStreamWithAnError) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  IpuSim::FailNextBufUpdates(1 << 30);
  GstFlowReturn ret = GST_FLOW_OK;
  int pushed = 0;
  while (ret == GST_FLOW_OK && pushed < 100) {
    ret = gst_harness_push(
        harness.h,
        SystemFrame(InCaps64x48, Red,
                    static_cast<GstClockTime>(pushed) * GST_SECOND / 30));
    ++pushed;
  }
  IpuSim::FailNextBufUpdates(0);
  EXPECT_EQ(ret, GST_FLOW_ERROR);
  EXPECT_LE(pushed, 40);
  EXPECT_EQ(gst_harness_buffers_received(harness.h), 0u);
}

TEST(Errors, NoIpuMemoryAtTheStartIsSaidAsSuch) {
  GstHarness* h = gst_harness_new("orvipuconvert");
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(h->element, bus);
  // The caps come with the refusal in force: the element takes its IPU
  // memory when it sets them.
  IpuSim::FailNextAllocations(1 << 30);
  gst_harness_set_sink_caps_str(h,
                                "video/x-raw,format=BGRx,width=64,height=48");
  gst_harness_set_src_caps_str(h, InCaps64x48);
  const GstFlowReturn ret =
      gst_harness_push(h, SystemFrame(InCaps64x48, Red, 0));
  IpuSim::FailNextAllocations(0);
  EXPECT_NE(ret, GST_FLOW_OK);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR,
                              GST_RESOURCE_ERROR_NO_SPACE_LEFT));
  EXPECT_NE(std::string(error->message).find("Not enough IPU memory to start"),
            std::string::npos)
      << error->message;
  g_error_free(error);
  gst_message_unref(message);
  gst_element_set_bus(h->element, nullptr);
  gst_object_unref(bus);
  gst_harness_teardown(h);
}

// ---- Strides and memory -----------------------------------------------------

// Answers the element's allocation query with a pool whose rows are
// padded, as a display's pool may be.
GstPadProbeReturn OfferPaddedPool(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  // The probe sees each downstream query on the pad; those other than the allocation query go on
  // to the harness's own handling.
  if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo vinfo;
  gst_video_info_from_caps(&vinfo, caps);
  GstVideoAlignment align;
  gst_video_alignment_reset(&align);
  align.padding_right = 24;
  // Recomputes strides and size for the padded rows. The pool's configuration and the query below
  // both need this larger size, not the one parsed from the caps.
  gst_video_info_align(&vinfo, &align);
  GstBufferPool* pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, vinfo.size, 2, 0);
  // The video pool applies an alignment only when the video meta option is set as well, since the
  // meta is what tells users of a buffer about the unusual strides.
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_config_add_option(config,
                                    GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
  gst_buffer_pool_config_set_video_alignment(config, &align);
  gst_buffer_pool_set_config(pool, config);
  gst_query_add_allocation_pool(query, pool, vinfo.size, 2, 0);
  // Tells the element that downstream reads strides from the video meta, so padded buffers are
  // acceptable.
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  // The query holds its own reference to the pool, so the local one is dropped.
  gst_object_unref(pool);
  // Ends the query here with success; passed on, it could be answered a second time by the
  // harness.
  return GST_PAD_PROBE_HANDLED;
}

// The element meets only the harness's pads: no system plugin can take
// part in a negotiation.
TEST(Registry, HoldsNoPluginButTheElementsAndGStreamersBuiltIn) {
  GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
  std::vector<std::string> names;
  for (GList* p = plugins; p != nullptr; p = p->next)
    names.emplace_back(gst_plugin_get_name(GST_PLUGIN(p->data)));
  // The names were copied into strings above, so the plugins' references can go.
  gst_plugin_list_free(plugins);
  // The comparison below is of whole lists, so the order in the registry must not matter. One
  // extra plugin makes it fail just as a missing one does.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"orvipu", "staticelements"}));
}

TEST(Strides, RowsGoWhereDownstreamsPoolPutsThem) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=40,height=32");
  // Has to be in place before the first push, because the element asks for a pool while it
  // negotiates.
  gst_pad_add_probe(harness.h->sinkpad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
                    OfferPaddedPool, nullptr, nullptr);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(InCaps64x48, Green, 0)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  GstBuffer* out = gst_harness_pull(harness.h);
  ASSERT_NE(out, nullptr);
  const GstVideoMeta* meta = gst_buffer_get_video_meta(out);
  ASSERT_NE(meta, nullptr);
  // 40 visible and 24 padding pixels of 4 bytes make 256 bytes, where a tightly packed row would
  // take 160.
  EXPECT_EQ(meta->stride[0], (40 + 24) * 4);
  // Mapping takes the strides from the buffer's video meta, so the colours match only if the
  // element wrote its rows 256 bytes apart.
  EXPECT_EQ(WrongPixels(out, OutputInfo(harness.h), Green, 32), 0);
  gst_buffer_unref(out);
}

TEST(Allocation, ProposesAPoolOfIpuMemoryWithMetasAndAlignment) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  GstCaps* caps = gst_caps_from_string(
      "video/x-raw,format=I420,width=100,height=50,framerate=30/1");
  GstQuery* query = gst_query_new_allocation(caps, TRUE);
  ASSERT_TRUE(gst_pad_peer_query(harness.h->srcpad, query));

  ASSERT_GE(gst_query_get_n_allocation_pools(query), 1u);
  GstBufferPool* pool = nullptr;
  guint size = 0;
  guint min = 0;
  guint max = 0;
  gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
  ASSERT_NE(pool, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(pool), "GstOrvIpuBufferPool");
  // avdec_h264 takes a pool of no limit or of at least 32 buffers.
  EXPECT_TRUE(max == 0 || max >= 32);
  guint index = 0;
  EXPECT_TRUE(
      gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, &index));
  EXPECT_TRUE(gst_query_find_allocation_meta(
      query, GST_VIDEO_CROP_META_API_TYPE, &index));

  // Configured as a decoder does, with padding of its own: each buffer is
  // one block of physical memory in the IPU's layout.
  GstStructure* config = gst_buffer_pool_get_config(pool);
  EXPECT_TRUE(gst_buffer_pool_config_has_option(
      config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT));
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  GstVideoAlignment align;
  gst_video_alignment_reset(&align);
  align.padding_top = 16;
  align.padding_left = 32;
  align.padding_right = 35;
  align.padding_bottom = 19;
  for (guint& mask : align.stride_align) mask = 31;
  gst_buffer_pool_config_set_video_alignment(config, &align);
  ASSERT_TRUE(gst_buffer_pool_set_config(pool, config));
  ASSERT_TRUE(gst_buffer_pool_set_active(pool, TRUE));
  GstBuffer* buffer = nullptr;
  ASSERT_EQ(gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr),
            GST_FLOW_OK);
  EXPECT_EQ(gst_buffer_n_memory(buffer), 1u);
  GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
  EXPECT_TRUE(gst_is_phys_memory(memory));
  EXPECT_NE(gst_phys_memory_get_phys_addr(memory), 0u);
  const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->stride[0] % 32, 0);
  EXPECT_EQ(meta->stride[0], 2 * meta->stride[1]);
  EXPECT_EQ(meta->stride[1], meta->stride[2]);
  gst_buffer_unref(buffer);
  gst_buffer_pool_set_active(pool, FALSE);
  gst_object_unref(pool);
  gst_query_unref(query);
  gst_caps_unref(caps);

  // Frames corrected on their way into IPU memory (BT.709, guessed for HD)
  // are better decoded into system memory.
  caps = gst_caps_from_string(
      "video/x-raw,format=I420,width=1280,height=720,framerate=30/1");
  query = gst_query_new_allocation(caps, TRUE);
  ASSERT_TRUE(gst_pad_peer_query(harness.h->srcpad, query));
  EXPECT_EQ(gst_query_get_n_allocation_pools(query), 0u);
  EXPECT_TRUE(gst_query_find_allocation_meta(
      query, GST_VIDEO_CROP_META_API_TYPE, &index));
  gst_query_unref(query);
  gst_caps_unref(caps);
}

// A decoder's copy of a frame that it keeps mapped for writing (what
// gst_buffer_make_writable makes of a buffer the decoder still holds) reads
// the same IPU memory, read-only; writing into it, or copying a memory that
// no one writes, copies the pixels.
TEST(Allocation, ACopyOfAFrameMappedForWritingReadsTheSameIpuMemory) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  GstAllocator* allocator = gst_allocator_find("OrvIpuMemory");
  ASSERT_NE(allocator, nullptr);
  GstBuffer* frame = gst_buffer_new_allocate(allocator, 4096, nullptr);
  ASSERT_NE(frame, nullptr);
  GstMapInfo decoding;
  ASSERT_TRUE(gst_buffer_map(frame, &decoding, GST_MAP_READWRITE));
  decoding.data[0] = 42;
  gst_buffer_ref(frame);  // the decoder's reference
  GstBuffer* passedOn = gst_buffer_make_writable(frame);
  ASSERT_NE(passedOn, frame);
  GstMemory* view = gst_buffer_peek_memory(passedOn, 0);
  EXPECT_TRUE(GST_MEMORY_IS_READONLY(view));
  EXPECT_EQ(gst_phys_memory_get_phys_addr(view),
            gst_phys_memory_get_phys_addr(decoding.memory));
  GstMapInfo reading;
  ASSERT_TRUE(gst_buffer_map(passedOn, &reading, GST_MAP_READ));
  EXPECT_EQ(reading.data, decoding.data);
  gst_buffer_unmap(passedOn, &reading);

  GstMapInfo writing;
  ASSERT_TRUE(gst_buffer_map(passedOn, &writing, GST_MAP_WRITE));
  EXPECT_NE(writing.data, decoding.data);
  EXPECT_EQ(writing.data[0], 42);
  writing.data[0] = 7;
  gst_buffer_unmap(passedOn, &writing);
  EXPECT_EQ(decoding.data[0], 42);
  gst_buffer_unref(passedOn);
  gst_buffer_unmap(frame, &decoding);

  GstBuffer* deep = gst_buffer_copy_deep(frame);
  GstMapInfo original;
  GstMapInfo copied;
  ASSERT_TRUE(gst_buffer_map(frame, &original, GST_MAP_READ));
  ASSERT_TRUE(gst_buffer_map(deep, &copied, GST_MAP_READ));
  EXPECT_NE(copied.data, original.data);
  EXPECT_EQ(copied.data[0], 42);
  gst_buffer_unmap(deep, &copied);
  gst_buffer_unmap(frame, &original);
  gst_buffer_unref(deep);
  gst_buffer_unref(frame);
  gst_object_unref(allocator);
}

// Buffers from the proposed pool go to the IPU as they are; others are
// copied in and counted.
TEST(Allocation, CopiesOnlyFramesOutsideIpuMemory) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  GstCaps* caps = gst_caps_from_string(InCaps64x48);
  GstQuery* query = gst_query_new_allocation(caps, TRUE);
  ASSERT_TRUE(gst_pad_peer_query(harness.h->srcpad, query));
  GstBufferPool* pool = nullptr;
  gst_query_parse_nth_allocation_pool(query, 0, &pool, nullptr, nullptr,
                                      nullptr);
  ASSERT_NE(pool, nullptr);
  // No configuration is set in this test, and an unconfigured pool refuses to start. The element
  // must therefore propose a pool that is ready for the caps in the query.
  ASSERT_TRUE(gst_buffer_pool_set_active(pool, TRUE));
  GstVideoInfo info;
  gst_video_info_from_caps(&info, caps);

  for (int i = 0; i < 3; ++i) {
    GstBuffer* buffer = nullptr;
    ASSERT_EQ(gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr),
              GST_FLOW_OK);
    FillI420(buffer, info, Blue);
    GST_BUFFER_PTS(buffer) = i * GST_SECOND / 30;
    ASSERT_EQ(gst_harness_push(harness.h, buffer), GST_FLOW_OK);
  }
  // Read between the two kinds of frame: three pool buffers must leave the counter at 0, and the
  // one system memory frame after them must move it to 1 by the time its push returns.
  EXPECT_EQ(harness.CopiedFrames(), 0u);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(InCaps64x48, Red, 0)),
            GST_FLOW_OK);
  EXPECT_EQ(harness.CopiedFrames(), 1u);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  // Copied or not, the frames come out in the order they went in.
  const SolidColour expected[] = {Blue, Blue, Blue, Red};
  for (const SolidColour& colour : expected) {
    GstBuffer* out = gst_harness_pull(harness.h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WrongPixels(out, OutputInfo(harness.h), colour, 48), 0);
    gst_buffer_unref(out);
  }
  gst_buffer_pool_set_active(pool, FALSE);
  gst_object_unref(pool);
  gst_query_unref(query);
  gst_caps_unref(caps);
}

// ---- Frames in flight -------------------------------------------------------

// Source frames in IPU memory, each reporting when its last reference goes.
class HeldFrames {
 public:
  explicit HeldFrames(const char* caps) {
    GstCaps* parsed = gst_caps_from_string(caps);
    gst_video_info_from_caps(&info_, parsed);
    gst_caps_unref(parsed);
    // The plugin registers the allocator when it loads; it is loaded here,
    // since a test makes this before the harness that would load it: the
    // frames must outlive the element, which releases them as it stops.
    GstPlugin* plugin = gst_plugin_load_by_name("orvipu");
    if (plugin != nullptr) gst_object_unref(plugin);
    allocator_ = gst_allocator_find("OrvIpuMemory");
  }
  ~HeldFrames() {
    if (allocator_ != nullptr) gst_object_unref(allocator_);
  }
  HeldFrames(const HeldFrames&) = delete;
  HeldFrames& operator=(const HeldFrames&) = delete;

  GstBuffer* Make(const SolidColour& colour, GstClockTime pts) {
    EXPECT_NE(allocator_, nullptr);
    GstBuffer* buffer =
        gst_buffer_new_allocate(allocator_, info_.size, nullptr);
    FillI420(buffer, info_, colour);
    GST_BUFFER_PTS(buffer) = pts;
    ++made_;
    // The callback runs when the buffer is finalised, not each time a reference is dropped. It is
    // given this object's address, so the object has to outlive the buffers it made.
    gst_mini_object_weak_ref(GST_MINI_OBJECT(buffer), Released, this);
    return buffer;
  }

  // Make returns the only reference and the push gives it away, so a frame counted here is still
  // held by the element or something below it. With 4 made and 1 finalised the result is 3.
  int Live() const { return made_ - released_; }

 private:
  static void Released(gpointer self, GstMiniObject*) {
    ++static_cast<HeldFrames*>(self)->released_;
  }

  GstVideoInfo info_;
  GstAllocator* allocator_;
  int made_ = 0;
  int released_ = 0;
};

TEST(FramesInFlight, EosDrainsEveryFrameInOrder) {
  HeldFrames frames(InCaps64x48);
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  // The IPU holds its first conversion until the test lets it go, so that
  // every frame pushed meanwhile is in flight when counted.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  IpuSim::SetObserver([&](const IpuSim::CallRecord& record) {
    if (record.call == IpuSim::Call::BufUpdate && first.exchange(false)) {
      released.wait();
    }
  });
  const SolidColour colours[] = {Red, Green, Blue, Grey, Red, Green};
  GstClockTime pts = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(gst_harness_push(harness.h, frames.Make(colours[i], pts)),
              GST_FLOW_OK);
    pts += GST_SECOND / 30;
  }
  // Queued, not one at a time: the library holds all four.
  EXPECT_EQ(frames.Live(), 4);
  EXPECT_EQ(gst_harness_buffers_received(harness.h), 0u);
  release.set_value();
  for (int i = 4; i < 6; ++i) {
    ASSERT_EQ(gst_harness_push(harness.h, frames.Make(colours[i], pts)),
              GST_FLOW_OK);
    pts += GST_SECOND / 30;
  }
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  IpuSim::ResetControls();
  EXPECT_EQ(frames.Live(), 0);
  ASSERT_EQ(gst_harness_buffers_in_queue(harness.h), 6u);
  pts = 0;
  for (const SolidColour& colour : colours) {
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_EQ(GST_BUFFER_PTS(out), pts);
    EXPECT_EQ(WrongPixels(out, OutputInfo(harness.h), colour, 48), 0);
    gst_buffer_unref(out);
    pts += GST_SECOND / 30;
  }
}

TEST(FramesInFlight, FlushReleasesEveryFrameAndOutputsNoneOfThem) {
  HeldFrames frames(InCaps64x48);
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  IpuSim::SetConversionDelay(50000);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Red, i * GST_MSECOND)),
              GST_FLOW_OK);
  }
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_flush_start()));
  ASSERT_TRUE(
      gst_harness_push_event(harness.h, gst_event_new_flush_stop(TRUE)));
  IpuSim::ResetControls();
  EXPECT_EQ(frames.Live(), 0);
  const guint before = gst_harness_buffers_received(harness.h);

  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  ASSERT_TRUE(
      gst_harness_push_event(harness.h, gst_event_new_segment(&segment)));
  ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Green, 0)), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  EXPECT_EQ(gst_harness_buffers_received(harness.h), before + 1);
  // What came before the flush is dropped, what came after is the green
  // frame.
  GstBuffer* out = nullptr;
  while (gst_harness_buffers_in_queue(harness.h) > 0) {
    if (out != nullptr) gst_buffer_unref(out);
    out = gst_harness_pull(harness.h);
  }
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WrongPixels(out, OutputInfo(harness.h), Green, 48), 0);
  gst_buffer_unref(out);
}

// The element tells the library its output's format, so a BGRx stream's
// first frame is converted in 32 bits, after a start and after a flush
// alike, not in RGB565 (white as 248,252,248) until the row copies have
// been counted.
TEST(FramesInFlight, TheFirstFrameAfterStartAndFlushIsAtFullPrecision) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  const auto firstPixel = [&harness]() -> std::uint32_t {
    GstBuffer* out = gst_harness_pull(harness.h);
    if (out == nullptr) return 0;
    std::uint32_t pixel = 0;
    gst_buffer_extract(out, 0, &pixel, sizeof pixel);
    gst_buffer_unref(out);
    return pixel & 0xFFFFFFu;
  };
  // EOS drains the frame, which the element may otherwise hold in flight.
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(InCaps64x48, White, 0)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  EXPECT_EQ(firstPixel(), 0xFFFFFFu) << "after start";

  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_flush_start()));
  ASSERT_TRUE(
      gst_harness_push_event(harness.h, gst_event_new_flush_stop(TRUE)));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  ASSERT_TRUE(
      gst_harness_push_event(harness.h, gst_event_new_segment(&segment)));
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(InCaps64x48, White, 0)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  EXPECT_EQ(firstPixel(), 0xFFFFFFu) << "after a flush";
}

TEST(FramesInFlight, CapsChangeRenegotiatesAfterTheOldFrames) {
  // The output size is left open, so it follows the input: 64x48 first, then 128x96 after the
  // change.
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx");
  IpuSim::SetConversionDelay(20000);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(InCaps64x48, Red, 0)),
            GST_FLOW_OK);
  const char* bigger =
      "video/x-raw,format=I420,width=128,height=96,framerate=30/1";
  // Sends the new caps while the slowed first frame may still be converting. That frame must still
  // come out at the old size.
  gst_harness_set_src_caps_str(harness.h, bigger);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(bigger, Blue, GST_SECOND)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  IpuSim::ResetControls();

  GstBuffer* first = gst_harness_pull(harness.h);
  GstBuffer* second = gst_harness_pull(harness.h);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // 12288 bytes against 49152: the buffer sizes show which negotiation each frame was made under.
  EXPECT_EQ(gst_buffer_get_size(first), 64u * 48 * 4);
  EXPECT_EQ(gst_buffer_get_size(second), 128u * 96 * 4);
  // The pad now has the second frame's caps, so this info does not describe the first buffer, and
  // only the second is mapped with it.
  const GstVideoInfo info = OutputInfo(harness.h);
  EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 128);
  EXPECT_EQ(WrongPixels(second, info, Blue, 96), 0);
  gst_buffer_unref(first);
  gst_buffer_unref(second);
}

// Source frames from the element's own pool, each released slowly and
// counted, as a hardware decoder's buffer goes back to its driver: the
// pushed buffer shares the pool buffer's memory, and when its last
// reference goes, the pool buffer goes back after a pause.
class SlowReleasedFrames {
 public:
  explicit SlowReleasedFrames(GstHarness* h) {
    GstCaps* caps = gst_caps_from_string(InCaps64x48);
    gst_video_info_from_caps(&info_, caps);
    query_ = gst_query_new_allocation(caps, TRUE);
    gst_caps_unref(caps);
    EXPECT_TRUE(gst_pad_peer_query(h->srcpad, query_));
    gst_query_parse_nth_allocation_pool(query_, 0, &pool_, nullptr, nullptr,
                                        nullptr);
    EXPECT_TRUE(pool_ != nullptr && gst_buffer_pool_set_active(pool_, TRUE));
  }
  ~SlowReleasedFrames() {
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(pool_);
    gst_query_unref(query_);
  }
  SlowReleasedFrames(const SlowReleasedFrames&) = delete;
  SlowReleasedFrames& operator=(const SlowReleasedFrames&) = delete;

  GstBuffer* Make(const SolidColour& colour, GstClockTime pts) {
    GstBuffer* pooled = nullptr;
    EXPECT_EQ(gst_buffer_pool_acquire_buffer(pool_, &pooled, nullptr),
              GST_FLOW_OK);
    FillI420(pooled, info_, colour);
    GstBuffer* source = gst_buffer_copy(pooled);
    GST_BUFFER_PTS(source) = pts;
    GST_BUFFER_DURATION(source) = GST_SECOND / 30;
    auto* release = new Release{this, pooled};
    gst_mini_object_weak_ref(GST_MINI_OBJECT(source), Released, release);
    made_.fetch_add(1, std::memory_order_relaxed);
    return source;
  }

  // relaxed, here and in Released: counts alone, read once the element
  // has drained, whose own locks order every release before.
  int Made() const { return made_.load(std::memory_order_relaxed); }
  int ReleasedCount() const {
    return released_.load(std::memory_order_relaxed);
  }
  // Releases on the thread that pushes the frames: none is the callback's.
  int ReleasedOnPushingThread() const {
    return onPusher_.load(std::memory_order_relaxed);
  }

 private:
  struct Release {
    SlowReleasedFrames* frames;
    GstBuffer* pooled;
  };

  static void Released(gpointer data, GstMiniObject*) {
    auto* release = static_cast<Release*>(data);
    SlowReleasedFrames* frames = release->frames;
    g_usleep(3000);
    gst_buffer_unref(release->pooled);
    delete release;
    if (g_thread_self() == frames->pusher_)
      frames->onPusher_.fetch_add(1, std::memory_order_relaxed);
    frames->released_.fetch_add(1, std::memory_order_relaxed);
  }

  GstVideoInfo info_;
  GstQuery* query_;
  GstBufferPool* pool_ = nullptr;
  GThread* const pusher_ = g_thread_self();
  std::atomic<int> made_{0};
  std::atomic<int> released_{0};
  std::atomic<int> onPusher_{0};
};

int QosMessages(GstBus* bus) {
  int count = 0;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_QOS)) {
    ++count;
    gst_message_unref(message);
  }
  return count;
}

// The IPU refuses a conversion every few frames while the source buffers
// take a while to go back: each output still carries the picture of the
// input with its PTS, the drops reported are the refusals, and every
// source buffer goes back once, from the library's callback.
TEST(FramesInFlight, RefusedConversionsDropOnlyTheirOwnFrames) {
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness.h->element, bus);
  const SolidColour colours[] = {Red, Green, Blue, Grey};
  constexpr int Frames = 60;
  {
    SlowReleasedFrames frames(harness.h);
    for (int i = 0; i < Frames; ++i) {
      if (i % 5 == 4) IpuSim::FailNextBufUpdates(1);
      ASSERT_EQ(gst_harness_push(harness.h, frames.Make(colours[i % 4],
                                                        i * GST_SECOND / 30)),
                GST_FLOW_OK);
    }
    ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
    EXPECT_EQ(frames.ReleasedCount(), Frames);
    EXPECT_EQ(frames.ReleasedOnPushingThread(), 0);
  }
  const IpuSim::Counts counts = IpuSim::GetCounts();
  IpuSim::ResetControls();
  EXPECT_GT(counts.bufUpdateFailures, 0u);

  const GstVideoInfo info = OutputInfo(harness.h);
  const guint outputs = gst_harness_buffers_in_queue(harness.h);
  GstClockTime last = 0;
  int lastFrame = -1;
  for (guint i = 0; i < outputs; ++i) {
    GstBuffer* out = gst_harness_pull(harness.h);
    const GstClockTime pts = GST_BUFFER_PTS(out);
    const int frame =
        static_cast<int>(gst_util_uint64_scale_round(pts, 30, GST_SECOND));
    EXPECT_TRUE(i == 0 || pts > last) << "frame " << frame;
    // A frame after a dropped one is marked as following a gap.
    if (i > 0) {
      EXPECT_EQ(GST_BUFFER_IS_DISCONT(out), frame != lastFrame + 1)
          << "frame " << frame;
    }
    last = pts;
    lastFrame = frame;
    EXPECT_EQ(WrongPixels(out, info, colours[frame % 4], 48), 0)
        << "frame " << frame;
    gst_buffer_unref(out);
  }
  EXPECT_EQ(outputs + counts.bufUpdateFailures, guint64{Frames});
  EXPECT_EQ(QosMessages(bus), static_cast<int>(counts.bufUpdateFailures));
  gst_element_set_bus(harness.h->element, nullptr);
  gst_object_unref(bus);
}

// ---- Latency ----------------------------------------------------------------

// A live source's frame leaves once converted, not when the next one comes.
TEST(Latency, AFrameLeavesWithoutTheNextOne) {
  // At one frame a second the element would wait a second for a
  // conversion that takes a few microseconds, however loaded the machine.
  const char* caps = "video/x-raw,format=I420,width=64,height=48,framerate=1/1";
  HeldFrames frames(caps);
  Harness harness(caps, "video/x-raw,format=BGRx,width=64,height=48");
  for (int i = 0; i < 3; ++i) {
    const SolidColour& colour = i % 2 == 0 ? Red : Blue;
    ASSERT_EQ(gst_harness_push(harness.h, frames.Make(colour, i * GST_SECOND)),
              GST_FLOW_OK);
    ASSERT_EQ(gst_harness_buffers_received(harness.h), guint(i + 1));
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_EQ(GST_BUFFER_PTS(out), i * GST_SECOND);
    EXPECT_EQ(WrongPixels(out, OutputInfo(harness.h), colour, 48), 0);
    gst_buffer_unref(out);
  }
  // A frame may leave before the library releases its source; EOS waits
  // for that, so that no release reaches `frames` after it is gone.
  EXPECT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  EXPECT_EQ(frames.Live(), 0);
}

GstClockTime QueriedLatency(GstHarness* h, GstClockTime* max) {
  GstQuery* query = gst_query_new_latency();
  EXPECT_TRUE(gst_pad_peer_query(h->sinkpad, query));
  gboolean live = FALSE;
  GstClockTime min = 0;
  gst_query_parse_latency(query, &live, &min, max);
  EXPECT_TRUE(live);
  gst_query_unref(query);
  return min;
}

// The element adds the longest conversion of a frame it waited for, which
// it announces with a LATENCY message.
TEST(Latency, TheQueryAddsTheLongestConversion) {
  // At one frame a second the element waits up to a second for the 50 ms
  // conversion, however loaded the machine.
  const char* caps = "video/x-raw,format=I420,width=64,height=48,framerate=1/1";
  Harness harness(caps, "video/x-raw,format=BGRx,width=64,height=48");
  gst_harness_set_upstream_latency(harness.h, 10 * GST_MSECOND);
  GstClockTime max = 0;
  EXPECT_EQ(QueriedLatency(harness.h, &max), 10 * GST_MSECOND);
  // The harness's upstream holds without bound, and so does the whole.
  EXPECT_EQ(max, GST_CLOCK_TIME_NONE);

  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness.h->element, bus);
  IpuSim::SetConversionDelay(50000);
  ASSERT_EQ(gst_harness_push(harness.h, SystemFrame(caps, Red, 0)),
            GST_FLOW_OK);
  IpuSim::ResetControls();
  ASSERT_EQ(gst_harness_buffers_received(harness.h), 1u);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_LATENCY);
  EXPECT_NE(message, nullptr);
  if (message != nullptr) gst_message_unref(message);
  const GstClockTime min = QueriedLatency(harness.h, &max);
  EXPECT_GE(min, 60 * GST_MSECOND);
  EXPECT_LE(min, 10 * GST_MSECOND + GST_SECOND);
  // In whole milliseconds, so that a conversion a few microseconds longer
  // than the longest does not ask the pipeline for its latency again.
  EXPECT_EQ(min % GST_MSECOND, 0u);
  gst_element_set_bus(harness.h->element, nullptr);
  gst_object_unref(bus);
}

// ---- QoS --------------------------------------------------------------------

TEST(Qos, LateFramesAreDroppedBeforeTheyAreQueued) {
  HeldFrames frames(InCaps64x48);
  Harness harness(InCaps64x48, "video/x-raw,format=BGRx,width=64,height=48");
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness.h->element, bus);
  gst_harness_play(harness.h);
  ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Red, 0)), GST_FLOW_OK);
  // Downstream is a second behind at 1 s: frames before 2 s are late.
  ASSERT_TRUE(gst_harness_push_upstream_event(
      harness.h,
      gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, GST_SECOND, GST_SECOND)));
  for (int i = 1; i <= 3; ++i) {
    gst_harness_push(harness.h, frames.Make(Green, i * GST_SECOND / 4));
  }
  // Never held: dropped before queueing.
  EXPECT_LE(frames.Live(), 1);
  ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Blue, 3 * GST_SECOND)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  ASSERT_EQ(gst_harness_buffers_in_queue(harness.h), 2u);
  GstBuffer* first = gst_harness_pull(harness.h);
  GstBuffer* second = gst_harness_pull(harness.h);
  EXPECT_EQ(GST_BUFFER_PTS(first), 0u);
  EXPECT_EQ(GST_BUFFER_PTS(second), 3 * GST_SECOND);
  gst_buffer_unref(first);
  gst_buffer_unref(second);
  int qosMessages = 0;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_QOS)) {
    ++qosMessages;
    gst_message_unref(message);
  }
  EXPECT_EQ(qosMessages, 3);
  gst_element_set_bus(harness.h->element, nullptr);
  gst_object_unref(bus);
}

// A frame on time at the sink now, but not once it has waited as long as
// the frames before it spent in flight, is dropped before the IPU
// converts it.
TEST(Qos, LatenessCountsTheTimeFramesSpendInFlight) {
  const char* caps = "video/x-raw,format=I420,width=64,height=48,framerate=5/1";
  HeldFrames frames(caps);
  Harness harness(caps, "video/x-raw,format=BGRx,width=64,height=48");
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness.h->element, bus);
  gst_harness_play(harness.h);
  // Every frame is in flight for at least the conversion's 100 ms.
  IpuSim::SetConversionDelay(100000);
  GstClockTime pts = 0;
  while (gst_harness_buffers_received(harness.h) == 0 &&
         pts < 20 * GST_SECOND) {
    ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Red, pts)), GST_FLOW_OK);
    pts += GST_SECOND / 5;
  }
  ASSERT_GT(gst_harness_buffers_received(harness.h), 0u);
  // The sink is at 30 s: a frame for 30.05 s is on time there now.
  ASSERT_TRUE(gst_harness_push_upstream_event(
      harness.h,
      gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 1.0, 0, 30 * GST_SECOND)));
  ASSERT_EQ(QosMessages(bus), 0);
  const GstClockTime soon = 30 * GST_SECOND + 50 * GST_MSECOND;
  ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Green, soon)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(harness.h, frames.Make(Blue, 40 * GST_SECOND)),
            GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  IpuSim::ResetControls();
  EXPECT_EQ(QosMessages(bus), 1);
  GstClockTime last = GST_CLOCK_TIME_NONE;
  bool first = true;
  while (gst_harness_buffers_in_queue(harness.h) > 0) {
    GstBuffer* out = gst_harness_pull(harness.h);
    EXPECT_NE(GST_BUFFER_PTS(out), soon);
    last = GST_BUFFER_PTS(out);
    // The frame after the gap says so; those in flight before it leave
    // unmarked.
    if (!first) {
      EXPECT_EQ(GST_BUFFER_IS_DISCONT(out), last > soon)
          << "at " << last << " ns";
    }
    first = false;
    gst_buffer_unref(out);
  }
  EXPECT_EQ(last, 40 * GST_SECOND);
  gst_element_set_bus(harness.h->element, nullptr);
  gst_object_unref(bus);
}

}  // namespace
}  // namespace OrvGstTest
