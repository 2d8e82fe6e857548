// The timeline's model: zoom views, page rules, paging and its debounce,
// positions, seek and snap targets. Every case runs under several zones and
// must give the same times: the timeline never converts to local time.
#include <gtest/gtest.h>

#include "TimelineTestUtil.h"

using namespace tltest;

namespace {

class TimelineModel : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { zone = std::make_unique<ScopedZone>(GetParam()); }
    void TearDown() override { zone.reset(); }
    std::unique_ptr<ScopedZone> zone;
};

INSTANTIATE_TEST_SUITE_P(Zones, TimelineModel, ::testing::ValuesIn(kZones));

TEST_P(TimelineModel, ZoomViewsAtEveryLevel) {
    struct Case {
        int level;
        LocalSeconds start, end;
    };
    const Case cases[] = {
        {0, D(0), D(0) + 86400},    {1, D(0), D(12)},          {2, D(6), D(12)},
        {3, D(9), D(12)},           {4, D(10), D(12)},         {5, D(10), D(11)},
        {6, D(10, 30), D(11, 6)},   {7, D(10, 40), D(11, 4)},  {8, D(10, 40), D(10, 52)},
        {9, D(10, 45), D(10, 51)},  {10, D(10, 46), D(10, 48)}, {11, D(10, 47), D(10, 48)},
    };
    Rig rig(D(10, 47, 23));
    CTimeline& tl = *rig.timeline;
    for (const Case& c : cases) {
        tl.SetZoomLevel(c.level);
        EXPECT_EQ(tl.m_nZoom, c.level);
        EXPECT_EQ(tl.m_tViewStart, c.start) << "level " << c.level;
        EXPECT_EQ(tl.m_tViewEnd, c.end) << "level " << c.level;
        EXPECT_EQ(tl.m_tViewEnd - tl.m_tViewStart, CTimeline::ZoomSpan(c.level));
        EXPECT_EQ(tl.m_tPosition, D(10, 47, 23)) << "zooming keeps the position";
    }
    // Level 6 from a later minute of the hour starts at the half hour.
    tl.SetZoomLevel(6);
    EXPECT_EQ(tl.m_tViewStart, D(10, 30));
    EXPECT_EQ(tl.m_tViewEnd, D(11, 6));
}

TEST_P(TimelineModel, ZoomStopsAtBothEnds) {
    Rig rig;
    CTimeline& tl = *rig.timeline;
    tl.SetZoomLevel(11);
    const LocalSeconds start = tl.m_tViewStart;
    EXPECT_EQ(tl.ZoomIn(), 11);
    EXPECT_EQ(tl.m_tViewStart, start);
    tl.SetZoomLevel(0);
    tl.ZoomOut();
    EXPECT_EQ(tl.m_nZoom, 0);
    EXPECT_EQ(tl.m_tViewStart, D(0));
    tl.SetZoomLevel(12);
    tl.SetZoomLevel(-1);
    EXPECT_EQ(tl.m_nZoom, 0);
    // One step in and out from the whole day.
    EXPECT_EQ(tl.ZoomIn(), 1);
    EXPECT_EQ(tl.m_tViewStart, D(0));
    EXPECT_EQ(tl.m_tViewEnd, D(12));
}

TEST_P(TimelineModel, PageButtonRules) {
    struct Case {
        int level;
        LocalSeconds around;
        bool up, down;
    };
    const Case cases[] = {
        {0, D(10), false, false},
        {0, D(0), false, false},
        {5, D(23, 30), true, false},   // 23:00-24:00: the view end + 60 s would be tomorrow
        {5, D(22, 30), true, true},    // 22:00-23:00
        {5, D(0, 30), false, true},    // starts at midnight
        {1, D(13), true, false},       // 12:00-24:00
        {1, D(1), false, true},        // 00:00-12:00
        {11, D(23, 58, 30), true, true},  // 23:58-23:59: the last minute can still be paged to
        {11, D(23, 59, 30), true, false}, // the last minute itself
        {6, D(23, 0, 10), true, true},    // 23:00-23:36
        {6, D(23, 40), true, false},      // 23:30-00:06
    };
    Rig rig;
    CTimeline& tl = *rig.timeline;
    rig.window->show();
    for (const Case& c : cases) {
        tl.SetZoomLevel(0);  // the whole day: the position moves without paging
        tl.SetPosition(c.around, TRUE);
        tl.SetZoomLevel(c.level);
        EXPECT_EQ(static_cast<bool>(tl.CanPagePrev()), c.up) << c.level << " " << c.around;
        EXPECT_EQ(static_cast<bool>(tl.CanPageNext()), c.down) << c.level << " " << c.around;
        EXPECT_EQ(rig.pgUp->isVisible(), c.up) << c.level << " " << c.around;
        EXPECT_EQ(rig.pgDn->isVisible(), c.down) << c.level << " " << c.around;
    }
    // Hidden with the timeline, back with it.
    tl.SetZoomLevel(5);
    tl.hide();
    EXPECT_FALSE(rig.pgUp->isVisible());
    EXPECT_FALSE(rig.pgDn->isVisible());
    EXPECT_TRUE(tl.CanPagePrev() || tl.CanPageNext());
    tl.show();
    EXPECT_EQ(rig.pgUp->isVisible(), static_cast<bool>(tl.CanPagePrev()));
    EXPECT_EQ(rig.pgDn->isVisible(), static_cast<bool>(tl.CanPageNext()));
}

