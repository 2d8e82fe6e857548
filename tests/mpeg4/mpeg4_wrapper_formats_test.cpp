// The MPEG-4 member on 16- and 24-bit displays: pictures come out in the
// display's own format, converted by the colour converters, and the line
// blend works on that format's colour fields.
#include <gtest/gtest.h>

#include <vector>

#include "media/ColorConvert.h"
#include "media/VideoDecoder.h"
#include "media/mpeg4/IppMpeg4Decoder.h"
#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

namespace {

std::vector<std::vector<uint8_t>> Frames(const char* name) {
    return testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
}

struct FormatCase {
    int format;
    int pitch;  // 0: packed rows
};

TEST(WrapperFormats, PicturesComeOutInTheDisplaysFormat) {
    const FormatCase cases[] = {{PIXFMT_R565, 0}, {PIXFMT_R555, 0}, {PIXFMT_BGR3, 0},
                                {PIXFMT_R565, 170 * 2 + 6}, {PIXFMT_BGR3, 170 * 3 + 1}};
    const auto frames = Frames("mpeg4_intra_170x98.m4v");
    ASSERT_GE(frames.size(), 2u);
    // cw is the chroma plane width, half the luma width rounded up, so 170 gives 85.
    const int w = 170, h = 98, cw = (w + 1) / 2;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + " pitch " + std::to_string(c.pitch));
        const int row = BytesPerPixelForFormat(c.format) * w;
        // step is the byte distance between rows in both buffers. With pitch 0 it is the packed
        // row length, e.g. 340 bytes for R565 at width 170. The padded cases add 6 and 1 spare
        // bytes to each row.
        const int step = c.pitch ? c.pitch : row;
        CIppMpeg4Decoder dec;
        ASSERT_EQ(dec.Init(w, h, c.format), MEDIA_OK);
        m4test::RefDecoder ref;
        for (const auto& f : frames) {
            m4test::Planes want;
            ASSERT_TRUE(ref.Decode(f, &want));
            // Both buffers start as 0xAB, so any byte the decoder writes outside the picture, or
            // between a row's end and the pitch, shows up as a mismatch.
            std::vector<uint8_t> expected(size_t(step) * h, 0xAB), out(expected.size(), 0xAB);
            ASSERT_TRUE(Yv12ToPixelFormat(c.format, expected.data(), step, want.y.data(), want.cb.data(),
                                          want.cr.data(), w, cw, w, h));
            int len = -1;
            ASSERT_EQ(dec.Decode(f.data(), int(f.size()), w, h, 1, c.pitch, out.data(), &len, out.size()), MEDIA_OK);
            // The reported length counts picture bytes only, not pitch padding, so it is compared
            // with the packed frame size and not with step * h.
            EXPECT_EQ(len, FrameBytesForFormat(c.format, w, h));
            EXPECT_EQ(out, expected);  // bytes between the row and the pitch stay 0xAB
        }
    }
}

TEST(WrapperFormats, SixteenBitBlendIsPerColourField) {
    const auto frames = Frames("mpeg4_intra_q2_176x144.m4v");
    ASSERT_FALSE(frames.empty());
    const int w = 176, h = 144;
    for (int format : {PIXFMT_R565, PIXFMT_R555}) {
        SCOPED_TRACE(format);
        CIppMpeg4Decoder plain, blended;
        plain.Init(w, h, format);
        blended.Init(w, h, format);
        // Only the second decoder blends lines; the first gives the unblended picture that the
        // expected values are built from.
        blended.SetDeinterlace(TRUE);
        std::vector<uint8_t> a(size_t(w) * h * 2), b(a.size());
        int len = 0;
        ASSERT_EQ(plain.Decode(frames[0].data(), int(frames[0].size()), w, h, 1, 0, a.data(), &len, a.size()),
                  MEDIA_OK);
        ASSERT_EQ(blended.Decode(frames[0].data(), int(frames[0].size()), w, h, 1, 0, b.data(), &len, b.size()),
                  MEDIA_OK);
        // The mask clears the lowest bit of each colour field: bits 0, 5 and 11 for 565, and bits
        // 0, 5, 10 and 15 for 555. Halving each neighbour then cannot shift a bit of one field
        // into the next.
        const unsigned mask = format == PIXFMT_R565 ? 0xF7DE : 0x7BDE;
        auto px = [&](const std::vector<uint8_t>& p, int x, int y) {
            // Reads the little-endian 16-bit pixel at (x, y) from packed rows of w * 2 bytes.
            return unsigned(p[(size_t(y) * w + x) * 2]) | unsigned(p[(size_t(y) * w + x) * 2 + 1]) << 8;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Odd rows with a row below are the average of their two neighbours; even rows
                // keep their value. So does a last odd row: with h = 144, row 143 has no row
                // below.
                const bool mid = (y & 1) && y + 1 < h;
                const unsigned want =
                    mid ? ((px(a, x, y - 1) & mask) >> 1) + ((px(a, x, y + 1) & mask) >> 1) : px(a, x, y);
                ASSERT_EQ(px(b, x, y), want) << x << "," << y;
            }
    }
}

}  // namespace
