// On-screen text items: placement, drawing with a shadow clipped to the box,
// and the item list of a media object (add, update, hide, remove).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/Media.h"
#include "media/MediaObject.h"
#include "media/Osd.h"
#include "media/VideoRenderer.h"
#include "platform/qt/SoftDraw.h"
#include "media_test_fakes.h"
#include "support/FakeVideoWindow.h"

using testsupport::FakeVideoWindow;
using lumivo::DT_BOTTOM;
using lumivo::DT_CENTER;
using lumivo::DT_RIGHT;
using lumivo::DT_VCENTER;

namespace {

// The render slot every draw test binds to its window; RowCopyRefusals in the renderer tests shows
// that kRenderSlots itself is out of range.
constexpr int kSlot = 1;

// Codes 0 to 8 form a grid: code % 3 picks left, centre or right, and code / 3 picks top, middle
// or bottom. The offset is added in every position. For code 2, the left edge is 640 - 100 + 10 =
// 550, so the box may run past the area. For code 3, the top is 480 / 2 - 20 / 2 + 5 = 235. Codes
// outside 0 to 8 give an all-zero box and no flags.
TEST(OsdPlacement, EveryCodeInAnArea) {
    // Area 0,0 - 640,480; box 100 x 20 at offset (10, 5).
    struct Case {
        // The code under test, the box GetOsdRect must produce for it, and the text flags
        // OsdAlignFlags must return.
        int align;
        RECT box;
        UINT flags;
    };
    const Case cases[] = {
        {0, {10, 5, 110, 25}, 0},
        {1, {280, 5, 380, 25}, DT_CENTER},
        {2, {550, 5, 650, 25}, DT_RIGHT},
        {3, {10, 235, 110, 255}, DT_VCENTER},
        {4, {280, 235, 380, 255}, DT_CENTER | DT_VCENTER},
        {5, {550, 235, 650, 255}, DT_RIGHT | DT_VCENTER},
        {6, {10, 465, 110, 485}, DT_BOTTOM},
        {7, {280, 465, 380, 485}, DT_CENTER | DT_BOTTOM},
        {8, {550, 465, 650, 485}, DT_RIGHT | DT_BOTTOM},
        {9, {0, 0, 0, 0}, 0},
        {-1, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        // Starting from -9 proves that codes 9 and -1 really write zeros, rather than leaving the
        // rectangle as it was.
        RECT r{-9, -9, -9, -9};
        // Arguments: the area's corners, the alignment code, the x and y offsets, then the box
        // width and height.
        GetOsdRect(&r, 0, 0, 640, 480, c.align, 10, 5, 100, 20);
        EXPECT_EQ(r.left, c.box.left);
        EXPECT_EQ(r.top, c.box.top);
        EXPECT_EQ(r.right, c.box.right);
        EXPECT_EQ(r.bottom, c.box.bottom);
        EXPECT_EQ(OsdAlignFlags(c.align), c.flags);
    }
}

TEST(OsdPlacement, SizeDefaultsAndOddSizes) {
    RECT r;
    GetOsdRect(&r, 0, 0, 321, 200, 0, 7, 7, -1, -1);
    EXPECT_EQ(r.right - r.left, 321) << "width -1 is the area's width";
    EXPECT_EQ(r.bottom - r.top, 15) << "height -1 is 15";
    // Signed integer halves: (0 + 321) / 2 - 101 / 2 = 160 - 50.
    GetOsdRect(&r, 0, 0, 321, 200, 4, 0, 0, 101, 21);
    EXPECT_EQ(r.left, 110);
    // Vertically: (0 + 200) / 2 - 21 / 2 = 100 - 10 = 90.
    EXPECT_EQ(r.top, 90);
    // The engine's line: (7, 7) to (507, 27) whatever the area.
    GetOsdRect(&r, 0, 0, 100, 50, 0, 7, 7, 500, 20);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 507);
    EXPECT_EQ(r.bottom, 27);
}

// Each test builds a fresh renderer through Make, bound to a fake window, so one test can try
// several display modes in turn.
class OsdDrawTest : public ::testing::Test {
protected:
    // The renderer goes first, then the forced display mode is cleared, so later tests start from
    // the default 32-bit headless screen.
    void TearDown() override {
        renderer_.reset();
        lumivo::SetTestDisplayMode(nullptr);
    }
    // The window is sized before the renderer is built, and the display rectangle covers the whole
    // client area, so pictures are stretched over all of it.
    void Make(const lumivo::DisplayMode& mode, int w, int h) {
        lumivo::SetTestDisplayMode(&mode);
        window_.SetClientSize(w, h);
        renderer_ = std::make_unique<CD2DVideoRenderer>(&window_);
        // A failing ASSERT here returns only from Make, not from the calling test.
        ASSERT_EQ(renderer_->Init(), MEDIA_OK);
        renderer_->SetSlotWindow(kSlot, &window_);
        renderer_->SetDisplayRect(kSlot, RECT{0, 0, w, h});
    }
    // Draws a background picture of one colour into the off-screen surface.
    void Background(COLORREF colour) {
        const int format = renderer_->GetPixelFormat();
        // The 8 x 8 picture uses the renderer's own format. row / 8 gives the pixel size; for
        // example, a 32-byte row gives 4 bytes.
        const int row = RowBytesForFormat(format, 8);
        std::vector<BYTE> pic(size_t(row) * 8);
        const uint32_t v = CD2DVideoRenderer::ColorValue(format, colour);
        const int bpp = row / 8;
        // Each pixel's value is written low byte first, repeating every bpp bytes.
        for (size_t i = 0; i < pic.size(); ++i) pic[i] = BYTE(v >> (8 * (i % bpp)));
        ASSERT_EQ(renderer_->DrawDecodedImage(kSlot, pic.data(), int(pic.size()), 8, 8), MEDIA_OK);
        // The picture is scaled onto the off-screen surface; text drawn after this and before Show
        // lands over it.
        ASSERT_EQ(renderer_->DrawOffscreenImage(kSlot), MEDIA_OK);
    }
    // An EXPECT rather than an ASSERT, so the picture is returned even when the blit fails.
    FakeVideoWindow::Picture Show() {
        EXPECT_EQ(renderer_->DrawFrontSurface(kSlot), MEDIA_OK);
        return window_.LastPicture();
    }
    FakeVideoWindow window_;
    std::unique_ptr<CD2DVideoRenderer> renderer_;
};

// Bounding box of the pixels that differ from the background.
RECT Changed(const FakeVideoWindow::Picture& p, uint32_t background) {
    // The bounds start inverted, so a picture with no changed pixel keeps right at -1, which is
    // the tests' sign that nothing was drawn.
    RECT r{p.width, p.height, -1, -1};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                // Right and bottom are exclusive, one past the last changed pixel.
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

TEST_F(OsdDrawTest, LongTextStaysInsideItsBox) {
    Make(lumivo::DisplayModeRgb32(), 320, 120);
    Background(0x808080);
    // Two hundred wide glyphs are far more than a 100-pixel box holds, so clipping must cut the
    // text.
    const std::string text(200, 'W');
    // The box is x 20, y 30, 100 wide and 20 high, so it spans (20, 30) to (120, 50) before the
    // one-pixel shadow.
    renderer_->DrawOsdText(0, kSlot, text.data(), int(text.size()), 0xFFFFFF, 20, 30, 100, 20);
    const auto shown = Show();
    const RECT r = Changed(shown, 0x808080);
    ASSERT_GE(r.right, 0) << "something was drawn";
    // The shadow is the box moved one pixel right: nothing beyond (20, 30) - (121, 50).
    EXPECT_GE(r.left, 20);
    EXPECT_GE(r.top, 30);
    EXPECT_LE(r.right, 121);
    EXPECT_LE(r.bottom, 50);
    // More than 60 of the 101 allowed columns must change.
    EXPECT_GT(r.right - r.left, 60) << "the text fills most of the box";
}

TEST_F(OsdDrawTest, ShadowColourFollowsTheTextColour) {
    struct Case {
        lumivo::DisplayMode mode;
        COLORREF text;
        COLORREF shadow;
    };
    // In these cases, light or red text gets a near-black shadow of 0x010101, while black text
    // gets a white one.
    const Case cases[] = {
        {lumivo::DisplayModeRgb32(), 0xFFFFFF, 0x010101},
        {lumivo::DisplayModeRgb32(), 0x000000, 0xFFFFFF},
        {lumivo::DisplayModeRgb32(), 0xFF0000, 0x010101},
    };
    for (const Case& c : cases) {
        // The text colour is traced in decimal.
        SCOPED_TRACE(std::to_string(c.text));
        Make(c.mode, 200, 60);
        Background(0x808080);
        renderer_->DrawOsdText(0, kSlot, "HHHH", 4, c.text, 10, 10, 150, 30);
        const auto shown = Show();
        // Glyph edges are smoothed; the cores carry the two colours.
        auto near = [](uint32_t p, COLORREF c) {
            for (int k = 0; k < 24; k += 8)
                if (std::abs(int((p >> k) & 0xFF) - int((c >> k) & 0xFF)) > 0x18) return false;
            return true;
        };
        bool sawText = false, sawShadow = false;
        // Any single pixel near each colour is enough, wherever it lies.
        for (uint32_t p : shown.pixels) {
            sawText |= near(p, c.text);
            sawShadow |= near(p, c.shadow);
        }
        EXPECT_TRUE(sawText);
        EXPECT_TRUE(sawShadow);
    }
}

TEST_F(OsdDrawTest, NothingIsDrawnWithoutAPictureOrAfterAFill) {
    Make(lumivo::DisplayModeRgb32(), 100, 40);
    // No picture has been copied yet, so the off-screen surface stays black; the next check
    // compares against 0.
    renderer_->DrawOffscreenImage(kSlot);
    renderer_->DrawOsdText(0, kSlot, "HHHH", 4, 0xFFFFFF, 5, 5, 90, 20);
    auto shown = Show();
    EXPECT_EQ(Changed(shown, 0).right, -1) << "no picture yet";

    Background(0x808080);
    // The fill comes after the picture, and the text drawn after the fill must not appear over the
    // blue.
    renderer_->FillSlotWindow(kSlot, 0x0000FF);
    renderer_->DrawOsdText(0, kSlot, "HHHH", 4, 0xFFFFFF, 5, 5, 90, 20);
    shown = Show();
    EXPECT_EQ(Changed(shown, 0x0000FF).right, -1) << "a filled slot shows no text";

    Background(0x808080);
    // A zero-length text leaves the grey picture untouched.
    renderer_->DrawOsdText(0, kSlot, "", 0, 0xFFFFFF, 5, 5, 90, 20);
    shown = Show();
    EXPECT_EQ(Changed(shown, 0x808080).right, -1) << "an empty text draws nothing";
}

TEST_F(OsdDrawTest, SixteenBitDisplaysGetText) {
    // A 16-bit display: white text on black must still change some pixels.
    Make(lumivo::DisplayModeRgb565(), 120, 40);
    Background(0x000000);
    renderer_->DrawOsdText(0, kSlot, "HHHH", 4, 0xFFFFFF, 5, 5, 100, 25);
    const auto shown = Show();
    EXPECT_NE(Changed(shown, 0).right, -1);
}

// The item list of a media object through the handle interface.
class OsdItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Slots are reset so each test's two objects get fresh slots.
        ASSERT_TRUE(ResetRenderSlotsForTest());
        // Both objects draw into the same fake window; the tests look only at their separate item
        // lists.
        a_ = MediaCreate(&wnd_, &wnd_);
        b_ = MediaCreate(&wnd_, &wnd_);
        ASSERT_NE(a_, 0u);
        ASSERT_NE(b_, 0u);
    }
    void TearDown() override {
        MediaDestroy(a_);
        MediaDestroy(b_);
    }
    FakeVideoWindow wnd_;
    HMEDIA a_ = 0;
    HMEDIA b_ = 0;
};

