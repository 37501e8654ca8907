#include "orvipuconvert.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "convert_caps.h"
#include "frames_in_flight.h"
#include "ipu_allocator.h"
#include "ipu_buffer_pool.h"
#include "ipu_source_frame.h"
#include "orv_host/colour_correction.h"
#include "orv_ipu_render.h"
#include "source_colours.h"

GST_DEBUG_CATEGORY_STATIC(gst_orv_ipu_convert_debug);
#define GST_CAT_DEFAULT gst_orv_ipu_convert_debug

namespace {

using OrvIpuRender::NextFrameParams;
using OrvIpuRender::QueueFrameParams;

// Frames queued and not yet taken out. Ten output buffers hold the
// converted frames: this many waiting for display plus the one on display
// always leave the render side a free one, so the library never waits for
// the element or drops for want of a buffer.
constexpr std::size_t MaxFramesInFlight = 4;

// How long one wait for a callback lasts before a flush is looked for.
constexpr gint64 CallbackWaitUs = 20000;
// A wait that ends only with what it waits for, or a flush.
constexpr gint64 NoTimeout = -1;

// A frame's time when the caps give no frame rate.
constexpr GstClockTime DefaultFrameDuration = 40 * GST_MSECOND;

// Frames that a decoder may hold in the pool proposed to it: the reference
// frames of H.264 (16), one being decoded on each of its threads and those
// waiting to be passed on. Decoders that decode into a pool replace one
// that cannot grow to 32 buffers by one of their own in system memory.
constexpr guint DecoderFrames = 32;

// The proposed pool's bound: what the decoder holds, the frames in flight
// here and the one waiting for room.
constexpr guint ProposedPoolMax = DecoderFrames + MaxFramesInFlight + 1;

// Frames of IPU memory kept for copies from the start of a stream, so that
// a stream whose decoder's pool finds the IPU's memory used up plays on
// from system memory.
constexpr guint CopyReserve = MaxFramesInFlight + 1;

// The library converting none of this many frames in a row is no passing
// glitch (a frame late on a loaded board), and the element stops with an
// error.
constexpr guint64 FailedRunForError = 30;

enum { PropCopiedFrames = 1, PropCorrectedFrames };

// The element's own state, apart from the GObject so that it is built and
// destroyed as C++.
struct ConvertState {
  // The streaming thread, and start, stop and flush-stop while no buffer
  // passes.
  void* context = nullptr;
  GstVideoInfo inInfo{};
  GstVideoInfo outInfo{};
  bool negotiated = false;
  std::uint32_t depth = 32;           // OrvIpuBlit's: 16 or 32
  GstBufferPool* copyPool = nullptr;  // IPU memory for buffers not in it
  // For sources in other colours than the IPU converts: every frame goes
  // through a copy into IPU memory, corrected on the way, since the
  // decoder may still read the frame it gave.
  std::optional<OrvHost::ColourCorrection> correction;
  guint64 processed = 0;     // frames pushed downstream
  guint64 libraryDrops = 0;  // frames the library did not convert
  guint64 dropRun = 0;       // of those, since the last one shown
  guint64 lateDrops = 0;     // frames that would leave late, not queued
  gint64 flightUs = 0;       // how long the last frame out was in flight
  // A frame dropped here leaves a gap in the output: the first frame out
  // after it (in time; frames in flight before it still leave) is marked
  // DISCONT, as the base class marks the frame after one its QoS dropped.
  bool discontPending = false;
  GstClockTime droppedPts = GST_CLOCK_TIME_NONE;
  bool saidCopies = false;   // the first copy into IPU memory said
  FramesInFlight frames;

  // Set by flush-start on the upstream thread, read by the streaming thread.
  std::atomic<bool> flushing{false};
  // One frame's time at the negotiated rate, and the longest a frame waited
  // for alone was in flight: set by the streaming thread, read by the
  // latency query on any thread.
  std::atomic<GstClockTime> frameDuration{DefaultFrameDuration};
  std::atomic<GstClockTime> conversionLatency{0};

  // Under the object lock: QoS events come on downstream's thread.
  GstClockTime qosEarliest = GST_CLOCK_TIME_NONE;

  // Under the object lock: the property is read from any thread.
  guint64 copiedFrames = 0;
  guint64 correctedFrames = 0;
  guint64 framesIn = 0;
};

}  // namespace

struct _GstOrvIpuConvert {
  GstBaseTransform parent;
  ConvertState* state;
};

G_DEFINE_TYPE(GstOrvIpuConvert, gst_orv_ipu_convert, GST_TYPE_BASE_TRANSFORM)
GST_ELEMENT_REGISTER_DEFINE(orvipuconvert, "orvipuconvert", GST_RANK_NONE,
                            GST_TYPE_ORV_IPU_CONVERT)