TEST_P(TimelineModel, PagingToTheLastMinuteOfTheDay) {
    Rig rig(D(23, 57, 30));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(23, 50), D(23, 59, 59)}});
    tl.SetZoomLevel(11);
    EXPECT_EQ(tl.m_tViewStart, D(23, 50));
    for (int i = 0; i < 9; ++i) {
        rig.ticks.now += 1000;
        tl.OnCommand(ID_TIMELINE_PGDN, 0);
    }
    EXPECT_EQ(tl.m_tViewStart, D(23, 59));
    EXPECT_EQ(tl.m_tPosition, D(23, 59)) << "a stretch runs across the view start";
    EXPECT_FALSE(tl.CanPageNext());
    rig.ticks.now += 1000;
    tl.OnCommand(ID_TIMELINE_PGDN, 0);
    EXPECT_EQ(tl.m_tViewStart, D(23, 59)) << "never out of the day";
}

TEST_P(TimelineModel, PagingMovesToRecordedMoments) {
    Rig rig(D(9));
    CTimeline& tl = *rig.timeline;
    // 09:00-09:20, 10:40-11:10 (across 11:00), 13:15-13:20.
    rig.Search({{D(9), D(9, 20)}, {D(10, 40), D(11, 10)}, {D(13, 15), D(13, 20)}});
    EXPECT_EQ(tl.m_tPosition, D(9));
    tl.SetZoomLevel(5);  // 09:00-10:00
    ASSERT_EQ(tl.m_tViewStart, D(9));

    tl.PageNext();  // 10:00-11:00: first start inside the view
    EXPECT_EQ(tl.m_tViewStart, D(10));
    EXPECT_EQ(tl.m_tPosition, D(10, 40));
    EXPECT_EQ(tl.m_tPrevPosition, D(9));

    tl.PageNext();  // 11:00-12:00: a stretch runs across the start
    EXPECT_EQ(tl.m_tPosition, D(11));

    tl.PageNext();  // 12:00-13:00: nothing recorded
    EXPECT_EQ(tl.m_tPosition, D(12));

    tl.PageNext();  // 13:00-14:00
    EXPECT_EQ(tl.m_tPosition, D(13, 15));

    tl.PagePrev();  // 12:00-13:00: nothing, the view start
    EXPECT_EQ(tl.m_tViewStart, D(12));
    EXPECT_EQ(tl.m_tPosition, D(12));

    tl.PagePrev();  // 11:00-12:00: the latest end, inside the view
    EXPECT_EQ(tl.m_tPosition, D(11, 10));

    tl.PagePrev();  // 10:00-11:00: the stretch ends after the view; lowered to its last second
    EXPECT_EQ(tl.m_tPosition, D(11) - 1);
}

TEST_P(TimelineModel, PagingBackStopsAtMidnight) {
    Rig rig(D(0, 40));
    CTimeline& tl = *rig.timeline;
    tl.SetZoomLevel(6);  // 00:30-01:06
    ASSERT_EQ(tl.m_tViewStart, D(0, 30));
    ASSERT_TRUE(tl.CanPagePrev());
    tl.PagePrev();
    EXPECT_EQ(tl.m_tViewStart, D(0));
    EXPECT_EQ(tl.m_tViewEnd, D(0, 36));
    EXPECT_FALSE(tl.CanPagePrev());
    tl.PagePrev();
    EXPECT_EQ(tl.m_tViewStart, D(0));
}