TEST_F(OsdItemsTest, AddUpdateHideRemove) {
    auto obj = MediaObjectForHandle(a_);
    // The tests below show what a new line gets: x 7, width 500, height 20 and white, with the
    // given y and text. The first line, added with 1, is visible.
    const OsdId first = MediaAddOsdText(a_, "2024-05-01 10:00:00", 7, 1);
    const OsdId second = MediaAddOsdText(a_, "", 27, 0);
    // An id of 0 means failure; MediaSetOsdText also returns 0 for an unknown id.
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);

    OsdItem item;
    ASSERT_TRUE(obj->GetOsdItem(first, &item));
    EXPECT_EQ(item.kind, OSD_TEXT);
    EXPECT_TRUE(item.visible);
    EXPECT_EQ(item.slot, obj->m_nSlot);
    EXPECT_EQ(item.text->text, "2024-05-01 10:00:00");
    EXPECT_EQ(item.text->Length(), 19);
    EXPECT_EQ(item.text->x, 7);
    EXPECT_EQ(item.text->y, 7);
    EXPECT_EQ(item.text->width, 500);
    EXPECT_EQ(item.text->height, 20);
    EXPECT_EQ(item.text->colour, 0xFFFFFFu);
    ASSERT_TRUE(obj->GetOsdItem(second, &item));
    EXPECT_EQ(item.text->Length(), 0) << "an empty text keeps no copy";
    EXPECT_FALSE(item.visible);

    // Update, then hide the way the engine does.
    EXPECT_EQ(MediaSetOsdText(a_, first, "1/2 x", 1, 9, 27, 300, 18, 0x00FF00), first);
    ASSERT_TRUE(obj->GetOsdItem(first, &item));
    EXPECT_EQ(item.text->text, "1/2 x");
    EXPECT_EQ(item.text->y, 27);
    EXPECT_EQ(item.text->colour, 0x00FF00u);
    // The item stays, now hidden with no stored text, so its id is still returned.
    EXPECT_EQ(MediaSetOsdText(a_, first, "", 0, 0, 0, 0, 0, 0), first);
    ASSERT_TRUE(obj->GetOsdItem(first, &item));
    EXPECT_FALSE(item.visible);
    EXPECT_EQ(item.text->Length(), 0);

    // Removal; a removed id is unknown from then on.
    MediaRemoveOsd(a_, first);
    // Passing nullptr asks only whether the id exists.
    EXPECT_FALSE(obj->GetOsdItem(first, nullptr));
    EXPECT_EQ(obj->OsdItemCount(), 1u);
    EXPECT_EQ(MediaSetOsdText(a_, first, "again", 1, 7, 7, 500, 20, 0xFFFFFF), 0u);
    // Removing an id a second time changes nothing; the other item remains.
    MediaRemoveOsd(a_, first);
    EXPECT_EQ(obj->OsdItemCount(), 1u);
}

