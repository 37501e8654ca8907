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

// Whether a decoder writes its frames straight into IPU memory: the
// integrator's choice, since it is a gain only where the board maps that
// memory cached. A decoder reads its reference frames back while it
// predicts later ones, which is slow from uncached or write-combined
// memory; and a frame that it still refers to cannot be corrected in
// place, so where the stream's colours must be corrected every such frame
// is corrected into another frame of the pool anyway (libav's decoders
// keep nearly every frame as a reference: of 60 frames, none of H.264,
// VP9, MPEG-2, MPEG-4 Part 2 or Theora and at most 14 of HEVC could be
// corrected in place, as measured), which costs the pass that direct
// decoding was to save and a second frame of IPU memory for each.
enum class DirectDecoding {
  // libav's own buffers; FrameWriter writes each frame into the pool in
  // one pass.
  Off,
  // Straight into the pool where the decoder can, except for streams
  // whose colours must be corrected: those decode into libav's buffers
  // and are corrected from there into the pool, one pass per frame.
  UnlessCorrected,
  // Straight into the pool wherever the decoder can.
  On,
};

// Makes `codec`, opened with its stream's parameters but not yet opened,
// decode into `pool` as `choice` says and the decoder can (DecodesDirect,
// 8-bit 4:2:0). True when it will; then it has taken the context's
// `opaque` and `get_buffer2`. The pool must outlive the decoder and every
// frame it decodes. A decoder that cannot get a frame of the pool drops
// its picture; ReceiveFrame makes that the caller's error.
bool DecodeIntoPool(AVCodecContext* codec, FramePool* pool,
                    DirectDecoding choice);

// avcodec_receive_frame, and the frames of the pool that the decoder
// could not get since it was opened: such a picture is lost (the decoder
// drops it and goes on, reporting nothing), so AVERROR(ENOMEM) with
// `error` set to the pool's message, which the caller should take as the
// end of the stream (ReceiveFrame's result stays the same once it was).
int ReceiveFrame(AVCodecContext* codec, AVFrame* frame, std::string* error);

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
// The same, with `unstated` for a frame that states no matrix.
YuvSource SourceColours(const AVFrame& frame, YuvMatrix unstated);

// What the IPU's BT.601 conversion cannot show of `frame`'s colours as
// they are coded, beyond the matrix that the correction changes: BT.2020
// constant luminance, YCgCo and ICtCp taken as the matrix nearest them,
// and HDR transfers (PQ, HLG) shown as SDR, not tone-mapped. Empty when
// nothing is lost.
std::string ColourCaveat(const AVFrame& frame);

// How the pictures of `stream` stand upright: from the frame's own display
// matrix where it has one, else the stream's.
Orientation OrientationOf(const AVStream* stream, const AVFrame* frame);

// The crop rectangle of a decoded frame, inside its width and height.
PictureRect PictureOf(const AVFrame& frame);

// How a frame reached IPU memory.
enum class Route {
  // Decoded straight into it; colours corrected in place where they had to
  // be, which the decoder allowed because it no longer refers to the frame.
  Decoded,
  // Decoded straight into it, then corrected into another frame of the
  // pool: the decoder still refers to the frame it decoded.
  CorrectedIntoAnother,
  // Rows copied by the CPU from libav's memory, colours corrected on the
  // way where they had to be.
  Copied,
  // Converted by libswscale from another pixel format.
  Converted,
};
constexpr int RouteCount = 4;

// "decoded straight into it", "corrected into another frame", "copied by
// the CPU", "converted by libswscale".
const char* RouteName(Route route);

// A frame in the pool, ready for MsgQueueFrame.
struct HostFrame {
  PoolFrame* frame = nullptr;  // with one hold, the caller's
  std::uint32_t width = 0;     // the frame in memory, for the IPU
  std::uint32_t height = 0;
  PictureRect picture{};        // the crop
  Route route = Route::Copied;  // how it got there
  bool direct = false;          // decoded in place, the CPU wrote no pixel
  std::size_t copiedBytes = 0;  // bytes the CPU wrote into IPU memory
  std::string correction;       // what ColourCorrection::Describe says
};

// One FrameWriter per stream: a stream that states no matrix is taken to
// be in the one guessed from its first frame's size, for all its frames,
// so that its colours do not change when its size does. Frames that
// libswscale converts are written in the IPU's colours in that one pass
// (RGB sources through libswscale's BT.601; Y'CbCr ones, their range
// brought to limited, corrected from libswscale's output in ordinary
// memory into IPU memory) and never corrected again. Frames are taken
// with libav's cropping on or off (AVCodecContext::apply_cropping): a
// decoded frame of the pool whose planes libav moved to its crop keeps
// its crop inside the pool frame.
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
  // frames decoded in place, the frames that took each route, what
  // libswscale converted from ("yuv422p", "yuv420p (full range)", ...),
  // the colour corrections applied, and what ColourCaveat said.
  std::uint64_t CopiedBytes() const { return copiedBytes_; }
  std::int64_t DirectFrames() const {
    return routeFrames_[static_cast<int>(Route::Decoded)];
  }
  std::int64_t RouteFrames(Route route) const {
    return routeFrames_[static_cast<int>(route)];
  }
  const std::set<std::string>& ConvertedFrom() const { return convertedFrom_; }
  const std::set<std::string>& Corrections() const { return corrections_; }
  const std::set<std::string>& Caveats() const { return caveats_; }

 private:
  struct Scaler;
  bool Convert(const AVFrame& frame, const ColourCorrection& correction,
               PoolFrame* dst, std::string* error);
  YuvSource ColoursOf(const AVFrame& frame);

  FramePool* const pool_;
  std::unique_ptr<Scaler> scaler_;
  std::uint64_t copiedBytes_;
  std::int64_t routeFrames_[RouteCount];
  bool matrixGuessed_;
  YuvMatrix unstatedMatrix_;
  std::set<std::string> convertedFrom_;
  std::set<std::string> corrections_;
  std::set<std::string> caveats_;
};

}  // namespace OrvHost

#endif  // ORV_HOST_LIBAV_FRAMES_H_
