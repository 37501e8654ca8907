// Y4mReader: a YUV4MPEG2 file as a FrameSource.
//
// Open reads the stream header and walks every frame it will deliver before
// the first is used, so that a broken header, a chroma layout other than
// 8-bit 4:2:0 or a truncated frame is reported before playing starts, with
// the file and the frame named. Accepted chroma tags: 420jpeg, 420paldv,
// 420mpeg2 and 420 (they differ only in where the chroma samples sit, which
// the IPU does not take into account), or no C tag, which means 420jpeg.
// Interlacing, aspect and comment tags are read past.
//
// Thread-safety: one thread at a time.

#ifndef ORV_TOOLS_ORV_PLAY_Y4M_READER_H_
#define ORV_TOOLS_ORV_PLAY_Y4M_READER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame_source.h"

namespace OrvPlay {

class Y4mReader : public FrameSource {
 public:
  // Opens `path` and checks its first `maxFrames` frames (all frames when
  // 0). Null with `error` set to "PATH: ..." when the file cannot be opened,
  // its header is broken or unsupported, a frame header is broken, a frame
  // is truncated, or it has no frame at all.
  static std::unique_ptr<Y4mReader> Open(const std::string& path,
                                         std::int64_t maxFrames,
                                         std::string* error);
  ~Y4mReader() override;
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;

  std::string Name() const override { return path_; }
  VideoFormat Format() const override { return format_; }
  std::int64_t FrameCount() const override {
    return static_cast<std::int64_t>(frameOffsets_.size());
  }
  bool ReadFrame(std::int64_t index, std::uint8_t* dst,
                 std::string* error) override;

 private:
  Y4mReader(std::string path, std::FILE* file);

  std::string path_;
  std::FILE* file_;
  VideoFormat format_;
  std::size_t frameBytes_;
  std::vector<std::int64_t> frameOffsets_;  // file offset of each frame's data
};

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_Y4M_READER_H_
