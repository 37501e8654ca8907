// Decoding straight into the host's frame pool: frames in the IPU's layout,
// the same pictures as libav's own buffers give, under frame threading and
// with B-frames; no frame handed out while the decoder or the host holds
// it; the bytes the CPU copies, none when decoding directly.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "orv_host/libav_frames.h"
#include "support/packets.h"

namespace OrvHost {
namespace {

using orv_test::CodecPtr;
using orv_test::DecodeAll;
using orv_test::PacketPtr;

// Packed and the size checks below read these constants directly, so a stream decoded here must be
// encoded at this size. Both are even, so halving them for chroma drops no column or row.
constexpr int Width = 96;
constexpr int Height = 72;  // not a whole number of 16-row blocks
constexpr int Frames = 24;

// A decoded picture's planes, cropped, packed.
std::vector<std::uint8_t> Packed(const std::uint8_t* y, const std::uint8_t* u,
                                 const std::uint8_t* v, std::size_t yStride,
                                 std::size_t cStride) {
  // Leaving out the stride padding lets pictures from buffers with different strides compare
  // equal. One picture packs to 96 * 72 + 2 * 48 * 36 = 10368 bytes.
  std::vector<std::uint8_t> bytes;
  for (int row = 0; row < Height; ++row)
    bytes.insert(bytes.end(), y + row * yStride, y + row * yStride + Width);
  for (const std::uint8_t* plane : {u, v}) {
    for (int row = 0; row < Height / 2; ++row)
      bytes.insert(bytes.end(), plane + row * cStride,
                   plane + row * cStride + Width / 2);
  }
  return bytes;
}

// The encoder's name also picks the decoder through DecoderFor, and a thread count above 1 makes
// the test insist on frame threading.
struct DecodeCase {
  const char* encoder;
  int bFrames;
  int threads;
};

class HostDecode : public testing::TestWithParam<DecodeCase> {};

// The same packets are decoded twice, first by a plain single-threaded decoder for the expected
// bytes, then into the pool, and the pictures are compared by output index.
TEST_P(HostDecode, FramesComeFromThePoolInTheIpusLayoutAsLibavDecodesThem) {
  const DecodeCase c = GetParam();
  orv_test::VideoSpec spec(c.encoder, Width, Height, Frames);
  spec.bFrames = c.bFrames;
  std::string error;
  const std::vector<PacketPtr> packets = orv_test::EncodePackets(spec, &error);
  // libx264 is an optional part of libavcodec, so a missing encoder skips the case instead of
  // failing it.
  if (packets.empty())
    GTEST_SKIP() << c.encoder << " cannot encode here: " << error;

  std::vector<std::vector<std::uint8_t>> expected;
  {
    CodecPtr plain = orv_test::DecoderFor(c.encoder);
    plain->thread_count = 1;
    ASSERT_EQ(avcodec_open2(plain.get(), plain->codec, nullptr), 0);
    ASSERT_TRUE(DecodeAll(plain.get(), packets, [&](AVFrame* f) {
      expected.push_back(Packed(f->data[0], f->data[1], f->data[2],
                                f->linesize[0], f->linesize[1]));
    }));
  }
  ASSERT_EQ(expected.size(), std::size_t{Frames});

  // There are more pool frames than the 24 pictures, so reuse is a choice of the pool and not
  // forced by shortage. The pool is declared before the codec, so an early return destroys the
  // codec first, while the pool its buffers came from still exists.
  FramePool pool(64, std::chrono::milliseconds(0));
  CodecPtr codec = orv_test::DecoderFor(c.encoder);
  codec->thread_count = c.threads;
  codec->thread_type = FF_THREAD_FRAME;
  // This and the thread settings must come before avcodec_open2, which sets up the frame threads
  // from the context as it then stands.
  ASSERT_TRUE(DecodeIntoPool(codec.get(), &pool, DirectDecoding::On));
  ASSERT_EQ(avcodec_open2(codec.get(), codec->codec, nullptr), 0);
  ASSERT_TRUE(DecodesDirect(codec->codec));
  if (c.threads > 1) {
    // thread_type is only a request; active_thread_type tells what libavcodec settled on when it
    // opened.
    EXPECT_NE(codec->active_thread_type & FF_THREAD_FRAME, 0);
  }

  FrameWriter writer(&pool);
  // The host keeps the last few frames, as frames queued to the IPU are.
  std::deque<HostFrame> held;
  // Pool frames the host has not released yet. A new picture arriving in one of them would have
  // overwritten a picture still in use.
  std::set<PoolFrame*> live;
  int index = 0;
  // A failed ASSERT leaves only this callback, not the test; index then falls short and the count
  // after decoding fails too.
  ASSERT_TRUE(DecodeAll(codec.get(), packets, [&](AVFrame* f) {
    PoolFrame* decoded = PoolFrameOf(&pool, *f);
    ASSERT_NE(decoded, nullptr) << "frame " << index;
    EXPECT_EQ(live.count(decoded), 0u) << "frame " << index << " reused";
    const FrameLayout& layout = decoded->layout;
    EXPECT_EQ(f->data[0], decoded->Pixels());
    EXPECT_EQ(f->data[1], decoded->Pixels() + layout.uOffset);
    EXPECT_EQ(f->data[2], decoded->Pixels() + layout.vOffset);
    EXPECT_EQ(f->linesize[0], static_cast<int>(layout.width));
    EXPECT_EQ(f->linesize[1], static_cast<int>(layout.width / 2));
    // The chroma stride is half the luma stride, so luma needs twice the alignment: were it 32, a
    // width of 96 would have to grow to 128 for chroma rows of 64.
    EXPECT_EQ(layout.width % (2 * StrideAlignment()), 0u);
    EXPECT_GE(layout.height, static_cast<std::uint32_t>(Height));
    EXPECT_EQ(Packed(f->data[0], f->data[1], f->data[2], layout.width,
                     layout.width / 2),
              expected[static_cast<std::size_t>(index)])
        << "frame " << index;

    HostFrame frame;
    std::string error;
    ASSERT_TRUE(writer.Write(*f, &frame, &error)) << error;
    EXPECT_TRUE(frame.direct);
    EXPECT_EQ(frame.frame, decoded);
    EXPECT_EQ(frame.width, layout.width);
    EXPECT_EQ(frame.height, layout.height);
    EXPECT_EQ(frame.picture.width, static_cast<std::uint32_t>(Width));
    EXPECT_EQ(frame.picture.height, static_cast<std::uint32_t>(Height));
    live.insert(frame.frame);
    held.push_back(frame);
    // The fifth frame pushes out the first, so four stay held. The released frame leaves the live
    // set as well, since the decoder may rightly be given it again.
    if (held.size() > 4) {
      live.erase(held.front().frame);
      pool.Release(held.front().frame);
      held.pop_front();
    }
    ++index;
  }));
  EXPECT_EQ(index, Frames);
  EXPECT_EQ(writer.CopiedBytes(), 0u);
  EXPECT_EQ(writer.DirectFrames(), Frames);
  for (const HostFrame& frame : held) pool.Release(frame.frame);
  // The decoder keeps references to pictures of its own, so the pool can count zero frames held
  // only after the codec is gone as well.
  codec.reset();
  EXPECT_EQ(pool.Held(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, HostDecode,
    testing::Values(DecodeCase{"mpeg4", 0, 1}, DecodeCase{"mpeg4", 2, 4},
                    DecodeCase{"libx264", 2, 4}),
    [](const testing::TestParamInfo<DecodeCase>& info) {
      // The std::string makes this compare text and not pointers. Test names must be unique and
      // free of punctuation, as in Mpeg4B2Threads4.
      return std::string(info.param.encoder == std::string("mpeg4") ? "Mpeg4"
                                                                    : "H264") +
             "B" + std::to_string(info.param.bFrames) + "Threads" +
             std::to_string(info.param.threads);
    });

TEST(HostFrameWriter, WithoutDirectDecodingEveryFrameIsCopiedWhole) {
  std::string error;
  const std::vector<PacketPtr> packets = orv_test::EncodePackets(
      orv_test::VideoSpec("mpeg4", Width, Height, 6), &error);
  ASSERT_FALSE(packets.empty()) << error;
  // Four frames are enough for six pictures because each is released within its own callback.
  FramePool pool(4, std::chrono::milliseconds(0));
  CodecPtr codec = orv_test::DecoderFor("mpeg4");
  ASSERT_EQ(avcodec_open2(codec.get(), codec->codec, nullptr), 0);
  FrameWriter writer(&pool);
  int frames = 0;
  ASSERT_TRUE(DecodeAll(codec.get(), packets, [&](AVFrame* f) {
    EXPECT_EQ(PoolFrameOf(&pool, *f), nullptr);
    HostFrame frame;
    std::string error;
    ASSERT_TRUE(writer.Write(*f, &frame, &error)) << error;
    EXPECT_FALSE(frame.direct);
    const std::uint8_t* p = frame.frame->Pixels();
    EXPECT_EQ(
        Packed(p, p + frame.frame->layout.uOffset,
               p + frame.frame->layout.vOffset, frame.width, frame.width / 2),
        Packed(f->data[0], f->data[1], f->data[2], f->linesize[0],
               f->linesize[1]));
    pool.Release(frame.frame);
    ++frames;
  }));
  EXPECT_EQ(frames, 6);
  // Only visible pixels count, not libav's padding: 6 * (6912 + 3456) = 62208 bytes.
  EXPECT_EQ(writer.CopiedBytes(),
            6u * (Width * Height + 2 * (Width / 2) * (Height / 2)));
  EXPECT_EQ(writer.DirectFrames(), 0);
}

// The host keeps every frame and the decoder its references, so the pool
// runs dry. Under frame threading the decoder drops the picture it could
// not get a frame for and goes on without a word; ReceiveFrame makes that
// the caller's error, with the pool's message, and keeps it.
TEST(HostFrameWriter, ADryPoolIsTheCallersErrorWithThePoolsMessage) {
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::string error;
    const std::vector<PacketPtr> packets = orv_test::EncodePackets(
        orv_test::VideoSpec("mpeg4", Width, Height, 12), &error);
    ASSERT_FALSE(packets.empty()) << error;
    // Twelve pictures against three frames that the host never gives back, so the pool must run
    // out partway through the stream.
    FramePool pool(3, std::chrono::milliseconds(10));
    CodecPtr codec = orv_test::DecoderFor("mpeg4");
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME;
    ASSERT_TRUE(DecodeIntoPool(codec.get(), &pool, DirectDecoding::On));
    ASSERT_EQ(avcodec_open2(codec.get(), codec->codec, nullptr), 0);
    FrameWriter writer(&pool);
    std::vector<HostFrame> kept;
    orv_test::FramePtr frame(av_frame_alloc());
    int result = 0;
    // Takes pictures until ReceiveFrame returns something other than 0 and leaves that code in
    // result, where the loop below tells a dry pool from a decoder that merely wants more input.
    auto drain = [&]() {
      while ((result = ReceiveFrame(codec.get(), frame.get(), &error)) == 0) {
        HostFrame written;
        // Write gets a string of its own so that its message cannot replace the one from
        // ReceiveFrame, which is checked at the end.
        std::string unused;
        if (writer.Write(*frame, &written, &unused)) kept.push_back(written);
        av_frame_unref(frame.get());
      }
    };
    for (const PacketPtr& packet : packets) {
      avcodec_send_packet(codec.get(), packet.get());
      drain();
      if (result == AVERROR(ENOMEM)) break;
    }
    // Frame threads deliver pictures and errors late, so the failure may still be inside the
    // decoder when the packets end; a null packet flushes it out.
    if (result != AVERROR(ENOMEM)) {
      avcodec_send_packet(codec.get(), nullptr);
      drain();
    }
    EXPECT_EQ(result, AVERROR(ENOMEM));
    EXPECT_LT(kept.size(), packets.size());
    // The number in this text is the pool's size above, and the two must change together.
    EXPECT_NE(error.find("all 3 source frames"), std::string::npos) << error;
    // Asking again must give the same error, not AVERROR(EAGAIN) or end of stream, so a caller
    // cannot miss it.
    EXPECT_EQ(ReceiveFrame(codec.get(), frame.get(), &error), AVERROR(ENOMEM));
    for (const HostFrame& held : kept) pool.Release(held.frame);
    codec.reset();
    EXPECT_EQ(pool.Held(), 0);
  }
}

}  // namespace
}  // namespace OrvHost