namespace {

ConvertState& StateOf(GstBaseTransform* trans) {
  return *GST_ORV_IPU_CONVERT(trans)->state;
}

// How long a frame with nothing before it in flight is waited for at most:
// one frame's time, after which the next input is due.
gint64 LoneFrameWait(const ConvertState& state) {
  // relaxed: an independent word, written by this thread.
  return static_cast<gint64>(
      state.frameDuration.load(std::memory_order_relaxed) / GST_USECOND);
}

// The library's callback, on the context's render thread.
void FrameDone(void* userData, std::uint32_t, std::int32_t) {
  static_cast<FramesInFlight*>(userData)->OnFrameDone();
}

// MsgNextFrame without a clock at the negotiated size: it sets the output
// size of the frames queued from now on and takes the oldest waiting frame,
// if one waits (the sink paces, not the library).
NextFrameParams SendNextFrame(ConvertState& state) {
  NextFrameParams next{};
  next.size = sizeof next;
  next.width = static_cast<std::uint32_t>(GST_VIDEO_INFO_WIDTH(&state.outInfo));
  next.height =
      static_cast<std::uint32_t>(GST_VIDEO_INFO_HEIGHT(&state.outInfo));
  next.clock = OrvIpuRender::NoClock;
  next.scale = 1;
  OrvIpuRender::SendMessage(state.context, OrvIpuRender::MsgNextFrame, 0,
                            reinterpret_cast<std::uintptr_t>(&next));
  return next;
}

// The output size for the frames queued from now on. Called only with no
// converted frame waiting, since a call without a clock takes one.
void SetOutputSize(ConvertState& state) { SendNextFrame(state); }

// Every frame in flight reported, and the settings back after MsgReset.
void ResetContext(ConvertState& state) {
  if (state.context == nullptr) return;
  OrvIpuRender::SendMessage(state.context, OrvIpuRender::MsgReset, 0, 0);
  state.frames.Reset();
  if (state.negotiated) SetOutputSize(state);
}

// A QoS message for a frame that does not leave: one the library dropped,
// or, `late`, one the element dropped before queueing it.
void ReportDrop(GstBaseTransform* trans, const FrameTiming& timing,
                bool late = false) {
  ConvertState& state = StateOf(trans);
  state.discontPending = true;
  state.droppedPts = timing.pts;
  if (late) {
    ++state.lateDrops;
  } else {
    ++state.libraryDrops;
    if (++state.dropRun == FailedRunForError) {
      GST_ELEMENT_ERROR(
          trans, STREAM, FAILED,
          ("The IPU converted none of the last %" G_GUINT64_FORMAT " frames.",
           state.dropRun),
          ("every conversion failed since frame %" G_GUINT64_FORMAT
           " was shown; %" G_GUINT64_FORMAT " frames dropped in all",
           state.processed, state.libraryDrops));
    }
  }
  GST_DEBUG_OBJECT(
      trans, "%s the frame at %" GST_TIME_FORMAT,
      late ? "late after the frames in flight: dropped" : "the library dropped",
      GST_TIME_ARGS(timing.pts));
  const GstSegment& segment = trans->segment;
  GstMessage* message = gst_message_new_qos(
      GST_OBJECT(trans), FALSE,
      gst_segment_to_running_time(&segment, GST_FORMAT_TIME, timing.pts),
      gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, timing.pts),
      timing.pts, timing.duration);
  gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, state.processed,
                            state.libraryDrops + state.lateDrops);
  gst_element_post_message(GST_ELEMENT(trans), message);
}

// The frame on display, copied into a buffer of downstream's pool.
GstFlowReturn CopyOut(GstBaseTransform* trans, const FrameTiming& timing,
                      GstBuffer** outbuf) {
  ConvertState& state = StateOf(trans);
  GstBufferPool* pool = gst_base_transform_get_buffer_pool(trans);
  if (pool == nullptr) return GST_FLOW_NOT_NEGOTIATED;
  // The base class activates its pool when it first makes an output buffer
  // itself, which it never does here.
  GstBuffer* out = nullptr;
  GstFlowReturn ret = GST_FLOW_ERROR;
  if (gst_buffer_pool_is_active(pool) ||
      gst_buffer_pool_set_active(pool, TRUE)) {
    ret = gst_buffer_pool_acquire_buffer(pool, &out, nullptr);
  }
  gst_object_unref(pool);
  if (ret != GST_FLOW_OK) return ret;

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &state.outInfo, out, GST_MAP_WRITE)) {
    gst_buffer_unref(out);
    GST_ELEMENT_ERROR(trans, RESOURCE, WRITE,
                      ("Cannot write into a buffer of the element downstream."),
                      ("cannot map an output buffer"));
    return GST_FLOW_ERROR;
  }
  const auto width = static_cast<std::uint32_t>(GST_VIDEO_FRAME_WIDTH(&frame));
  const auto height =
      static_cast<std::uint32_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
  auto* row = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  for (std::uint32_t y = 0; y < height; ++y, row += stride) {
    OrvIpuRender::OrvIpuBlit(state.context, y, state.depth << 16 | width, row);
  }
  gst_video_frame_unmap(&frame);

  GST_BUFFER_PTS(out) = timing.pts;
  GST_BUFFER_DTS(out) = timing.dts;
  GST_BUFFER_DURATION(out) = timing.duration;
  GST_BUFFER_FLAG_SET(
      out, timing.flags & (GST_BUFFER_FLAG_DISCONT | GST_BUFFER_FLAG_GAP));
  if (state.discontPending &&
      (!GST_CLOCK_TIME_IS_VALID(timing.pts) ||
       !GST_CLOCK_TIME_IS_VALID(state.droppedPts) ||
       timing.pts > state.droppedPts)) {
    GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    state.discontPending = false;
  }
  ++state.processed;
  state.dropRun = 0;
  *outbuf = out;
  return GST_FLOW_OK;
}

