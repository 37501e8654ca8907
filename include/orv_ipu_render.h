// Public interface of the IPU render library.
//
// A player creates one render context per video stream with AttachIpuRender,
// hands it decoded I420 frames by physical address with SendMessage
// (MsgQueueFrame), paces the converted frames on its own clock (MsgFrameDue,
// MsgNextFrame, MsgPeekTimestamp) and copies the frame on display into its own
// surface with OrvIpuBlit or OrvIpuBlitRGBAPic. Each context converts on a
// render thread of its own, started when a frame is queued and ended when
// none waits; FrameDoneCallback runs on it.
//
// Threads: for one context, the render-side calls (MsgQueueFrame, MsgReset,
// DetachIpuRender) come from one thread at a time, and the display-side calls
// (MsgFrameDue, MsgNextFrame, MsgPeekTimestamp and the two copy functions)
// come from one thread at a time, never overlapping MsgReset or
// DetachIpuRender. GetDisplayQueueLength, MsgNoop and MsgSetPixelFormat may
// come from any thread.
// What the callback may call is said at FrameDoneCallback. Calls that break
// these rules (two display-side calls at once, a copy during MsgNextFrame)
// have no defined result. Contexts are independent of one another.
//
// Waiting frames: the converted frames queued for display, oldest first. A
// frame that MsgQueueFrame accepted waits only once the render thread has
// converted it; MsgFrameDue, MsgNextFrame, MsgPeekTimestamp and
// GetDisplayQueueLength see nothing of it before.
//
// Results: 0 for done, -1 for refused; MsgFrameDue answers 1 or 0 and
// GetDisplayQueueLength a count. A dropped frame is no refusal: MsgQueueFrame
// gave 0 for it, and the drop shows only in the callback's `value` and in
// MsgNextFrame's `dropped`. There is no error text, no logging, and no
// exception leaves the library.
//
// Times: timestamps and clock values are unsigned 32-bit numbers in the
// player's own unit (milliseconds, say), compared unsigned and wrapping. A
// timestamp of 0 is special: the display side shows such a frame at once,
// and the render side drops it as late once the clock is above the lateness
// margin; so a stream that starts at 0 is stamped from an offset. Stamp the
// first frame ahead of the clock at which it is queued by more than a
// conversion (100 ms, say), so that it waits converted when it is due: a
// frame more than the margin behind the clock is dropped, and one stamped
// far ahead holds every frame behind it (see MsgFrameDue).
//
// The frame on display: after MsgFrameDue gave 1 for a clock,
// MsgPeekTimestamp gives the timestamp of the frame that MsgNextFrame with
// the same clock then takes, since MsgFrameDue has already dropped the late
// ones; the timestamp tells the player which of its frames it is.
//
// Colours: the IPU reads a source frame as BT.601 limited range (Y' 16 to
// 235, Cb and Cr 16 to 240) with each chroma sample at the centre of the
// 2 x 2 luma block it covers, scales with two taps in each direction
// (bilinear on centre-aligned samples, nothing outside the crop), and
// converts the crop's rows down to a multiple of 4. Frames of another
// matrix or of full range are the player's to correct before they are
// queued; chroma sited elsewhere, primaries and transfer are not converted.

#ifndef ORV_IPU_RENDER_H_
#define ORV_IPU_RENDER_H_

#include <cstdint>

// The version of this interface: the library's version. A change of the
// major number breaks players built against an older header.
#define ORV_IPU_RENDER_VERSION_MAJOR 0
#define ORV_IPU_RENDER_VERSION_MINOR 1
#define ORV_IPU_RENDER_VERSION_PATCH 0
// MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in #if.
#define ORV_IPU_RENDER_VERSION                                                 \
  (ORV_IPU_RENDER_VERSION_MAJOR * 10000 + ORV_IPU_RENDER_VERSION_MINOR * 100 + \
   ORV_IPU_RENDER_VERSION_PATCH)

#if defined(ORV_BUILDING_LIBRARY)
#define ORV_EXPORT __attribute__((visibility("default")))
#else
#define ORV_EXPORT
#endif

