/*
 * Reads a video file with libav and delivers its best video stream frame by frame as pool frames
 * with times in microseconds. Open sets up demuxer and decoder and decodes the first frame, since
 * the size and crop are taken from a real frame; that frame waits in the Decoder with pending_
 * set. ReadNext hands it out first and from then on calls Decode for the next one. Both leave
 * their counts in the Decoder and its writer, from which Intake and Conversion make their texts.
 */
#include "input/libav_source.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace OrvPlay {
namespace {

// libav's own constant for this is a C compound literal.
constexpr AVRational MicrosecondBase = {1, AV_TIME_BASE};
// Frame rate when the stream states none that makes sense.
constexpr AVRational FallbackRate = {25, 1};

// av_strerror writes a generic text even for a code it does not know, so the message is not empty.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

}  // namespace

// Owns the libav objects of one open file. The four free functions accept pointers that are still
// null, so Open can return early at any stage and leave the clean-up to the destructor.
struct LibavSource::Decoder {
  explicit Decoder(OrvHost::FramePool* pool) : writer(pool) {}
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&demuxer);
  }

  AVFormatContext* demuxer = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  OrvHost::FrameWriter writer;
  int stream = -1;
  bool direct = false;  // decoding into the pool
  // What was asked of DecodeIntoPool, while `direct` is what it answered; Intake needs both to say
  // why no frame went straight into the pool.
  OrvHost::DirectDecoding choice = OrvHost::DirectDecoding::Off;
  OrvHost::Orientation orientation;
  std::int64_t interlaced = 0;
  std::int64_t damaged = 0;  // packets the decoder refused as damaged
  AVRational timeBase = {1, 1};
  bool flushing = false;  // the end of the stream was sent to the decoder
  // Stays AV_NOPTS_VALUE when the first frame has no timestamp; later times are then counted in
  // steps of periodUs.
  std::int64_t firstPts = AV_NOPTS_VALUE;
  // -1 means that no frame was delivered yet, which is how ReadNext knows the first one.
  std::int64_t lastTimeUs = -1;  // of the frame delivered last
  std::int64_t periodUs = 0;     // one frame at the stream's rate
};