// The frames that can be accounted for now: a converted frame waiting
// for display goes on display, and the drops before it with it; with none
// waiting, every frame whose callback came before was dropped. Reports the
// drops; the frame put on display, if any, is copied into `*outbuf`.
GstFlowReturn TakeReady(GstBaseTransform* trans, GstBuffer** outbuf) {
  ConvertState& state = StateOf(trans);
  TakenFrames taken;
  const std::uint64_t callbacksOver = state.frames.CallbacksOver();
  if (OrvIpuRender::GetDisplayQueueLength(state.context) == 0) {
    state.frames.NoneWaiting(callbacksOver, &taken);
  } else {
    const NextFrameParams next = SendNextFrame(state);
    if (!state.frames.Passed(next.dropped, next.dropped > 0, &taken)) {
      GST_ELEMENT_ERROR(trans, STREAM, FAILED, (nullptr),
                        ("the library reported %u frames passed, more than "
                         "were queued",
                         next.dropped));
      return GST_FLOW_ERROR;
    }
  }
  for (const FrameTiming& timing : taken.dropped) ReportDrop(trans, timing);
  if (!taken.shown) return GST_FLOW_OK;
  state.flightUs = g_get_monotonic_time() - taken.onDisplay.pushedUs;
  return CopyOut(trans, taken.onDisplay, outbuf);
}

// Takes frames out until one leaves into `*outbuf` or `done` holds,
// waiting for callbacks in between; GST_FLOW_FLUSHING when a flush comes,
// and GST_FLOW_OK with nothing out when `timeoutUs` passes first (never
// with NoTimeout).
template <typename Done>
GstFlowReturn TakeUntil(GstBaseTransform* trans, Done done, gint64 timeoutUs,
                        GstBuffer** outbuf) {
  ConvertState& state = StateOf(trans);
  const gint64 end =
      timeoutUs == NoTimeout ? G_MAXINT64 : g_get_monotonic_time() + timeoutUs;
  for (;;) {
    const std::uint64_t seen = state.frames.Events();
    const GstFlowReturn ret = TakeReady(trans, outbuf);
    if (ret != GST_FLOW_OK || *outbuf != nullptr || done()) return ret;
    // relaxed: a flag alone, guarding no other data; the flush's reset
    // comes only after the streaming thread has left.
    if (state.flushing.load(std::memory_order_relaxed)) {
      return GST_FLOW_FLUSHING;
    }
    const gint64 left = end - g_get_monotonic_time();
    if (left <= 0) return GST_FLOW_OK;
    state.frames.WaitEvent(seen, std::min(left, CallbackWaitUs));
  }
}

// Every frame in flight taken out and pushed downstream, and every
// callback over.
GstFlowReturn Drain(GstBaseTransform* trans) {
  ConvertState& state = StateOf(trans);
  while (state.frames.Count() > 0) {
    GstBuffer* out = nullptr;
    const GstFlowReturn ret = TakeUntil(
        trans, [&] { return state.frames.Count() == 0; }, NoTimeout, &out);
    if (ret != GST_FLOW_OK) return ret;
    if (out != nullptr) {
      const GstFlowReturn pushed = gst_pad_push(trans->srcpad, out);
      if (pushed != GST_FLOW_OK) return pushed;
    }
  }
  return GST_FLOW_OK;
}

OrvHost::I420Planes PlanesOf(GstVideoFrame& frame) {
  return OrvHost::I420Planes{
      static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
      static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
      static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
      static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
      static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1))};
}

// Rows of `bytes` from `from` to `to`.
void CopyRows(const std::uint8_t* from, std::size_t fromStride,
              std::uint8_t* to, std::size_t toStride, std::size_t bytes,
              std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    std::memcpy(to + y * toStride, from + y * fromStride, bytes);
  }
}

// The frame's planes from the crop's corner on.
OrvHost::I420Planes CropPlanes(GstVideoFrame& frame,
                               const GstVideoRectangle& crop) {
  OrvHost::I420Planes planes = PlanesOf(frame);
  const auto x = static_cast<std::size_t>(crop.x);
  const auto y = static_cast<std::size_t>(crop.y);
  planes.y += y * planes.yStride + x;
  planes.u += y / 2 * planes.chromaStride + x / 2;
  planes.v += y / 2 * planes.chromaStride + x / 2;
  return planes;
}

