// The Penta library's output writers (colour points, packing, row orders,
// clipping) and its deblocking post-filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpeg4/PentaTestUtil.h"

namespace {

// Planes of one picture with their own pitches.
struct Yuv {
    int w, h;
    // One value per plane. Chroma is a quarter of the luma size, rounded down for odd sizes.
    std::vector<uint8_t> y, cb, cr;
    Yuv(int width, int height, uint8_t Y, uint8_t U, uint8_t V)
        : w(width), h(height), y(size_t(w) * h, Y), cb(size_t(w / 2) * (h / 2), U), cr(size_t(w / 2) * (h / 2), V) {}
};

// Any byte still 0xCC afterwards was not written. The width doubles as the luma pitch, half of it
// is the chroma pitch, and the height is passed signed as given.
std::vector<uint8_t> Write(int format, const Yuv& p, int stride, size_t bytes, int height) {
    std::vector<uint8_t> out(bytes, 0xCC);
    penta::WriterFor(format)(p.y.data(), p.w, p.cb.data(), p.cr.data(), p.w / 2, out.data(), p.w, height, stride);
    return out;
}

TEST(PentaWriters, ColourPointsOfTheFixedPointConversion) {
    struct Case {
        // One flat picture's YUV and the RGB that every pixel of it should get.
        uint8_t y, u, v, r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},       {235, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0},
        {10, 128, 128, 0, 0, 0},       {0, 0, 0, 0, 154, 0},           {81, 90, 240, 254, 0, 0},
        {145, 54, 34, 0, 255, 0},      {41, 240, 110, 0, 0, 255},      {126, 128, 128, 128, 128, 128},
    };
    for (const Case& c : cases) {
        const Yuv p(8, 2, c.y, c.u, c.v);
        // RGB32 bytes are blue, green, red, then a zero byte. Y 16 is black and 235 white, luma
        // under 16 clamps to black, and all-zero YUV gives green 154.
        const auto out = Write(PENTA_FMT_RGB32, p, 8, 8 * 2 * 4, 2);
        EXPECT_EQ(int(out[2]), c.r) << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v);
        EXPECT_EQ(int(out[1]), c.g) << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v);
        EXPECT_EQ(int(out[0]), c.b) << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v);
        EXPECT_EQ(int(out[3]), 0);
    }
}

TEST(PentaWriters, PackingOfEveryRgbDepth) {
    const Yuv red(8, 2, 81, 90, 240);  // (254, 0, 0)
    auto px = [](const std::vector<uint8_t>& v, int i) { return unsigned(v[size_t(i)]) | unsigned(v[size_t(i) + 1]) << 8; };
    // 254 keeps its top five bits, 31. RGB565 puts them at bit 11 (0xF800) and RGB555 at bit 10
    // (0x7C00); px reads the two bytes little-endian.
    EXPECT_EQ(px(Write(PENTA_FMT_RGB565, red, 8, 32, 2), 0), 0xF800u);
    EXPECT_EQ(px(Write(PENTA_FMT_RGB555, red, 8, 32, 2), 0), 0x7C00u);
    // RGB24 is blue, green, red with no pad byte. 8 pixels of 3 bytes make a 24-byte row, so bytes
    // 45 to 47 are the last pixel of the second row.
    const auto rgb24 = Write(PENTA_FMT_RGB24, red, 8, 48, 2);
    EXPECT_EQ(rgb24[0], 0);
    EXPECT_EQ(rgb24[1], 0);
    EXPECT_EQ(rgb24[2], 254);
    EXPECT_EQ(rgb24[45], 0) << "last pixel";
    EXPECT_EQ(rgb24[47], 254);
}

