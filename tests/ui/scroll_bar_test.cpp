#include <gtest/gtest.h>

#include <QMouseEvent>
#include <memory>

#include "support/MessageRecorder.h"
#include "support/QtTestApp.h"
#include "ui/controls/MyScrollBar.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MessageRecorder;

class ScrollBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<MessageRecorder>();
        owner->resize(300, 300);
        bar = new CMyScrollBar(owner.get());
        bar->setGeometry(280, 0, 15, 200);
        Set(0, 100, 5, 0);
        owner->show();
    }
    void Set(int min, int max, int page, int pos) {
        bar->SetScrollRange(min, max);
        bar->SetPageSize(page);
        bar->SetPos(pos);
    }
    void Mouse(QEvent::Type type, int y) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const QPointF at(7, y);
        QMouseEvent e(type, at, bar->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    }
    std::unique_ptr<MessageRecorder> owner;
    CMyScrollBar* bar = nullptr;
};

struct Geometry {
    int height, min, max, page, pos;
    int length, top;
};

const Geometry kGeometry[] = {
    {200, 0, 100, 5, 0, 18, 0},     // 200 x 5 / 105 = 9, raised to 18
    {200, 0, 100, 5, 50, 18, 91},
    {200, 0, 100, 5, 100, 18, 182},
    {200, 0, 100, 5, 140, 18, 182},  // past the end: kept inside the bar
    {200, 0, 10, 10, 5, 100, 50},
    {200, 10, 20, 10, 15, 100, 50},
    {10, 0, 100, 5, 0, 4, 0},        // too short for 18: at least 4
    {10, 0, 100, 5, 100, 4, 6},
    {12, 0, 2, 20, 1, 10, 1},
    {200, 0, 0, 5, 0, 200, 0},       // nothing to scroll: the range divides by 1
    {200, 0, 0, 0, 0, 200, 0},       // range and page 0: the thumb fills the bar
    {0, 0, 100, 5, 50, 4, 0},        // no height at all
};

TEST_F(ScrollBarTest, ThumbLengthAndTopTable) {
    for (const Geometry& g : kGeometry) {
        SCOPED_TRACE(testing::Message() << g.height << " " << g.min << ".." << g.max << " p" << g.page << " @" << g.pos);
        bar->resize(15, g.height);
        Set(g.min, g.max, g.page, g.pos);
        EXPECT_EQ(bar->ThumbLength(), g.length);
        if (g.height > 0) {
            EXPECT_EQ(bar->ThumbTop(), g.top);
            EXPECT_FALSE(bar->Render(0).isNull());
        }
    }
}

TEST_F(ScrollBarTest, GripOnlyOnLongThumbsOrOnShortOnesWithoutCaps) {
    const QImage grip = lumivo::LoadSkinBitmap(CMyScrollBar::IDB_GRIP);
    const QImage middle = lumivo::LoadSkinBitmap(CMyScrollBar::IDB_THUMB_MIDDLE);
    auto gripShown = [&](int x, int y) {
        return bar->Render(0).pixelColor(x, y) == grip.pixelColor(x == 0 ? 0 : 3, 1);
    };
    ASSERT_NE(grip.pixelColor(3, 1), middle.pixelColor(3, 0));
    // 40 pixels: caps and a centred grip.
    Set(0, 100, 25, 0);
    ASSERT_EQ(bar->ThumbLength(), 40);
    EXPECT_TRUE(gripShown((15 - 9) / 2 + 3, (40 - 7) / 2 + 1));
    // 18 pixels: caps, no grip.
    Set(0, 100, 5, 0);
    ASSERT_EQ(bar->ThumbLength(), 18);
    EXPECT_FALSE(gripShown((15 - 9) / 2 + 3, (18 - 7) / 2 + 1));
    // 12 pixels in a 12-pixel bar: no caps, the grip at the left edge.
    bar->resize(15, 12);
    Set(0, 0, 20, 0);
    ASSERT_EQ(bar->ThumbLength(), 12);
    EXPECT_EQ(bar->Render(0).pixelColor(3, (12 - 7) / 2 + 1), grip.pixelColor(3, 1));
    // The disabled column while the parent is disabled.
    bar->resize(15, 200);
    Set(0, 100, 25, 0);
    owner->setEnabled(false);
    EXPECT_EQ(bar->Render(0).pixelColor(7, 30), middle.pixelColor(27 + 4, 0));
    owner->setEnabled(true);
    EXPECT_EQ(bar->Render(1).pixelColor(7, 30), middle.pixelColor(9 + 4, 0));
}

