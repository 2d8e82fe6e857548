/*
 * Checks the decoder module's shared helpers and its factory functions. FrameBytesForFormat is
 * checked per pixel format, including zero for unknown formats, non-positive sizes and products
 * too large for an int. DeinterlaceBlend is checked to replace odd rows with the per-field
 * truncated mean of their neighbours and to leave some pictures alone. Each factory's decoder is
 * checked to start empty, take Init, report size changes and take Init again after Close. Test
 * pictures are horizontal stripes, so every expected byte is known in advance.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/VideoDecoder.h"

namespace {

TEST(FrameBytesForFormat, CountsEveryFormat) {
    struct Case {
        int format, width, height, bytes;
    } cases[] = {
        {PIXFMT_R555, 352, 288, 352 * 288 * 2}, {PIXFMT_R565, 352, 288, 352 * 288 * 2},
        {PIXFMT_BGR3, 352, 288, 352 * 288 * 3}, {PIXFMT_BGR4, 352, 288, 352 * 288 * 4},
        {PIXFMT_BGRA, 1280, 720, 1280 * 720 * 4}, {PIXFMT_YV12, 352, 288, 352 * 288 * 3 / 2},
        {PIXFMT_YV12, 5, 3, 22},  // 15 * 3 / 2, integer division
        {PIXFMT_NONE, 352, 288, 0}, {7, 352, 288, 0}, {PIXFMT_BGRA, 0, 288, 0}, {PIXFMT_BGRA, 352, -1, 0},
        {PIXFMT_BGRA, 8192, 8192, 8192 * 8192 * 4}, {PIXFMT_BGRA, 40000, 40000, 0},  // beyond an int
    };
    // 40000 x 40000 x 4 is 6.4 billion bytes, past an int's range, so a count of 0 is expected
    // rather than a wrapped value.
    for (const Case& c : cases)
        EXPECT_EQ(FrameBytesForFormat(c.format, c.width, c.height), c.bytes)
            << "format " << c.format << " " << c.width << "x" << c.height;
}

// A picture whose even rows hold one value per byte and odd rows another.
std::vector<BYTE> Striped(size_t rowBytes, int height, BYTE even, BYTE odd) {
    std::vector<BYTE> p(rowBytes * size_t(height));
    // Row r gets the odd value when r is odd; rowBytes is the caller's, so any bytes-per-pixel
    // fits.
    for (int r = 0; r < height; ++r) std::memset(&p[size_t(r) * rowBytes], (r % 2) ? odd : even, rowBytes);
    return p;
}

TEST(DeinterlaceBlend, OddRowsBecomeTruncatedMeanOfNeighbours) {
    // 255 and 1 give 127: the truncated mean of each channel, not (a + b) / 2 = 128.
    const int w = 720, h = 576;
    std::vector<BYTE> p(size_t(w) * 4 * h);
    // Rows come in pairs: rows 0 and 1 are 255, rows 2 and 3 are 1, so odd row 1 sits between 255
    // and 1, and odd row 3 sits between 1 and 255. Every blended row therefore expects the same
    // 127.
    for (int r = 0; r < h; ++r) std::memset(&p[size_t(r) * w * 4], (r / 2) % 2 ? 1 : 255, size_t(w) * 4);
    const std::vector<BYTE> src = p;
    ASSERT_EQ(DeinterlaceBlend(w, PIXFMT_BGRA, p.data(), h), 1);
    for (int r = 0; r < h; ++r) {
        const BYTE* row = &p[size_t(r) * w * 4];
        // Row h - 1 = 575 is odd but has no row below it, so it must stay as it was.
        const bool unchanged = r % 2 == 0 || r == h - 1;
        for (int x = 0; x < w * 4; ++x) {
            const BYTE expect = unchanged ? src[size_t(r) * w * 4 + x] : 127;
            ASSERT_EQ(row[x], expect) << "row " << r << " byte " << x;
        }
    }
}

TEST(DeinterlaceBlend, LeavesShortAndOtherFormatPicturesAlone) {
    struct Case {
        int format, width, height;
    } cases[] = {{PIXFMT_BGRA, 720, 399}, {PIXFMT_BGR4, 720, 576}, {PIXFMT_BGR3, 720, 576}, {PIXFMT_YV12, 720, 576}};
    for (const Case& c : cases) {
        // Rows are four bytes a pixel for every format, so the buffer is at least as large as any
        // of these formats needs.
        std::vector<BYTE> p = Striped(size_t(c.width) * 4, c.height, 200, 10);
        const std::vector<BYTE> before = p;
        EXPECT_EQ(DeinterlaceBlend(c.width, c.format, p.data(), c.height), 1);
        EXPECT_EQ(p, before) << "format " << c.format << " height " << c.height;
    }
    // A null picture is the one case that returns 0 instead of 1.
    EXPECT_EQ(DeinterlaceBlend(720, PIXFMT_BGRA, nullptr, 576), 0);
}

TEST(DeinterlaceBlend, SixteenBitLanesAndTheBytesPastTheLastGroup) {
    // 5-6-5 and 5-5-5: each field is the truncated mean of its own field.
    struct Case {
        int format;
        uint16_t a, b, mean;
    } cases[] = {
        {PIXFMT_R565, 0xFFFF, 0x0000, 0x7BEF},  // 31/2=15, 63/2=31, 31/2=15
        {PIXFMT_R565, 0xF800, 0x0821, 0x7800},  // red 31,1 -> 15 + 0; green and blue 0,1 -> 0
        {PIXFMT_R555, 0x7FFF, 0x0000, 0x3DEF},
        {PIXFMT_R555, 0x7C00, 0x0421, 0x3C00},
    };
    // 401 rows (odd height) and 723 pixels: 1446 bytes a row, not a multiple of 8.
    const int w = 723, h = 401;
    for (const Case& c : cases) {
        std::vector<BYTE> p(size_t(w) * 2 * h);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const uint16_t v = (r / 2) % 2 ? c.b : c.a;
                std::memcpy(&p[(size_t(r) * w + x) * 2], &v, 2);
            }
        DeinterlaceBlend(w, c.format, p.data(), h);
        // Each row is 1446 bytes: 180 groups of 8 cover 1440, and the last 6 bytes hold pixels 720
        // to 722. Columns w - 2 and w - 1 therefore test the tail.
        for (int x : {0, w / 2, w - 2, w - 1}) {
            uint16_t v;
            // Row 1 lies between row 0, holding a, and row 2, holding b.
            std::memcpy(&v, &p[(size_t(1) * w + x) * 2], 2);
            EXPECT_EQ(v, c.mean) << "format " << c.format << " column " << x;
            // h = 401, so row 399 is the last odd row. (399 / 2) % 2 = 1, so it keeps b.
            std::memcpy(&v, &p[(size_t(h - 2) * w + x) * 2], 2);  // last odd row unchanged
            EXPECT_EQ(v, (((h - 2) / 2) % 2) ? c.b : c.a);
        }
    }
    // BGRA with an odd width: the last pixel (past the last 8-byte group) is blended too.
    const int w2 = 721;
    std::vector<BYTE> p(size_t(w2) * 4 * 400);
    for (int r = 0; r < 400; ++r) std::memset(&p[size_t(r) * w2 * 4], (r / 2) % 2 ? 1 : 255, size_t(w2) * 4);
    DeinterlaceBlend(w2, PIXFMT_BGRA, p.data(), 400);
    // Each row is 2884 bytes, 360 groups of 8 plus 4, so pixel 720 lies wholly past the groups.
    // Offset 3 of it in row 1 is its fourth channel.
    EXPECT_EQ(p[size_t(w2) * 4 + (w2 - 1) * 4 + 3], 127);
}

TEST(VideoDecoderFactory, BuildsTheThreeMembers) {
    for (auto make : {CreateMjpegDecoder, CreateH264Decoder, CreateH264NRDecoder}) {
        // Each factory returns a heap object that the loop deletes itself.
        CVideoDecoder* d = make();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetWidth(), 0);
        EXPECT_EQ(d->GetPixelFormat(), PIXFMT_NONE);
        EXPECT_EQ(d->Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
        EXPECT_FALSE(d->IsSizeChanged(176, 144));
        // A change in either dimension alone counts as a size change.
        EXPECT_TRUE(d->IsSizeChanged(176, 145));
        EXPECT_TRUE(d->IsSizeChanged(352, 144));
        d->Close();
        EXPECT_EQ(d->Init(352, 240, PIXFMT_R565), MEDIA_OK);  // Init again after Close
        delete d;
    }
}

}  // namespace