TEST(PentaWriters, RowOrderWidthGroupsAndStride) {
    // rows of luma 16 + 10 * row, grey chroma
    Yuv p(100, 4, 0, 128, 128);
    // Luma is filled with 16 + 40 * r, giving rows of 16, 56, 96 and 136.
    for (int r = 0; r < 4; ++r) std::fill(p.y.begin() + r * 100, p.y.begin() + (r + 1) * 100, uint8_t(16 + 40 * r));
    const int stride = 104;
    const auto top = Write(PENTA_FMT_RGB32, p, stride, size_t(stride) * 4 * 4, 4);
    // Bottom-up with height -4: its row 3 - r must match top-down row r.
    const auto bottom = Write(PENTA_FMT_RGB32_BOTTOMUP, p, stride, size_t(stride) * 4 * 4, -4);
    for (int r = 0; r < 4; ++r) {
        const uint8_t* t = &top[size_t(r) * stride * 4];
        const uint8_t* b = &bottom[size_t(3 - r) * stride * 4];
        // Only 96 pixels are compared: the writer covers a 100-pixel row in groups of 8 and stops
        // at 96.
        EXPECT_TRUE(std::equal(t, t + 96 * 4, b)) << "row " << r;
        // Grey chroma and one luma per row make every written pixel of a row equal.
        EXPECT_EQ(t[95 * 4 + 1], t[0 + 1]);
        EXPECT_EQ(t[96 * 4], 0xCC) << "a 100-pixel row leaves its last 4 pixels";
        EXPECT_EQ(t[99 * 4 + 3], 0xCC);
        EXPECT_EQ(t[100 * 4], 0xCC) << "nothing between the width and the stride";
    }
    // Luma grows downward, so the first row of a top-down write is the darker one.
    EXPECT_LT(top[1], top[size_t(stride) * 4 * 3 + 1]) << "top row first";
    // a width below 8 writes nothing
    const Yuv narrow(6, 2, 200, 128, 128);
    // Width 6 is less than one group of 8, so the whole buffer stays 0xCC.
    EXPECT_EQ(Write(PENTA_FMT_RGB32, narrow, 6, 48, 2), std::vector<uint8_t>(48, 0xCC));
}

TEST(PentaWriters, PlanarAndPackedYuvLayouts) {
    Yuv p(352, 288, 50, 60, 70);
    // YV12 is luma, then Cr, then Cb. Each chroma plane is a quarter of 352 x 288 = 101376 bytes,
    // so the planes end at 3/2 of it.
    const auto yv12 = Write(PENTA_FMT_YV12, p, 352, 352 * 288 * 3 / 2, 288);
    EXPECT_EQ(yv12[0], 50);
    EXPECT_EQ(yv12[352 * 288 - 1], 50);
    EXPECT_EQ(yv12[352 * 288], 70) << "Cr right after luma";
    EXPECT_EQ(yv12[352 * 288 * 5 / 4 - 1], 70);
    EXPECT_EQ(yv12[352 * 288 * 5 / 4], 60) << "then Cb";
    EXPECT_EQ(yv12.back(), 60);
    const Yuv q(16, 2, 10, 20, 30);
    // YUYV is Y, Cb, Y, Cr for each pixel pair, and UYVY puts chroma first. 16 x 2 pixels at 2
    // bytes end at byte 64, so bytes 60 to 63 are the last pair.
    const auto yuyv = Write(PENTA_FMT_YUYV, q, 16, 64, 2);
    EXPECT_EQ(std::vector<uint8_t>(yuyv.begin(), yuyv.begin() + 4), (std::vector<uint8_t>{10, 20, 10, 30}));
    const auto uyvy = Write(PENTA_FMT_UYVY, q, 16, 64, 2);
    EXPECT_EQ(std::vector<uint8_t>(uyvy.begin() + 60, uyvy.end()), (std::vector<uint8_t>{20, 10, 30, 10}));
}

