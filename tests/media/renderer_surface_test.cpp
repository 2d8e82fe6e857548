// The video renderer on software surfaces: display format detection, colour
// fill values, the row copy and its refusals, the snapshot image, window size
// changes and recovery from lost surfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "media/MediaTypes.h"
#include "media/VideoRenderer.h"
#include "platform/qt/SoftDraw.h"
#include "support/FakeVideoWindow.h"

using lumivo::DisplayMode;
using testsupport::FakeVideoWindow;

namespace {

constexpr int kSlot = 1;

// These read little-endian header fields byte by byte, independent of the host's byte order.
uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// A packed picture in a pixel format from a colour function (0x00RRGGBB).
std::vector<BYTE> MakePicture(int format, int w, int h, const std::function<COLORREF(int, int)>& colour) {
    const int row = RowBytesForFormat(format, w);
    // Rows are addressed by row, so integer division still yields the pixel size even if a row
    // were padded.
    const int bpp = row / w;
    std::vector<BYTE> pic(size_t(row) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = CD2DVideoRenderer::ColorValue(format, colour(x, y));
            for (int k = 0; k < bpp; ++k) pic[size_t(y) * row + size_t(x) * bpp + k] = BYTE(v >> (8 * k));
        }
    return pic;
}

// The window is 64 x 48 by default. Make may run several times per test, each time replacing the
// renderer and the forced display mode.
class RendererTest : public ::testing::Test {
protected:
    void TearDown() override {
        renderer_.reset();
        lumivo::SetTestDisplayMode(nullptr);
    }
    // A renderer on a display of the mode, with slot 1 drawing into window_.
    void Make(const DisplayMode& mode, int dispW = 64, int dispH = 48) {
        // The mode is forced before construction, since the renderer detects its format from the
        // display.
        lumivo::SetTestDisplayMode(&mode);
        renderer_ = std::make_unique<CD2DVideoRenderer>(&window_);
        ASSERT_EQ(renderer_->Init(), MEDIA_OK);
        renderer_->SetSlotWindow(kSlot, &window_);
        renderer_->SetDisplayRect(kSlot, RECT{0, 0, dispW, dispH});
    }
    // Copy, scale and show one picture; the status of the first failing step.
    int Draw(const std::vector<BYTE>& pic, int w, int h) {
        // Order matters: decode surface, then scaled off-screen surface, then window. Stopping at
        // the first failure lets tests check that no picture was presented.
        int st = renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), w, h);
        if (st != MEDIA_OK) return st;
        st = renderer_->DrawOffscreenImage(kSlot);
        if (st != MEDIA_OK) return st;
        return renderer_->DrawFrontSurface(kSlot);
    }
    FakeVideoWindow window_{64, 48};
    std::unique_ptr<CD2DVideoRenderer> renderer_;
};

