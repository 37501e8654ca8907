// RenderContext: everything one video stream needs, the record behind a
// player's handle.
//
// Ownership of the fields, as the groups below say: the RequestQueue and
// `threadRunning` are guarded by `lock`; the DisplayQueue and the buffers'
// states are shared without a lock as those classes explain; the settings
// are single words with one writing side, read whole by the other side.

#ifndef ORV_SRC_CONTEXT_RENDER_CONTEXT_H_
#define ORV_SRC_CONTEXT_RENDER_CONTEXT_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "context/recursive_mutex.h"
#include "orv_ipu_render.h"
#include "present/display_queue.h"
#include "render/output_buffer.h"
#include "render/request_queue.h"

constexpr std::int32_t BufferCount = 10;

// Settings at creation and after Reset.
constexpr std::uint32_t DefaultOutWidth = 320;       // pixels
constexpr std::uint32_t DefaultOutHeight = 240;      // rows
constexpr std::uint32_t DefaultDueLead = 10;         // player clock units
constexpr std::uint32_t DefaultLateThreshold = 200;  // player clock units

struct RenderContext {
  RenderContext(void* userData, OrvIpuRender::FrameDoneCallback callback);
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // The render thread. Written by the render-side player thread only (start,
  // join); 0 when there is no thread to join.
  pthread_t thread;
  // Guarded by `lock` (and set before the thread is created): 1 from the
  // start of a render thread until it finds the queue empty.
  std::int32_t threadRunning;
  // Set by the player's render side, read by the render thread at each pop.
  std::atomic<std::uint8_t> stopRequested;
  // Guarded by `lock`.
  RequestQueue requests;
  RecursiveMutex lock;

  // Shared through each buffer's `state`.
  OutputBuffer buffers[BufferCount];

  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> clock;     // last clock the player gave
  std::atomic<std::uint32_t> outWidth;  // output size of requests queued now
  std::atomic<std::uint32_t> outHeight;

  // Render thread produces, display side consumes.
  DisplayQueue display;

  // Display side only.
  std::int32_t displayDrops;  // frames dropped since the last MsgNextFrame
  // Render thread only, and Reset once the thread has been joined.
  std::int32_t renderDrops;  // requests dropped since the last conversion

  // Constant after construction.
  void* const userData;
  const OrvIpuRender::FrameDoneCallback callback;
  const std::uint32_t dueLead;

  // Written by the display side (and Reset), read by the render side.
  std::atomic<std::uint32_t> lateThreshold;
  // Written by the row copy (and Reset), read by the render thread.
  std::atomic<std::int32_t> preferredFormat;
  // Row copy only (and Reset).
  std::uint32_t rows16;
  std::uint32_t rows32;
};

// The late test of the render side, at queue time and while a request waits
// for a buffer: with D = clock - lateThreshold (wrapping), a frame is late
// when D read as signed is above 0 and `timestamp` is below D. Unlike the
// display side's test, a timestamp of 0 is late whenever D is above 0.
bool IsRequestLate(const RenderContext& context, std::uint32_t timestamp);

// The context behind a player's handle; null for a null handle.
inline RenderContext* ContextOf(void* handle) {
  return static_cast<RenderContext*>(handle);
}

#endif  // ORV_SRC_CONTEXT_RENDER_CONTEXT_H_