TEST(PentaWriters, FormatSelectionAndDirection) {
    pentatest::Instance inst(16, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    penta::Context* c = penta::g_penta.ctx;
    // Each format from 1 to 11 becomes the writer, and formats 4 to 7 set direction -1.
    for (int f = 1; f <= 11; ++f) {
        PentaOpenBlock ob{};
        ob.format = f;
        ASSERT_EQ(PentaCommand(1, PENTA_CMD_SET_FORMAT, &ob, nullptr), PENTA_OK);
        EXPECT_EQ(c->writer, f);
        EXPECT_EQ(c->direction, f >= 4 && f <= 7 ? -1 : 1) << f;
    }
    PentaOpenBlock ob{};
    ob.format = PENTA_FMT_RGB32_BOTTOMUP;
    PentaCommand(1, PENTA_CMD_SET_FORMAT, &ob, nullptr);
    // Format 12 is refused: the bottom-up writer stays, and the direction is expected back at 1.
    ob.format = 12;
    PentaCommand(1, PENTA_CMD_SET_FORMAT, &ob, nullptr);
    EXPECT_EQ(c->writer, PENTA_FMT_RGB32_BOTTOMUP) << "kept";
    EXPECT_EQ(c->direction, 1);
}

TEST(PentaWriters, FirstCallShowsTheEmptyStoreAsGreen) {
    const auto frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    pentatest::Instance inst(176, 144, PENTA_FMT_RGB32);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    std::vector<uint8_t> out(176 * 144 * 4, 0xCC);
    ASSERT_EQ(inst.Decode(frames[0], out.data(), 176, 1), PENTA_OK);
    // Every pixel must be the all-zero YUV colour from the colour-point test: blue 0, green 154,
    // red 0, pad 0.
    for (size_t i = 0; i < out.size(); i += 4)
        ASSERT_TRUE(out[i] == 0 && out[i + 1] == 154 && out[i + 2] == 0 && out[i + 3] == 0) << "pixel " << i / 4;
}

TEST(PentaWriters, AVolLargerThanTheOpenIsClippedToIt) {
    // a 176x144 stream into an instance opened for 64x48: nothing past 64 x 48 pixels
    const auto frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    pentatest::Instance inst(64, 48, PENTA_FMT_RGB24);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    // 64 spare bytes past the 64 x 48 RGB24 picture.
    std::vector<uint8_t> out(64 * 48 * 3 + 64, 0xCC);
    ASSERT_EQ(inst.Decode(frames[0], out.data(), 64, 1), PENTA_OK);
    ASSERT_EQ(inst.Decode(frames[1], out.data(), 64, 1), PENTA_OK);
    // All 64 spare bytes stay 0xCC, so nothing is written past the opened size. The context still
    // records the stream's 176-pixel width.
    EXPECT_EQ(std::count(out.begin() + 64 * 48 * 3, out.end(), 0xCC), 64);
    EXPECT_EQ(penta::g_penta.ctx->picWidth, 176);
}

// --- post-filter ---

struct FilterPicture {
    int w, h;
    std::vector<uint8_t> src, dst;
    // A quantiser map of 36 rows of 46 entries, all 10, passed with pitch 46.
    std::vector<uint8_t> qmap = std::vector<uint8_t>(36 * 46, 10);
    // src holds a 4:2:0 picture in one block. dst starts as 0xCC so that samples left unwritten
    // show.
    FilterPicture(int width, int height) : w(width), h(height), src(size_t(w) * h * 3 / 2), dst(src.size(), 0xCC) {}
    void Run(int mask) {
        // Luma starts at 0, Cb at w * h, and Cr one quarter plane after Cb.
        const uint8_t* s[3] = {src.data(), src.data() + w * h, src.data() + w * h + w * h / 4};
        uint8_t* d[3] = {dst.data(), dst.data() + w * h, dst.data() + w * h + w * h / 4};
        // Source and destination both use pitch w; the mask picks the planes and edge directions
        // to filter.
        penta::PentaPostFilter(s, w, d, w, w, h, qmap.data(), 46, mask);
    }
};

TEST(PentaPostFilter, FlatPicturesPassUnchanged) {
    FilterPicture p(64, 48);
    std::fill(p.src.begin(), p.src.end(), 90);
    p.Run(0x3F);
    EXPECT_EQ(p.dst, p.src);
}

TEST(PentaPostFilter, MaskBitsPickPlanesAndEdges) {
    FilterPicture p(64, 48);
    // 8x8 blocks with small steps between them in every plane
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes are half the luma width and height.
        const int w = plane ? 32 : 64, h = plane ? 24 : 48;
        // The same plane offsets that Run uses for a 64x48 picture.
        uint8_t* base = p.src.data() + (plane == 0 ? 0 : plane == 1 ? 64 * 48 : 64 * 48 + 64 * 48 / 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) base[y * w + x] = uint8_t(100 + 3 * (((x / 8) + (y / 8)) & 1));
    }
    // Mask 0x01 alone filters only luma vertical edges.
    p.Run(0x01);
    EXPECT_TRUE(std::equal(p.src.begin() + 64 * 48, p.src.end(), p.dst.begin() + 64 * 48)) << "chroma untouched";
    EXPECT_FALSE(std::equal(p.src.begin(), p.src.begin() + 64 * 48, p.dst.begin())) << "luma edges smoothed";
    // steps between block rows only: the vertical-edge pass sees none of them
    FilterPicture rows(64, 48);
    // Steps only between 8-row bands of luma.
    for (int y = 0; y < 48; ++y) std::fill(rows.src.begin() + y * 64, rows.src.begin() + (y + 1) * 64, uint8_t(100 + 3 * ((y / 8) & 1)));
    // 0x01 leaves the bands alone, while 0x02 smooths the horizontal edges between them. Either
    // way the top four rows come through unchanged.
    rows.Run(0x01);
    EXPECT_TRUE(std::equal(rows.src.begin(), rows.src.begin() + 64 * 48, rows.dst.begin()));
    rows.Run(0x02);
    EXPECT_FALSE(std::equal(rows.src.begin(), rows.src.begin() + 64 * 48, rows.dst.begin()));
    EXPECT_TRUE(std::equal(rows.src.begin(), rows.src.begin() + 64 * 4, rows.dst.begin())) << "the picture's top edge is not filtered";
    // the 0x10 bit that level 20 adds does nothing
    FilterPicture a = p, b = p;
    a.Run(0x03);
    b.Run(0x13);
    EXPECT_EQ(a.dst, b.dst);
    // the chroma bits change chroma
    FilterPicture c = p;
    // 0x0C filters chroma only.
    c.Run(0x0C);
    EXPECT_FALSE(std::equal(p.src.begin() + 64 * 48, p.src.end(), c.dst.begin() + 64 * 48));
}

