// LibavSource: a video file as a FrameSource, demuxed with libavformat and
// decoded with libavcodec, whatever the container and codec (YUV4MPEG2
// files too).
//
// Frames come out as a board's decoder hands them over: the whole decoded
// frame (its coded size, with the stream's crop as the picture inside it),
// in presentation order, B-frames already reordered, the decoder drained
// at the end of the stream; the pixel shape of anamorphic video is kept in
// the format. Presentation times are the stream's own, taken
// from the first frame shown, so a stream that starts at a pts other than
// 0 starts at once and a variable frame rate keeps its spacing; a frame
// without a pts follows the previous one by its duration, and a pts that
// goes back is held at the previous one.
//
// Frames reach IPU memory through the host library: decoders that can
// decode straight into the frame pool do (unless that is turned off, or
// the stream's colours must be corrected, when nearly every frame would
// be corrected into another anyway), the rest are copied or converted
// there in one pass (libswscale for frames that are not 8-bit 4:2:0),
// colours corrected to what the IPU converts. A damaged frame costs its
// picture and is counted; the stream goes on.
// A frame of another size in the middle of the stream keeps its own size
// and crop. The stream's display matrix gives the pictures' orientation;
// interlaced frames are counted and passed on as they are.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_INPUT_LIBAV_SOURCE_H_
#define ORV_TOOLS_ORV_PLAY_INPUT_LIBAV_SOURCE_H_

#include <memory>
#include <string>

#include "input/frame_source.h"

namespace OrvPlay {

class LibavSource : public FrameSource {
 public:
  // Opens `path` and decodes its first frame, into `pool` when `direct`
  // and the host library's DirectDecoding::UnlessCorrected allows; the
  // pool grows by the frames the decoder holds.
  // Null with `error` set to "PATH: ..." when the file cannot be opened or
  // demuxed, has no video stream, has no decoder for it, or has no frame
  // at all. The pool must outlive the source.
  static std::unique_ptr<LibavSource> Open(const std::string& path,
                                           OrvHost::FramePool* pool,
                                           bool direct, std::string* error);
  ~LibavSource() override;
  LibavSource(const LibavSource&) = delete;
  LibavSource& operator=(const LibavSource&) = delete;

  std::string Name() const override { return path_; }
  VideoFormat Format() const override { return format_; }
  std::int64_t FrameCount() const override { return UnknownFrameCount; }
  std::int64_t ExpectedFrames() const override { return expectedFrames_; }
  std::int64_t CountedFrames() const override { return countedFrames_; }
  std::int64_t DurationUs() const override { return durationUs_; }
  std::string Conversion() const override;
  IntakeReport Intake() const override;
  ReadResult ReadNext(OrvHost::FramePool* pool, OrvHost::HostFrame* frame,
                      std::int64_t* timeUs, std::string* error) override;

  // The codec's and the container's names, for the summary.
  std::string Codec() const;
  std::string Container() const;

 private:
  struct Decoder;
  LibavSource(std::string path, OrvHost::FramePool* pool);

  // Decodes into the decoder's frame; End at the end of the stream.
  ReadResult Decode(std::string* error);

  std::string path_;
  std::unique_ptr<Decoder> decoder_;
  VideoFormat format_;
  std::int64_t expectedFrames_;
  std::int64_t countedFrames_;
  std::int64_t durationUs_;
  bool pending_;  // the decoder's frame is decoded and not yet delivered
};

// The versions of the libav libraries the player runs with, as
// "libavformat 59.27.100, libavcodec 59.37.100, ...".
std::string LibavVersions();

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_INPUT_LIBAV_SOURCE_H_
