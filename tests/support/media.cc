/*
 * Encodes a clip and writes it to a container file, packet by packet. MakeMedia runs a fixed
 * order: the muxer is opened first because its format decides whether the encoder must use global
 * headers, then the encoder, then the file header, which needs the opened encoder's parameters.
 * Each encoded packet then goes straight to the muxer, and the trailer comes last. The first step
 * that fails ends the run, with its reason in the caller's error string.
 */
#include "support/media.h"

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace orv_test {
namespace {

// A file being written: its muxer, with the file open where the muxer
// writes one.
class Muxer {
 public:
  Muxer() = default;
  ~Muxer() {
    // Runs after failures too: context_ is null when Open failed, and pb is still null when Start
    // never opened the file, which avio_closep accepts. The file is closed first because
    // avformat_free_context does not close it.
    if (context_ != nullptr && !(context_->oformat->flags & AVFMT_NOFILE))
      avio_closep(&context_->pb);
    avformat_free_context(context_);
  }
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  bool Open(const std::string& path, const std::string& container,
            std::string* error) {
    const int result = avformat_alloc_output_context2(
        &context_, nullptr, container.c_str(), path.c_str());
    if (result < 0) {
      *error = "no muxer " + container + ": " + AvError(result);
      return false;
    }
    return true;
  }

  bool WantsGlobalHeader() const {
    return (context_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  }

  // Adds the stream that `codec` encodes and writes the header.
  bool Start(const std::string& path, const MediaSpec& clip,
             const AVCodecContext* codec, std::string* error) {
    stream_ = avformat_new_stream(context_, nullptr);
    if (stream_ == nullptr) {
      *error = "out of memory";
      return false;
    }
    avcodec_parameters_from_context(stream_->codecpar, codec);
    // Only a request: avformat_write_header may choose another time base, so Write converts to
    // whatever the stream holds by then.
    stream_->time_base = codec->time_base;
    stream_->sample_aspect_ratio = codec->sample_aspect_ratio;
    if (clip.clockwiseDegrees != 0 &&
        !AddRotation(clip.clockwiseDegrees, error))
      return false;
    int result = 0;
    if (!(context_->oformat->flags & AVFMT_NOFILE)) {
      result = avio_open(&context_->pb, path.c_str(), AVIO_FLAG_WRITE);
      if (result < 0) {
        *error = "cannot write " + path + ": " + AvError(result);
        return false;
      }
    }
    AVDictionary* options = nullptr;
    // Options the muxer does not know stay in the dictionary rather than failing the call, so it
    // is freed whatever the result.
    if (clip.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(context_, &options);
    av_dict_free(&options);
    if (result < 0) {
      *error = "cannot write the header: " + AvError(result);
      return false;
    }
    return true;
  }

  // Writes `packet`, in `codec`'s time base.
  bool Write(AVPacket* packet, const AVCodecContext* codec,
             std::string* error) {
    // Without a duration the last frame would fall outside an mp4 file's
    // edit list.
    if (packet->duration == 0)
      packet->duration =
          av_rescale_q(1, av_inv_q(codec->framerate), codec->time_base);
    // Must follow the duration default above, which is in the codec's units. For example, a
    // duration of 1 at 1/25 becomes 512 in a stream at 1/12800.
    av_packet_rescale_ts(packet, codec->time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    // Takes over the packet's reference and leaves it blank even on failure, so nothing may read
    // it afterwards.
    const int result = av_interleaved_write_frame(context_, packet);
    if (result < 0) {
      *error = "muxing failed: " + AvError(result);
      return false;
    }
    return true;
  }

  bool Finish(std::string* error) {
    const int result = av_write_trailer(context_);
    if (result < 0) {
      *error = "cannot write the trailer: " + AvError(result);
      return false;
    }
    return true;
  }

 private:
  bool AddRotation(int clockwiseDegrees, std::string* error) {
    constexpr std::size_t MatrixBytes = 9 * sizeof(std::int32_t);
    auto* matrix = static_cast<std::uint8_t*>(av_malloc(MatrixBytes));
    if (matrix == nullptr) {
      *error = "out of memory";
      return false;
    }
    av_display_rotation_set(reinterpret_cast<std::int32_t*>(matrix),
                            clockwiseDegrees);
    const int result = av_stream_add_side_data(
        stream_, AV_PKT_DATA_DISPLAYMATRIX, matrix, MatrixBytes);
    if (result < 0) {
      // The stream owns the matrix only once it has been added, so it is freed here on failure
      // alone.
      av_free(matrix);
      *error = "cannot add the display matrix: " + AvError(result);
      return false;
    }
    return true;
  }

  AVFormatContext* context_ = nullptr;
  AVStream* stream_ = nullptr;
};

}  // namespace

bool CanMake(const MediaSpec& clip) {
  return CanEncode(clip.codec) &&
         av_guess_format(clip.container.c_str(), nullptr, nullptr) != nullptr;
}

bool MakeMedia(const std::string& path, const MediaSpec& clip,
               std::string* error) {
  Muxer muxer;
  Encoder encoder;
  if (!muxer.Open(path, clip.container, error) ||
      !encoder.Open(clip, muxer.WantsGlobalHeader(), error) ||
      !muxer.Start(path, clip, encoder.Codec(), error))
    return false;
  const bool encoded = encoder.EncodeAll(
      [&](AVPacket* packet, std::string* failure) {
        return muxer.Write(packet, encoder.Codec(), failure);
      },
      error);
  // A failed encode skips the trailer and keeps its own error.
  return encoded && muxer.Finish(error);
}

}  // namespace orv_test
