// Decoded frames into IPU memory: libavcodec decoding straight into the
// frame pool, and every other frame written there in one pass, in the
// IPU's layout and in the colours that the IPU converts.
//
// Decoders that take buffers from the host (AV_CODEC_CAP_DR1) get, for
// 8-bit 4:2:0, frames of the pool through get_buffer2: contiguous I420 at
// the layout of frame_layout.h, padded as avcodec_align_dimensions2 and the
// CPU's vector width ask. libav's references to such a frame are one hold
// on it, dropped when libav frees the buffer; so a frame that the decoder
// keeps as a reference stays out of the pool until it lets go, whatever
// threads it decodes on. Other pixel formats, and decoders without DR1, get
// libav's own buffers, and FrameWriter writes their frames into the pool:
// a row copy for 8-bit 4:2:0, libswscale for everything else.
//
// FrameWriter also corrects the colours (colour_correction.h) where the
// stream's matrix or range is not the IPU's: within its own writing pass,
// or in place in IPU memory for a decoded frame that nothing else refers
// to. A decoded frame that the decoder still keeps as a reference cannot
// change in place (later frames are predicted from it), so it is
// corrected into a fresh frame of the pool, in one pass, and the bytes are
// counted as copied.
//
// Thread-safety: DecodeIntoPool's callback runs on libav's decoding
// threads and is safe there. A FrameWriter is used by one thread at a time.

#ifndef ORV_HOST_LIBAV_FRAMES_H_
#define ORV_HOST_LIBAV_FRAMES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "orv_host/colour_correction.h"
#include "orv_host/frame_layout.h"
#include "orv_host/frame_pool.h"
#include "orv_host/orientation.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVStream;

namespace OrvHost {

// The CPU's stride alignment for libav's vector code: 16 bytes on ARM with
// NEON, up to 64 on x86.
std::uint32_t StrideAlignment();

// Whether `codec` decodes into buffers that the host gives it.
bool DecodesDirect(const AVCodec* codec);

// Makes `codec`, not yet opened, decode into `pool` where it can. Takes the
// context's `opaque` and `get_buffer2`. The pool must outlive the decoder
// and every frame it decodes.
void DecodeIntoPool(AVCodecContext* codec, FramePool* pool);

// The layout a decoder gets for a frame of `width` x `height`.
FrameLayout DecoderLayout(AVCodecContext* codec, int width, int height);

// Frames an opened decoder may hold at once: its reference frames, one per
// frame thread, and the frame it is decoding.
int DecoderFrames(const AVCodecContext* codec);

// The pool frame that `frame` was decoded into, or null.
PoolFrame* PoolFrameOf(FramePool* pool, const AVFrame& frame);

// The matrix and range that `frame` is coded in; an unstated matrix is
// guessed from the picture's size (GuessMatrix).
YuvSource SourceColours(const AVFrame& frame);

// How the pictures of `stream` stand upright: from the frame's own display
// matrix where it has one, else the stream's.
Orientation OrientationOf(const AVStream* stream, const AVFrame* frame);

// The crop rectangle of a decoded frame, inside its width and height.
PictureRect PictureOf(const AVFrame& frame);

// A frame in the pool, ready for MsgQueueFrame.
struct HostFrame {
  PoolFrame* frame = nullptr;  // with one hold, the caller's
  std::uint32_t width = 0;     // the frame in memory, for the IPU
  std::uint32_t height = 0;
  PictureRect picture{};        // the crop
  bool direct = false;          // decoded in place, the CPU wrote no pixel
  std::size_t copiedBytes = 0;  // bytes the CPU wrote into IPU memory
  std::string correction;       // what ColourCorrection::Describe says
};

class FrameWriter {
 public:
  explicit FrameWriter(FramePool* pool);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Puts the decoded `frame` into the pool for the IPU, its colours
  // corrected. The frame may be unreferenced afterwards. False with
  // `error` set when the pool has no frame for it or libswscale cannot
  // convert it.
  bool Write(const AVFrame& frame, HostFrame* out, std::string* error);

  // Over every frame written: bytes the CPU wrote into IPU memory, the
  // frames decoded in place, what libswscale converted from ("yuv422p",
  // "yuv420p (full range)", ...), and the colour corrections applied.
  std::uint64_t CopiedBytes() const { return copiedBytes_; }
  std::int64_t DirectFrames() const { return directFrames_; }
  const std::set<std::string>& ConvertedFrom() const { return convertedFrom_; }
  const std::set<std::string>& Corrections() const { return corrections_; }

 private:
  struct Scaler;
  bool Convert(const AVFrame& frame, PoolFrame* dst, std::string* error);

  FramePool* const pool_;
  std::unique_ptr<Scaler> scaler_;
  std::uint64_t copiedBytes_;
  std::int64_t directFrames_;
  std::set<std::string> convertedFrom_;
  std::set<std::string> corrections_;
};

}  // namespace OrvHost

#endif  // ORV_HOST_LIBAV_FRAMES_H_
