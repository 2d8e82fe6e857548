// The range bar: its picture, thumb hit tests, hover, and dragging the
// timeline's selection with its limits and crossings.
#include <gtest/gtest.h>

#include <QPainter>

#include "TimelineTestUtil.h"
#include "ui/timeline/TimelineArt.h"

using namespace tltest;

namespace {

// A day view at level 0 whose selection is written straight into the timeline: 6 h lands at x 145
// and 12 h at x 290, about 24.2 pixels an hour.
struct BarRig : Rig {
    CTrackBar& bar;
    CTimeline& tl;
    BarRig() : Rig(D(10)), bar(*trackBar), tl(*timeline) {
        // Level 0 view of the day; selection 06:00 to 12:00 (x 145 to 290).
        tl.m_nSelStart = static_cast<int>(D(6));
        tl.m_nSelEnd = static_cast<int>(D(12));
        // The thumbs read the selection only here; without this call they keep their old
        // positions.
        bar.SyncThumbsToTimeline();
    }
};

TEST(TrackBar, ThumbsFollowTheSelection) {
    BarRig r;
    EXPECT_EQ(r.bar.m_nThumbX1, 145);
    EXPECT_EQ(r.bar.m_nThumbX2, 290);
    EXPECT_EQ(r.bar.Value(), 0);
}

TEST(TrackBar, PictureAndColours) {
    BarRig r;
    (void)r.tl.Render();  // the ruler writes the highlight edges
    // The highlight edges come out equal to the thumb positions, 145 and 290.
    ASSERT_EQ(r.bar.m_nHighlightX1, 145);
    ASSERT_EQ(r.bar.m_nHighlightX2, 290);
    const QImage img = r.bar.Render();
    // In a 17-row picture, rows 12 to 15 form the groove at x 400, outside the selection; at x
    // 200, inside it, row 15 takes the selection colour.
    ASSERT_EQ(img.height(), 17);
    EXPECT_EQ(img.pixelColor(400, 2), ColorFromRef(0x616161)) << "background";
    EXPECT_EQ(img.pixelColor(400, 12), ColorFromRef(0x333333));
    EXPECT_EQ(img.pixelColor(400, 13), ColorFromRef(0x393939));
    EXPECT_EQ(img.pixelColor(400, 14), ColorFromRef(0x2F2F2F));
    EXPECT_EQ(img.pixelColor(400, 15), ColorFromRef(0x4F4F4F)) << "bottom band";
    EXPECT_EQ(img.pixelColor(200, 15), ColorFromRef(0x313131)) << "selection band";

    // Thumbs: the normal picture, then the disabled one while the parent is disabled.
    const QImage skin = lumivo::LoadTimelineBitmap(lumivo::kBmpTrackThumbs);
    ASSERT_EQ(skin.size(), QSize(28, 14));
    // The skin is 28 pixels wide, so it holds four pictures 7 pixels wide. Blending skin pixel
    // (picture * 7 + 3, 8) over the bar's background gives what the bar should show at the thumb's
    // x and row 11. That places the thumb's picture from x - 3 and y 3.
    const auto face = [&](int picture) {
        QImage back(1, 1, QImage::Format_RGB32);
        back.fill(ColorFromRef(0x616161));
        QPainter p(&back);
        p.drawImage(QPoint(0, 0), skin, QRect(picture * 7 + 3, 8, 1, 1));
        p.end();
        return back.pixelColor(0, 0);
    };
    EXPECT_EQ(img.pixelColor(145, 3 + 8), face(0));
    EXPECT_EQ(img.pixelColor(290, 3 + 8), face(0));
    r.window->setEnabled(false);
    const QImage disabled = r.bar.Render();
    EXPECT_EQ(disabled.pixelColor(145, 3 + 8), face(3));
    EXPECT_EQ(disabled.pixelColor(290, 3 + 8), face(3));
    // If the two faces matched, the disabled check above would prove nothing.
    EXPECT_NE(face(0), face(3));
}

// With no selection, row 15 keeps the plain groove colour and no thumb is drawn at x 145, so a
// press there grabs neither thumb.
TEST(TrackBar, NoSelectionShowsTheGrooveOnly) {
    Rig rig(D(10));
    const QImage img = rig.trackBar->Render();
    EXPECT_EQ(img.pixelColor(200, 15), ColorFromRef(0x4F4F4F));
    EXPECT_EQ(img.pixelColor(145, 8), ColorFromRef(0x616161));
    rig.trackBar->OnLButtonDown(145, 10);
    EXPECT_EQ(rig.trackBar->m_nThumbState1, 0);
    EXPECT_EQ(rig.trackBar->m_nThumbState2, 0);
}

TEST(TrackBar, ThumbHitTests) {
    BarRig r;
    struct Case {
        int x, y, state1, state2;
    };
    // For the thumb at 145 the hit area runs from x 142 to 147 and from y 3 to 16: x 141, x 148
    // and y 2 all miss.
    const Case cases[] = {
        {145, 10, 1, 0}, {142, 3, 1, 0},  {147, 16, 1, 0},  // the 6 x 14 rectangle
        {148, 10, 0, 0}, {141, 10, 0, 0}, {145, 2, 0, 0},   // outside it
        {290, 10, 0, 1},
    };
    for (const Case& c : cases) {
        // Releasing first drops any grab left by the previous case, so both states start at 0.
        r.bar.OnLButtonUp(0, 0);
        r.bar.OnLButtonDown(c.x, c.y);
        EXPECT_EQ(r.bar.m_nThumbState1, c.state1) << c.x << "," << c.y;
        EXPECT_EQ(r.bar.m_nThumbState2, c.state2) << c.x << "," << c.y;
    }
    // Where the thumbs overlap the end thumb wins.
    r.bar.OnLButtonUp(0, 0);
    // Moving the end thumb to 147 makes both hit areas cover x 145.
    r.bar.m_nThumbX2 = 147;
    r.bar.OnLButtonDown(145, 10);
    EXPECT_EQ(r.bar.m_nThumbState2, 1);
    EXPECT_EQ(r.bar.m_nThumbState1, 0);
    // A thumb at x 0 is not hit.
    r.bar.OnLButtonUp(0, 0);
    // A thumb at x 0 counts as no thumb, the same value the bar gives a selection end that lies
    // past the view.
    r.bar.m_nThumbX1 = 0;
    r.bar.OnLButtonDown(0, 10);
    EXPECT_EQ(r.bar.m_nThumbState1, 0);
}

TEST(TrackBar, Hover) {
    BarRig r;
    r.bar.OnMouseMove(290, 10);
    EXPECT_EQ(r.bar.m_nThumbState2, 2);
    r.bar.OnMouseMove(145, 10);
    EXPECT_EQ(r.bar.m_nThumbState1, 2);
    EXPECT_EQ(r.bar.m_nThumbState2, 0);
    r.bar.OnMouseMove(400, 10);
    EXPECT_EQ(r.bar.m_nThumbState1, 0);
    EXPECT_EQ(r.bar.m_nThumbState2, 0);
}

TEST(TrackBar, DragLimitsAndSelection) {
    {
        BarRig r;
        // A press at 146 on the thumb at 145 keeps an offset of -1. Pointer 200 puts the thumb at
        // 199, and the start becomes XToTime(201), two pixels right of the thumb. At pointer 20
        // the thumb stops at kDragLeft, but the time still comes from 19 + 2 = 21.
        r.bar.OnLButtonDown(146, 10);  // drag offset -1
        r.bar.OnMouseMove(200, 10);
        EXPECT_EQ(r.bar.m_nThumbX1, 199);
        EXPECT_EQ(r.tl.m_nSelStart, r.tl.XToTime(201));
        r.bar.OnMouseMove(20, 10);  // stops at x 122
        EXPECT_EQ(r.bar.m_nThumbX1, CTrackBar::kDragLeft);
        EXPECT_EQ(r.tl.m_nSelStart, r.tl.XToTime(21)) << "the time follows the pointer";
        int commands = 0;
        // Connected after the moves, so it counts only what the release emits: id 111, code 0,
        // value 0.
        QObject::connect(&r.bar, &CTrackBar::Command, [&](int id, int code, int value) {
            ++commands;
            EXPECT_EQ(id, 111);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(value, 0);
        });
        r.bar.OnLButtonUp(20, 10);
        EXPECT_EQ(commands, 1);
        EXPECT_EQ(r.bar.m_nThumbState1, 0);
        r.bar.OnLButtonUp(20, 10);
        EXPECT_EQ(commands, 1) << "only the end of a drag notifies";
    }
    {
        // Into the end thumb: it stops there and the selection is one moment;
        // the drag then belongs to the end thumb.
        BarRig r;
        // The start thumb is pushed to 400, stops against the end thumb at 290, and hands the drag
        // to it. Both ends of the selection then sit at XToTime(292).
        r.bar.OnLButtonDown(145, 10);
        r.bar.OnMouseMove(400, 10);
        EXPECT_EQ(r.bar.m_nThumbX1, 290);
        EXPECT_EQ(r.bar.m_nThumbX2, 290);
        EXPECT_EQ(r.bar.m_nThumbState2, 1);
        EXPECT_EQ(r.bar.m_nThumbState1, 0);
        EXPECT_EQ(r.tl.m_nSelStart, r.tl.m_nSelEnd);
        EXPECT_EQ(r.tl.m_nSelStart, r.tl.XToTime(292));
        // The end thumb now follows the pointer to 350 while the start thumb stays at 290.
        r.bar.OnMouseMove(350, 10);
        EXPECT_EQ(r.bar.m_nThumbX2, 350);
        EXPECT_EQ(r.tl.m_nSelEnd, r.tl.XToTime(352));
        EXPECT_EQ(r.bar.m_nThumbX1, 290);
    }
    {
        // The end thumb dragged left past the start thumb hands over.
        BarRig r;
        // Dragged from 290 to 100, the end thumb passes the start thumb at 145, so the drag moves
        // to the start thumb and the order start <= end still holds.
        r.bar.OnLButtonDown(290, 10);
        r.bar.OnMouseMove(100, 10);
        EXPECT_EQ(r.bar.m_nThumbState1, 1);
        EXPECT_EQ(r.bar.m_nThumbState2, 0);
        EXPECT_LE(r.bar.m_nThumbX1, r.bar.m_nThumbX2);
        EXPECT_LE(r.tl.m_nSelStart, r.tl.m_nSelEnd);
    }
    {
        // No end thumb (the selection ends after the view): the start thumb
        // stops 12 pixels before the right edge.
        BarRig r;
        // A selection end 600 s past the day's end lies outside the view, so syncing leaves no end
        // thumb (x 0).
        r.tl.m_nSelEnd = static_cast<int>(D(0) + 86400 + 600);
        r.bar.SyncThumbsToTimeline();
        ASSERT_EQ(r.bar.m_nThumbX2, 0);
        r.bar.OnLButtonDown(145, 10);
        r.bar.OnMouseMove(700, 10);
        // The start thumb stops at 581 - 12 = 569, and its time is held to the view's last second.
        EXPECT_EQ(r.bar.m_nThumbX1, 581 - 12);
        EXPECT_EQ(r.tl.m_nSelStart, r.tl.m_tViewEnd - 1) << "a time past the view is its last second";
    }
}

TEST(TrackBar, PointerTimeAtOrBeforeZeroLeavesTheSelection) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    tl.ClearSegments();  // position 0
    // The round trip through level 1 leaves a level-0 view starting at time 0, as asserted next;
    // 7200 s then maps to x 48.
    tl.SetZoomLevel(1);
    tl.SetZoomLevel(0);  // the view of 1970-01-01
    ASSERT_EQ(tl.m_tViewStart, 0);
    tl.m_nSelStart = 7200;
    tl.m_nSelEnd = 43200;
    rig.trackBar->SyncThumbsToTimeline();
    ASSERT_EQ(rig.trackBar->m_nThumbX1, 48);
    rig.trackBar->OnLButtonDown(48, 10);
    // Pointer -30 gives a time at or before 0: the thumb still stops at kDragLeft, but both
    // selection times stay as they were.
    rig.trackBar->OnMouseMove(-30, 10);
    EXPECT_EQ(rig.trackBar->m_nThumbX1, CTrackBar::kDragLeft) << "the thumb still moves";
    EXPECT_EQ(tl.m_nSelStart, 7200);
    EXPECT_EQ(tl.m_nSelEnd, 43200);
}

// A bar with no timeline attached moves its thumb with the pointer (offset 0, so 150 to 200) and
// touches no selection.
TEST(TrackBar, UnboundOrZeroWideTimelineMovesOnlyTheThumb) {
    testsupport::EnsureQtApp();
    CTrackBar bar;
    bar.resize(300, 17);
    bar.m_nThumbX1 = 150;
    bar.OnLButtonDown(150, 10);
    bar.OnMouseMove(200, 10);
    EXPECT_EQ(bar.m_nThumbX1, 200);

    Rig rig(D(10), 1);
    rig.timeline->m_nSelStart = static_cast<int>(D(6));
    rig.timeline->m_nSelEnd = static_cast<int>(D(7));
    // Widening the bar to 300 keeps x 200 on it; the thumb moves, but the timeline's selection
    // start stays at D(6).
    rig.trackBar->resize(300, 17);
    rig.trackBar->m_nThumbX1 = 150;
    rig.trackBar->OnLButtonDown(150, 10);
    rig.trackBar->OnMouseMove(200, 10);
    EXPECT_EQ(rig.trackBar->m_nThumbX1, 200);
    EXPECT_EQ(rig.timeline->m_nSelStart, static_cast<int>(D(6)));
}

}  // namespace
