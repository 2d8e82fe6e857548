// The MPEG-4 member of the video decoder family: output layout and status
// codes, the prefix skip, size limits, odd sizes, the 32-bit line blend.
#include <gtest/gtest.h>

#include <cstring>

#include "media/ColorConvert.h"
#include "media/mpeg4/IppMpeg4Decoder.h"
#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

namespace {

// Loads the named stream and splits it into one byte vector per VOP, each passed to Decode as one
// call.
std::vector<std::vector<uint8_t>> Frames(const char* name) {
    return testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
}

// The reference picture converted the way the wrapper converts.
std::vector<uint8_t> ReferenceBgr(const m4test::Planes& p, int pitch) {
    // The 0xAB fill matches the fill of the decoder's output buffer, so the padding between w * 4
    // and the pitch compares equal only if the decoder leaves it unwritten.
    std::vector<uint8_t> out(size_t(pitch) * p.height, 0xAB);
    const int cw = (p.width + 1) / 2;
    Yv12ToBgr32(out.data(), pitch, p.y.data(), p.cb.data(), p.cr.data(), p.width, cw, p.width, p.height, FALSE);
    return out;
}

struct LayoutCase {
    const char* file;
    int width, height, pitch;
};

class WrapperLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WrapperLayout, OutputIsReferencePictureInBgr0) {
    const LayoutCase& c = GetParam();
    const auto frames = Frames(c.file);
    ASSERT_GE(frames.size(), 2u);
    CIppMpeg4Decoder dec;
    ASSERT_EQ(dec.Init(c.width, c.height, PIXFMT_BGRA), MEDIA_OK);
    m4test::RefDecoder ref;
    // Pitch 0 means packed rows of width * 4 bytes; the padded case uses 176 * 4 + 12 = 716 bytes
    // per row.
    const int rowStep = c.pitch ? c.pitch : c.width * 4;
    for (const auto& f : frames) {
        m4test::Planes want;
        ASSERT_TRUE(ref.Decode(f, &want));
        std::vector<uint8_t> out(size_t(rowStep) * c.height, 0xAB);
        int outLen = -1;
        ASSERT_EQ(dec.Decode(f.data(), int(f.size()), c.width, c.height, 1, c.pitch, out.data(), &outLen, out.size()),
                  MEDIA_OK);
        // The length is the packed picture size even when the rows are padded: 176 * 144 * 4 =
        // 101376.
        EXPECT_EQ(outLen, c.width * c.height * 4);
        EXPECT_EQ(out, ReferenceBgr(want, rowStep));  // padding bytes past w * 4 stay 0xAB
        EXPECT_EQ(dec.GetWidth(), c.width);
        EXPECT_EQ(dec.GetHeight(), c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WrapperLayout,
                         ::testing::Values(LayoutCase{"mpeg4_intra_q2_176x144.m4v", 176, 144, 0},
                                           LayoutCase{"mpeg4_intra_q2_176x144.m4v", 176, 144, 176 * 4 + 12},
                                           LayoutCase{"mpeg4_intra_170x98.m4v", 170, 98, 0}));

TEST(Wrapper, StatusCodes) {
    const auto frames = Frames("mpeg4_intra_q2_176x144.m4v");
    std::vector<uint8_t> out(176 * 144 * 4);
    // outLen starts at 7 so the test can see that a failing Decode sets it to 0.
    int outLen = 7;
    CIppMpeg4Decoder dec;
    // before Init
    EXPECT_EQ(dec.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(outLen, 0);
    ASSERT_EQ(dec.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    // a VOP without a VOL before it: no headers yet
    std::vector<uint8_t> vopOnly;
    // Scans the second frame for the VOP start code 00 00 01 B6 and keeps everything from it on,
    // dropping whatever precedes it.
    for (size_t i = 0; i + 3 < frames[1].size(); ++i)
        if (frames[1][i] == 0 && frames[1][i + 1] == 0 && frames[1][i + 2] == 1 && frames[1][i + 3] == 0xB6) {
            vopOnly.assign(frames[1].begin() + long(i), frames[1].end());
            break;
        }
    ASSERT_FALSE(vopOnly.empty());
    outLen = 7;
    EXPECT_EQ(dec.Decode(vopOnly.data(), int(vopOnly.size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(outLen, 0);
    // once a VOL has been seen, a bare VOP decodes
    ASSERT_EQ(dec.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_OK);
    // The VOL taken from frame 0 persists in the decoder, so the same bare VOP that failed before
    // now decodes.
    EXPECT_EQ(dec.Decode(vopOnly.data(), int(vopOnly.size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_OK);
    // too small a buffer, and a stream of another size than the decoder was made for
    dec.Init(176, 144, PIXFMT_BGRA);
    // One byte short of a full 176x144 BGRA picture is enough to be refused, and the length is
    // reset to 0.
    EXPECT_EQ(dec.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, out.data(), &outLen, out.size() - 1),
              MEDIA_ERR_INVALID_SIZE);
    EXPECT_EQ(outLen, 0);
    CIppMpeg4Decoder other;
    other.Init(352, 240, PIXFMT_BGRA);
    EXPECT_EQ(other.Decode(frames[0].data(), int(frames[0].size()), 352, 240, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_ERR_INVALID_SIZE);
    // short data and empty data
    const uint8_t tiny[3] = {0, 0, 1};
    // Three bytes of start-code prefix alone, and a length of zero, both fail as decode errors
    // rather than size errors.
    EXPECT_EQ(dec.Decode(tiny, 3, 176, 144, 1, 0, out.data(), &outLen, out.size()), MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(dec.Decode(tiny, 0, 176, 144, 1, 0, out.data(), &outLen, out.size()), MEDIA_ERR_VIDEO_DECODE);
    // Close twice, Init twice, Close before Init
    dec.Close();
    dec.Close();
    // After Close, Decode fails as it does before the first Init.
    EXPECT_EQ(dec.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
              MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(dec.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    EXPECT_EQ(dec.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    CIppMpeg4Decoder never;
    never.Close();
}

TEST(Wrapper, SkipsPacketisedHeaderPrefix) {
    const auto frames = Frames("mpeg4_intra_q2_176x144.m4v");
    std::vector<uint8_t> out(176 * 144 * 4), plain(176 * 144 * 4);
    int len = 0;
    CIppMpeg4Decoder a, b;
    a.Init(176, 144, PIXFMT_BGRA);
    b.Init(176, 144, PIXFMT_BGRA);
    ASSERT_EQ(a.Decode(frames[0].data(), int(frames[0].size()), 176, 144, 1, 0, plain.data(), &len, plain.size()),
              MEDIA_OK);
    // 00 00 01 E0 and 0x12 0x34 01 E5: only the third and fourth bytes count
    for (auto head : {std::vector<uint8_t>{0, 0, 1, 0xE0}, std::vector<uint8_t>{0x12, 0x34, 1, 0xE5}}) {
        // The frame is placed behind a 32-byte prefix of 0x55 whose first four bytes are the
        // header. The decoder must skip the whole 32 bytes to find the stream.
        std::vector<uint8_t> pes(32 + frames[0].size(), 0x55);
        for (size_t i = 0; i < head.size(); ++i) pes[i] = head[i];
        for (size_t i = 0; i < frames[0].size(); ++i) pes[32 + i] = frames[0][i];
        CIppMpeg4Decoder d;
        d.Init(176, 144, PIXFMT_BGRA);
        ASSERT_EQ(d.Decode(pes.data(), int(pes.size()), 176, 144, 1, 0, out.data(), &len, out.size()), MEDIA_OK);
        // Matching the picture from the unprefixed frame shows that no prefix byte was read as
        // video.
        EXPECT_EQ(out, plain);
    }
    // a prefix with nothing behind it
    std::vector<uint8_t> bare(32, 0);
    // Bytes 2 and 3 mark a prefix, but nothing follows the 32 bytes. Skipping the prefix leaves no
    // data, so decoding fails and the length is 0.
    bare[2] = 1;
    bare[3] = 0xE0;
    EXPECT_EQ(b.Decode(bare.data(), int(bare.size()), 176, 144, 1, 0, out.data(), &len, out.size()),
              MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(len, 0);
}

TEST(Wrapper, LineBlend32) {
    struct Case { int format, rows; bool changes; };
    for (Case c : {Case{PIXFMT_BGRA, 6, true}, Case{PIXFMT_BGR4, 5, true}, Case{PIXFMT_R565, 4, true},
                   Case{PIXFMT_BGR3, 6, false}, Case{PIXFMT_BGRA, 3, false}}) {
        // Each row has 12 picture bytes and 4 spare bytes after them; the spare bytes must never
        // change.
        const int w = 3, step = w * 4 + 4;
        std::vector<uint8_t> px(size_t(step) * c.rows);
        // The pattern i * 37 mod 256 makes vertically adjacent bytes differ, so a blended byte
        // differs from its original.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37);
        const auto before = px;
        EXPECT_EQ(DeinterlaceBlend32(c.format, px.data(), c.rows, step, w * 4), 1);
        for (int r = 0; r < c.rows; ++r)
            for (int i = 0; i < step; ++i) {
                const size_t at = size_t(r) * step + i;
                // A byte is blended only in an odd row that has a row below, inside the picture
                // bytes, and with r ≤ 2 * (rows / 2 - 2) + 1. With 6 rows that allows rows 1 and
                // 3. With 5 or 4 rows it allows row 1 only, so row 3 of 5 stays as it was.
                const bool blended = c.changes && (r & 1) && r + 1 < c.rows && (r <= 2 * (c.rows / 2 - 2) + 1) && i < w * 4;
                // Each half is rounded down before adding: bytes 201 above and 100 below give 100
                // + 50 = 150.
                const int want = blended ? (before[at - step] >> 1) + (before[at + step] >> 1) : before[at];
                ASSERT_EQ(px[at], want) << "format " << c.format << " rows " << c.rows << " row " << r << " byte " << i;
            }
    }
    // A null buffer returns 0 instead of the 1 returned above.
    EXPECT_EQ(DeinterlaceBlend32(PIXFMT_BGRA, nullptr, 4, 16, 16), 0);
}

}  // namespace