TEST_P(TimelineModel, PageDebounceOnA64BitClock) {
    struct Step {
        uint64_t at;
        int command;
        bool acts;
    };
    const uint64_t wrap = uint64_t(1) << 32;
    const std::vector<std::vector<Step>> runs = {
        // Two "PgUp" 200 ms apart: the second is dropped; 500 ms later it acts.
        {{10000, ID_TIMELINE_PGUP, true}, {10200, ID_TIMELINE_PGUP, false}, {10500, ID_TIMELINE_PGUP, true}},
        // "PgDn" clears the last tick: a "PgUp" 200 ms later acts.
        {{10000, ID_TIMELINE_PGDN, true}, {10200, ID_TIMELINE_PGUP, true}, {10300, ID_TIMELINE_PGUP, false}},
        // Across 2^32 ms (49.7 days) nothing wraps.
        {{wrap - 100, ID_TIMELINE_PGUP, true}, {wrap + 300, ID_TIMELINE_PGUP, false},
         {wrap + 400, ID_TIMELINE_PGUP, true}},
        // The first command after a long uptime acts at once.
        {{5 * wrap, ID_TIMELINE_PGUP, true}},
    };
    for (const auto& run : runs) {
        Rig rig(D(12, 30));
        CTimeline& tl = *rig.timeline;
        rig.Search({{D(12, 30), D(12, 40)}});  // without a stretch the page commands do nothing
        tl.SetZoomLevel(5);  // 12:00-13:00, both directions allowed for a few pages
        for (const Step& s : run) {
            rig.ticks.now = s.at;
            const LocalSeconds before = tl.m_tViewStart;
            const int asked = rig.host.readyAsked;
            tl.OnCommand(s.command, 0);
            EXPECT_EQ(tl.m_tViewStart != before, s.acts) << s.at;
            EXPECT_EQ(rig.host.readyAsked != asked, s.acts) << "the seek runs only when accepted";
        }
    }
}

TEST_P(TimelineModel, RefusedPageStillSeeksFromThePosition) {
    Rig rig(D(0, 20));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(0, 10), D(0, 30)}, {D(1, 0), D(1, 5)}});
    tl.SetZoomLevel(5);  // 00:00-01:00: "PgUp" not allowed
    rig.ticks.now = 1000;
    tl.OnCommand(ID_TIMELINE_PGUP, 0);
    EXPECT_EQ(tl.m_tViewStart, D(0));
    ASSERT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(rig.host.played[0], D(0, 10));

    // "PgDn" hands the position and the previous one to the main window.
    rig.ticks.now = 5000;
    tl.OnCommand(ID_TIMELINE_PGDN, 0);
    ASSERT_EQ(rig.host.jumps.size(), 1u);
    EXPECT_EQ(rig.host.jumps[0].first, D(1, 0));
    EXPECT_EQ(rig.host.jumps[0].second, D(0, 10));

    // Not ready: no seek.
    rig.host.ready = FALSE;
    rig.ticks.now = 10000;
    tl.OnCommand(ID_TIMELINE_PGUP, 0);
    EXPECT_EQ(rig.host.played.size(), 1u);
    EXPECT_EQ(tl.m_tViewStart, D(0)) << "the page itself still moved";
}

TEST_P(TimelineModel, PagingClearsTheSelection) {
    Rig rig(D(10, 30));
    CTimeline& tl = *rig.timeline;
    tl.SetZoomLevel(5);
    tl.m_nSelStart = static_cast<int>(D(10, 10));
    tl.m_nSelEnd = static_cast<int>(D(10, 20));
    rig.trackBar->SyncThumbsToTimeline();
    EXPECT_NE(rig.trackBar->m_nThumbX1, 0);
    tl.PageNext();
    EXPECT_EQ(tl.m_nSelStart, 0);
    EXPECT_EQ(tl.m_nSelEnd, 0);
    EXPECT_EQ(rig.trackBar->m_nThumbX1, 0);
    EXPECT_EQ(rig.trackBar->m_nThumbX2, 0);
}