TEST_F(ScrollBarTest, PagingDrawsTheNewPlaceSendsAndRepeatsWhileTheButtonIsDown) {
    Set(0, 100, 10, 3);
    ASSERT_EQ(bar->ThumbTop(), 5);
    Mouse(QEvent::MouseButtonPress, 2);  // above the thumb
    // Sent, not posted: it is there without running the event queue.
    ASSERT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(owner->messages[0].message, int(WM_VSCROLL));
    EXPECT_EQ(LOWORD(owner->messages[0].wParam), int(SB_PAGEUP));
    EXPECT_EQ(owner->messages[0].lParam, reinterpret_cast<intptr_t>(bar));
    EXPECT_EQ(bar->GetScrollPos(), 3);  // the owner decides
    EXPECT_EQ(bar->DrawnThumbTop(), 0);
    EXPECT_EQ(bar->RepeatTimer(), int(CMyScrollBar::TIMER_REPEAT));
    owner->Take();
    bar->SetPos(0);  // the owner's answer
    // A tick while the button stays down and the cursor inside repeats the press:
    // now the cursor is on the thumb, so it starts a drag.
    bar->OnRepeatTimer();
    EXPECT_TRUE(bar->IsDragging());
    Mouse(QEvent::MouseButtonRelease, 2);
    EXPECT_EQ(bar->RepeatTimer(), int(CMyScrollBar::TIMER_REPEAT));
    bar->OnRepeatTimer();  // the first tick that finds the button up stops it
    EXPECT_EQ(bar->RepeatTimer(), 0);
    owner->Take();

    // Paging down from the middle, then a press above the thumb stops the repeat.
    Set(0, 100, 10, 50);
    Mouse(QEvent::MouseButtonPress, 190);
    ASSERT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(LOWORD(owner->messages[0].wParam), int(SB_PAGEDOWN));
    EXPECT_EQ(bar->GetScrollPos(), 50);
    Mouse(QEvent::MouseButtonPress, 2);
    EXPECT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(bar->RepeatTimer(), 0);
    Mouse(QEvent::MouseButtonRelease, 2);
}

TEST_F(ScrollBarTest, DragPostsTrackOnChangesAndPositionOnceAtTheRelease) {
    Set(0, 100, 10, 0);  // 200 x 10 / 110 = 18: no raise
    Mouse(QEvent::MouseButtonPress, 5);
    EXPECT_TRUE(bar->IsDragging());
    Mouse(QEvent::MouseMove, 100);
    EXPECT_TRUE(owner->messages.empty());  // posted
    const int pos = bar->GetScrollPos();
    EXPECT_GT(pos, 40);
    EXPECT_LT(pos, 60);
    Mouse(QEvent::MouseMove, 100);  // same height: nothing
    Mouse(QEvent::MouseMove, 400);  // past the bottom: the maximum
    EXPECT_EQ(bar->GetScrollPos(), 100);
    Mouse(QEvent::MouseMove, -300);  // past the top: the minimum
    EXPECT_EQ(bar->GetScrollPos(), 0);
    Mouse(QEvent::MouseButtonRelease, -300);
    EXPECT_FALSE(bar->IsDragging());
    const auto msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LOWORD(msgs[size_t(i)].wParam), int(SB_THUMBTRACK));
    EXPECT_EQ(HIWORD(msgs[0].wParam), pos);
    EXPECT_EQ(HIWORD(msgs[1].wParam), 100);
    EXPECT_EQ(HIWORD(msgs[2].wParam), 0);
    EXPECT_EQ(LOWORD(msgs[3].wParam), int(SB_THUMBPOSITION));
    EXPECT_EQ(HIWORD(msgs[3].wParam), 0);
}

TEST_F(ScrollBarTest, WheelStepsSendThePositionAndNothingAtTheBounds) {
    Set(0, 3, 1, 0);
    bar->OnWheel(120, QPoint());
    EXPECT_TRUE(owner->messages.empty());
    bar->OnWheel(-120, QPoint());
    ASSERT_EQ(owner->messages.size(), 1u);
    EXPECT_EQ(LOWORD(owner->messages[0].wParam), int(SB_THUMBPOSITION));
    EXPECT_EQ(HIWORD(owner->messages[0].wParam), 1);
    EXPECT_EQ(bar->GetScrollPos(), 1);
    bar->OnWheel(-120, QPoint());
    bar->OnWheel(-120, QPoint());
    bar->OnWheel(-120, QPoint());  // at 3 already
    EXPECT_EQ(bar->GetScrollPos(), 3);
    EXPECT_EQ(owner->Take().size(), 3u);
}

TEST_F(ScrollBarTest, DegenerateBarsNeverDivideByZero) {
    for (QSize size : {QSize(15, 0), QSize(15, 10), QSize(15, 200)}) {
        bar->resize(size);
        for (auto [min, max, page] : {std::tuple{0, 0, 0}, {5, 5, 0}, {0, 100, 0}, {0, 0, 10}}) {
            Set(min, max, page, min);
            Mouse(QEvent::MouseButtonPress, 1);
            Mouse(QEvent::MouseMove, 7);
            Mouse(QEvent::MouseMove, 300);
            Mouse(QEvent::MouseButtonRelease, 300);
            bar->OnRepeatTimer();
            EXPECT_GE(bar->GetScrollPos(), min);
            EXPECT_LE(bar->GetScrollPos(), std::max(min, max));
            if (size.height() > 0) {
                EXPECT_FALSE(bar->Render(2).isNull());
            }
        }
    }
}

}  // namespace