TEST(PentaPostFilter, StrongEdgesStayAndNarrowRemaindersAreLeft) {
    FilterPicture p(68, 16);  // width not a multiple of 8
    // A step of 200 at column 8 is kept as a real edge. Only the first 64 of the 68 columns are
    // written.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 68; ++x) p.src[y * 68 + x] = uint8_t(x < 8 ? 20 : 220);
    p.Run(0x03);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(p.dst[y * 68 + x], p.src[y * 68 + x]) << x << "," << y;
        for (int x = 64; x < 68; ++x) ASSERT_EQ(p.dst[y * 68 + x], 0xCC) << "not copied: " << x;
    }
}

TEST(PentaPostFilter, AnOddHeightFiltersTheChromaRowItsLastRowShows) {
    // 99x75: the last luma row shows chroma row 37, the 38th row of planes that
    // a quarter of the luma size would end one row short (read past the output
    // buffer under ASan)
    const auto frames = pentatest::Frames("mpeg4_p_99x75.m4v");
    for (int format : {PENTA_FMT_RGB32, PENTA_FMT_RGB24, PENTA_FMT_RGB565}) {
        pentatest::Instance inst(99, 75, format);
        // Luma plus two chroma planes of 49 x 38: 7425 + 3724 = 11149 bytes.
        EXPECT_EQ(inst.sizes().outputBuffer, 99u * 75 + 2 * 49 * 38);
        ASSERT_EQ(inst.Open(), PENTA_OK);
        const int32_t level = 1;  // luma vertical edges only: chroma is copied as it is
        ASSERT_EQ(PentaCommand(1, PENTA_CMD_POSTFILTER, const_cast<int32_t*>(&level), nullptr), PENTA_OK);
        std::vector<uint8_t> out(99 * 75 * 4, 0xCC);
        for (size_t i = 0; i < 3; ++i) ASSERT_EQ(inst.Decode(frames[i], out.data(), 99, 1), PENTA_OK);
        // The shown planes have a chroma pitch of 50, and the post-filter planes a pitch of 49.
        const m4test::Planes shown = inst.Take(penta::g_penta.fwd);
        // All 38 chroma rows must match, including row 37, which only luma row 74 shows. Each row
        // compares its first 48 samples.
        for (int r = 0; r < 38; ++r) {
            const uint8_t* cb = penta::g_penta.pfCb + r * 49;
            const uint8_t* cr = penta::g_penta.pfCr + r * 49;
            ASSERT_TRUE(std::equal(cb, cb + 48, shown.cb.begin() + r * 50)) << "Cb row " << r;
            ASSERT_TRUE(std::equal(cr, cr + 48, shown.cr.begin() + r * 50)) << "Cr row " << r;
        }
    }
}

}  // namespace

namespace {

// The inverse DCT saturates like the packed arithmetic it is written for,
// also on coefficients no stream should carry (runs clean under UBSan).
TEST(PentaIdct, ExtremeCoefficientsSaturate) {
    for (int16_t v : {int16_t(32767), int16_t(-32768)}) {
        int16_t block[64];
        std::fill(block, block + 64, v);
        penta::PentaIdct(block);
        uint8_t px[64];
        // Storing the saturated block runs as well, so it goes through the clamp to pixels.
        penta::PentaStoreBlock(block, px, 8);
        // 32767 >> 6 = 511 and -32768 >> 6 = -512.
        EXPECT_EQ(block[0], v > 0 ? 32767 >> 6 : -32768 >> 6) << "the top-left sample saturated";
    }
    // Only the DC coefficient is set, to 800. Every output sample is then 800 / 8 = 100.
    int16_t dc[64] = {8 * 100};
    penta::PentaIdct(dc);
    EXPECT_TRUE(std::all_of(dc, dc + 64, [](int16_t c) { return c == 100; }));
}

}  // namespace