TEST_F(RendererTest, DisplayFormatIsDetectedFromTheDisplayMode) {
    struct Case {
        DisplayMode mode;
        int format;
    };
    const Case cases[] = {
        {lumivo::DisplayModeRgb32(), PIXFMT_BGRA},
        {lumivo::DisplayModeRgb24(), PIXFMT_BGR3},
        {lumivo::DisplayModeRgb565(), PIXFMT_R565},
        {lumivo::DisplayModeRgb555(), PIXFMT_R555},
        {DisplayMode{true, 16, 0x0F00, 0x00F0, 0x000F}, PIXFMT_R555},  // any other 16-bit masks
        {DisplayMode{true, 8, 0xE0, 0x1C, 0x03}, PIXFMT_NONE},
        {lumivo::DisplayModePalette8(), PIXFMT_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Make(c.mode);
        EXPECT_EQ(renderer_->GetPixelFormat(), c.format);
    }
    // The headless screen is a 32-bit one.
    lumivo::SetTestDisplayMode(nullptr);
    CD2DVideoRenderer screen(&window_);
    // Init's status is not checked; only the detected format matters here.
    screen.Init();
    EXPECT_EQ(screen.GetPixelFormat(), PIXFMT_BGRA);
}

// The format follows the bits each pixel takes, not the colour depth: an X
// server of depth 24 stores 32-bit pixels.
TEST(DisplayModes, FormatFromBitsPerPixel) {
    struct Case {
        DisplayMode mode;
        int format;
    };
    const Case cases[] = {
        {lumivo::X11DisplayMode(32, true, 0xFF0000, 0xFF00, 0xFF), PIXFMT_BGRA},
        {lumivo::X11DisplayMode(24, true, 0xFF0000, 0xFF00, 0xFF), PIXFMT_BGR3},
        {lumivo::X11DisplayMode(16, true, 0xF800, 0x7E0, 0x1F), PIXFMT_R565},
        {lumivo::X11DisplayMode(16, true, 0x7C00, 0x3E0, 0x1F), PIXFMT_R555},
        {lumivo::X11DisplayMode(8, false, 0, 0, 0), PIXFMT_NONE},
        {lumivo::DisplayModeForColourDepth(24), PIXFMT_BGRA},
        {lumivo::DisplayModeForColourDepth(32), PIXFMT_BGRA},
        {lumivo::DisplayModeForColourDepth(16), PIXFMT_R565},
        {lumivo::DisplayModeForColourDepth(15), PIXFMT_R555},
        {lumivo::DisplayModeForColourDepth(8), PIXFMT_NONE},
    };
    // The first X11DisplayMode argument is the bits each pixel takes. A depth of 24 through
    // DisplayModeForColourDepth still gives BGRA, as the file's comment notes.
    for (const Case& c : cases)
        EXPECT_EQ(CD2DVideoRenderer::PixelFormatOfMode(c.mode), c.format)
            << c.mode.bitsPerPixel << " bits, red mask " << std::hex << c.mode.redMask;
}

TEST(RendererColour, FillValuesPerFormat) {
    struct Case {
        int format;
        COLORREF colour;
        uint32_t value;
    };
    // Worked number: 0x1F1F1F in 565 is red 0x1F >> 3 = 3, green 0x1F >> 2 = 7 and blue 3, which
    // gives (3 << 11) | (7 << 5) | 3 = 0x18E3. In 555 it is (3 << 10) | (3 << 5) | 3 = 0x0C63. The
    // 32-bit and 24-bit formats keep 0x00RRGGBB unchanged.
    const Case cases[] = {
        {PIXFMT_R565, 0x1F1F1F, 0x18E3}, {PIXFMT_R555, 0x1F1F1F, 0x0C63}, {PIXFMT_R565, 0xFF0000, 0xF800},
        {PIXFMT_R565, 0x00FF00, 0x07E0}, {PIXFMT_R555, 0xFF0000, 0x7C00}, {PIXFMT_R555, 0x00FF00, 0x03E0},
        {PIXFMT_R565, 0xFFFFFF, 0xFFFF}, {PIXFMT_R555, 0xFFFFFF, 0x7FFF}, {PIXFMT_BGRA, 0x123456, 0x123456},
        {PIXFMT_BGR3, 0x123456, 0x123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CD2DVideoRenderer::ColorValue(c.format, c.colour), c.value) << c.format << " " << std::hex << c.colour;
}

// The fill reaches both surfaces: the window shows it, and the snapshot of
// the decode surface holds the colour as the display format keeps it.
TEST_F(RendererTest, FillPaintsTheWindowAndTheDecodeSurface) {
    struct Case {
        DisplayMode mode;
        BYTE b, g, r;  // snapshot bytes of 0x1F1F1F
    };
    const Case cases[] = {
        {lumivo::DisplayModeRgb32(), 0x1F, 0x1F, 0x1F},
        {lumivo::DisplayModeRgb24(), 0x1F, 0x1F, 0x1F},
        {lumivo::DisplayModeRgb565(), 0x18, 0x1C, 0x18},
        {lumivo::DisplayModeRgb555(), 0x18, 0x18, 0x18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.bitsPerPixel);
        Make(c.mode, 20, 10);
        const int format = renderer_->GetPixelFormat();
        // A white picture is drawn first so the surfaces exist and the fill has something to
        // change.
        ASSERT_EQ(Draw(MakePicture(format, 4, 4, [](int, int) { return 0xFFFFFF; }), 4, 4), MEDIA_OK);
        renderer_->FillSlotWindow(kSlot, 0x1F1F1F);
        const auto shown = window_.LastPicture();
        ASSERT_EQ(shown.width, 20);
        ASSERT_EQ(shown.height, 10);
        const uint32_t first = shown.At(0, 0);
        for (uint32_t p : shown.pixels) ASSERT_EQ(p, first);
        // The 16-bit modes lose the low bits, so 0x1F may come back as 0x18, within 7.
        EXPECT_NEAR(int(first & 0xFF), 0x1F, 7);
        size_t size = 0;
        // The snapshot is a new[] array owned by the caller, hence unique_ptr<BYTE[]>.
        std::unique_ptr<BYTE[]> bmp(renderer_->GetSnapshot(kSlot, &size));
        ASSERT_TRUE(bmp);
        // The first pixel after the 54-byte header; the whole surface was filled, so any pixel
        // would do.
        EXPECT_EQ(bmp[54], c.b);
        EXPECT_EQ(bmp[55], c.g);
        EXPECT_EQ(bmp[56], c.r);
    }
}

TEST_F(RendererTest, RowCopyRefusals) {
    Make(lumivo::DisplayModeRgb32());
    const auto pic = MakePicture(PIXFMT_BGRA, 8, 4, [](int, int) { return 0x00FF00; });
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, nullptr, 128, 8, 4), MEDIA_ERR_BUFFER);
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), 0, 8, 4), MEDIA_ERR_BUFFER);
    // Fewer bytes than rows x row size: refused before anything is read.
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()) - 1, 8, 4), MEDIA_ERR_BUFFER);
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 8, 4), MEDIA_OK);
    // A height of 0 is a size error, not a buffer error.
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 8, 0), MEDIA_ERR_INVALID_SIZE);
    // kRenderSlots is one past the last valid slot.
    EXPECT_EQ(renderer_->DrawDecodedImage(kRenderSlots, pic.data(), int(pic.size()), 8, 4), MEDIA_ERR_INVALID_SIZE);

    // A palette display has no row size: every copy is refused.
    Make(lumivo::DisplayModePalette8());
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 8, 4), MEDIA_ERR_SURFACE_SIZE);
    // A second copy is refused the same way; the first refusal rebuilt nothing.
    EXPECT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 8, 4), MEDIA_ERR_SURFACE_SIZE);
    int pitch = 0;
    // Locking for direct decoding is refused too, even with no capacity pointer.
    EXPECT_EQ(renderer_->LockDecodeSurfaceBuffer(kSlot, 8, 4, &pitch, nullptr), nullptr);
}

