/*
 * Tests CBitmapSlider set up as the main window sets up its volume slider: where it draws the
 * channel and thumb, how it clamps positions and which messages it posts for SetPos, keys, clicks
 * and drags. The fixture sets up a 106 x 16 slider with range 0 to 100 and page size 5 under a
 * MessageRecorder that records the MOVING and MOVED messages it posts. Is checks the control id
 * and the position of each message. Expected pictures are built by hand from the same bitmaps and
 * compared with Render and grab.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "support/MessageRecorder.h"
#include "support/QtTestApp.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MessageRecorder;
using Msg = MessageRecorder::Message;

class SliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<MessageRecorder>();
        owner->resize(700, 100);
        slider = new CBitmapSlider(owner.get());
        lumivo::SetDlgCtrlID(slider, 1014);
        // As the main window sets up its volume slider.
        ASSERT_TRUE(slider->SetBitmapChannel(145, 146));
        ASSERT_TRUE(slider->SetBitmapThumb(150, 149, 0xFF00FF));
        slider->SetRange(0, 100);
        slider->SetPos(50);
        slider->SetMargin(0, 0, 3, 0);
        slider->SetPageSize(5);
        slider->DrawFocusRect(FALSE);
        slider->setGeometry(530, 58, 106, 16);
        slider->Enable(TRUE);
        owner->show();
        // Clears the messages posted during set-up, so each test starts with none.
        owner->Take();
    }

    void Key(int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &e);
    }
    void Mouse(QEvent::Type type, int x) {
        // On a release Qt reports no buttons as still held; y 8 is the middle row of the 16-pixel
        // slider.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(x, 8), slider->mapToGlobal(QPointF(x, 8)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &e);
    }

    std::unique_ptr<MessageRecorder> owner;
    CBitmapSlider* slider = nullptr;
};

bool Is(const Msg& m, int message, int pos) {
    // wParam carries the control id set in SetUp, and lParam the position.
    return m.message == message && m.wParam == 1014 && m.lParam == pos;
}

// What the slider shows at a position: the empty channel from `emptyFrom`,
// the filled one up to `filledTo`, the thumb with its left edge at `thumbLeft`.
struct Picture {
    int pos, emptyFrom, filledTo, thumbLeft;
};

// The 15-pixel thumb's centre runs from pixel 7 to 95, an 88-pixel span (106 less the 3-pixel
// right margin less 15); position 50 gives centre 7 + 44 = 51 and left edge 44.
const Picture kPictures[] = {
    {0, 7, 7, 0},
    {50, 51, 51, 44},
    {100, 95, 96, 88},
};

TEST_F(SliderTest, ChannelAndThumbGeometryAtZeroHalfAndFull) {
    const QImage channel = lumivo::LoadSkinBitmap(145);
    const QImage active = lumivo::LoadSkinBitmap(146);
    const QImage thumb = lumivo::KeyedImage(lumivo::LoadSkinBitmap(150), 0xFF00FF);
    for (const Picture& c : kPictures) {
        SCOPED_TRACE(c.pos);
        slider->SetPos(c.pos);
        EXPECT_EQ(slider->Pos2Pixel(c.pos), c.thumbLeft + 7);
        // Background first, then the empty channel from emptyFrom to the end, the filled channel
        // up to filledTo, and the keyed thumb on top.
        QImage expected(106, 16, QImage::Format_ARGB32_Premultiplied);
        expected.fill(slider->palette().color(slider->backgroundRole()));
        QPainter p(&expected);
        p.drawImage(QPoint(c.emptyFrom, 0), channel, QRect(c.emptyFrom, 0, 106 - c.emptyFrom, 16));
        p.drawImage(QPoint(0, 0), active, QRect(0, 0, c.filledTo, 16));
        p.drawImage(QPoint(c.thumbLeft, 0), thumb);
        p.end();
        EXPECT_EQ(slider->Render(), expected);
        EXPECT_EQ(slider->grab().toImage().convertToFormat(QImage::Format_RGB32),
                  expected.convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(SliderTest, SetPosClampsAndPostsMovingEvenWithoutAChange) {
    slider->SetPos(250);
    EXPECT_EQ(slider->GetPos(), 100);
    // Posted: nothing arrives while the sender is still inside its update.
    EXPECT_TRUE(owner->messages.empty());
    // Setting the position it already has still posts MOVING.
    slider->SetPos(100);
    slider->SetPos(-4);
    EXPECT_EQ(slider->GetPos(), 0);
    const auto msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_TRUE(Is(msgs[0], WM_BITMAPSLIDER_MOVING, 100));
    EXPECT_TRUE(Is(msgs[1], WM_BITMAPSLIDER_MOVING, 100));
    EXPECT_TRUE(Is(msgs[2], WM_BITMAPSLIDER_MOVING, 0));
    EXPECT_EQ(MessageEventType(WM_BITMAPSLIDER_MOVING), QEvent::Type(10449));
    EXPECT_EQ(MessageEventType(WM_BITMAPSLIDER_MOVED), QEvent::Type(10450));
}

TEST_F(SliderTest, EachKeyPostsOneMovingAndOneMoved) {
    struct KeyCase {
        int key, pos;
    };
    // Up and Right add 1, PageUp adds the page size of 5, and Home and End go to the ends; Up at
    // 100 stays at 100 but still posts both messages.
    const KeyCase keys[] = {{Qt::Key_Home, 0},    {Qt::Key_PageUp, 5},  {Qt::Key_Right, 6}, {Qt::Key_Up, 7},
                            {Qt::Key_End, 100},   {Qt::Key_Up, 100},    {Qt::Key_PageDown, 95},
                            {Qt::Key_Left, 94},   {Qt::Key_Down, 93}};
    for (const KeyCase& k : keys) {
        Key(k.key);
        const auto msgs = owner->Take();
        ASSERT_EQ(msgs.size(), 2u) << k.key;
        EXPECT_TRUE(Is(msgs[0], WM_BITMAPSLIDER_MOVING, k.pos)) << k.key;
        EXPECT_TRUE(Is(msgs[1], WM_BITMAPSLIDER_MOVED, k.pos)) << k.key;
    }
    Key(Qt::Key_A);  // other keys move nothing
    EXPECT_TRUE(owner->Take().empty());
}

TEST_F(SliderTest, PressOnTheThumbKeepsItBesideItJumps) {
    // The thumb spans x 44 to 58, so 54 is on it: the press starts a drag without moving and posts
    // nothing until the release.
    Mouse(QEvent::MouseButtonPress, 54);  // 3 pixels right of the thumb's centre 51
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_TRUE(owner->Take().empty());
    Mouse(QEvent::MouseButtonRelease, 54);
    auto msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(Is(msgs[0], WM_BITMAPSLIDER_MOVED, 50));

    // Pixel 80 gives (80 - 7) * 100 / 88 = 82.9, truncated to 82; drawing 82 back gives 7 + 72 =
    // 79, so the centre lands one pixel short of the press.
    Mouse(QEvent::MouseButtonPress, 80);  // beside the thumb: its centre jumps to 80
    EXPECT_EQ(slider->GetPos(), 82);
    EXPECT_EQ(slider->Pos2Pixel(82), 79);
    msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(Is(msgs[0], WM_BITMAPSLIDER_MOVING, 82));
}

TEST_F(SliderTest, DraggingBeyondTheEndsClampsAndReleasePostsMovedOnce) {
    // Pressing on the centre starts a drag, so the picture taken here is the dragging one.
    Mouse(QEvent::MouseButtonPress, 51);
    // The active thumb shows while dragging.
    const QImage dragging = slider->Render();
    Mouse(QEvent::MouseMove, 500);
    EXPECT_EQ(slider->GetPos(), 100);
    Mouse(QEvent::MouseMove, 600);
    EXPECT_EQ(slider->GetPos(), 100);
    Mouse(QEvent::MouseMove, -80);
    EXPECT_EQ(slider->GetPos(), 0);
    Mouse(QEvent::MouseButtonRelease, -80);
    EXPECT_FALSE(slider->IsDragging());
    const auto msgs = owner->Take();
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_TRUE(Is(msgs.front(), WM_BITMAPSLIDER_MOVING, 100));
    EXPECT_TRUE(Is(msgs[msgs.size() - 2], WM_BITMAPSLIDER_MOVING, 0));
    EXPECT_TRUE(Is(msgs.back(), WM_BITMAPSLIDER_MOVED, 0));
    int moved = 0;
    for (const Msg& m : msgs) {
        moved += m.message == WM_BITMAPSLIDER_MOVED;
        // Every position posted during the drag is clamped to 0 or 100, and MOVED is posted only
        // once, on the release.
        EXPECT_TRUE(m.lParam == 0 || m.lParam == 100);  // never past either end
    }
    EXPECT_EQ(moved, 1);
    slider->SetPos(50);
    // At the same position 50 the idle picture differs from the dragging one.
    EXPECT_NE(slider->Render(), dragging);
}

TEST_F(SliderTest, MutedSliderKeepsItsPictureAndTakesNoInput) {
    const QImage before = slider->Render();
    // Only the widget is disabled: the slider keeps its picture but takes no keys or clicks.
    slider->setEnabled(false);  // the main window disables the window, not the flag
    EXPECT_EQ(slider->Render(), before);
    Key(Qt::Key_End);
    Mouse(QEvent::MouseButtonPress, 90);
    EXPECT_EQ(slider->GetPos(), 50);
    EXPECT_TRUE(owner->Take().empty());
    // Without its enabled flag the slider shows the plain channel and no thumb.
    slider->setEnabled(true);
    // Clearing the slider's own flag leaves only the plain channel 145 over black, with no thumb.
    slider->Enable(FALSE);
    QImage plain(106, 16, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::black);
    QPainter(&plain).drawImage(0, 0, lumivo::LoadSkinBitmap(145));
    EXPECT_EQ(slider->Render().copy(0, 0, 106, 16).convertToFormat(QImage::Format_RGB32),
              plain.convertToFormat(QImage::Format_RGB32));
}

TEST_F(SliderTest, DegenerateRangesAndSpansStaySane) {
    // With a one-value range every position clamps to 5 and is drawn at the left end, pixel 7.
    slider->SetRange(5, 5);
    slider->SetPos(9);
    EXPECT_EQ(slider->GetPos(), 5);
    EXPECT_EQ(slider->Pos2Pixel(5), 7);
    EXPECT_FALSE(slider->Render().isNull());
    Mouse(QEvent::MouseButtonPress, 60);
    Mouse(QEvent::MouseButtonRelease, 60);
    EXPECT_EQ(slider->GetPos(), 5);
    // A thumb as wide as the channel: no span to move along.
    slider->SetRange(0, 100);
    // Margins of 50 and 50 leave no room for the 15-pixel thumb, so any pixel maps to position 0.
    slider->SetMargin(50, 0, 50, 0);
    EXPECT_EQ(slider->Pixel2Pos(40), 0);
    slider->SetPos(30);
    EXPECT_FALSE(slider->Render().isNull());
    // Extreme ranges do not overflow the pixel arithmetic.
    slider->SetMargin(0, 0, 3, 0);
    slider->SetRange(-2147483647 - 1, 2147483647);
    slider->SetPos(2147483647);
    // The full int range still maps its top to pixel 95, and PageUp at the top stays there without
    // wrapping.
    EXPECT_EQ(slider->Pos2Pixel(2147483647), 95);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(slider->GetPos(), 2147483647);
}

TEST(SliderMissing, WithoutBitmapsTheSetterFailsAndNothingIsDrawn) {
    testsupport::EnsureQtApp();
    CBitmapSlider s;
    s.resize(50, 10);
    // Ids with no bitmap make the setters return false; Render still returns an image.
    EXPECT_FALSE(s.SetBitmapChannel(9998, 146));
    EXPECT_FALSE(s.SetBitmapThumb(150, 9999, 0xFF00FF));
    s.SetPos(3);
    EXPECT_FALSE(s.Render().isNull());
}

}  // namespace
