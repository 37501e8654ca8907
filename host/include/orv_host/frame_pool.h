// FramePool: source frames in IPU memory, from the IPU library's allocate
// command, handed out to whatever writes frames (a decoder through
// get_buffer2, a converter, a generator) and given back only when nothing
// uses them any more.
//
// Each frame counts its holders: the hand of whoever acquired it, libav's
// references to a buffer decoded into it (one hold for all of them, dropped
// when libav frees the buffer), and the IPU from MsgQueueFrame until the
// library's FrameDoneCallback. A frame returns to the pool when the last
// hold is released, so a frame the decoder still refers to, or the IPU has
// still to read, is never handed out again.
//
// Frames are allocated on demand up to the pool's capacity. A frame too
// small for what is asked (the stream grew mid-stream) is given back to
// the IPU library and allocated anew at the larger size. When every frame
// is held, Acquire waits up to the pool's wait for one to come back, and
// then fails with a message that says so.
//
// Thread-safety: every member is safe on any thread (decoder threads under
// frame threading, the library's render thread in the callback, the host's
// threads). Destroy the pool only after everything that may hold a frame
// (the decoder, the render context) is gone.

#ifndef ORV_HOST_FRAME_POOL_H_
#define ORV_HOST_FRAME_POOL_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orv_host/frame_layout.h"
#include "orv_ipu/ipu_lib.h"

namespace OrvHost {

class FramePool;

struct PoolFrame {
  // The frame's memory; `mem.size` is what it holds, at least
  // `layout.bytes`.
  IpuMemDesc mem;
  // How its writer laid the frame out; set by the writer while it holds
  // the frame alone.
  FrameLayout layout;
  FramePool* pool;

  std::uint8_t* Pixels() const {
    return static_cast<std::uint8_t*>(mem.pixels);
  }
};

class FramePool {
 public:
  // A pool of at most `capacity` frames; Acquire waits up to `dryWait` when
  // all of them are held.
  FramePool(int capacity, std::chrono::milliseconds dryWait);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A frame of at least `bytes`, with one hold, the caller's. Null with
  // `error` set when the pool stays dry for the whole wait or the IPU
  // library refuses memory.
  PoolFrame* Acquire(std::size_t bytes, std::string* error);
  // Adds a holder.
  void Hold(PoolFrame* frame);
  // Drops a holder; the last one gives the frame back to the pool.
  void Release(PoolFrame* frame);

  // The frame at device address `phys`, or null.
  PoolFrame* Find(std::uint32_t phys);
  // The frame whose memory holds CPU address `address`, or null.
  PoolFrame* FindByAddress(const void* address);

  // Raises the capacity (never lowers it): a decoder's needs are known only
  // once it is open.
  void Grow(int capacity);

  int Capacity() const;
  int Allocated() const;  // frames with memory
  int Held() const;       // frames with at least one holder
  // The message of the last failed Acquire, for a decoder's failure that
  // libav reports only as an error code.
  std::string LastError() const;
  // A frame that its writer could not have and went on without, losing
  // what it was to hold (a decoder drops the picture): the first such
  // message is kept, for the writer's caller to report; empty while none.
  void SetLost(const std::string& message);
  std::string Lost() const;

 private:
  struct Slot {
    PoolFrame frame;
    int holds;
  };
  Slot* SlotOf(const PoolFrame* frame);
  Slot* FreeSlotLocked(std::size_t bytes, std::string* error);

  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Slot>> slots_;  // guarded by mutex_
  int capacity_;                              // guarded by mutex_
  const std::chrono::milliseconds dryWait_;
  std::string lastError_;  // guarded by mutex_
  std::string lost_;       // guarded by mutex_
};

}  // namespace OrvHost

#endif  // ORV_HOST_FRAME_POOL_H_