// Rows bottom-up, B, G, R per pixel, padded to 4 bytes; header fields.
TEST_F(RendererTest, SnapshotLayout) {
    struct Case {
        int w, h;
        size_t rowBytes;
    };
    // Rows of 3-byte pixels are padded up to a multiple of 4: 350 * 3 = 1050 becomes 1052, 3 * 3 =
    // 9 becomes 12, 4 * 3 stays 12, and 1 * 3 = 3 becomes 4.
    const Case cases[] = {{350, 10, 1052}, {3, 2, 12}, {4, 1, 12}, {1, 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        Make(lumivo::DisplayModeRgb32());
        // Every pixel gets a distinct colour, so swapped rows, columns or channels would show.
        auto colour = [](int x, int y) { return COLORREF((x * 7 & 0xFF) << 16 | (y * 13 & 0xFF) << 8 | 0x5A); };
        const auto pic = MakePicture(PIXFMT_BGRA, c.w, c.h, colour);
        // The snapshot reads the decode surface, so no scaling or presenting is needed first.
        ASSERT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), c.w, c.h), MEDIA_OK);
        size_t size = 0;
        std::unique_ptr<BYTE[]> bmp(renderer_->GetSnapshot(kSlot, &size));
        ASSERT_TRUE(bmp);
        const size_t image = c.rowBytes * size_t(c.h);
        // 54 = the 14-byte file header plus the 40-byte info header.
        ASSERT_EQ(size, 54 + image);
        const BYTE* b = bmp.get();
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le32(b + 2), 54 + image);
        // The two reserved fields are zero, and pixel data starts right after the headers at 54.
        EXPECT_EQ(Le32(b + 6), 0u);
        EXPECT_EQ(Le32(b + 10), 54u);
        EXPECT_EQ(Le32(b + 14), 40u);
        EXPECT_EQ(Le32(b + 18), uint32_t(c.w));
        EXPECT_EQ(Le32(b + 22), uint32_t(c.h));
        // One plane, 24 bits per pixel, compression 0 and the image size; bytes 38 to 53
        // (resolution and palette counts) must all be zero.
        EXPECT_EQ(Le16(b + 26), 1);
        EXPECT_EQ(Le16(b + 28), 24);
        EXPECT_EQ(Le32(b + 30), 0u);
        EXPECT_EQ(Le32(b + 34), image);
        for (int k = 38; k < 54; ++k) EXPECT_EQ(b[k], 0) << k;
        for (int row = 0; row < c.h; ++row) {
            const BYTE* line = b + 54 + size_t(row) * c.rowBytes;
            // The first stored row is the picture's bottom row.
            const int y = c.h - 1 - row;
            for (int x = 0; x < c.w; ++x) {
                const COLORREF v = colour(x, y);
                ASSERT_EQ(line[3 * x], BYTE(v));
                ASSERT_EQ(line[3 * x + 1], BYTE(v >> 8));
                ASSERT_EQ(line[3 * x + 2], BYTE(v >> 16));
            }
            for (size_t k = size_t(c.w) * 3; k < c.rowBytes; ++k) ASSERT_EQ(line[k], 0) << "padding";
        }
    }
}