TEST_P(TimelineModel, SeekTargets) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(10, 10)}, {D(10, 30), D(10, 40)}, {D(11), D(11)}});
    struct Case {
        LocalSeconds t, prev, target;
    };
    const Case cases[] = {
        {D(10, 5), D(12), D(10, 5)},      // recorded: the time itself
        {D(10), D(9), D(10)},             // the first second of a stretch
        {D(10, 30) - 1, D(9), D(10, 30)}, // a second before, moving right: that start
        {D(10, 20), D(10), D(10, 30)},    // gap, moving right: next start
        {D(10, 20), D(10, 50), D(10, 10)}, // gap, moving left: previous end
        {D(10, 20), D(10, 20), D(10, 30)}, // gap, not moving: counts as right
        {D(11), D(0), D(11)},             // a one-second stretch
        {D(12), D(0), D(11)},             // after the last, moving right: the latest end
        {D(9), D(12), D(10)},             // before the first, moving left: the earliest start
    };
    for (const Case& c : cases)
        EXPECT_EQ(tl.SeekTarget(static_cast<int>(c.t), static_cast<int>(c.prev)), c.target) << c.t << " " << c.prev;

    EXPECT_TRUE(tl.IsRecordedTime(static_cast<int>(D(10, 40))));
    EXPECT_FALSE(tl.IsRecordedTime(static_cast<int>(D(10, 40) + 1)));
    EXPECT_EQ(tl.NearestBoundary(0, static_cast<int>(D(10, 14))), D(10, 10));
    EXPECT_EQ(tl.NearestBoundary(0, static_cast<int>(D(10, 26))), D(10, 30));
    EXPECT_EQ(tl.NearestBoundary(0, static_cast<int>(D(10, 20))), D(10, 10)) << "first found wins a tie";
    EXPECT_EQ(tl.NearestBoundary(1, static_cast<int>(D(10, 20))), 0) << "a row not in use";
}

TEST_P(TimelineModel, EmptyTimelineAnswersNothing) {
    Rig rig;
    CTimeline& tl = *rig.timeline;
    EXPECT_FALSE(tl.HasSegments());
    EXPECT_EQ(tl.NextSegmentStart(static_cast<int>(D(10))), 0);
    EXPECT_EQ(tl.PrevSegmentEnd(static_cast<int>(D(10))), 0);
    EXPECT_EQ(tl.FirstShownStart(0), 0);
    EXPECT_EQ(tl.LastShownEnd(0), 0);
    EXPECT_EQ(tl.PageStartTime(0), 0);
    EXPECT_EQ(tl.PageEndTime(0), 0);
    EXPECT_EQ(tl.SnapTarget(0), -1);
    EXPECT_FALSE(tl.IsRecordedTime(static_cast<int>(D(10))));
}

TEST_P(TimelineModel, SnapTargets) {
    struct Case {
        LocalSeconds press, snapped;
    };
    const Case cases[] = {
        {D(10, 5), D(10, 5)},    // inside a stretch: stays
        {D(10), D(10)},          // on a start: stays
        {D(10, 14), D(10, 10)},  // gap, nearer the previous end
        {D(10, 26), D(10, 30)},  // gap, nearer the next start
        {D(9, 30), D(10)},       // before the first: its start
        {D(11, 30), D(10, 40)},  // after the last: its end
    };
    for (const Case& c : cases) {
        Rig rig(D(10));
        CTimeline& tl = *rig.timeline;
        rig.Search({{D(10), D(10, 10)}, {D(10, 30), D(10, 40)}});
        tl.m_tPosition = c.press;
        tl.SnapPosition();
        EXPECT_EQ(tl.m_tPosition, c.snapped) << c.press;
    }
}