// A copy of the `crop` of `input` in IPU memory, at the copy's top left,
// colour corrected where the source needs it; null with an element error
// where the IPU has no memory for it.
GstBuffer* CopyIntoIpuMemory(GstBaseTransform* trans, GstBuffer* input,
                             const GstVideoRectangle& crop) {
  ConvertState& state = StateOf(trans);
  GstBuffer* copy = nullptr;
  if ((!gst_buffer_pool_is_active(state.copyPool) &&
       !gst_buffer_pool_set_active(state.copyPool, TRUE)) ||
      gst_buffer_pool_acquire_buffer(state.copyPool, &copy, nullptr) !=
          GST_FLOW_OK) {
    GST_ELEMENT_ERROR(
        trans, RESOURCE, NO_SPACE_LEFT,
        ("Not enough IPU memory: a %dx%d frame needs %" G_GSIZE_FORMAT
         " bytes and the IPU has none left.",
         GST_VIDEO_INFO_WIDTH(&state.inInfo),
         GST_VIDEO_INFO_HEIGHT(&state.inInfo), state.inInfo.size),
        ("%" G_GUINT64_FORMAT
         " bytes of IPU memory are held by GStreamer buffers",
         OrvIpuBytesHeld()));
    return nullptr;
  }
  GstVideoFrame from;
  GstVideoFrame to;
  if (!gst_video_frame_map(&from, &state.inInfo, input, GST_MAP_READ)) {
    gst_buffer_unref(copy);
    return nullptr;
  }
  if (!gst_video_frame_map(&to, &state.inInfo, copy, GST_MAP_WRITE)) {
    gst_video_frame_unmap(&from);
    gst_buffer_unref(copy);
    return nullptr;
  }
  const OrvHost::I420Planes src = CropPlanes(from, crop);
  const OrvHost::I420Planes dst = PlanesOf(to);
  const auto width = static_cast<std::uint32_t>(crop.w);
  const auto height = static_cast<std::uint32_t>(crop.h);
  if (state.correction) {
    state.correction->Apply(src, dst, width, height);
  } else {
    const std::size_t chromaWidth = (width + 1) / 2;
    const std::uint32_t chromaHeight = (height + 1) / 2;
    CopyRows(src.y, src.yStride, dst.y, dst.yStride, width, height);
    CopyRows(src.u, src.chromaStride, dst.u, dst.chromaStride, chromaWidth,
             chromaHeight);
    CopyRows(src.v, src.chromaStride, dst.v, dst.chromaStride, chromaWidth,
             chromaHeight);
  }
  gst_video_frame_unmap(&to);
  gst_video_frame_unmap(&from);
  return copy;
}

// Queues `input` (taken over) to the context, from IPU memory.
GstFlowReturn QueueInput(GstBaseTransform* trans, GstBuffer* input) {
  ConvertState& state = StateOf(trans);
  // The error is posted; the stream stops here.
  if (state.dropRun >= FailedRunForError) {
    gst_buffer_unref(input);
    return GST_FLOW_ERROR;
  }
  const FrameTiming timing{GST_BUFFER_PTS(input), GST_BUFFER_DTS(input),
                           GST_BUFFER_DURATION(input), GST_BUFFER_FLAGS(input)};
  const GstVideoRectangle crop = PictureCrop(input, state.inInfo);
  IpuSourceFrame source{};
  GstBuffer* held = input;
  bool copied = false;
  const bool inPlace = FindIpuSourceFrame(input, state.inInfo, crop, &source);
  if (!inPlace || state.correction) {
    // The copy, a frame of the caps, holds the crop alone (cut to the caps'
    // size: a crop meta larger than the caps is a producer's fault).
    const GstVideoRectangle copyCrop{
        0, 0, MIN(crop.w, GST_VIDEO_INFO_WIDTH(&state.inInfo)),
        MIN(crop.h, GST_VIDEO_INFO_HEIGHT(&state.inInfo))};
    held = CopyIntoIpuMemory(
        trans, input,
        GstVideoRectangle{crop.x, crop.y, copyCrop.w, copyCrop.h});
    gst_buffer_unref(input);
    if (held == nullptr) return GST_FLOW_ERROR;
    if (!FindIpuSourceFrame(held, state.inInfo, copyCrop, &source)) {
      gst_buffer_unref(held);
      GST_ELEMENT_ERROR(trans, RESOURCE, FAILED,
                        ("Cannot lay a frame out as the IPU reads it."),
                        ("a copy into IPU memory is not in the IPU's layout"));
      return GST_FLOW_ERROR;
    }
    copied = true;
    if (!inPlace && !state.saidCopies) {
      state.saidCopies = true;
      GST_INFO_OBJECT(trans,
                      "frames arrive outside IPU memory: each is copied in "
                      "and counted in copied-frames");
    }
  }
  GST_OBJECT_LOCK(trans);
  ++state.framesIn;
  if (copied && !inPlace) ++state.copiedFrames;
  if (state.correction) ++state.correctedFrames;
  GST_OBJECT_UNLOCK(trans);

  // Pacing is the pipeline's: frames go without timestamps, always due.
  QueueFrameParams params{sizeof params,    source.phys,       source.width,
                          source.height,    source.cropX,      source.cropY,
                          source.cropWidth, source.cropHeight, 0};
  // Pushed first: the callback may come before MsgQueueFrame returns.
  state.frames.Push(held, timing);
  if (OrvIpuRender::SendMessage(state.context, OrvIpuRender::MsgQueueFrame, 0,
                                reinterpret_cast<std::uintptr_t>(&params)) !=
      0) {
    gst_buffer_unref(state.frames.TakeNewest());
    ReportDrop(trans, timing);
  }
  return GST_FLOW_OK;
}

// ---- GstBaseTransform -------------------------------------------------------