TEST_F(RendererTest, SnapshotOfSixteenBitDisplays) {
    struct Case {
        DisplayMode mode;
        COLORREF colour;
        BYTE b, g, r;
    };
    // For example, 565 red 0x1F << 3 = 0xF8 and green 0x3F << 2 = 0xFC; each 555 channel likewise
    // gives 0xF8.
    const Case cases[] = {
        {lumivo::DisplayModeRgb565(), 0xFF0000, 0x00, 0x00, 0xF8},
        {lumivo::DisplayModeRgb565(), 0x00FF00, 0x00, 0xFC, 0x00},
        {lumivo::DisplayModeRgb555(), 0x0000FF, 0xF8, 0x00, 0x00},
        {lumivo::DisplayModeRgb555(), 0x00FF00, 0x00, 0xF8, 0x00},
    };
    for (const Case& c : cases) {
        Make(c.mode);
        const int format = renderer_->GetPixelFormat();
        const auto pic = MakePicture(format, 5, 1, [&](int, int) { return c.colour; });
        ASSERT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 5, 1), MEDIA_OK);
        // A null size pointer is accepted.
        std::unique_ptr<BYTE[]> bmp(renderer_->GetSnapshot(kSlot, nullptr));
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp[54], c.b);
        EXPECT_EQ(bmp[55], c.g);
        EXPECT_EQ(bmp[56], c.r);
    }
}

TEST_F(RendererTest, PicturesAreStretchedToTheDisplayRectangle) {
    Make(lumivo::DisplayModeRgb32(), 64, 48);
    // Left half red, right half blue, 4 x 2 source pixels.
    const auto pic = MakePicture(PIXFMT_BGRA, 4, 2, [](int x, int) { return x < 2 ? 0xFF0000 : 0x0000FF; });
    ASSERT_EQ(Draw(pic, 4, 2), MEDIA_OK);
    const auto shown = window_.LastPicture();
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48);
    // Each source pixel spans 64 / 4 = 16 columns. Column 31 maps to (2 * 31 + 1) * 4 / 128 = 1,
    // still red, and column 32 maps to 65 * 4 / 128 = 2, blue.
    for (int y = 0; y < 48; ++y) {
        ASSERT_EQ(shown.At(0, y), 0xFF0000u);
        ASSERT_EQ(shown.At(31, y), 0xFF0000u);
        ASSERT_EQ(shown.At(32, y), 0x0000FFu);
        ASSERT_EQ(shown.At(63, y), 0x0000FFu);
    }
}

// Once the off-screen surface exists, the copy scales each row as it goes;
// the result is the blit's, pixel for pixel, up and down and in every format.
TEST_F(RendererTest, TheOnePassScaleMatchesTheBlit) {
    struct Case {
        DisplayMode mode;
        int srcW, srcH, dstW, dstH;
    };
    const Case cases[] = {
        {lumivo::DisplayModeRgb32(), 37, 23, 64, 48},  {lumivo::DisplayModeRgb32(), 190, 108, 64, 36},
        {lumivo::DisplayModeRgb565(), 50, 40, 33, 77}, {lumivo::DisplayModeRgb24(), 17, 9, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH));
        Make(c.mode, c.dstW, c.dstH);
        // The window is sized to the destination, so each picture shown is dstW x dstH.
        window_.SetClientSize(c.dstW, c.dstH);
        const int format = renderer_->GetPixelFormat();
        const auto pic = MakePicture(format, c.srcW, c.srcH,
                                     [](int x, int y) { return COLORREF((x * 29 & 0xFF) << 16 | (y * 53 & 0xFF) << 8 | (x ^ y)); });
        ASSERT_EQ(Draw(pic, c.srcW, c.srcH), MEDIA_OK);  // no off-screen surface yet: copy, then blit
        const auto blitted = window_.LastPicture();
        // Filling with black in between means the one-pass picture cannot be a leftover of the
        // first draw.
        renderer_->FillSlotWindow(kSlot, 0);
        ASSERT_EQ(Draw(pic, c.srcW, c.srcH), MEDIA_OK);  // one pass
        const auto onePass = window_.LastPicture();
        ASSERT_EQ(blitted.pixels.size(), size_t(c.dstW) * c.dstH);
        EXPECT_EQ(onePass.pixels, blitted.pixels);
        // A redraw without a new copy scales from the decode surface again.
        ASSERT_EQ(renderer_->DrawOffscreenImage(kSlot), MEDIA_OK);
        ASSERT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_OK);
        EXPECT_EQ(window_.LastPicture().pixels, blitted.pixels);
    }
}

