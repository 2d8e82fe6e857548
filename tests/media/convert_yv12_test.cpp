/*
 * Checks the YV12 converters against a scalar fixed-point formula, pure colours in every packed
 * layout, and exact bytes for flips, copies, packed-YUV round trips and interlaced chroma. Each
 * picture lives in a Yv12 whose planes are sized exactly. Cases either call Yv12ToBgr32 directly
 * or pick a g_ColorConverters entry through a PackedLayout row. Outputs are often prefilled with
 * 0xAA, so bytes the converter should set, such as the zero fourth byte, or should leave alone,
 * such as spare stride bytes, are really checked.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "media/ColorConvert.h"
#include "media/MediaTypes.h"

namespace {

// A YV12 picture in exactly sized planes (chroma (w + 1) / 2 x (h + 1) / 2),
// so that any read past a plane shows under the sanitizer build.
struct Yv12 {
    // cw and ch round up, so a 5x3 picture has 3x2 chroma samples and the last column and row get
    // a sample of their own.
    int w, h, cw, ch;
    std::vector<BYTE> y, u, v;
    Yv12(int width, int height)
        : w(width), h(height), cw((width + 1) / 2), ch((height + 1) / 2), y(size_t(w) * h), u(size_t(cw) * ch),
          v(size_t(cw) * ch) {}
    void Fill(BYTE Y, BYTE U, BYTE V) {
        std::fill(y.begin(), y.end(), Y);
        std::fill(u.begin(), u.end(), U);
        std::fill(v.begin(), v.end(), V);
    }
    // The planes are tightly packed, so w and cw go along as the row lengths of the luma and
    // chroma planes next to the picture size; entry indexes g_ColorConverters and must lie below
    // CC_COUNT.
    void Convert(int entry, std::vector<BYTE>& packed, int stride, BOOL flip = FALSE) {
        g_ColorConverters[entry](packed.data(), stride, y.data(), u.data(), v.data(), w, cw, w, h, flip);
    }
};

// The Part's own arithmetic for one pixel, used to check the vector path.
std::array<int, 3> ReferenceBgr(int Y, int U, int V) {
    // Clamps each channel to 0..255 after the shift; values below 0 or above 255 come from strong
    // chroma.
    auto clip = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
    // The luma term is shared by all three channels; with Y at 16 it is zero, so grey chroma gives
    // black.
    const int l = 9535 * (Y - 16);
    // A right shift of a negative sum rounds down, as in -8403 >> 13 = -2, and clip then takes
    // that to 0.
    return {clip((l + 16531 * (U - 128)) >> 13), clip((l - 3203 * (U - 128) - 6660 * (V - 128)) >> 13),
            clip((l + 13074 * (V - 128)) >> 13)};
}

TEST(Yv12ToBgr32, KnownValues) {
    struct Case {
        BYTE y, u, v, b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 254, 254, 254},  // 9535 * 219 >> 13
        {255, 128, 128, 255, 255, 255},  // clipped
        {81, 90, 240, 0, 0, 254},        // BT.601 red; blue and green clipped from -2 and -1
    };
    for (const Case& c : cases) {
        Yv12 pic(4, 2);
        pic.Fill(c.y, c.u, c.v);
        // 4x2 pixels at 4 bytes each; the 0xAA fill makes the check of the zero fourth byte
        // meaningful.
        std::vector<BYTE> out(4 * 4 * 2, 0xAA);
        // A stride of 16 is one 4-pixel row of 4-byte pixels, with no spare bytes.
        Yv12ToBgr32(out.data(), 16, pic.y.data(), pic.u.data(), pic.v.data(), 4, 2, 4, 2, FALSE);
        // Eight pixels, all with the same samples, so each must give the case's B, G, R and a zero
        // fourth byte.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(out[4 * i + 0], c.b);
            EXPECT_EQ(out[4 * i + 1], c.g);
            EXPECT_EQ(out[4 * i + 2], c.r);
            EXPECT_EQ(out[4 * i + 3], 0);
        }
    }
}

TEST(Yv12ToBgr32, EveryPixelFollowsTheTableArithmetic) {
    // Widths around the 16-pixel vector blocks, odd heights, random samples.
    std::mt19937 rng(7);
    // Widths 15, 17, 33 and 47 leave a partial block after whole blocks; width 1 has no whole
    // block at all.
    for (int w : {1, 2, 15, 16, 17, 33, 47, 64}) {
        for (int h : {1, 3, 4}) {
            Yv12 pic(w, h);
            for (auto* plane : {&pic.y, &pic.u, &pic.v})
                for (BYTE& b : *plane) b = BYTE(rng());
            // The stride is exactly w * 4, so a write past the row lands in the next row's pixels,
            // where the check catches it.
            std::vector<BYTE> out(size_t(w) * 4 * h);
            Yv12ToBgr32(out.data(), w * 4, pic.y.data(), pic.u.data(), pic.v.data(), w, pic.cw, w, h, FALSE);
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x) {
                    // Each chroma sample covers a 2x2 luma block: at width 15, cw is 8 and pixel x
                    // = 14 reads chroma column 7.
                    const auto bgr = ReferenceBgr(pic.y[r * w + x], pic.u[(r / 2) * pic.cw + x / 2],
                                                  pic.v[(r / 2) * pic.cw + x / 2]);
                    const BYTE* p = &out[(size_t(r) * w + x) * 4];
                    ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), bgr) << w << "x" << h << " at " << x << "," << r;
                    ASSERT_EQ(p[3], 0);
                }
        }
    }
}

TEST(Yv12ToBgr32, WideRowsFollowTheTableArithmetic) {
    // Rows long enough for every vector width in turn (64, 32 and 16 pixels,
    // then single pixels), written into a wider stride whose spare bytes stay.
    std::mt19937 rng(11);
    for (int w : {111, 127, 128, 129, 241, 1923}) {
        const int h = 3;
        // Each row gets 12 spare bytes past its pixels; they keep their 0xAA fill only if the
        // converter writes no more than w * 4 bytes a row.
        const int stride = w * 4 + 12;
        Yv12 pic(w, h);
        for (auto* plane : {&pic.y, &pic.u, &pic.v})
            for (BYTE& b : *plane) b = BYTE(rng());
        std::vector<BYTE> out(size_t(stride) * h, 0xAA);
        Yv12ToBgr32(out.data(), stride, pic.y.data(), pic.u.data(), pic.v.data(), w, pic.cw, w, h, FALSE);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) {
                const auto bgr =
                    ReferenceBgr(pic.y[r * w + x], pic.u[(r / 2) * pic.cw + x / 2], pic.v[(r / 2) * pic.cw + x / 2]);
                const BYTE* p = &out[size_t(r) * stride + size_t(x) * 4];
                ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), bgr) << w << " wide at " << x << "," << r;
                ASSERT_EQ(p[3], 0);
            }
            // Checks the row's spare bytes from w * 4 up to the stride.
            for (int k = w * 4; k < stride; ++k) ASSERT_EQ(out[size_t(r) * stride + k], 0xAA) << w << " wide, row " << r;
        }
    }
}

TEST(Yv12ToBgr32, FlipWritesTheFirstRowLast) {
    Yv12 pic(2, 4);
    pic.Fill(16, 128, 128);
    for (int x = 0; x < 2; ++x) pic.y[x] = 235;  // first row white, the rest black
    std::vector<BYTE> out(2 * 4 * 4);
    // A chroma width of 1 matches the 2x4 picture, and TRUE asks for the rows to be written
    // bottom-up.
    Yv12ToBgr32(out.data(), 8, pic.y.data(), pic.u.data(), pic.v.data(), 2, 1, 2, 4, TRUE);
    // Offset 3 * 8 is the blue byte of output row 3; with the flip it holds the white source row,
    // 254 as in KnownValues.
    EXPECT_EQ(out[3 * 8], 254);
    EXPECT_EQ(out[0], 0);
}

// Pure colours, as B, G, R, and their YV12 samples by the converters' arithmetic.
struct Colour {
    const char* name;
    // These are not always 255: white gives 254 because 9535 * 219 >> 13 is 254, and blue gives
    // 251 from (228840 + 1834941) >> 13.
    BYTE b, g, r;          // what YV12 -> packed gives
    BYTE y, u, v;          // BT.601 samples of the pure 8-bit colour
    BYTE srcB, srcG, srcR; // the pure colour
};
const Colour kColours[] = {
    {"red", 0, 0, 254, 81, 90, 240, 0, 0, 255},
    {"green", 0, 254, 0, 144, 54, 34, 0, 255, 0},
    {"blue", 251, 0, 0, 40, 239, 110, 255, 0, 0},
    {"white", 254, 254, 254, 235, 128, 128, 255, 255, 255},
};

struct PackedLayout {
    // Indices into g_ColorConverters for each direction, progressive and interlaced; bytes is the
    // size of one pixel.
    int toPacked, toPackedInterlaced, fromPacked, fromPackedInterlaced;
    int bytes;
    const char* name;
};
// Writes one pixel in the layout; reads it back the same way.
void PutPixel(const PackedLayout& l, BYTE* p, BYTE b, BYTE g, BYTE r) {
    // Layouts are chosen by name; a name matched by none of the branches writes nothing.
    const std::string n = l.name;
    if (n == "BGR0") p[0] = b, p[1] = g, p[2] = r, p[3] = 0;
    if (n == "RGB0") p[0] = r, p[1] = g, p[2] = b, p[3] = 0;
    if (n == "0RGB") p[0] = 0, p[1] = r, p[2] = g, p[3] = b;
    if (n == "0BGR") p[0] = 0, p[1] = b, p[2] = g, p[3] = r;
    if (n == "BGR24") p[0] = b, p[1] = g, p[2] = r;
    if (n == "565") {
        // The top 5 bits of red go to bits 11-15, the top 6 of green to 5-10, and the top 5 of
        // blue to 0-4, stored low byte first.
        const unsigned v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        p[0] = BYTE(v), p[1] = BYTE(v >> 8);
    }
    if (n == "555") {
        // As 565 but with 5 bits of green, so bit 15 stays 0.
        const unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        p[0] = BYTE(v), p[1] = BYTE(v >> 8);
    }
}
const PackedLayout kLayouts[] = {
    {CC_YV12_TO_BGR0, CC_YV12_TO_BGR0_INTERLACED, CC_BGR0_TO_YV12, CC_BGR0_TO_YV12_INTERLACED, 4, "BGR0"},
    {CC_YV12_TO_RGB0, CC_YV12_TO_RGB0_INTERLACED, CC_RGB0_TO_YV12, CC_RGB0_TO_YV12_INTERLACED, 4, "RGB0"},
    {CC_YV12_TO_0RGB, CC_YV12_TO_0RGB_INTERLACED, CC_0RGB_TO_YV12, CC_0RGB_TO_YV12_INTERLACED, 4, "0RGB"},
    {CC_YV12_TO_0BGR, CC_YV12_TO_0BGR_INTERLACED, CC_0BGR_TO_YV12, CC_0BGR_TO_YV12_INTERLACED, 4, "0BGR"},
    {CC_YV12_TO_BGR24, CC_YV12_TO_BGR24_INTERLACED, CC_BGR24_TO_YV12, CC_BGR24_TO_YV12_INTERLACED, 3, "BGR24"},
    {CC_YV12_TO_RGB565, CC_YV12_TO_RGB565_INTERLACED, CC_RGB565_TO_YV12, CC_RGB565_TO_YV12_INTERLACED, 2, "565"},
    {CC_YV12_TO_RGB555, CC_YV12_TO_RGB555_INTERLACED, CC_RGB555_TO_YV12, CC_RGB555_TO_YV12_INTERLACED, 2, "555"},
};

TEST(ColorConverters, PureColoursInEveryPackedLayout) {
    InitColorConverters();
    // The rest of the test runs after a repeated call, so the table must still work after being
    // set up twice.
    InitColorConverters();  // any number of times
    const int w = 6, h = 4;
    for (const PackedLayout& l : kLayouts) {
        for (const Colour& c : kColours) {
            std::vector<BYTE> expect(size_t(l.bytes));
            PutPixel(l, expect.data(), c.b, c.g, c.r);
            for (int entry : {l.toPacked, l.toPackedInterlaced}) {
                Yv12 pic(w, h);
                pic.Fill(c.y, c.u, c.v);
                // A 6x4 picture with no spare stride, so every 0xAA byte must be overwritten by a
                // pixel.
                std::vector<BYTE> out(size_t(w) * l.bytes * h, 0xAA);
                pic.Convert(entry, out, w * l.bytes);
                // Each pixel's bytes are compared with the one pixel PutPixel builds from the
                // expected B, G, R.
                for (int i = 0; i < w * h; ++i)
                    ASSERT_EQ(std::vector<BYTE>(out.begin() + i * l.bytes, out.begin() + (i + 1) * l.bytes), expect)
                        << l.name << " " << c.name << " entry " << entry << " pixel " << i;
            }
        }
    }
    // The 16-bit bit positions themselves.
    Yv12 pic(2, 2);
    struct Bits {
        int entry;
        const Colour* colour;
        uint16_t value;
    } bits[] = {{CC_YV12_TO_RGB565, &kColours[0], 0xF800}, {CC_YV12_TO_RGB565, &kColours[1], 0x07E0},
                {CC_YV12_TO_RGB565, &kColours[2], 0x001F}, {CC_YV12_TO_RGB555, &kColours[0], 0x7C00},
                {CC_YV12_TO_RGB555, &kColours[1], 0x03E0}, {CC_YV12_TO_RGB555, &kColours[2], 0x001F},
                {CC_YV12_TO_RGB555, &kColours[3], 0x7FFF}};
    for (const Bits& b : bits) {
        pic.Fill(b.colour->y, b.colour->u, b.colour->v);
        std::vector<BYTE> out(8);
        // An 8-byte buffer holds the 2x2 picture at 2 bytes a pixel, with a stride of 4.
        pic.Convert(b.entry, out, 4);
        // Reads the first pixel low byte first: red's 254 >> 3 is 31, giving 0xF800 in 565, while
        // green's 254 >> 2 is 63, giving 0x07E0.
        EXPECT_EQ(out[0] | (out[1] << 8), b.value) << b.colour->name << " entry " << b.entry;
    }
}

TEST(ColorConverters, PackedToYv12GivesTheBt601Samples) {
    const int w = 4, h = 4;
    for (const PackedLayout& l : kLayouts) {
        // Only the 565 and 555 layouts take 2 bytes a pixel.
        const bool sixteen = l.bytes == 2;
        for (const Colour& c : kColours) {
            for (int entry : {l.fromPacked, l.fromPackedInterlaced}) {
                std::vector<BYTE> packed(size_t(w) * l.bytes * h);
                for (int i = 0; i < w * h; ++i) PutPixel(l, &packed[size_t(i) * l.bytes], c.srcB, c.srcG, c.srcR);
                Yv12 pic(w, h);
                g_ColorConverters[entry](packed.data(), w * l.bytes, pic.y.data(), pic.u.data(), pic.v.data(), w,
                                         pic.cw, w, h, FALSE);
                // 16-bit sources lose the low bits of each field: a few steps off.
                const int tol = sixteen ? 7 : 0;
                // y[5] is row 1, column 1, and u[3] is the last of the 2x2 chroma samples, so an
                // inner pixel and the last chroma sample are both checked.
                EXPECT_NEAR(pic.y[5], c.y, tol) << l.name << " " << c.name;
                EXPECT_NEAR(pic.u[3], c.u, tol) << l.name << " " << c.name;
                // Red's V from its own arithmetic is 239 (111.56 truncated), not the rounded 240.
                EXPECT_NEAR(pic.v[3], c.v == 240 ? 239 : c.v, tol) << l.name << " " << c.name;
            }
        }
    }
}

TEST(ColorConverters, PackedYuvRoundTrips) {
    std::mt19937 rng(3);
    for (auto [to, from] : {std::pair{CC_YV12_TO_UYVY, CC_UYVY_TO_YV12}, std::pair{CC_YV12_TO_YUYV, CC_YUYV_TO_YV12}}) {
        Yv12 pic(8, 6);
        for (auto* plane : {&pic.y, &pic.u, &pic.v})
            for (BYTE& b : *plane) b = BYTE(rng());
        // 8x6 pixels at 2 bytes each, with a stride of 16 and a chroma width of 4.
        std::vector<BYTE> packed(8 * 2 * 6);
        pic.Convert(to, packed, 16);
        if (to == CC_YV12_TO_UYVY) {
            // UYVY orders the first pixel pair as U, Y0, V, Y1; YUYV below orders it as Y0, U, Y1,
            // V.
            EXPECT_EQ(packed[0], pic.u[0]);
            EXPECT_EQ(packed[1], pic.y[0]);
            EXPECT_EQ(packed[2], pic.v[0]);
            EXPECT_EQ(packed[3], pic.y[1]);
        } else {
            EXPECT_EQ(packed[0], pic.y[0]);
            EXPECT_EQ(packed[1], pic.u[0]);
            EXPECT_EQ(packed[2], pic.y[1]);
            EXPECT_EQ(packed[3], pic.v[0]);
        }
        Yv12 back(8, 6);
        g_ColorConverters[from](packed.data(), 16, back.y.data(), back.u.data(), back.v.data(), 8, 4, 8, 6, FALSE);
        // Every plane must come back byte for byte, the chroma included.
        EXPECT_EQ(back.y, pic.y);
        EXPECT_EQ(back.u, pic.u);
        EXPECT_EQ(back.v, pic.v);
    }
}

TEST(ColorConverters, InterlacedRowsShareChromaWithinTheirField) {
    // Chroma rows 0..3 give four different colours; rows 4j, 4j + 2 take
    // chroma row 2j and rows 4j + 1, 4j + 3 chroma row 2j + 1.
    Yv12 pic(2, 8);
    pic.Fill(128, 128, 128);
    // The picture is 2 pixels wide, so each chroma row is one U sample; only U differs between
    // rows, and it shows in the blue byte.
    for (int cr = 0; cr < 4; ++cr) pic.u[size_t(cr)] = BYTE(60 + 40 * cr);
    std::vector<BYTE> prog(2 * 4 * 8), inter(2 * 4 * 8);
    pic.Convert(CC_YV12_TO_BGR0, prog, 8);
    pic.Convert(CC_YV12_TO_BGR0_INTERLACED, inter, 8);
    // Output row r takes the chroma row listed at index r.
    const int expectChroma[8] = {0, 1, 0, 1, 2, 3, 2, 3};
    for (int r = 0; r < 8; ++r) {
        // the progressive output of row 2 * chroma row shows that chroma row's blue
        EXPECT_EQ(inter[size_t(r) * 8], prog[size_t(expectChroma[r]) * 2 * 8]) << "row " << r;
    }
}

TEST(ColorConverters, OddSizesStayInsideThePlanes) {
    // Every entry on exactly sized buffers; the last column and row get their
    // own chroma sample. Run under the sanitizer build this shows any overrun.
    const int bytesPer[CC_COUNT] = {1, 2, 2, 4, 4, 4, 4, 3, 2, 2, 2, 2, 4, 4, 4, 4, 3, 2, 2,
                                    2, 2, 4, 4, 4, 4, 3, 2, 2, 2, 2, 4, 4, 4, 4, 3, 2, 2};
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{5, 3}, std::pair{17, 7},
                        std::pair{33, 6}}) {
        // Every entry from 1 on is run, and e % 2 alternates the flip, so both directions of each
        // entry run on each size.
        for (int e = 1; e < CC_COUNT; ++e) {
            Yv12 pic(w, h);
            pic.Fill(81, 90, 240);
            pic.u.back() = 128, pic.v.back() = 128;  // bottom-right chroma: grey
            std::vector<BYTE> packed(size_t(w) * bytesPer[e] * h, 0);
            // No check is made here; the output only has to stay inside the exactly sized buffers.
            pic.Convert(e, packed, w * bytesPer[e], e % 2);
        }
        // YV12 -> BGR0: the bottom-right pixel uses the last chroma sample.
        Yv12 pic(w, h);
        // With U 90 and V 240 the pixel would give B 178 and R 255; the grey last sample gives 254
        // for both, so the check shows which sample was read.
        pic.Fill(235, 90, 240);
        pic.u.back() = 128, pic.v.back() = 128;
        std::vector<BYTE> out(size_t(w) * 4 * h);
        pic.Convert(CC_YV12_TO_BGR0, out, w * 4);
        const BYTE* last = &out[out.size() - 4];
        EXPECT_EQ(last[0], 254) << w << "x" << h;
        EXPECT_EQ(last[2], 254) << w << "x" << h;
    }
}

TEST(ColorConverters, Yv12CopyAndPixelFormatTable) {
    Yv12 pic(4, 4);
    for (size_t i = 0; i < pic.y.size(); ++i) pic.y[i] = BYTE(i);
    for (size_t i = 0; i < pic.u.size(); ++i) pic.u[i] = BYTE(100 + i), pic.v[i] = BYTE(200 + i);
    std::vector<BYTE> out(16 + 4 + 4);
    // The output is the Y plane with a stride of 4, followed by two 4-byte chroma planes, with the
    // rows flipped.
    pic.Convert(CC_YV12_COPY, out, 4, TRUE);
    // The source Y holds its index, so 12 is the first byte of row 3.
    EXPECT_EQ(out[0], 12);        // first row from the bottom source row
    // V is 200 to 203, so with its two rows flipped the first V byte is 202; the matching U byte
    // is 102.
    EXPECT_EQ(out[16], 202);      // V plane first, its rows flipped too
    EXPECT_EQ(out[20], 102);
    std::vector<BYTE> packed(16 + 4 + 4);
    // Without a flip the V plane still comes first: 200 at offset 16 and 100 at offset 20.
    EXPECT_TRUE(Yv12ToPixelFormat(PIXFMT_YV12, packed.data(), 4, pic.y.data(), pic.u.data(), pic.v.data(), 4, 2, 4, 4));
    EXPECT_EQ(packed[16], 200);
    EXPECT_EQ(packed[20], 100);
    std::vector<BYTE> bgra(64);
    // A format with no converter returns FALSE.
    EXPECT_FALSE(Yv12ToPixelFormat(PIXFMT_NONE, bgra.data(), 16, pic.y.data(), pic.u.data(), pic.v.data(), 4, 2, 4, 4));
}

}  // namespace