// What QoS knew of the sink and of frames in flight, gone with a flush.
void ForgetQos(GstBaseTransform* trans) {
  ConvertState& state = StateOf(trans);
  state.flightUs = 0;
  GST_OBJECT_LOCK(trans);
  state.qosEarliest = GST_CLOCK_TIME_NONE;
  GST_OBJECT_UNLOCK(trans);
}

gboolean Start(GstBaseTransform* trans) {
  ConvertState& state = StateOf(trans);
  state.context = OrvIpuRender::AttachIpuRender(
      &state.frames, reinterpret_cast<void*>(&FrameDone));
  if (state.context == nullptr) {
    GST_ELEMENT_ERROR(trans, RESOURCE, FAILED,
                      ("Cannot start the IPU's render context."),
                      ("AttachIpuRender failed"));
    return FALSE;
  }
  state.processed = 0;
  state.libraryDrops = 0;
  state.dropRun = 0;
  state.lateDrops = 0;
  state.discontPending = false;
  state.saidCopies = false;
  // relaxed: no streaming thread runs yet.
  state.conversionLatency.store(0, std::memory_order_relaxed);
  ForgetQos(trans);
  GST_OBJECT_LOCK(trans);
  state.copiedFrames = 0;
  state.correctedFrames = 0;
  state.framesIn = 0;
  GST_OBJECT_UNLOCK(trans);
  return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
  ConvertState& state = StateOf(trans);
  ResetContext(state);
  OrvIpuRender::DetachIpuRender(state.context, nullptr);
  state.context = nullptr;
  state.negotiated = false;
  if (state.copyPool != nullptr) {
    gst_buffer_pool_set_active(state.copyPool, FALSE);
    gst_object_unref(state.copyPool);
    state.copyPool = nullptr;
  }
  return TRUE;
}

GstCaps* TransformCaps(GstBaseTransform*, GstPadDirection direction,
                       GstCaps* caps, GstCaps* filter) {
  return TransformConvertCaps(direction, caps, filter);
}

GstCaps* FixateCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps,
                    GstCaps* othercaps) {
  if (direction == GST_PAD_SINK) return FixateOutputCaps(caps, othercaps);
  return gst_caps_fixate(othercaps);
}

// One frame's time at the rate of `in`; a change of it changes the most
// latency the element adds, which the pipeline is told of.
void SetFrameDuration(GstBaseTransform* trans, const GstVideoInfo& in) {
  ConvertState& state = StateOf(trans);
  const GstClockTime duration =
      GST_VIDEO_INFO_FPS_N(&in) > 0
          ? gst_util_uint64_scale_int(GST_SECOND, GST_VIDEO_INFO_FPS_D(&in),
                                      GST_VIDEO_INFO_FPS_N(&in))
          : DefaultFrameDuration;
  // relaxed: an independent word; a query that reads the old one is
  // followed by the one the latency message asks for.
  if (state.frameDuration.exchange(duration, std::memory_order_relaxed) !=
      duration) {
    gst_element_post_message(GST_ELEMENT(trans),
                             gst_message_new_latency(GST_OBJECT(trans)));
  }
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
  ConvertState& state = StateOf(trans);
  // Frames queued under the old caps leave with them.
  if (Drain(trans) != GST_FLOW_OK) ResetContext(state);

  GstVideoInfo in;
  GstVideoInfo out;
  if (!gst_video_info_from_caps(&in, incaps) ||
      !gst_video_info_from_caps(&out, outcaps) ||
      GST_VIDEO_INFO_FORMAT(&in) != GST_VIDEO_FORMAT_I420) {
    return FALSE;
  }
  // The IPU scales a frame as one picture, which would blend the fields.
  if (GST_VIDEO_INFO_IS_INTERLACED(&in)) {
    GST_ELEMENT_ERROR(
        trans, STREAM, FORMAT,
        ("Interlaced video is not supported: deinterlace it "
         "before orvipuconvert (deinterlace)."),
        ("interlace-mode %s", gst_video_interlace_mode_to_string(
                                  GST_VIDEO_INFO_INTERLACE_MODE(&in))));
    return FALSE;
  }
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&out);
  if (format != GST_VIDEO_FORMAT_BGRx && format != GST_VIDEO_FORMAT_RGB16) {
    return FALSE;
  }
  // The old reserve goes first (its buffers came back in the drain above),
  // so that a new stream needs one reserve of IPU memory, not two.
  if (state.copyPool != nullptr) {
    gst_buffer_pool_set_active(state.copyPool, FALSE);
    gst_object_unref(state.copyPool);
    state.copyPool = nullptr;
  }
  GstBufferPool* copyPool = OrvIpuBufferPoolNew(incaps, CopyReserve, 0, false);
  if (copyPool == nullptr) return FALSE;
  if (!gst_buffer_pool_set_active(copyPool, TRUE)) {
    gst_object_unref(copyPool);
    GST_ELEMENT_ERROR(
        trans, RESOURCE, NO_SPACE_LEFT,
        ("Not enough IPU memory to start: %u frames of %" G_GSIZE_FORMAT
         " bytes (%dx%d) are needed.",
         CopyReserve, in.size, GST_VIDEO_INFO_WIDTH(&in),
         GST_VIDEO_INFO_HEIGHT(&in)),
        ("%" G_GUINT64_FORMAT
         " bytes of IPU memory are held by GStreamer buffers",
         OrvIpuBytesHeld()));
    return FALSE;
  }
  state.copyPool = copyPool;
  state.inInfo = in;
  state.outInfo = out;
  state.depth = format == GST_VIDEO_FORMAT_RGB16 ? 16 : 32;
  // Every frame in the output's format, the first after a start, flush or
  // seek too; left to the counted copies, the first frames after each reset
  // would come in RGB565. A reset keeps it.
  OrvIpuRender::SendMessage(state.context, OrvIpuRender::MsgSetPixelFormat, 0,
                            state.depth == 16 ? OrvIpuRender::PixelFormatRgb565
                                              : OrvIpuRender::PixelFormatBgr32);
  const OrvHost::ColourCorrection correction(SourceColoursOf(in));
  if (correction.Identity()) {
    state.correction.reset();
  } else {
    state.correction = correction;
  }
  state.negotiated = true;
  SetFrameDuration(trans, in);
  SetOutputSize(state);
  GST_DEBUG_OBJECT(trans, "%dx%d I420 to %dx%d %s, colours %s",
                   GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in),
                   GST_VIDEO_INFO_WIDTH(&out), GST_VIDEO_INFO_HEIGHT(&out),
                   gst_video_format_to_string(format),
                   correction.Describe().c_str());
  return TRUE;
}