// Each destination pixel takes the source pixel under its centre, whatever
// the reduction or enlargement and wherever the row ends.
TEST(RowStretch, EachPixelTakesTheSourcePixelUnderItsCentre) {
    struct Case {
        int srcW, dstW, bpp;
    };
    const Case cases[] = {{1920, 1280, 4}, {100, 70, 4}, {64, 33, 4}, {33, 31, 4}, {40, 100, 4},
                          {200, 40, 4},    {31, 16, 4},  {96, 48, 4},  {97, 47, 4}, {50, 33, 2}, {17, 40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.srcW) + " -> " + std::to_string(c.dstW) + " at " + std::to_string(c.bpp));
        std::vector<BYTE> in(size_t(c.srcW) * c.bpp);
        // The i / 251 term breaks the pattern's period, so neighbouring pixels differ.
        for (size_t i = 0; i < in.size(); ++i) in[i] = BYTE(i * 7 + i / 251);
        // Eight guard bytes of 0xEE catch any write past the last destination pixel.
        std::vector<BYTE> out(size_t(c.dstW) * c.bpp + 8, 0xEE);
        lumivo::RowStretcher(c.srcW, c.dstW, c.bpp).Row(out.data(), in.data());
        for (int x = 0; x < c.dstW; ++x) {
            // Worked number: for 1920 to 1280, x = 1 gives 3 * 1920 / 2560 = 2. The product is
            // taken in 64 bits so wide rows cannot overflow.
            const int sx = int((2 * int64_t(x) + 1) * c.srcW / (2 * int64_t(c.dstW)));
            ASSERT_EQ(0, std::memcmp(&out[size_t(x) * c.bpp], &in[size_t(sx) * c.bpp], size_t(c.bpp))) << "pixel " << x;
        }
        for (size_t k = size_t(c.dstW) * c.bpp; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE);
    }
}

TEST_F(RendererTest, AWindowSizeChangeRebuildsTheOffscreenSurfaceFirst) {
    Make(lumivo::DisplayModeRgb32(), 64, 48);
    const auto pic = MakePicture(PIXFMT_BGRA, 16, 16, [](int, int) { return 0x445566; });
    ASSERT_EQ(Draw(pic, 16, 16), MEDIA_OK);
    const int presents = window_.PresentCount();

    // The new rectangle no longer matches the off-screen surface built for 64 x 48.
    renderer_->SetDisplayRect(kSlot, RECT{0, 0, 40, 30});
    EXPECT_EQ(Draw(pic, 16, 16), MEDIA_ERR_SURFACE) << "the first draw after the change only rebuilds";
    EXPECT_EQ(window_.PresentCount(), presents);
    EXPECT_EQ(Draw(pic, 16, 16), MEDIA_OK);
    const auto shown = window_.LastPicture();
    EXPECT_EQ(shown.width, 40);
    EXPECT_EQ(shown.height, 30);
    // The bottom-right pixel of the new 40 x 30 size carries the picture, so it was stretched to
    // the rebuilt surface.
    EXPECT_EQ(shown.At(39, 29), 0x445566u);

    // A zero-width rectangle leaves nothing to draw into.
    renderer_->SetDisplayRect(kSlot, RECT{0, 0, 0, 30});
    EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_ERR_EMPTY_WINDOW);
    // The error repeats on every call; the first one does not rebuild anything and succeed
    // afterwards.
    EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_ERR_EMPTY_WINDOW);
}

