// Public interface of the IPU render library.
//
// A player creates one render context per video stream with AttachIpuRender,
// hands it decoded I420 frames by physical address with SendMessage
// (MsgQueueFrame), paces the converted frames on its own clock (MsgFrameDue,
// MsgNextFrame, MsgPeekTimestamp) and copies the frame on display into its own
// surface with OrvIpuBlit or OrvIpuBlitRGBAPic.
//
// Threads: for one context, the render-side calls (MsgQueueFrame, MsgReset,
// DetachIpuRender) come from one thread at a time, and the display-side calls
// (MsgFrameDue, MsgNextFrame, MsgPeekTimestamp and the two copy functions)
// come from one thread at a time, never overlapping MsgReset or
// DetachIpuRender. The FrameDoneCallback runs on the context's render thread.
//
// Results: 0 for done, -1 for refused. There is no error text.

#ifndef ORV_IPU_RENDER_H_
#define ORV_IPU_RENDER_H_

#include <cstdint>

#if defined(ORV_BUILDING_LIBRARY)
#define ORV_EXPORT __attribute__((visibility("default")))
#else
#define ORV_EXPORT
#endif

namespace OrvIpuRender {

// Message codes of SendMessage.
enum MessageCode : unsigned int {
  // data: address of a QueueFrameParams. 0 when queued; -1 for a null or
  // wrong-size record, or when the context cannot take the frame now (its
  // request queue is full or no render thread could be started): then no
  // callback will come and the player keeps the frame.
  MsgQueueFrame = 0x1001,
  // data: ignored. Always 0.
  MsgNoop = 0x1002,
  // data: ignored. Stops and joins the render thread (every waiting frame is
  // reported as dropped before it returns), empties the display queue and
  // restores the settings. The frame on display stays. Always 0.
  MsgReset = 0x1003,
  // data: the player's clock now, or NoClock. 1 when a frame is due, else 0.
  MsgFrameDue = 0x1006,
  // data: address of a NextFrameParams. 0 when a frame is on display after
  // the call, -1 when there is none or the record is null or of wrong size.
  MsgNextFrame = 0x1007,
  // data: address of a writable 32-bit word, which receives the timestamp of
  // the oldest waiting frame or 0xFFFFFFFF. 0, or -1 for a null address.
  MsgPeekTimestamp = 0x1008,
};

// A clock value that means "no clock given": nothing is dropped and the
// oldest waiting frame counts as due.
constexpr std::uint32_t NoClock = 0xFFFFFFFFu;

// Record of MsgQueueFrame, 36 bytes, read only. `size` must be 36.
struct QueueFrameParams {
  std::uint32_t size;        // 36
  std::uint32_t srcPhys;     // physical address of the I420 frame
  std::uint32_t srcWidth;    // whole frame, pixels
  std::uint32_t srcHeight;   // whole frame, rows
  std::uint32_t cropX;       // crop rectangle; only the low 16 bits count
  std::uint32_t cropY;       // likewise
  std::uint32_t cropWidth;   // pixels
  std::uint32_t cropHeight;  // rows
  std::uint32_t timestamp;   // presentation time, player's clock unit
};
static_assert(sizeof(QueueFrameParams) == 36, "QueueFrameParams is 36 bytes");

// Record of MsgNextFrame, 40 bytes, read and written. `size` must be 40.
struct NextFrameParams {
  std::uint32_t size;       // 40
  std::uint32_t width;      // in: wanted output width before `scale`;
                            // out: width of the frame on display, 0 if none
  std::uint32_t height;     // likewise for rows
  std::uint32_t unused[3];  // neither read nor written
  std::uint32_t dropped;    // out: source frames passed since the last call
  std::uint32_t reserved;   // out: always 0
  std::uint32_t clock;      // in: the player's clock now, or NoClock
  std::uint32_t scale;      // in: divisor of width and height (rounded up to
                            // a power of two)
};
static_assert(sizeof(NextFrameParams) == 40, "NextFrameParams is 40 bytes");

// Called once for every frame that MsgQueueFrame accepted, in queue order, on
// the render thread, after the library's last use of the source frame.
// `value` is the display slot (0 to 10) for a converted frame, or for a
// dropped one the number of frames dropped in a row on the render side so
// far (1, 2, ...). The callback must not wait for the thread that sends
// MsgReset.
using FrameDoneCallback = void (*)(void* userData, std::uint32_t srcPhys,
                                   std::int32_t value);

// Creates a render context. `callback` is a FrameDoneCallback; a null
// callback is refused with a null handle. No thread starts and no IPU call is
// made here.
ORV_EXPORT void* AttachIpuRender(void* userData, void* callback);

// Destroys a context and gives its buffers' memory back. A context still
// working is reset first. The second argument is ignored. Null does nothing.
ORV_EXPORT void DetachIpuRender(void* handle, void* ignored);

// Number of converted frames waiting for display, 0 to 10; 0 for null.
ORV_EXPORT int GetDisplayQueueLength(void* handle);

// The command entry point; see MessageCode. The third argument is not read.
// -1 for a null handle or an unknown code.
ORV_EXPORT int SendMessage(void* handle, unsigned int code, unsigned int arg,
                           std::uintptr_t data);

// Copies one run of pixels of the frame on display to `dest`.
// position: bits 15-0 row y, bits 31-16 first column x.
// formatWidth: bits 15-0 pixel count, bits 31-16 depth (16 writes RGB565
// words, any other value 32-bit words 0xFFRRGGBB).
// Without a frame on display the run is black. Pixels asked for outside the
// frame are written black; nothing is read outside the frame.
ORV_EXPORT void OrvIpuBlit(void* handle, std::uint32_t position,
                           std::uint32_t formatWidth, void* dest);

// Copies the top-left rectangle of the frame on display to `dest` as 32-bit
// words 0xFFRRGGBB. pictureSize: bits 31-16 columns, bits 15-0 rows;
// destStride: bytes between destination rows. Black where there is no frame.
ORV_EXPORT void OrvIpuBlitRGBAPic(void* handle, std::uint32_t pictureSize,
                                  std::uint32_t destStride, void* dest);

}  // namespace OrvIpuRender

#endif  // ORV_IPU_RENDER_H_
