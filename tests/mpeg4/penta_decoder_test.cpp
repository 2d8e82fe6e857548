// CPentaDecoder, the codec 16 member of the video decoder family: the calls
// it makes into the library, the picture and byte count it delivers, its
// errors, and the process-wide lock around every library call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "media/Media.h"
#include "media/MediaFactory.h"
#include "media/mpeg4/PentaDecoder.h"
#include "mpeg4/PentaTestUtil.h"

namespace {

// The library's RGB conversion of reference planes, as the writer does it.
std::vector<uint8_t> ToBgr0(const m4test::Planes& p) {
    // The buffer is zero-filled, packed BGR0 with width * 4 bytes per row.
    std::vector<uint8_t> out(size_t(p.width) * p.height * 4, 0);
    const int cw = (p.width + 1) / 2;
    for (int r = 0; r < p.height; ++r) {
        const uint8_t* y = &p.y[size_t(r) * p.width];
        // Each chroma row, cw bytes wide, serves two luma rows (r / 2), as in 4:2:0 planes.
        const uint8_t* cb = &p.cb[size_t(r / 2) * cw];
        const uint8_t* cr = &p.cr[size_t(r / 2) * cw];
        // The library's RGB32 writer is called one row at a time with that row's chroma, so the
        // expected picture uses the same conversion as the decoder.
        penta::WriterFor(PENTA_FMT_RGB32)(y, p.width, cb, cr, cw, &out[size_t(r) * p.width * 4], p.width, 1,
                                          p.width);
    }
    return out;
}

class PentaDecoderTest : public ::testing::Test {
protected:
    std::vector<std::vector<uint8_t>> frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    // The 0xCC fill lets tests see which bytes a decode wrote.
    std::vector<uint8_t> out = std::vector<uint8_t>(176 * 144 * 4, 0xCC);
    // -1 stays in place until a Decode writes a length, so the error test can see that none did.
    int outLen = -1;
    int Decode(CPentaDecoder& d, size_t i, int frameType, int pitch = 0) {
        return d.Decode(frames[i].data(), int(frames[i].size()), 176, 144, frameType, pitch, out.data(), &outLen,
                        out.size());
    }
};

TEST_F(PentaDecoderTest, FactoryBuildsItForCodec16) {
    std::unique_ptr<CVideoDecoder> d(CreateVideoDecoderForCodec(VIDEO_CODEC_MPEG4_PENTA));
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<CPentaDecoder*>(d.get()), nullptr);
}