TEST_P(TimelineModel, SetPositionRules) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(10, 10)}, {D(10, 30), D(10, 40)}});
    tl.SetZoomLevel(5);  // 10:00-11:00

    tl.SetPosition(86399, TRUE);
    EXPECT_EQ(tl.m_tPosition, D(10)) << "before 1970-01-02";
    tl.m_bTracking = TRUE;
    tl.SetPosition(D(10, 35), TRUE);
    EXPECT_EQ(tl.m_tPosition, D(10)) << "the user holds the mouse";
    tl.m_bTracking = FALSE;

    // Without follow the position stays in the recorded part of the view.
    tl.SetPosition(D(10, 50), FALSE);
    EXPECT_EQ(tl.m_tPosition, D(10, 40));
    tl.SetPosition(D(10, 20), FALSE);
    EXPECT_EQ(tl.m_tPosition, D(10, 20)) << "between two stretches it is left alone";
    // With follow the position goes anywhere in the view.
    tl.SetPosition(D(10, 50), TRUE);
    EXPECT_EQ(tl.m_tPosition, D(10, 50));
    // Outside the view on the same day with follow: a page later.
    tl.SetPosition(D(11, 20), TRUE);
    EXPECT_EQ(tl.m_tViewStart, D(11));
    EXPECT_EQ(tl.m_tPosition, D(11)) << "paging put it on the view's start";
    // Another day: the view goes there at the same level.
    tl.SetPosition(T(2024, 3, 6, 15, 10), TRUE);
    EXPECT_EQ(tl.m_tViewStart, T(2024, 3, 6, 15));
    EXPECT_EQ(tl.m_nZoom, 5);
    EXPECT_EQ(tl.m_tPosition, T(2024, 3, 6, 15, 10));
    // Without follow on a day with no stretch in the view the time stays.
    tl.SetPosition(T(2024, 3, 7, 9, 10), FALSE);
    EXPECT_EQ(tl.m_tPosition, T(2024, 3, 7, 9, 10));
}

TEST_P(TimelineModel, PlaybackTimeBringsTheViewAlong) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(16)}});
    tl.SetZoomLevel(8);  // 10:00-10:12
    ASSERT_EQ(tl.m_tViewStart, D(10));
    tl.FollowPlaybackTime(static_cast<int>(D(10, 5)));
    EXPECT_EQ(tl.m_tPosition, D(10, 5));
    EXPECT_EQ(tl.m_tViewStart, D(10));
    // Outside the view: the view moves there and keeps its level.
    tl.FollowPlaybackTime(static_cast<int>(D(14, 33, 20)));
    EXPECT_EQ(tl.m_nZoom, 8);
    EXPECT_EQ(tl.m_tViewStart, D(14, 30));
    EXPECT_EQ(tl.m_tPosition, D(14, 33, 20));
    // Into the next day.
    tl.FollowPlaybackTime(static_cast<int>(T(2024, 3, 6, 0, 0, 5)));
    EXPECT_EQ(tl.m_nZoom, 8);
    EXPECT_EQ(tl.m_tViewStart, T(2024, 3, 6));
    EXPECT_EQ(tl.m_tPosition, T(2024, 3, 6, 0, 0, 5));
    // The zoom reset shows the whole day around the position.
    tl.ShowWholeDay();
    EXPECT_EQ(tl.m_nZoom, 0);
    EXPECT_EQ(tl.m_tViewStart, T(2024, 3, 6));
}

TEST_P(TimelineModel, APlaybackTimeAtTheViewsEndMovesTheViewLikeOneAfterIt) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(16)}});
    tl.SetZoomLevel(8);  // 10:00-10:12; 10:12 is the next view's
    ASSERT_EQ(tl.m_tViewEnd, D(10, 12));
    tl.FollowPlaybackTime(static_cast<int>(D(10, 12)));
    EXPECT_EQ(tl.m_tPosition, D(10, 12));
    EXPECT_EQ(tl.m_nZoom, 8);
    EXPECT_EQ(tl.m_tViewStart, D(10, 10));  // aligned around the time, as for 10:12:01
    tl.FollowPlaybackTime(static_cast<int>(D(10, 22, 1)));
    EXPECT_EQ(tl.m_tViewStart, D(10, 20));
}