// Players bind the six functions below by their C++ mangled names, which
// encode the namespace and every parameter type. Changing any parameter type,
// even void* to a typed pointer or unsigned int to another 32-bit type,
// makes a different symbol that no built player finds: the signatures are
// fixed as they stand, and records and callbacks travel as void*.
namespace OrvIpuRender {

// Message codes of SendMessage.
enum MessageCode : unsigned int {
  // data: address of a QueueFrameParams. 0 when queued: the frame will reach
  // the callback exactly once. -1, with no callback to come and the frame
  // still the player's: a null or wrong-size record; 31 queued frames are
  // not yet taken by the render thread; no render thread could be started;
  // or, from the callback, the context is being reset or detached. Queueing
  // allocates no memory.
  //
  // The frame is converted at the output size chosen by the last MsgNextFrame
  // (320 x 240 until then). It is dropped, that is reported without being
  // converted, when no output buffer comes free within 0.8 s, when the IPU
  // refuses it, while a reset stops the context, and when it is late: when
  // its timestamp lies more than the lateness margin (see MsgNextFrame)
  // behind the last clock the display side gave, tested when it is queued
  // and while it waits for a buffer. Here a timestamp of 0 is late as soon as
  // that clock is above the margin, unlike on the display side. Only the low
  // 16 bits of cropX and cropY count, and cropHeight is cut to a multiple of
  // 4. What the IPU refuses is said at QueueFrameParams.
  //
  // How far ahead to queue: the context has ten output buffers, and the frame
  // on display holds one of them, so at most nine converted frames wait
  // beside it. A frame beyond those waits for a buffer, which comes free only
  // when the display side takes a new frame or drops a waiting one, and is
  // dropped when none does within 0.8 s. So a player queues at most about
  // nine frames ahead of the one it shows, although 31 are accepted.
  MsgQueueFrame = 0x1001,
  // data: ignored. Always 0, from any thread.
  MsgNoop = 0x1002,
  // data: ignored. Stops and joins the render thread (every waiting frame is
  // reported as dropped before it returns), empties the display queue and
  // restores the settings: output size 320 x 240, clock 0, lateness margin
  // 200, the format counts. The frame on display stays, and so do the
  // buffers' memory and the format that MsgSetPixelFormat set. 0; from the
  // context's own callback it would join the thread it runs on, so there it
  // changes nothing and gives -1.
  MsgReset = 0x1003,
  // data: the player's clock now, or NoClock. 1 when a frame is due, else 0.
  //
  // The clock is kept for the late tests of both sides. Waiting frames more
  // than the lateness margin behind it are dropped, oldest first up to the
  // first one that is not late, and never the last one. The oldest waiting
  // frame is due when its timestamp is at most 10 ahead of the clock; a
  // timestamp of 0 means "show at once": always due and never late here. Frames
  // come out in queue order, so a frame stamped ahead holds every frame behind
  // it until it is due, until a MsgNextFrame with NoClock takes it, or until
  // MsgReset; meanwhile the render side fills its ten buffers and then drops. A
  // timestamp more than 0x7FFFFFFE ahead of the clock counts as stamped before
  // the clock wrapped: due. A clock above 0x7FFFFFFE makes every frame due
  // (pacing is off), and nothing is late once it is more than the margin above
  // 0x7FFFFFFF.
  MsgFrameDue = 0x1006,
  // data: address of a NextFrameParams. 0 when a frame is on display after
  // the call, -1 when there is none or the record is null or of wrong size.
  //
  // With a clock: as MsgFrameDue, then the oldest waiting frame, if due,
  // becomes the frame on display, and the lateness margin becomes 200, or
  // 300, 400 or 3000 when the display side's drops since the last call count
  // more than 2, 5 or 10. Each frame dropped from the display queue (here or
  // by MsgFrameDue) counts 1 plus the render-side drops just before it; the
  // render-side drops just before the frame now shown do not count, though
  // `dropped` reports them: six of them and then a frame shown leave 200,
  // five and then one display-side drop give 400. With NoClock the oldest
  // waiting frame is taken whatever its timestamp, nothing is dropped and the
  // margin stays. Otherwise the frame
  // on display stays. The frame that stops being on display goes back to the
  // render side at once: no copy from it may still be running.
  //
  // Every accepted call sets the output size of the frames queued from then
  // on: width and height each divided by `scale` rounded up to a power of two,
  // then each clamped to 32..2048 on its own, so 3840 x 2160 at scale 1 gives
  // 2048 x 2048, and 1920 x 1080 at scale 3 gives 480 x 270 (scale 0 gives
  // 32 x 32). Frames queued before any such call, and after each MsgReset,
  // come out at 320 x 240, so a player sets its size first: on a context
  // with nothing waiting or on display a MsgNextFrame with NoClock returns
  // -1 and sets the size all the same.
  MsgNextFrame = 0x1007,
  // data: address of a writable 32-bit word, which receives the timestamp of
  // the oldest waiting frame or 0xFFFFFFFF. 0, or -1 for a null address.
  MsgPeekTimestamp = 0x1008,
  // data: a PixelFormatChoice. 0, or -1 for any other value, with nothing
  // changed. From any thread. A library that predates this message gives -1
  // too, as for every unknown code, so a player can tell.
  //
  // Sets the pixel format of the frames converted from then on, and so of
  // every frame queued after the call: RGB565 or 32-bit whatever the row
  // copies count, or back to following the counts (see OrvIpuBlit), which is
  // what a context does until it is sent. Frames converted before keep their
  // format, so the copies still meet both. The counts go on while a format
  // is set, and a return to following them takes them as they stand.
  //
  // A player that copies with OrvIpuBlitRGBAPic, which is not counted, sends
  // PixelFormatBgr32: its frames are otherwise RGB565, which loses the low
  // bits of every colour (white reads 0xFFF8FCF8) and costs the widening to
  // 32 bits on every copy. A player that knows its surface's depth sends it
  // before its first frame, so that the first frames are not converted in
  // RGB565 while the counts have not yet turned.
  //
  // The setting is the player's, about its surface, not about the stream:
  // MsgReset keeps it, since a player resets at a seek or a flush, where its
  // surface stays as it was, and a setting lost there would bring back
  // RGB565 for the first frames after every seek. It lasts until another
  // MsgSetPixelFormat or DetachIpuRender.
  MsgSetPixelFormat = 0x1009,
};

// Values of MsgSetPixelFormat, numbered as the depths of OrvIpuBlit.
enum PixelFormatChoice : std::uint32_t {
  PixelFormatFollowCopies = 0,  // the format the row copies count most
  PixelFormatRgb565 = 16,       // 16-bit RGB565
  PixelFormatBgr32 = 32,        // 32-bit, as the 32-bit copies write it
};

// A clock value that means "no clock given": nothing is dropped, the clock is
// not kept, and the oldest waiting frame counts as due.
constexpr std::uint32_t NoClock = 0xFFFFFFFFu;

// The library's fixed numbers, for players that plan around them or model
// what it does. They are constants of this header only: no symbol of the
// library stands behind them.

// The lateness margin, in the player's clock unit: at creation, after
// MsgReset, and whenever MsgNextFrame takes a frame after no more drops than
// the smallest step counts.
constexpr std::uint32_t DefaultLateThreshold = 200;
// The margin that MsgNextFrame sets when it takes a frame after more than
// `moreDropsThan` frames were dropped since the last call: the first step
// that matches, else DefaultLateThreshold.
struct LateThresholdStep {
  std::int32_t moreDropsThan;
  std::uint32_t threshold;
};
constexpr LateThresholdStep LateThresholdSteps[] = {
    {10, 3000}, {5, 400}, {2, 300}};
// How far ahead of the clock a waiting frame's timestamp may lie and the
// frame still be due.
constexpr std::uint32_t DueLead = 10;
// Output buffers of a context: at most this many converted frames wait for
// display, besides none on display.
constexpr std::int32_t BufferCount = 10;
// Bounds of each side of the output size that MsgNextFrame sets.
constexpr std::uint32_t MinOutputSize = 32;    // pixels or rows
constexpr std::uint32_t MaxOutputSize = 2048;  // pixels or rows
// OrvIpuBlit runs of at least this many pixels count towards the format of
// later output buffers.
constexpr std::uint32_t MinCountedWidth = 64;
// A queued frame waits for a free output buffer through at most
// BufferWaitTries searches, BufferWaitSleep microseconds apart (0.8 s), and
// is dropped after them.
constexpr int BufferWaitTries = 400;
constexpr unsigned BufferWaitSleep = 2000;  // microseconds

// Record of MsgQueueFrame, 36 bytes, read only during the call. `size` must
// be 36.
//
// The source frame is I420 in one block of IPU memory (the memory commands
// of <orv_ipu/ipu_lib.h>), which holds the whole frame: srcWidth x srcHeight
// bytes of Y, then U, then V, each (srcWidth + 1) / 2 x (srcHeight + 1) / 2
// bytes, every row exactly its plane's width, with nothing between rows or
// planes: srcWidth * srcHeight + 2 * ((srcWidth + 1) / 2) *
// ((srcHeight + 1) / 2) bytes in all. The IPU converts the crop rectangle,
// its height cut to a multiple of 4, when it lies inside the frame
// (cropX + cropWidth at most srcWidth, cropY + cropHeight at most srcHeight)
// and has a width and a height above 0. It refuses any other task, and the
// frame is dropped: a frame or crop of size 0, a crop past an edge, a crop
// under 4 rows high.
struct QueueFrameParams {
  std::uint32_t size;        // 36
  std::uint32_t srcPhys;     // physical address of the I420 frame; 0 is
                             // reported as dropped
  std::uint32_t srcWidth;    // whole frame, pixels
  std::uint32_t srcHeight;   // whole frame, rows
  std::uint32_t cropX;       // crop rectangle; only the low 16 bits count
  std::uint32_t cropY;       // likewise
  std::uint32_t cropWidth;   // pixels
  std::uint32_t cropHeight;  // rows, cut to a multiple of 4
  std::uint32_t timestamp;   // presentation time, player's clock unit
};
static_assert(sizeof(QueueFrameParams) == 36, "QueueFrameParams is 36 bytes");

// Record of MsgNextFrame, 40 bytes, read and written only during the call.
// `size` must be 40.
struct NextFrameParams {
  std::uint32_t size;       // 40
  std::uint32_t width;      // in: wanted output width before `scale`;
                            // out: width of the frame on display, 0 if none
  std::uint32_t height;     // likewise for rows; out: the whole height,
                            // though rows below the last multiple of 4 read
                            // black (see OrvIpuBlit)
  std::uint32_t unused[3];  // neither read nor written
  std::uint32_t dropped;    // out: source frames passed since the last call:
                            // each dropped one, plus 1 for a new frame shown
  std::uint32_t reserved;   // out: always 0
  std::uint32_t clock;      // in: the player's clock now, or NoClock
  std::uint32_t scale;      // in: divisor of width and height (rounded up to
                            // a power of two)
};
static_assert(sizeof(NextFrameParams) == 40, "NextFrameParams is 40 bytes");

// Called once for every frame that MsgQueueFrame accepted, in queue order, on
// the context's render thread, after the library's last use of the source
// frame. `value` is the display slot for a converted frame, 0 to 10 (the
// display queue is a ring of 11 slots, one always empty, for the ten
// buffers), or for a dropped one the number of frames dropped in a row on the
// render side so far (1, 2, ...). The two ranges overlap, so `value` cannot
// tell a converted frame from a dropped one: a player counts the frames that
// passed from MsgNextFrame's `dropped`, and takes the callback as the end of
// the library's use of the frame only. Frames dropped on the render side
// after the last converted one, and the frames that a reset drops or takes
// from the display queue, never reach `dropped`.
//
// From inside the callback: MsgQueueFrame on the same context works (it gives
// -1 while the context is being reset or detached), and so do MsgNoop,
// MsgPeekTimestamp, MsgSetPixelFormat and GetDisplayQueueLength. MsgReset on
// the same context changes nothing and gives -1, and DetachIpuRender of it does
// nothing: both would join or free the thread the callback runs on. The other
// display-side calls keep their rule of one thread at a time. Calls on other
// contexts behave as from any thread, so MsgReset and DetachIpuRender of
// another context wait for its render thread, callbacks included: two contexts
// whose callbacks reset or detach each other (or wait for a thread that does)
// wait for ever. Keep such calls one way, or make them from a thread of the
// player's. The callback must not wait for the thread that sends MsgReset or
// DetachIpuRender, which waits for the callbacks.
using FrameDoneCallback = void (*)(void* userData, std::uint32_t srcPhys,
                                   std::int32_t value);

// Creates a render context: ten output buffers, which get their memory when
// frames are first converted into them. `callback` is a FrameDoneCallback and
// `userData` is passed back to it unchanged. A null callback, or no memory
// for the context, gives a null handle. No thread starts and no IPU call is
// made here.
ORV_EXPORT void* AttachIpuRender(void* userData, void* callback);

// Destroys a context and gives its buffers' memory back; the handle is then
// invalid. A context still working is reset first (MsgReset). No other call on
// the handle may be under way. From the context's own callback it does
// nothing. The second argument is ignored. Null does nothing.
//
// At the end of a stream a player shows frames until every queued frame has
// had its callback and GetDisplayQueueLength gives 0, then sends MsgReset and
// calls this; its source frames are then its own to free.
ORV_EXPORT void DetachIpuRender(void* handle, void* ignored);

// Number of converted frames waiting for display, 0 to 10; 0 for null. From
// any thread; from a thread other than the display side it is a number that
// were waiting at some moment during the call.
ORV_EXPORT int GetDisplayQueueLength(void* handle);

// The command entry point; see MessageCode. The third argument is not read.
// `data` is wide enough for an address (32 bits on the board). -1 for a null
// handle or an unknown code, with nothing changed.
ORV_EXPORT int SendMessage(void* handle, unsigned int code, unsigned int arg,
                           std::uintptr_t data);

// Copies one run of pixels of the frame on display to `dest`.
// position: bits 15-0 row y, bits 31-16 first column x.
// formatWidth: bits 15-0 pixel count, bits 31-16 depth (16 writes RGB565
// words, any other value 32-bit words 0xFFRRGGBB).
// Without a frame on display the run is black (0, or 0xFF000000). Pixels
// asked for outside the frame are written black; nothing is read outside the
// frame. The IPU writes rows in groups of four, so the rows below the last
// multiple of 4 of the frame's height read black (all rows of a frame less
// than 4 rows high). Runs of 64 pixels or more are counted by depth, and
// later frames are converted into the format of the depth counted more
// often, which makes most copies a plain copy. Runs written black because
// no frame is on display are not counted.
// The counts run from AttachIpuRender, and from each MsgReset; equal counts
// give RGB565, and OrvIpuBlitRGBAPic is not counted, so frames stay RGB565
// until 32-bit rows outnumber 16-bit ones. A format set with
// MsgSetPixelFormat goes before the counts.
ORV_EXPORT void OrvIpuBlit(void* handle, std::uint32_t position,
                           std::uint32_t formatWidth, void* dest);

// Copies the top-left rectangle of the frame on display to `dest` as 32-bit
// words 0xFFRRGGBB. pictureSize: bits 31-16 columns, bits 15-0 rows;
// destStride: bytes between destination rows, whose gaps are not written.
// Black where there is no frame, outside the frame, and in the rows below the
// last multiple of 4, as for OrvIpuBlit. Not counted for the format: a
// player that copies this way sends MsgSetPixelFormat with PixelFormatBgr32,
// or its frames come in RGB565 and are widened on every copy.
ORV_EXPORT void OrvIpuBlitRGBAPic(void* handle, std::uint32_t pictureSize,
                                  std::uint32_t destStride, void* dest);

}  // namespace OrvIpuRender

#endif  // ORV_IPU_RENDER_H_