LibavSource::LibavSource(std::string path, OrvHost::FramePool* pool)
    : path_(std::move(path)),
      decoder_(std::make_unique<Decoder>(pool)),
      format_{0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
      expectedFrames_(0),
      countedFrames_(0),
      durationUs_(0),
      pending_(false) {}

LibavSource::~LibavSource() = default;

std::unique_ptr<LibavSource> LibavSource::Open(const std::string& path,
                                               OrvHost::FramePool* pool,
                                               bool direct,
                                               std::string* error) {
  // libav's notes on what it works around in a file are not the player's
  // messages; its errors are.
  av_log_set_level(AV_LOG_ERROR);
  // Owned from here on, so that each early return below also closes what was opened.
  std::unique_ptr<LibavSource> source(new LibavSource(path, pool));
  Decoder& d = *source->decoder_;
  int result = avformat_open_input(&d.demuxer, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    *error = path + ": cannot open: " + AvError(result);
    return nullptr;
  }
  result = avformat_find_stream_info(d.demuxer, nullptr);
  if (result < 0) {
    *error = path + ": cannot read the streams: " + AvError(result);
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  d.stream =
      av_find_best_stream(d.demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (d.stream == AVERROR_STREAM_NOT_FOUND) {
    *error = path + ": has no video stream";
    return nullptr;
  }
  if (d.stream < 0 || codec == nullptr) {
    // A negative index leads to no stream whose codec could be named, so the name is added only
    // for a valid one.
    const AVCodecParameters* p =
        d.stream >= 0 ? d.demuxer->streams[d.stream]->codecpar : nullptr;
    *error =
        path + ": no decoder for its video" +
        (p != nullptr ? std::string(" (") + avcodec_get_name(p->codec_id) + ")"
                      : std::string());
    return nullptr;
  }
  AVStream* stream = d.demuxer->streams[d.stream];
  d.timeBase = stream->time_base;
  d.codec = avcodec_alloc_context3(codec);
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr) {
    *error = path + ": out of memory for the decoder";
    return nullptr;
  }
  avcodec_parameters_to_context(d.codec, stream->codecpar);
  // The decoder hands over the whole coded frame with the crop beside it,
  // as a board's decoder does; the library crops.
  d.codec->apply_cropping = 0;
  // 0 lets libavcodec choose the number of threads. This, like the cropping and the decoding into
  // the pool, has to be set before avcodec_open2.
  d.codec->thread_count = 0;
  d.choice = direct ? OrvHost::DirectDecoding::UnlessCorrected
                    : OrvHost::DirectDecoding::Off;
  d.direct = OrvHost::DecodeIntoPool(d.codec, pool, d.choice);
  result = avcodec_open2(d.codec, codec, nullptr);
  if (result < 0) {
    *error = path + ": cannot open the " + codec->name +
             " decoder: " + AvError(result);
    return nullptr;
  }
  // The decoder's references and frame threads hold frames of the pool
  // beside the player's own.
  pool->Grow(pool->Capacity() + OrvHost::DecoderFrames(d.codec));

  AVRational rate = av_guess_frame_rate(d.demuxer, stream, nullptr);
  // A rate without a positive numerator and denominator would make the division for periodUs below
  // meaningless.
  if (rate.num <= 0 || rate.den <= 0) rate = FallbackRate;
  av_reduce(&rate.num, &rate.den, rate.num, rate.den,
            std::numeric_limits<int>::max());
  // Rounded to the nearest microsecond: 25/1 gives 40000, and 30000/1001 gives 33367.
  d.periodUs = av_rescale(AV_TIME_BASE, rate.den, rate.num);

  // The decoded picture stays in d.frame until the first ReadNext; nothing in between may receive
  // into that frame or release it.
  const ReadResult first = source->Decode(error);
  if (first == ReadResult::Failed) return nullptr;
  if (first == ReadResult::End) {
    *error = path + ": has no frames";
    return nullptr;
  }
  const AVFrame& f = *d.frame;
  const OrvHost::PictureRect picture = OrvHost::PictureOf(f);
  source->format_ = {static_cast<std::uint32_t>(f.width),
                     static_cast<std::uint32_t>(f.height),
                     static_cast<std::uint32_t>(rate.num),
                     static_cast<std::uint32_t>(rate.den),
                     picture.x,
                     picture.y,
                     picture.width,
                     picture.height,
                     1,
                     1};
  // An unknown shape comes back with a numerator of 0, fails the test below and leaves the 1:1 set
  // above. A shape of 16:15 makes DisplayWidth show 720 pixels as 768.
  AVRational aspect = av_guess_sample_aspect_ratio(d.demuxer, stream, d.frame);
  // Shapes beyond 1:16 or 16:1 are broken headers, not video.
  if (aspect.num > 0 && aspect.den > 0 && aspect.num <= 16 * aspect.den &&
      aspect.den <= 16 * aspect.num) {
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, 1 << 16);
    source->format_.pixelAspectNumerator =
        static_cast<std::uint32_t>(aspect.num);
    source->format_.pixelAspectDenominator =
        static_cast<std::uint32_t>(aspect.den);
  }
  d.orientation = OrvHost::OrientationOf(stream, d.frame);
  if (source->format_.pictureWidth == 0 || source->format_.pictureHeight == 0) {
    *error = path + ": its crop leaves no picture";
    return nullptr;
  }
  // Set only when all checks have passed; without it ReadNext would decode again and the first
  // frame would be lost.
  source->pending_ = true;

  // The stream's own duration is preferred and counted in its time base: 900000 ticks of 1/90000 s
  // become 10000000. The container's duration is in microseconds already.
  std::int64_t durationUs = AV_NOPTS_VALUE;
  if (stream->duration != AV_NOPTS_VALUE)
    durationUs = av_rescale_q(stream->duration, d.timeBase, MicrosecondBase);
  else if (d.demuxer->duration != AV_NOPTS_VALUE)
    durationUs = d.demuxer->duration;
  // A duration estimated from the bit rate is not passed on as the file's length, but it still
  // serves for the guess of expectedFrames_ below.
  if (durationUs != AV_NOPTS_VALUE && durationUs > 0 &&
      d.demuxer->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    source->durationUs_ = durationUs;
  if (stream->nb_frames > 0) {
    source->expectedFrames_ = stream->nb_frames;
    source->countedFrames_ = stream->nb_frames;
  } else if (durationUs != AV_NOPTS_VALUE && durationUs > 0) {
    // Rounded to the nearest frame: 10000000 us at 33367 us a frame gives 300, where plain
    // division would give 299.
    source->expectedFrames_ = (durationUs + d.periodUs / 2) / d.periodUs;
  }
  return source;
}

// Asks the decoder for a frame first and feeds it one more packet only when it answers EAGAIN,
// since one packet may yield no frame or several. On Frame the picture is in d.frame. End and
// Failed leave the loop as well; damaged packets are counted and passed over.
ReadResult LibavSource::Decode(std::string* error) {
  Decoder& d = *decoder_;
  for (;;) {
    std::string lost;
    int result = OrvHost::ReceiveFrame(d.codec, d.frame, &lost);
    if (result == 0) return ReadResult::Frame;
    if (result == AVERROR_EOF) return ReadResult::End;
    // Tested before the damage below, so that a failure for which ReceiveFrame gives a message
    // ends the run instead of being counted as a damaged packet.
    if (!lost.empty()) {
      *error = path_ + ": " + lost;
      return ReadResult::Failed;
    }
    // Under frame threading a damaged packet is reported here, a frame
    // later than it was sent: it costs its picture, and the stream goes on.
    if (result == AVERROR_INVALIDDATA) {
      ++d.damaged;
      continue;
    }
    if (result != AVERROR(EAGAIN)) {
      *error = path_ + ": decoding failed: " + AvError(result);
      return ReadResult::Failed;
    }
    // After the flush there is no packet left to feed, so a decoder that still asks for input has
    // reached its end.
    if (d.flushing) return ReadResult::End;
    result = av_read_frame(d.demuxer, d.packet);
    if (result == AVERROR_EOF) {
      // Drains the frames that the decoder still holds for reordering.
      avcodec_send_packet(d.codec, nullptr);
      // The loop goes on receiving until the decoder has given up its last frames; only then does
      // the caller see End.
      d.flushing = true;
      continue;
    }
    if (result < 0) {
      *error = path_ + ": reading failed: " + AvError(result);
      return ReadResult::Failed;
    }
    // Packets of other streams, such as sound, are dropped by the unref below, and the next round
    // reads on.
    if (d.packet->stream_index == d.stream) {
      // EAGAIN is not expected here: the decoder has just reported that it has no frame to give,
      // and libavcodec does not refuse input in that state.
      result = avcodec_send_packet(d.codec, d.packet);
      // A damaged packet costs its picture, as in any player; the stream
      // goes on.
      if (result == AVERROR_INVALIDDATA) ++d.damaged;
      if (result < 0 && result != AVERROR_INVALIDDATA) {
        av_packet_unref(d.packet);
        *error = path_ + ": decoding failed: " + AvError(result);
        return ReadResult::Failed;
      }
    }
    // av_read_frame hands over a reference with each packet; the decoder keeps its own where it
    // needs the data, so this one is released every round.
    av_packet_unref(d.packet);
  }
}

// The pool argument is not used: the writer was given its pool when the Decoder was made. Times
// start at 0 and never go backwards.
ReadResult LibavSource::ReadNext(OrvHost::FramePool*,
                                 OrvHost::HostFrame* frame,
                                 std::int64_t* timeUs, std::string* error) {
  Decoder& d = *decoder_;
  if (!pending_) {
    const ReadResult result = Decode(error);
    if (result != ReadResult::Frame) return result;
  }
  pending_ = false;
  const std::int64_t pts = d.frame->best_effort_timestamp;
  std::int64_t us = 0;
  // The first frame is at 0 whatever its timestamp, which becomes the origin for those that
  // follow.
  if (d.lastTimeUs < 0) {
    d.firstPts = pts;
  } else if (pts == AV_NOPTS_VALUE || d.firstPts == AV_NOPTS_VALUE) {
    // Without a usable timestamp the frame is placed one period after the one before it.
    us = d.lastTimeUs + d.periodUs;
  } else {
    // With a time base of 1/90000 and an origin of 9000, a timestamp of 12003 is 3003 ticks, or
    // 33367 us. One that jumps back is raised to the time of the frame before.
    us = std::max(av_rescale_q(pts - d.firstPts, d.timeBase, MicrosecondBase),
                  d.lastTimeUs);
  }
  d.lastTimeUs = us;
  *timeUs = us;
  if (d.frame->interlaced_frame != 0) ++d.interlaced;
  const bool written = d.writer.Write(*d.frame, frame, error);
  if (!written) *error = path_ + ": " + *error;
  // Releases the decoded picture on failure as on success, without waiting for the next call to
  // Decode.
  av_frame_unref(d.frame);
  return written ? ReadResult::Frame : ReadResult::Failed;
}

// Entries A and B give "libswscale from A, B to I420"; with no entry the text stays empty, which
// means that nothing was converted.
std::string LibavSource::Conversion() const {
  std::string text;
  for (const std::string& from : decoder_->writer.ConvertedFrom()) {
    text += text.empty() ? "libswscale from " : ", ";
    text += from;
  }
  return text.empty() ? text : text + " to I420";
}

IntakeReport LibavSource::Intake() const {
  const Decoder& d = *decoder_;
  IntakeReport report;
  // One direct frame is enough, so a run of mixed routes counts as direct too; the route text
  // shows the shares.
  report.direct = d.writer.DirectFrames() > 0;
  for (int r = 0; r < OrvHost::RouteCount; ++r) {
    const auto route = static_cast<OrvHost::Route>(r);
    const std::int64_t frames = d.writer.RouteFrames(route);
    // Routes that no frame took are left out, so the text reads like "120 X, 3 Y".
    if (frames == 0) continue;
    if (!report.route.empty()) report.route += ", ";
    report.route += std::to_string(frames) + " " + OrvHost::RouteName(route);
  }
  if (report.route.empty()) report.route = "no frame";
  if (!report.direct) {
    // The order of the tests matters, as each reason presumes that those before it do not apply:
    // the option was off, the decoder is unable, it was set up for the pool but used none of it,
    // and last that DecodeIntoPool declined.
    report.route +=
        d.choice == OrvHost::DirectDecoding::Off ? " (--no-direct)"
        : !OrvHost::DecodesDirect(d.codec->codec)
            ? " (the decoder cannot decode into it)"
        : d.direct ? " (the decoder took no frame of the pool)"
                   : " (its colours are corrected on the way in, in the one "
                     "pass; decoded into IPU memory, each frame would cost "
                     "a second)";
  }
  report.directFrames = d.writer.DirectFrames();
  report.copiedBytes = d.writer.CopiedBytes();
  for (const std::string& correction : d.writer.Corrections())
    report.correction += (report.correction.empty() ? "" : "; ") + correction;
  for (const std::string& caveat : d.writer.Caveats())
    report.caveat += (report.caveat.empty() ? "" : "; ") + caveat;
  report.orientation = d.orientation;
  report.interlacedFrames = d.interlaced;
  report.damagedFrames = d.damaged;
  return report;
}

// The name of the decoder in use, which may differ from that of the coding format: libdav1d rather
// than av1.
std::string LibavSource::Codec() const { return decoder_->codec->codec->name; }

// May be a list of names, as libav has one demuxer for several related formats:
// "mov,mp4,m4a,3gp,3g2,mj2".
std::string LibavSource::Container() const {
  return decoder_->demuxer->iformat->name;
}

std::string LibavVersions() {
  struct Library {
    const char* name;
    unsigned version;
  };
  // These functions report the libraries loaded at run time, not the headers compiled against.
  // Each packs its version into one number: 0x3B2564 is 59.37.100.
  const Library libraries[] = {{"libavformat", avformat_version()},
                               {"libavcodec", avcodec_version()},
                               {"libavutil", avutil_version()},
                               {"libswscale", swscale_version()}};
  std::string text;
  for (const Library& library : libraries) {
    if (!text.empty()) text += ", ";
    text += std::string(library.name) + " " +
            std::to_string(AV_VERSION_MAJOR(library.version)) + "." +
            std::to_string(AV_VERSION_MINOR(library.version)) + "." +
            std::to_string(AV_VERSION_MICRO(library.version));
  }
  return text;
}

}  // namespace OrvPlay
