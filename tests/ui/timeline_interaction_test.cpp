// The timeline under the mouse: hit tests, presses on the ruler and the
// rows, drags, snapping on release and the seek handed to the main window.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "TimelineTestUtil.h"

using namespace tltest;

namespace {

void Mouse(QWidget* w, QEvent::Type type, int x, int y) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void Press(QWidget* w, int x, int y) { Mouse(w, QEvent::MouseButtonPress, x, y); }
void Move(QWidget* w, int x, int y) { Mouse(w, QEvent::MouseMove, x, y); }
void Release(QWidget* w, int x, int y) { Mouse(w, QEvent::MouseButtonRelease, x, y); }

// x of a time in a view of 580 pixels.
int XOf(const CTimeline& tl, LocalSeconds t) { return tl.TimeToX(t); }

TEST(TimelineHitTest, RowsAndRuler) {
    Rig rig;
    const CTimeline& tl = *rig.timeline;
    struct Case {
        int x, y, row;
    };
    const Case cases[] = {
        {0, 14, 0}, {300, 25, 0}, {580, 20, 0},  // right edge included
        {581, 20, -1}, {300, 26, -1}, {300, 13, -1}, {-1, 20, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tl.RowFromPoint(c.x, c.y), c.row) << c.x << "," << c.y;
}

TEST(TimelineInteraction, PressOnAStretchStartSeeksToIt) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(6), D(7)}});
    const int x = XOf(tl, D(6));
    ASSERT_EQ(tl.XToTime(x), D(6));
    Press(&tl, x, 20);
    EXPECT_TRUE(tl.m_bTracking);
    Release(&tl, x, 20);
    EXPECT_FALSE(tl.m_bTracking);
    ASSERT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(rig.host.played[0], D(6));
    EXPECT_EQ(tl.m_tPosition, D(6));
}

TEST(TimelineInteraction, PressOneSecondBeforeAStartEndsOnIt) {
    Rig rig(D(6));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(6, 0, 30), D(6, 0, 50)}});
    tl.SetZoomLevel(11);  // 06:00:00 to 06:01:00, about 9.7 pixels a second
    tl.m_tPosition = D(6, 0, 10);
    const int x = 281;  // 06:00:29
    ASSERT_EQ(tl.XToTime(x), D(6, 0, 29));
    Press(&tl, x, 20);
    Release(&tl, x, 20);
    ASSERT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(rig.host.played[0], D(6, 0, 30));
}

TEST(TimelineInteraction, GapSnapsToTheNearerEdge) {
    // The head ends on the edge; a seek to an end asks for the moment after
    // it, where the recording's last picture shows.
    struct Case {
        LocalSeconds old, press, target, seek;
    };
    const Case cases[] = {
        {D(6, 0, 5), D(6, 0, 15), D(6, 0, 10), D(6, 0, 11)},   // nearer the end before, though moving right
        {D(6, 0, 55), D(6, 0, 35), D(6, 0, 40), D(6, 0, 40)},  // nearer the start after, though moving left
        {D(6, 0, 45), D(6, 0, 2), D(6, 0, 5), D(6, 0, 5)},     // before the first: its start
        {D(6, 0, 5), D(6, 0, 58), D(6, 0, 50), D(6, 0, 51)},   // after the last: its end
    };
    for (const Case& c : cases) {
        Rig rig(D(6));
        CTimeline& tl = *rig.timeline;
        rig.Search({{D(6, 0, 5), D(6, 0, 10)}, {D(6, 0, 40), D(6, 0, 50)}});
        tl.SetZoomLevel(11);
        tl.m_tPosition = c.old;
        int x = 0;
        while (tl.XToTime(x) < c.press)
            ++x;
        ASSERT_EQ(tl.XToTime(x), c.press);
        Press(&tl, x, 20);
        EXPECT_EQ(tl.m_tPrevPosition, c.old);
        Release(&tl, x, 20);
        EXPECT_EQ(tl.m_tPosition, c.target) << c.press;
        ASSERT_EQ(rig.host.played.size(), 1u);
        EXPECT_EQ(rig.host.played[0], c.seek) << c.press;
    }
}

TEST(TimelineInteraction, DragMovesTheHeadAndSeeksOnlyOnRelease) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(1), D(23)}});
    Press(&tl, 100, 20);
    EXPECT_EQ(tl.m_nHeadX, 100);
    Move(&tl, 200, 40);  // y does not matter
    EXPECT_EQ(tl.m_nHeadX, 200);
    EXPECT_EQ(tl.m_tPosition, tl.XToTime(200));
    Move(&tl, -5, 20);   // outside the view: nothing moves
    Move(&tl, 580, 20);
    EXPECT_EQ(tl.m_nHeadX, 200);
    EXPECT_TRUE(rig.host.played.empty());
    // While the button is held the playback thread's updates are ignored.
    tl.SetPosition(D(22), TRUE);
    EXPECT_EQ(tl.m_tPosition, tl.XToTime(200));
    Release(&tl, 580, 20);
    ASSERT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(rig.host.played[0], tl.XToTime(200));
    // After the release the head stands where the position maps.
    const int head = tl.TimeToX(tl.m_tPosition);
    EXPECT_EQ(tl.m_nHeadX, head);
    // Moving without a press does nothing.
    Move(&tl, 300, 20);
    EXPECT_EQ(tl.m_nHeadX, head);
}

TEST(TimelineInteraction, PressOnTheRulerMovesThePosition) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(1), D(23)}});
    Press(&tl, 290, 5);
    EXPECT_TRUE(tl.m_bTracking);
    EXPECT_EQ(tl.m_tPosition, D(12));
    Release(&tl, 290, 5);
    ASSERT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(rig.host.played[0], D(12));
}

TEST(TimelineInteraction, PressBelowTheRowsDoesNothing) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(1), D(23)}});
    const LocalSeconds pos = tl.m_tPosition;
    Press(&tl, 290, 40);
    EXPECT_FALSE(tl.m_bTracking);
    Release(&tl, 290, 40);
    EXPECT_EQ(tl.m_tPosition, pos);
    EXPECT_TRUE(rig.host.played.empty());
}

TEST(TimelineInteraction, NoRecordedDayChosenMovesTheHeadWithoutSeeking) {
    Rig rig(D(5));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(1), D(23)}});
    rig.host.ready = FALSE;
    Press(&tl, 290, 20);
    Release(&tl, 290, 20);
    EXPECT_EQ(tl.m_tPosition, D(12));
    EXPECT_EQ(rig.host.readyAsked, 1);
    EXPECT_TRUE(rig.host.played.empty());
}

TEST(TimelineInteraction, PageButtonsDriveTheTimeline) {
    Rig rig(D(12, 30));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(12, 10), D(12, 20)}, {D(13, 40), D(13, 50)}});
    tl.SetZoomLevel(5);  // 12:00-13:00
    rig.ticks.now = 100000;
    tl.OnCommand(ID_TIMELINE_PGDN, 0);
    EXPECT_EQ(tl.m_tViewStart, D(13));
    EXPECT_EQ(tl.m_tPosition, D(13, 40));
    ASSERT_EQ(rig.host.jumps.size(), 1u);
    EXPECT_EQ(rig.host.jumps[0], std::make_pair(static_cast<int>(D(13, 40)), static_cast<int>(D(12, 10))));
    // Other command ids are ignored; row buttons select a row.
    tl.OnCommand(ID_TIMELINE_ROW_FIRST, 0);
    tl.OnCommand(5, 0);
    EXPECT_EQ(tl.m_tViewStart, D(13));
    EXPECT_EQ(tl.m_nCurRow, 0);
}

}  // namespace