TEST_F(OsdItemsTest, IdsOfAnotherObjectAreNotFound) {
    const OsdId mine = MediaAddOsdText(a_, "a", 7, 1);
    const OsdId theirs = MediaAddOsdText(b_, "b", 7, 1);
    // Removing b's id through a must not touch b's list. The last check also needs theirs not to
    // name a's item; if both objects numbered items alike, this removal would take mine.
    MediaRemoveOsd(a_, theirs);
    EXPECT_EQ(MediaObjectForHandle(b_)->OsdItemCount(), 1u);
    EXPECT_EQ(MediaSetOsdText(a_, theirs, "x", 1, 7, 7, 500, 20, 0xFFFFFF), 0u);
    EXPECT_TRUE(MediaObjectForHandle(a_)->GetOsdItem(mine, nullptr));
}

// Text items are drawn over every picture, in the visible state they have.
TEST_F(OsdItemsTest, VisibleItemsAreDrawnOverPictures) {
    // The picture is 8 x 8 in 32-bit pixels, all bytes 0x80, so the window shows grey 0x808080.
    MediaSetDrawFromMemory(a_, 1);
    wnd_.SetClientSize(200, 60);
    MediaSetDisplayRect(a_, RECT{0, 0, 200, 60});
    std::vector<BYTE> grey(8 * 8 * 4, 0x80);
    // The item is added hidden, so the first draw must leave the grey untouched.
    const OsdId id = MediaAddOsdText(a_, "HHHH", 7, 0);
    ASSERT_NE(id, 0u);
    // The draw names kFakeCodec, so the fake decoder is installed around it.
    mediatest::FakeCodecScope codec;
    auto draw = [&] { return MediaDrawDecodedVideo(a_, grey.data(), int(grey.size()), 8, 8, mediatest::kFakeCodec); };
    ASSERT_EQ(draw(), MEDIA_OK);
    EXPECT_EQ(Changed(wnd_.LastPicture(), 0x808080).right, -1) << "hidden item";
    // Showing the item at (7, 7) makes the next draw put its text over the picture.
    MediaSetOsdText(a_, id, "HHHH", 1, 7, 7, 500, 20, 0xFFFFFF);
    ASSERT_EQ(draw(), MEDIA_OK);
    const RECT r = Changed(wnd_.LastPicture(), 0x808080);
    // The right edge is not checked: the 500-wide box runs past the 200-pixel window.
    EXPECT_GE(r.left, 7);
    EXPECT_GE(r.top, 7);
    EXPECT_LE(r.bottom, 27);
}

}  // namespace