gboolean ProposeAllocation(GstBaseTransform* trans, GstQuery*,
                           GstQuery* query) {
  GstCaps* caps = nullptr;
  gboolean needPool = FALSE;
  gst_query_parse_allocation(query, &caps, &needPool);
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return FALSE;
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  gst_query_add_allocation_meta(query, GST_VIDEO_CROP_META_API_TYPE, nullptr);
  // A frame to be corrected is read once, by the CPU, into a frame of IPU
  // memory: decoding it into IPU memory too would hold two frames of it
  // there for nothing.
  if (!OrvHost::ColourCorrection(SourceColoursOf(info)).Identity()) {
    GST_DEBUG_OBJECT(trans,
                     "colours to be corrected: no IPU memory proposed, each "
                     "frame is corrected from system memory into IPU memory");
    return TRUE;
  }
  if (needPool) {
    GstBufferPool* pool = OrvIpuBufferPoolNew(caps, 0, ProposedPoolMax, true);
    if (pool == nullptr) return FALSE;
    GstStructure* config = gst_buffer_pool_get_config(pool);
    guint size = 0;
    gst_buffer_pool_config_get_params(config, nullptr, &size, nullptr, nullptr);
    gst_structure_free(config);
    gst_query_add_allocation_pool(query, pool, size, 0, ProposedPoolMax);
    gst_object_unref(pool);
  }
  GstAllocator* allocator = OrvIpuAllocatorGet();
  GstAllocationParams params;
  gst_allocation_params_init(&params);
  gst_query_add_allocation_param(query, allocator, &params);
  gst_object_unref(allocator);
  GST_DEBUG_OBJECT(trans, "proposed a pool of IPU memory of up to %u frames",
                   ProposedPoolMax);
  return TRUE;
}

gboolean DecideAllocation(GstBaseTransform* trans, GstQuery* query) {
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return FALSE;

  GstBufferPool* pool = nullptr;
  guint size = static_cast<guint>(info.size);
  guint min = 0;
  guint max = 0;
  const bool offered = gst_query_get_n_allocation_pools(query) > 0;
  if (offered) {
    gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    if (size < info.size) size = static_cast<guint>(info.size);
  }
  if (pool == nullptr) pool = gst_video_buffer_pool_new();

  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr)) {
    gst_buffer_pool_config_add_option(config,
                                      GST_BUFFER_POOL_OPTION_VIDEO_META);
  }
  if (!gst_buffer_pool_set_config(pool, config)) {
    config = gst_buffer_pool_get_config(pool);
    if (!gst_buffer_pool_config_validate_params(config, caps, size, min, max) ||
        !gst_buffer_pool_set_config(pool, config)) {
      gst_object_unref(pool);
      GST_ERROR_OBJECT(trans, "downstream's pool refuses the output caps");
      return FALSE;
    }
  }
  if (offered) {
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  } else {
    gst_query_add_allocation_pool(query, pool, size, min, max);
  }
  gst_object_unref(pool);
  return TRUE;
}

// The base class takes an element without a transform function for one
// that passes its input through in place. Output is made in generate_output,
// frames in flight at a time, never one input to one output.
GstFlowReturn Transform(GstBaseTransform*, GstBuffer*, GstBuffer*) {
  return GST_FLOW_NOT_SUPPORTED;
}

// A frame waited for alone spent `elapsedUs` in the element on its copy
// in, conversion and copy out only: the latency the element adds, which
// grows to the longest seen, bounded by the wait, and is announced with a
// LATENCY message. It is kept in whole milliseconds, rounded up: each
// message makes the pipeline query and distribute its latency again, and
// conversions of one size differ by microseconds from frame to frame.
void NoteConversionLatency(GstBaseTransform* trans, gint64 elapsedUs) {
  ConvertState& state = StateOf(trans);
  const GstClockTime latency =
      static_cast<GstClockTime>((elapsedUs + 999) / 1000) * GST_MSECOND;
  // relaxed: an independent word that only this thread writes.
  if (latency > state.conversionLatency.load(std::memory_order_relaxed)) {
    state.conversionLatency.store(latency, std::memory_order_relaxed);
    GST_DEBUG_OBJECT(trans, "a conversion took %" GST_TIME_FORMAT,
                     GST_TIME_ARGS(latency));
    gst_element_post_message(GST_ELEMENT(trans),
                             gst_message_new_latency(GST_OBJECT(trans)));
  }
}