TEST_F(PentaDecoderTest, InitSizesTheBuffersAndRefusesSizesTheLibraryCannotHold) {
    CPentaDecoder d;
    ASSERT_EQ(d.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    // Store 0 holds the luma plane with 64 extra pixels on each axis plus two such chroma planes:
    // (176+64)*(144+64) + 2*(88+64)*(72+64) = 49920 + 41344 = 91264.
    EXPECT_EQ(d.BufferSizes().frameStore0, uint32_t(240 * 208 + 2 * 152 * 136));
    EXPECT_EQ(d.BufferSizes().context, 723484u);
    EXPECT_EQ(d.DecodeBlock().stride, 176);
    EXPECT_EQ(d.DecodeBlock().writeOutput, 0);
    // A zero height, 8x8 and 1280x720 are each refused. After a refused Init the decoder is not
    // open, even though the 176x144 Init before it succeeded.
    for (auto [w, h] : {std::pair{0, 144}, {8, 8}, {1280, 720}}) {
        EXPECT_EQ(d.Init(w, h, PIXFMT_BGRA), MEDIA_ERR_DECODER_INIT) << w << "x" << h;
        EXPECT_EQ(Decode(d, 0, 1), MEDIA_ERR_VIDEO_DECODE) << "not open";
    }
    CPentaDecoder never;
    EXPECT_EQ(Decode(never, 0, 1), MEDIA_ERR_VIDEO_DECODE);
    never.Close();
    never.Close();
}

TEST_F(PentaDecoderTest, KeyFramesShowThemselvesAndOtherFramesTheOneBefore) {
    CPentaDecoder d;
    ASSERT_EQ(d.Init(176, 144, PIXFMT_BGR4), MEDIA_OK);
    pentatest::Ap922Ref ref;
    std::vector<m4test::Planes> want(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(ref.Decode(frames[i], &want[i]));

    // the first call after Init decodes twice (a key frame too: the note is dropped)
    ASSERT_EQ(Decode(d, 0, 1), MEDIA_OK);
    // DecodeCalls counts library decode calls, so this reads 2 after the first Decode.
    EXPECT_EQ(d.DecodeCalls(), 2);
    EXPECT_EQ(outLen, 176 * 144 * 4);
    EXPECT_EQ(out, ToBgr0(want[0]));
    ASSERT_EQ(Decode(d, 1, 2), MEDIA_OK);
    EXPECT_EQ(d.DecodeCalls(), 3) << "a non-key frame once";
    // A non-key frame is decoded once and shows the reference before it. Frame 1's call outputs
    // frame 0's picture, and frame 2's call outputs frame 1's.
    EXPECT_EQ(out, ToBgr0(want[0])) << "one call late";
    ASSERT_EQ(Decode(d, 2, 2), MEDIA_OK);
    EXPECT_EQ(out, ToBgr0(want[1]));
    // an I-VOP passed as key frame: twice, and it shows itself
    ASSERT_EQ(Decode(d, 0, 1), MEDIA_OK);
    // The counter goes 3, then 4 for frame 2, then 6 for the two calls this key frame makes.
    EXPECT_EQ(d.DecodeCalls(), 6);
    EXPECT_EQ(out, ToBgr0(want[0]));
}

TEST_F(PentaDecoderTest, ByteCountsPitchAndFormats) {
    struct Case {
        // Four bytes per pixel for the 32-bit formats and for PIXFMT_NONE, 3 for BGR3, 2 for the
        // 16-bit formats, and 1.5 for YV12.
        int format, bytes;
    } cases[] = {{PIXFMT_BGRA, 176 * 144 * 4}, {PIXFMT_BGR4, 176 * 144 * 4}, {PIXFMT_NONE, 176 * 144 * 4},
                 {PIXFMT_BGR3, 176 * 144 * 3}, {PIXFMT_R565, 176 * 144 * 2}, {PIXFMT_R555, 176 * 144 * 2},
                 {PIXFMT_YV12, 176 * 144 * 3 / 2}};
    for (const Case& c : cases) {
        CPentaDecoder d;
        ASSERT_EQ(d.Init(176, 144, c.format), MEDIA_OK);
        // 16 spare bytes of 0xCC past the largest picture let the next checks catch even one byte
        // written beyond the reported length.
        out.assign(176 * 144 * 4 + 16, 0xCC);
        ASSERT_EQ(Decode(d, 0, 1), MEDIA_OK) << c.format;
        EXPECT_EQ(outLen, c.bytes) << c.format;
        EXPECT_NE(out[size_t(c.bytes) - 1], 0xCC) << "last byte written, format " << c.format;
        EXPECT_EQ(out[size_t(c.bytes)], 0xCC) << "nothing past the picture, format " << c.format << " len " << outLen;
        if (c.format == PIXFMT_BGR4) {
            EXPECT_EQ(out[3], 0) << "fourth byte zero";
        }
    }
    // a positive pitch is the row length in pixels; 0 means the width
    CPentaDecoder d;
    ASSERT_EQ(d.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    // With a 180-pixel pitch, rows are 720 bytes apart. out[704] lies between row 0's last pixel
    // and row 1, so it stays 0xCC, while out[720] is row 1's first byte.
    out.assign(180 * 144 * 4, 0xCC);
    ASSERT_EQ(Decode(d, 0, 1, 180), MEDIA_OK);
    EXPECT_EQ(d.DecodeBlock().stride, 180);
    EXPECT_EQ(out[176 * 4], 0xCC);
    EXPECT_NE(out[180 * 4], 0xCC);
    // The length stays the packed 176 * 144 * 4 whatever the pitch.
    EXPECT_EQ(outLen, 176 * 144 * 4);
}

TEST_F(PentaDecoderTest, ErrorsLeaveTheOutputLengthAlone) {
    CPentaDecoder d;
    ASSERT_EQ(d.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    const std::vector<uint8_t> junk(100, 0x5A);
    // A null data, output or length pointer each gives MEDIA_ERR_INVALID_PARAM.
    EXPECT_EQ(d.Decode(nullptr, 10, 176, 144, 1, 0, out.data(), &outLen, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(junk.data(), 10, 176, 144, 1, 0, nullptr, &outLen, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(junk.data(), 10, 176, 144, 1, 0, out.data(), nullptr, out.size()), MEDIA_ERR_INVALID_PARAM);
    // Zero data bytes and a 1000-byte output buffer are size errors; 100 bytes of 0x5A are a
    // decode error.
    EXPECT_EQ(d.Decode(junk.data(), 0, 176, 144, 1, 0, out.data(), &outLen, out.size()), MEDIA_ERR_INVALID_SIZE);
    EXPECT_EQ(d.Decode(junk.data(), 100, 176, 144, 1, 0, out.data(), &outLen, out.size()), MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(d.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, out.data(), &outLen, 1000),
              MEDIA_ERR_INVALID_SIZE)
        << "buffer too small";
    // None of the failing calls wrote outLen, which still holds the fixture's -1.
    EXPECT_EQ(outLen, -1);
    // A failed call leaves the decoder able to decode the next frame.
    EXPECT_EQ(Decode(d, 0, 1), MEDIA_OK) << "the next frame decodes";
}

TEST_F(PentaDecoderTest, DeinterlacesTallPictures) {
    // At 720x576 in BGRA each row is 2880 bytes.
    const auto d1 = pentatest::Frames("mpeg4_p_720x576.m4v");
    std::vector<uint8_t> plain(720 * 576 * 4), blended(720 * 576 * 4);
    for (bool on : {false, true}) {
        CPentaDecoder d;
        ASSERT_EQ(d.Init(720, 576, PIXFMT_BGRA), MEDIA_OK);
        d.SetDeinterlace(on ? TRUE : FALSE);
        std::vector<uint8_t>& o = on ? blended : plain;
        ASSERT_EQ(d.Decode(d1[0].data(), int(d1[0].size()), 720, 576, 1, 0, o.data(), &outLen, o.size()), MEDIA_OK);
    }
    // Even rows are identical with and without deinterlacing; only odd rows are blended.
    for (int r = 0; r < 576; r += 2)
        ASSERT_TRUE(std::equal(&plain[size_t(r) * 2880], &plain[size_t(r) * 2880] + 2880, &blended[size_t(r) * 2880]));
    const size_t at = size_t(101) * 2880 + 40;
    // Row 101, byte 40: the sum of the halves, each rounded down, of the same byte in rows 100 and
    // 102.
    EXPECT_EQ(blended[at], uint8_t((plain[at - 2880] >> 1) + (plain[at + 2880] >> 1)));
}

TEST_F(PentaDecoderTest, EveryLibraryCallWaitsForTheMediaLock) {
    CPentaDecoder d;
    ASSERT_EQ(d.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    std::atomic<bool> done{false};
    // This thread holds MediaLibraryLock, so the Decode started on the other thread has to wait
    // for it before calling into the library.
    std::unique_lock<std::recursive_mutex> hold(MediaLibraryLock());
    std::thread t([&] {
        Decode(d, 0, 1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // done is still false after 50 ms because the decode is waiting on the lock.
    EXPECT_FALSE(done.load());
    // Releasing the lock lets the waiting decode run to the end, so done is true once join
    // returns.
    hold.unlock();
    t.join();
    EXPECT_TRUE(done.load());
    // The decode that ran after the lock was released delivered a full 176x144 BGRA length.
    EXPECT_EQ(outLen, 176 * 144 * 4);
}

}  // namespace