// Each kind of lost surface costs one picture and is made again.
TEST_F(RendererTest, LostSurfacesAreMadeAgain) {
    struct Case {
        const char* what;
        // Which surface kind InjectSurfaceLoss marks as lost.
        unsigned caps;
        int status;  // of the draw that meets the loss
    };
    const Case cases[] = {
        {"decode surface", lumivo::SURFACE_SYSTEM_MEMORY, MEDIA_ERR_SURFACE_LOST},
        {"off-screen surface", lumivo::SURFACE_VIDEO_MEMORY, MEDIA_ERR_SURFACE_LOST},
        {"primary surface", lumivo::SURFACE_PRIMARY, MEDIA_ERR_SURFACE_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(lumivo::DisplayModeRgb32());
        const auto pic = MakePicture(PIXFMT_BGRA, 8, 8, [](int, int) { return 0x00FF00; });
        ASSERT_EQ(Draw(pic, 8, 8), MEDIA_OK);
        const int presents = window_.PresentCount();
        lumivo::InjectSurfaceLoss(c.caps);
        EXPECT_EQ(Draw(pic, 8, 8), c.status);
        EXPECT_EQ(window_.PresentCount(), presents) << "the picture that met the loss is not shown";
        // The next draw makes the lost surface again and shows the picture.
        EXPECT_EQ(Draw(pic, 8, 8), MEDIA_OK);
        EXPECT_EQ(window_.LastPicture().At(3, 3), 0x00FF00u);
    }
}

// A display mode change loses every surface; the new primary detects the new format.
TEST_F(RendererTest, ADisplayModeChangeIsDetectedAtTheFrontBlit) {
    Make(lumivo::DisplayModeRgb32());
    const auto pic32 = MakePicture(PIXFMT_BGRA, 8, 8, [](int, int) { return 0xFF0000; });
    ASSERT_EQ(Draw(pic32, 8, 8), MEDIA_OK);
    const DisplayMode m565 = lumivo::DisplayModeRgb565();
    lumivo::SetTestDisplayMode(&m565);
    // The mode change surfaces as a lost surface at the blit to the window.
    EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_ERR_SURFACE_LOST);
    // The failed blit already re-detected the format, so the next picture must be built in 565.
    EXPECT_EQ(renderer_->GetPixelFormat(), PIXFMT_R565);
    const auto pic16 = MakePicture(PIXFMT_R565, 8, 8, [](int, int) { return 0xFF0000; });
    EXPECT_EQ(Draw(pic16, 8, 8), MEDIA_OK);
    EXPECT_EQ(window_.LastPicture().At(0, 0), 0xFF0000u);
}

TEST_F(RendererTest, DirectDecodingLocksTheDecodeSurface) {
    Make(lumivo::DisplayModeRgb32(), 10, 10);
    int pitch = 0;
    size_t capacity = 0;
    // Lock 10 x 5 pixels on a 10 x 10 display; pitch and capacity describe the locked memory.
    BYTE* bits = renderer_->LockDecodeSurfaceBuffer(kSlot, 10, 5, &pitch, &capacity);
    ASSERT_NE(bits, nullptr);
    // At least 10 pixels of 4 bytes each.
    EXPECT_GE(pitch, 40);
    EXPECT_GE(capacity, size_t(pitch) * 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) std::memcpy(bits + size_t(y) * pitch + 4 * x, "\x11\x22\x33\x00", 4);
    // A second lock of the same slot is refused while the first holds it.
    int pitch2 = 0;
    EXPECT_EQ(renderer_->LockDecodeSurfaceBuffer(kSlot, 10, 5, &pitch2, nullptr), nullptr);
    // The surface must be unlocked before it is scaled and shown.
    renderer_->UnlockDecodeSurfaceBuffer(kSlot);
    EXPECT_EQ(renderer_->DrawOffscreenImage(kSlot), MEDIA_OK);
    EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_OK);
    // The 10 x 5 picture is stretched to 10 x 10, so the bottom-right window pixel shows it.
    EXPECT_EQ(window_.LastPicture().At(9, 9), 0x332211u);
}

TEST_F(RendererTest, NothingIsScaledBeforeTheFirstPicture) {
    Make(lumivo::DisplayModeRgb32(), 10, 10);
    EXPECT_EQ(renderer_->DrawOffscreenImage(kSlot), MEDIA_OK);
    EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_OK);
    EXPECT_EQ(window_.LastPicture().At(5, 5), 0u) << "a new off-screen surface is black";
    // With no picture copied, there is nothing to snapshot.
    EXPECT_EQ(renderer_->GetSnapshot(kSlot, nullptr), nullptr);
}

}  // namespace