// The base class drops an input that is late at the sink now; queued behind
// the frames in flight it leaves later, by about as long as the last frame
// out spent in flight, and is judged at that time: when it would be late
// then, converting it spends the IPU on a frame the sink drops.
bool LateAfterFramesInFlight(GstBaseTransform* trans, GstBuffer* input) {
  ConvertState& state = StateOf(trans);
  if (!gst_base_transform_is_qos_enabled(trans)) return false;
  GST_OBJECT_LOCK(trans);
  const GstClockTime earliest = state.qosEarliest;
  GST_OBJECT_UNLOCK(trans);
  const GstClockTime runningTime = gst_segment_to_running_time(
      &trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(input));
  if (!GST_CLOCK_TIME_IS_VALID(earliest) ||
      !GST_CLOCK_TIME_IS_VALID(runningTime)) {
    return false;
  }
  return runningTime <=
         earliest + static_cast<GstClockTime>(state.flightUs) * GST_USECOND;
}

GstFlowReturn GenerateOutput(GstBaseTransform* trans, GstBuffer** outbuf) {
  ConvertState& state = StateOf(trans);
  *outbuf = nullptr;
  if (trans->queued_buf != nullptr) {
    if (!state.negotiated) return GST_FLOW_NOT_NEGOTIATED;
    // The input waits for room; the base class calls again after each
    // frame out, with the input still queued.
    if (state.frames.Count() >= MaxFramesInFlight) {
      const GstFlowReturn ret = TakeUntil(
          trans, [&] { return state.frames.Count() < MaxFramesInFlight; },
          NoTimeout, outbuf);
      if (ret != GST_FLOW_OK || *outbuf != nullptr) return ret;
    }
    GstBuffer* input = trans->queued_buf;
    trans->queued_buf = nullptr;
    const gint64 startUs = g_get_monotonic_time();
    if (LateAfterFramesInFlight(trans, input)) {
      ReportDrop(trans,
                 FrameTiming{GST_BUFFER_PTS(input), GST_BUFFER_DTS(input),
                             GST_BUFFER_DURATION(input), 0},
                 true);
      gst_buffer_unref(input);
      return TakeReady(trans, outbuf);
    }
    const GstFlowReturn ret = QueueInput(trans, input);
    if (ret != GST_FLOW_OK) return ret;
    // A frame with nothing before it in flight is waited for, so that it
    // leaves once converted rather than with the next input; a slow IPU
    // that takes longer than a frame's time gets the next input queued
    // behind it.
    if (state.frames.Unaccounted() == 1) {
      const GstFlowReturn waited = TakeUntil(
          trans, [&] { return state.frames.Unaccounted() == 0; },
          LoneFrameWait(state), outbuf);
      if (*outbuf != nullptr) {
        NoteConversionLatency(trans, g_get_monotonic_time() - startUs);
      }
      return waited;
    }
  }
  return TakeReady(trans, outbuf);
}

// The latency the element adds: a frame leaves once converted, and the
// streaming thread waits up to one frame's time for a frame with nothing
// before it, so the longest conversion seen is the minimum. Up to
// MaxFramesInFlight frames are held when the IPU falls behind.
gboolean Query(GstBaseTransform* trans, GstPadDirection direction,
               GstQuery* query) {
  if (direction != GST_PAD_SRC || GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) {
    return GST_BASE_TRANSFORM_CLASS(gst_orv_ipu_convert_parent_class)
        ->query(trans, direction, query);
  }
  if (!gst_pad_peer_query(trans->sinkpad, query)) return FALSE;
  gboolean live = FALSE;
  GstClockTime min = 0;
  GstClockTime max = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &min, &max);
  // relaxed: as in SetFrameDuration and NoteConversionLatency.
  const ConvertState& state = StateOf(trans);
  const GstClockTime frame =
      state.frameDuration.load(std::memory_order_relaxed);
  min += state.conversionLatency.load(std::memory_order_relaxed);
  if (GST_CLOCK_TIME_IS_VALID(max)) max += MaxFramesInFlight * frame;
  GST_DEBUG_OBJECT(trans, "latency %" GST_TIME_FORMAT " to %" GST_TIME_FORMAT,
                   GST_TIME_ARGS(min), GST_TIME_ARGS(max));
  gst_query_set_latency(query, live, min, max);
  return TRUE;
}