TEST_P(TimelineModel, SegmentsAddSortAndClear) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    tl.SetZoomLevel(5);
    // A later day first, then an earlier one; equal starts keep their order.
    const LocalSeconds d6 = T(2024, 3, 6, 8);
    tl.AddSegment(static_cast<int>(d6), static_cast<int>(d6 + 100));
    EXPECT_EQ(tl.m_nZoom, 0) << "the first stretch shows its whole day";
    EXPECT_EQ(tl.m_tViewStart, T(2024, 3, 6));
    tl.AddSegment(static_cast<int>(d6 - 50), static_cast<int>(d6 + 10));
    tl.AddSegment(static_cast<int>(D(9)), static_cast<int>(D(9, 30)));
    tl.AddSegment(static_cast<int>(D(9)), static_cast<int>(D(9, 5)));
    tl.AddSegment(static_cast<int>(D(7)), static_cast<int>(D(7)));  // one second
    tl.UpdateRowRanges();
    const auto& all = tl.AllSegments(0);
    ASSERT_EQ(all.size(), 5u);
    const std::pair<LocalSeconds, LocalSeconds> want[] = {
        {D(7), D(7)}, {D(9), D(9, 30)}, {D(9), D(9, 5)}, {d6 - 50, d6 + 10}, {d6, d6 + 100}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(all[i].start, want[i].first) << i;
        EXPECT_EQ(all[i].end, want[i].second) << i;
        EXPECT_EQ(all[i].kind, 1);
        EXPECT_EQ(tl.ShownSegments(0)[i].start, want[i].first) << i;
    }
    // Both days answer for their own stretches.
    EXPECT_TRUE(tl.IsRecordedTime(static_cast<int>(D(9, 20))));
    EXPECT_TRUE(tl.IsRecordedTime(static_cast<int>(d6 - 20)));
    EXPECT_EQ(tl.NextSegmentStart(static_cast<int>(D(10))), d6 - 50);

    // Start after end: the message, nothing added.
    tl.AddSegment(static_cast<int>(D(12)), static_cast<int>(D(11)));
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].first, QStringLiteral("Date input is invalid"));
    EXPECT_EQ(rig.host.messages[0].second, QStringLiteral("Timeline"));
    EXPECT_EQ(tl.AllSegments(0).size(), 5u);

    tl.ClearSegments();
    EXPECT_FALSE(tl.HasSegments());
    EXPECT_TRUE(tl.AllSegments(0).empty());
    EXPECT_EQ(tl.m_tPosition, 0);
    EXPECT_EQ(tl.m_nHeadX, -1);
}

TEST_P(TimelineModel, NeighbourEdgesOfTheDay) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(10, 10)}, {D(10, 30), D(10, 40)}});
    EXPECT_EQ(tl.NextSegmentStart(static_cast<int>(D(11))), D(10, 40)) << "after the last: its end";
    EXPECT_EQ(tl.PrevSegmentEnd(static_cast<int>(D(9))), D(10)) << "before the first: its start";
    EXPECT_EQ(tl.NextSegmentStart(static_cast<int>(D(10, 20))), D(10, 30));
    EXPECT_EQ(tl.PrevSegmentEnd(static_cast<int>(D(10, 20))), D(10, 10));
}

TEST_P(TimelineModel, TimeAndPixelMapping) {
    Rig rig(D(10));
    CTimeline& tl = *rig.timeline;
    ASSERT_EQ(tl.m_nWidth, 580);
    EXPECT_EQ(tl.TimeToX(D(0)), 0);
    EXPECT_EQ(tl.TimeToX(D(12)), 290);
    EXPECT_EQ(tl.TimeToX(D(0) + 86399), 579);
    EXPECT_EQ(tl.XToTime(290), D(12));
    EXPECT_EQ(tl.XToTime(1), D(0) + 148);
    // Far outside the view the pixel stays finite and on the right side.
    EXPECT_LT(tl.TimeToX(D(0) - (int64_t(1) << 50)), 0);
    EXPECT_GT(tl.TimeToX(D(0) + (int64_t(1) << 50)), 580);
    // A selection inside the view, outside it, and none.
    tl.m_nSelStart = static_cast<int>(D(6));
    tl.m_nSelEnd = static_cast<int>(D(0) + 86400);
    EXPECT_EQ(tl.SelStartX(), 145);
    EXPECT_EQ(tl.SelEndX(), 0);
    tl.m_nSelStart = 0;
    EXPECT_EQ(tl.SelStartX(), 0);
}

TEST_P(TimelineModel, ZeroWidthChangesNothing) {
    Rig rig(D(10), 1);  // client width 1: the view is 0 wide
    CTimeline& tl = *rig.timeline;
    rig.Search({{D(10), D(10, 10)}});
    ASSERT_EQ(tl.m_nWidth, 0);
    const LocalSeconds pos = tl.m_tPosition;
    tl.OnLButtonDown(0, 5);
    tl.OnMouseMove(0, 5);
    tl.OnLButtonUp(0, 5);
    EXPECT_EQ(tl.m_tPosition, pos);
    EXPECT_FALSE(tl.m_bTracking);
    EXPECT_TRUE(rig.host.played.empty());
    EXPECT_EQ(tl.XToTime(100), tl.m_tViewStart);
    (void)tl.Render();  // paints without dividing by zero
}

}  // namespace