// Keeps the sink's earliest time as the base class does, for
// LateAfterFramesInFlight.
gboolean SrcEvent(GstBaseTransform* trans, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
    GstQOSType type = GST_QOS_TYPE_UNDERFLOW;
    gdouble proportion = 1.0;
    GstClockTimeDiff diff = 0;
    GstClockTime timestamp = GST_CLOCK_TIME_NONE;
    gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
    GST_OBJECT_LOCK(trans);
    StateOf(trans).qosEarliest =
        GST_CLOCK_TIME_IS_VALID(timestamp)
            ? static_cast<GstClockTime>(std::max<GstClockTimeDiff>(
                  0, static_cast<GstClockTimeDiff>(timestamp) + diff))
            : GST_CLOCK_TIME_NONE;
    GST_OBJECT_UNLOCK(trans);
  }
  return GST_BASE_TRANSFORM_CLASS(gst_orv_ipu_convert_parent_class)
      ->src_event(trans, event);
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
  ConvertState& state = StateOf(trans);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START:
      // relaxed: see TakeUntil; Interrupt wakes the wait that reads it.
      state.flushing.store(true, std::memory_order_relaxed);
      state.frames.Interrupt();
      break;
    case GST_EVENT_FLUSH_STOP:
      ResetContext(state);
      ForgetQos(trans);
      // A run of failed conversions is counted within one stretch of the
      // stream: a seek starts it again.
      state.dropRun = 0;
      state.discontPending = false;
      // relaxed: see TakeUntil.
      state.flushing.store(false, std::memory_order_relaxed);
      break;
    case GST_EVENT_EOS: {
      Drain(trans);
      GST_OBJECT_LOCK(trans);
      const guint64 copied = state.copiedFrames;
      const guint64 corrected = state.correctedFrames;
      const guint64 framesIn = state.framesIn;
      GST_OBJECT_UNLOCK(trans);
      GST_INFO_OBJECT(trans,
                      "end of stream: %" G_GUINT64_FORMAT
                      " of %" G_GUINT64_FORMAT
                      " frames copied into IPU memory, %" G_GUINT64_FORMAT
                      " colour corrected on the way, %" G_GUINT64_FORMAT
                      " dropped by the library",
                      copied, framesIn, corrected, state.libraryDrops);
      GST_INFO_OBJECT(trans,
                      "%" G_GUINT64_FORMAT
                      " frames dropped as late after the frames in flight",
                      state.lateDrops);
      break;
    }
    default:
      break;
  }
  return GST_BASE_TRANSFORM_CLASS(gst_orv_ipu_convert_parent_class)
      ->sink_event(trans, event);
}

// ---- GObject ----------------------------------------------------------------

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstOrvIpuConvert* self = GST_ORV_IPU_CONVERT(object);
  switch (id) {
    case PropCopiedFrames:
      GST_OBJECT_LOCK(self);
      g_value_set_uint64(value, self->state->copiedFrames);
      GST_OBJECT_UNLOCK(self);
      break;
    case PropCorrectedFrames:
      GST_OBJECT_LOCK(self);
      g_value_set_uint64(value, self->state->correctedFrames);
      GST_OBJECT_UNLOCK(self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
}

void Finalize(GObject* object) {
  GstOrvIpuConvert* self = GST_ORV_IPU_CONVERT(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(gst_orv_ipu_convert_parent_class)->finalize(object);
}

}  // namespace

static void gst_orv_ipu_convert_class_init(GstOrvIpuConvertClass* klass) {
  GST_DEBUG_CATEGORY_INIT(gst_orv_ipu_convert_debug, "orvipuconvert", 0,
                          "IPU video converter");
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      elementClass, "IPU video converter", "Filter/Converter/Video/Scaler",
      "Converts I420 video to BGRx or RGB16 and scales it on the IPU",
      "orv-ipu-render");
  GstCaps* sinkCaps = SinkTemplateCaps();
  GstCaps* srcCaps = SrcTemplateCaps();
  gst_element_class_add_pad_template(
      elementClass,
      gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
  gst_element_class_add_pad_template(
      elementClass,
      gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
  gst_caps_unref(sinkCaps);
  gst_caps_unref(srcCaps);

  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;
  g_object_class_install_property(
      objectClass, PropCopiedFrames,
      g_param_spec_uint64(
          "copied-frames", "Copied frames",
          "Input frames that arrived outside IPU memory and were copied in", 0,
          G_MAXUINT64, 0,
          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      objectClass, PropCorrectedFrames,
      g_param_spec_uint64(
          "corrected-frames", "Corrected frames",
          "Input frames colour corrected on their way into IPU memory "
          "(copied-frames counts those that were outside it)",
          0, G_MAXUINT64, 0,
          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
  transClass->start = Start;
  transClass->stop = Stop;
  transClass->transform_caps = TransformCaps;
  transClass->fixate_caps = FixateCaps;
  transClass->set_caps = SetCaps;
  transClass->propose_allocation = ProposeAllocation;
  transClass->decide_allocation = DecideAllocation;
  transClass->transform = Transform;
  transClass->generate_output = GenerateOutput;
  transClass->sink_event = SinkEvent;
  transClass->query = Query;
  transClass->src_event = SrcEvent;
  transClass->passthrough_on_same_caps = FALSE;
}

static void gst_orv_ipu_convert_init(GstOrvIpuConvert* self) {
  self->state = new ConvertState();
  GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
  gst_base_transform_set_passthrough(trans, FALSE);
  gst_base_transform_set_in_place(trans, FALSE);
  gst_base_transform_set_qos_enabled(trans, TRUE);
}
