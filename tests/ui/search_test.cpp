// The main window's event search and time search on the offscreen platform:
// the queries and their rows, the date selectors, the timeline's stretches,
// the places to play from and the moves between recordings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "recording/SDCardLoaderTovra.h"
#include "recording/SDCardLoaderMirex.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/HeldClock.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RecordingBuilder.h"
#include "support/ScopedTimeZone.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

struct Stretch {
    LocalSeconds start;
    LocalSeconds end;
    DbValue event;
    int fileNumber = 99;
};

class SearchTest : public MainWindowFixture<> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dlg->OnInitDialog());
    }

    CMultiLineListBox* Results() { return qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS)); }
    std::vector<QString> Texts() {
        std::vector<QString> t;
        for (const auto& m : services.messages)
            t.push_back(m.text);
        return t;
    }

    // A card with the given stretches (one time spot at each start) and a
    // recording file so that the card loads.
    std::string Card(int layout, const std::vector<Stretch>& stretches, const std::string& name = "card") {
        CardBuilder b(dir.File(name), layout);
        int index = 1000;
        for (const Stretch& s : stretches) {
            PdbRow row;
            row.fileNumber = s.fileNumber;
            row.dbIndex = ++index;
            row.startTime = DbTime(s.start);
            row.endTime = DbTime(s.end);
            row.event = s.event;
            b.AddStretch(row);
            SdbRow spot;
            spot.fileNumber = s.fileNumber;
            spot.dbIndex = index;
            spot.spotTime = row.startTime;
            spot.event = layout == DB_LAYOUT_SQLT3 ? DbValue(8) : DbValue("NORMAL");
            b.AddSpot(spot);
        }
        b.AddFile("rec/99.dat", "x");
        if (stretches.empty()) {
            SdbRow spot;
            spot.fileNumber = 99;
            spot.spotTime = DbTime(2013, 1, 1);
            b.AddSpot(spot);
        }
        b.Finish();
        return b.Folder();
    }
    // Loads the card from the folder button of the Event Search or the Time
    // Search panel.
    void Load(const std::string& folder, int panel) {
        services.folder = folder;
        dlg->SwitchTab(panel);
        LoadFolder(panel);
    }
    void LoadForEvents(const std::string& folder) { Load(folder, VIEW_EVENT_SEARCH); }
    void LoadForTime(const std::string& folder) { Load(folder, VIEW_TIME_SEARCH); }
    void Search(int kind) {
        Combo(D::IDC_EVENT_KIND)->setCurrentIndex(kind);
        dlg->OnEventSearch();
    }
    // A card of the layout with two 3-second Motion-JPEG recordings, at 10:00
    // and 10:10 on 4 October 2013, each an event (of kind 0 in the SQLT_3
    // layout); loaded for the Event Search and searched over that day: two
    // rows. paths[] gets the recordings' paths.
    void SearchTwoEvents(int layout, const std::string& name, std::string paths[2]) {
        CardBuilder b(dir.File(name), layout);
        const int format = layout == DB_LAYOUT_SQLT3 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
        for (int i = 0; i < 2; ++i) {
            ClipSpec clip;
            clip.start = LocalTime(2013, 10, 4, 10, 10 * i, 0);
            clip.seconds = 3;
            clip.fps = 2;
            clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
            const DbValue alarm(0);  // "TS" in the numbered layout
            paths[i] = b.AddClip(i + 1, format, clip, "rec", layout == DB_LAYOUT_SQLT3 ? &alarm : nullptr);
        }
        b.Finish();
        LoadForEvents(b.Folder());
        SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 23, 59);
        Search(0);
        ASSERT_EQ(Results()->GetCount(), 2);
    }
    std::vector<QString> Rows() {
        std::vector<QString> rows;
        for (int i = 0; i < Results()->GetCount(); ++i)
            rows.push_back(Results()->GetItem(i)->text1);
        return rows;
    }
    // Returns once the Time Search's playback step under way is over: its
    // last act posts the time it showed to the timeline, told apart from
    // every earlier position by one that no post carries. All the step
    // posted before (message boxes among them) has landed by then.
    void AwaitTimelineStep() {
        CTimeline* tl = dlg->Timeline();
        tl->m_tPosition = -1;
        ASSERT_TRUE(PumpUntil([&] { return tl->m_tPosition != -1; }));
        ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
    }
};

LocalSeconds T(int y, int mo, int d, int h, int mi, int s) {
    return LocalTime(y, mo, d, h, mi, s);
}

// ------------------------------------------------------------ event search

// Event columns: numbers in the SQLT_3 layout, texts in the numbered one.
class EventSearchLayouts : public SearchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EventSearchLayouts, RangeBoundsKindsAndRowsAreTheSameInEveryZone) {
    ScopedTimeZone zone(GetParam());
    for (int layout : {DB_LAYOUT_SQLT3, DB_LAYOUT_NUMBERED}) {
        SCOPED_TRACE(layout);
        const bool sqlt = layout == DB_LAYOUT_SQLT3;
        const DbValue md = sqlt ? DbValue(int(EVENT_MD)) : DbValue("MD");
        const DbValue ts = sqlt ? DbValue(int(EVENT_TS)) : DbValue("TS");
        const std::vector<Stretch> stretches = {
            {T(2013, 10, 4, 9, 59, 59), T(2013, 10, 4, 10, 5, 0), md},   // before From
            {T(2013, 10, 4, 10, 0, 0), T(2013, 10, 4, 10, 0, 30), md},   // at From
            {T(2013, 10, 4, 10, 30, 0), T(2013, 10, 4, 10, 30, 0), md},  // no length: no row
            {T(2013, 10, 4, 11, 29, 59), T(2013, 10, 4, 12, 1, 2), md},  // last second in range
            {T(2013, 10, 4, 11, 30, 0), T(2013, 10, 4, 11, 40, 0), md},  // at To: out
            {T(2013, 10, 4, 10, 15, 0), T(2013, 10, 4, 10, 16, 0), ts},
            {T(2013, 10, 4, 10, 20, 0), T(2013, 10, 4, 10, 21, 0), sqlt ? DbValue(int(EVENT_NT)) : DbValue("NT")},
            {T(2013, 10, 4, 10, 25, 0), T(2013, 10, 4, 10, 26, 0), sqlt ? DbValue(0) : DbValue("AL")},
        };
        services.messages.clear();
        LoadForEvents(Card(layout, stretches, "card" + std::to_string(layout)));
        SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 10, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 11, 30);

        // Kind list order: alarm 0, tampering 6, motion 3, analytics 1, face
        // 5, audio 7, network 4. The numbered layout always asks for "TS".
        struct Case {
            int kind;
            std::vector<QString> rows;
        };
        const QString motion[] = {"2013-10-04 10:00:00\n2013-10-04 10:00:30",
                                  "2013-10-04 11:29:59\n2013-10-04 12:01:02"};
        const QString tsRow = "2013-10-04 10:15:00\n2013-10-04 10:16:00";
        const std::vector<Case> cases =
            sqlt ? std::vector<Case>{{0, {"2013-10-04 10:25:00\n2013-10-04 10:26:00"}},
                                     {2, {motion[0], motion[1]}},
                                     {6, {"2013-10-04 10:20:00\n2013-10-04 10:21:00"}}}
                 : std::vector<Case>{{0, {tsRow}}, {2, {tsRow}}, {6, {tsRow}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            Search(c.kind);
            EXPECT_TRUE(services.messages.empty());
            EXPECT_EQ(Rows(), c.rows);
        }
        // Each row: white on 0x535353, 44 high, and the index of its record,
        // also after the stretch of no length that made no row.
        if (!sqlt)
            continue;
        Search(2);
        ASSERT_EQ(Results()->GetCount(), 2);
        const CSQLiteManager* db = CSQLiteManager::GetInstance();
        for (int row = 0; row < 2; ++row) {
            const CMultiLineListBox::Item* item = Results()->GetItem(row);
            EXPECT_EQ(item->text2, "");
            EXPECT_EQ(item->textColour, 0xFFFFFFu);
            EXPECT_EQ(item->backColour, 0x535353u);
            EXPECT_EQ(Results()->GetItemHeight(row), 44);
            ASSERT_GE(item->record, 0);
            ASSERT_LT(item->record, static_cast<int>(db->m_vecPdb.size()));
            EXPECT_EQ(db->m_vecPdb[size_t(item->record)]->startTime, DbTime(row == 0 ? T(2013, 10, 4, 10, 0, 0)
                                                                                    : T(2013, 10, 4, 11, 29, 59)));
        }
        EXPECT_EQ(Results()->geometry(), QRect(23, 419, 255, 258));
        // The view lays out and selects the rows it was given.
        dlg->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Results()->isVisible());
        EXPECT_EQ(Results()->GetItemRect(1).top() - Results()->GetItemRect(0).top(), 44);
        Results()->SetCurSel(1);
        EXPECT_EQ(Results()->GetCurSel(), 1);
        // Face detection has no stretch in the SQLT_3 layout: 1367.
        Search(4);
        EXPECT_EQ(Texts(), std::vector<QString>{"There is no Event searching result found."});
        EXPECT_EQ(services.messages.at(0).caption, "Error");
        EXPECT_EQ(Results()->GetCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, EventSearchLayouts, ::testing::Values("UTC0", "KST-9"));

TEST_F(SearchTest, ARangeRunningBackwardsIsRefusedAndEqualEndsFindNothing) {
    LoadForEvents(Card(DB_LAYOUT_SQLT3, {{T(2013, 10, 4, 10, 0, 0), T(2013, 10, 4, 10, 1, 0), DbValue(0)}}));
    SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 10, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 11, 0);
    Search(0);
    ASSERT_EQ(Results()->GetCount(), 1);

    // One minute backwards: 1366, the old rows gone, no query run.
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    db->m_vecPdb.clear();
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 9, 59);
    Search(0);
    EXPECT_EQ(Texts(), std::vector<QString>{"Please check the date and time range."});
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(Results()->GetCount(), 0);
    EXPECT_TRUE(db->m_vecPdb.empty());

    // Backwards by a year with a later day and hour in To.
    services.messages.clear();
    SetRange(D::IDC_FROM_YEAR, 2014, 1, 1, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 12, 31, 23, 59);
    Search(0);
    EXPECT_EQ(Texts(), std::vector<QString>{"Please check the date and time range."});

    // Equal ends pass the check; the half-open range finds nothing.
    services.messages.clear();
    SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 10, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 10, 0);
    Search(0);
    EXPECT_EQ(Texts(), std::vector<QString>{"There is no Event searching result found."});
}

TEST_F(SearchTest, WithoutALoadedCardTheSearchFindsNothingEvenWhenTheManagerHoldsRows) {
    // Rows of another window's query stay in the manager.
    const std::string folder = Card(DB_LAYOUT_SQLT3, {{T(2013, 10, 4, 10, 0, 0), T(2013, 10, 4, 10, 1, 0), DbValue(0)}});
    CCardFolder card;
    ASSERT_TRUE(card.OpenDatabases(folder));
    CSQLiteManager::GetInstance()->QueryPdbDay(2013, 10, 4);
    ASSERT_FALSE(CSQLiteManager::GetInstance()->m_vecPdb.empty());

    dlg->SwitchTab(VIEW_EVENT_SEARCH);
    SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 23, 59);
    Search(0);
    EXPECT_EQ(Texts(), std::vector<QString>{"There is no Event searching result found."});
    EXPECT_EQ(Results()->GetCount(), 0);
}

TEST_F(SearchTest, RowsWhoseTimesDoNotReadAreSkippedWithOneMessage) {
    CardBuilder b(dir.File("odd"), DB_LAYOUT_SQLT3);
    const auto add = [&](const std::string& s, const std::string& e) {
        PdbRow row;
        row.fileNumber = 99;
        row.startTime = s;
        row.endTime = e;
        row.event = DbValue(0);
        b.AddStretch(row);
    };
    add(DbTime(T(2013, 10, 4, 10, 0, 0)), "garbage");
    add(DbTime(T(2013, 10, 4, 10, 1, 0)), DbTime(T(2013, 10, 4, 10, 2, 0)));
    add(DbTime(T(2013, 10, 4, 10, 3, 0)), "0070-00-01 12:00:00");  // before 1970-01-02
    SdbRow spot;
    spot.fileNumber = 99;
    spot.spotTime = DbTime(T(2013, 10, 4, 10, 1, 0));
    b.AddSpot(spot);
    b.AddFile("rec/99.dat", "x");
    b.Finish();
    LoadForEvents(b.Folder());
    SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 23, 59);
    Search(0);
    EXPECT_EQ(Rows(), std::vector<QString>{"2013-10-04 10:01:00\n2013-10-04 10:02:00"});
    EXPECT_EQ(services.messages.size(), 1u);
}

TEST_F(SearchTest, DayListsFollowTheMonthAndTodayButtonsSelectToday) {
    struct Case {
        int year, month, days;
    };
    const Case cases[] = {{2016, 2, 29}, {2013, 2, 28}, {2000, 2, 29}, {2021, 2, 28}, {2013, 4, 30},
                          {2013, 12, 31}, {2013, 2, 28}};
    for (int base : {D::IDC_FROM_YEAR, D::IDC_TO_YEAR}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.year * 100 + c.month);
            Combo(base)->setCurrentIndex(c.year - 1980);
            Combo(base + 1)->setCurrentIndex(c.month);
            if (base == D::IDC_FROM_YEAR)
                dlg->OnFromDayDropDown();
            else
                dlg->OnToDayDropDown();
            QComboBox* day = Combo(base + 2);
            ASSERT_EQ(day->count(), c.days + 1);
            EXPECT_EQ(day->itemText(0), "Day");
            for (int d = 1; d <= c.days; ++d)
                EXPECT_EQ(day->itemText(d), QString::number(d));
        }
        // The caption as month leaves the list.
        Combo(base + 1)->setCurrentIndex(0);
        dlg->OnFromDayDropDown();
        dlg->OnToDayDropDown();
        EXPECT_EQ(Combo(base + 2)->count(), 29);
    }

    // Today is 31 January 2024: the cut day list gets its days back.
    services.now = T(2024, 1, 31, 15, 45, 0);
    dlg->OnFromToday();
    dlg->OnToToday();
    const int want[2][5] = {{2024, 1, 31, 0, 0}, {2024, 1, 31, 23, 59}};
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dlg->SelectorValue((side ? D::IDC_TO_YEAR : D::IDC_FROM_YEAR) + i), want[side][i]) << i;
}

TEST_F(SearchTest, DoubleClickPlaysTheEventFromItsFirstTimeSpot) {
    for (int layout : {DB_LAYOUT_SQLT3, DB_LAYOUT_NUMBERED}) {
        SCOPED_TRACE(layout);
        std::string paths[2];
        services.messages.clear();
        ASSERT_NO_FATAL_FAILURE(SearchTwoEvents(layout, "clips" + std::to_string(layout), paths));
        Results()->SetCurSel(1);
        const SdbRecord* spot = dlg->GetSelectEventSearchData();
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->spotTime, DbTime(T(2013, 10, 4, 10, 10, 0)));
        EXPECT_EQ(spot->fileNumber, 2);

        dlg->OnEventResultDblClk();
        EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
        EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths[1]);
        EXPECT_TRUE(services.messages.empty());
        dlg->PlaybackPanel()->OnStop();

        // The mouse's double click on the first row selects and plays it.
        dlg->show();
        QCoreApplication::processEvents();
        QWidget* rows = Results()->viewport();
        const QPoint at = Results()->GetItemRect(0).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), rows->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(rows, &e);
        }
        EXPECT_EQ(Results()->GetCurSel(), 0);
        EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
        EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths[0]);
        dlg->PlaybackPanel()->OnStop();

        // No selected row: nothing to play from.
        Results()->SetCurSel(-1);
        EXPECT_EQ(dlg->GetSelectEventSearchData(), nullptr);
    }
}

// A double click on another row while playback is paused plays that row.
TEST_F(SearchTest, DoubleClickWhilePausedPlaysTheClickedRow) {
    std::string paths[2];
    ASSERT_NO_FATAL_FAILURE(SearchTwoEvents(DB_LAYOUT_SQLT3, "paused", paths));
    for (int row : {0, 1, 1}) {
        SCOPED_TRACE(row);
        Results()->SetCurSel(row);
        dlg->OnEventResultDblClk();
        EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
        EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths[row]);
        ASSERT_TRUE(PumpUntil([&] { return !media.Draws().empty(); }));
        dlg->PlaybackPanel()->OnPause();
        media.ClearRecords();
    }
    EXPECT_TRUE(services.messages.empty());
}

// The result list keeps every row whose times read, also those past the
// timeline's 32-bit seconds.
TEST_F(SearchTest, RowsAfter2038StayInTheResultList) {
    for (int layout : {DB_LAYOUT_SQLT3, DB_LAYOUT_NUMBERED}) {
        SCOPED_TRACE(layout);
        const DbValue kind = layout == DB_LAYOUT_SQLT3 ? DbValue(int(EVENT_MD)) : DbValue("TS");
        LoadForEvents(Card(layout,
                           {{T(2029, 12, 31, 23, 0, 0), T(2040, 1, 1, 0, 0, 0), kind},
                            {T(2029, 12, 31, 8, 0, 0), T(2029, 12, 31, 8, 30, 0), kind}},
                           "late" + std::to_string(layout)));
        SetRange(D::IDC_FROM_YEAR, 2029, 12, 31, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2029, 12, 31, 23, 59);
        Search(layout == DB_LAYOUT_SQLT3 ? 2 : 0);
        EXPECT_TRUE(Texts().empty());
        std::vector<QString> rows = Rows();
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<QString>{"2029-12-31 08:00:00\n2029-12-31 08:30:00",
                                              "2029-12-31 23:00:00\n2040-01-01 00:00:00"}));
        services.messages.clear();
    }
}

// ------------------------------------------------------------- time search

// Before any time search there are no stretches: the zoom buttons and the
// page buttons change nothing and ask nothing.
TEST_F(SearchTest, ZoomAndPagingWithoutStretchesChangeNothing) {
    CardBuilder b(dir.File("nozoom"), DB_LAYOUT_SQLT3);
    ClipSpec clip;
    clip.start = T(2013, 3, 4, 10, 0, 0);
    clip.seconds = 2;
    clip.fps = 2;
    clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        if (loaded)
            LoadForTime(b.Folder());  // the load empties the timeline too
        else
            dlg->SwitchTab(VIEW_TIME_SEARCH);
        CTimeline* tl = dlg->Timeline();
        ASSERT_FALSE(tl->HasSegments());
        const LocalSeconds start = tl->m_tViewStart, end = tl->m_tViewEnd, pos = tl->m_tPosition;
        const int zoom = tl->m_nZoom;
        dlg->OnZoomIn();
        dlg->OnZoomIn();
        tl->OnCommand(ID_TIMELINE_PGDN, 0);
        tl->OnCommand(ID_TIMELINE_PGUP, 0);
        dlg->OnZoomOut();
        dlg->OnZoomReset();
        EXPECT_EQ(tl->m_tViewStart, start);
        EXPECT_EQ(tl->m_tViewEnd, end);
        EXPECT_EQ(tl->m_tPosition, pos);
        EXPECT_EQ(tl->m_nZoom, zoom);
        EXPECT_TRUE(services.messages.empty());
    }
    // After a search they work.
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(services.messages.empty());
    dlg->OnZoomIn();
    EXPECT_EQ(dlg->Timeline()->m_nZoom, 1);
    EXPECT_LE(dlg->Timeline()->m_tViewStart, clip.start);
}

class TimeSearchZones : public SearchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimeSearchZones, DaysGatherOnTheTimelineAndTheEarliestStartPlaysPaused) {
    ScopedTimeZone zone(GetParam());
    CardBuilder b(dir.File("days"), DB_LAYOUT_SQLT3);
    std::string paths[3];
    const LocalSeconds starts[3] = {T(2013, 3, 4, 12, 0, 0), T(2013, 3, 4, 8, 30, 0), T(2013, 3, 21, 6, 0, 0)};
    for (int i = 0; i < 3; ++i) {
        ClipSpec clip;
        clip.start = starts[i];
        clip.seconds = 3;
        clip.fps = 2;
        clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
        paths[i] = b.AddClip(i + 1, RECORDING_FORMAT_MIREX, clip);
    }
    b.Finish();
    LoadForTime(b.Folder());
    EXPECT_EQ(dlg->MarkedDays(), (std::vector<int>{4, 21}));

    // A day without a mark: 1368 and no query.
    PickDay(QDate(2013, 3, 5));
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    db->m_vecPdb.clear();
    dlg->OnTimeSearch();
    EXPECT_EQ(Texts(), std::vector<QString>{"There is no Time searching result found"});
    EXPECT_TRUE(db->m_vecPdb.empty());
    EXPECT_FALSE(dlg->Timeline()->HasSegments());
    services.messages.clear();

    PickDay(QDate(2013, 3, 21));
    dlg->OnTimeSearch();
    EXPECT_TRUE(services.messages.empty());
    ASSERT_EQ(dlg->Timeline()->AllSegments(0).size(), 1u);
    EXPECT_EQ(dlg->Timeline()->m_tPosition, starts[2]);
    EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths[2]);

    // An earlier day next: both days stay, sorted; the earliest start of
    // this day plays, paused.
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    EXPECT_TRUE(services.messages.empty());
    const std::vector<TimelineSegment>& segs = dlg->Timeline()->AllSegments(0);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].start, starts[1]);
    EXPECT_EQ(segs[0].end, starts[1] + 3);
    EXPECT_EQ(segs[1].start, starts[0]);
    EXPECT_EQ(segs[2].start, starts[2]);
    EXPECT_EQ(dlg->Timeline()->m_tPosition, starts[1]);
    EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths[1]);
    EXPECT_EQ(dlg->CurrentFile(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !media.Draws().empty(); }));

    // The playback thread's frame times: outside the view the view moves
    // there at the same zoom level; in another panel nothing moves.
    dlg->Timeline()->SetZoomLevel(8);
    const int zoom = dlg->Timeline()->m_nZoom;
    dlg->UpdateTimelinePosition(static_cast<int>(starts[0] + 1));
    EXPECT_EQ(dlg->Timeline()->m_tPosition, starts[0] + 1);
    EXPECT_LE(dlg->Timeline()->m_tViewStart, starts[0] + 1);
    EXPECT_GE(dlg->Timeline()->m_tViewEnd, starts[0] + 1);
    EXPECT_EQ(dlg->Timeline()->m_nZoom, zoom);
    dlg->OnZoomReset();
    EXPECT_EQ(dlg->Timeline()->m_nZoom, 0);

    // The stretch nearest the position plays from its first spot.
    dlg->Timeline()->SetPosition(starts[0] + 7200, FALSE);
    const SdbRecord* near = dlg->GetTimelineSearchData();
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->spotTime, DbTime(starts[0]));
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeSearchZones, ::testing::Values("UTC0", "KST-9"));

TEST_F(SearchTest, ATimePlaysTheLatestStretchAndSpotNotAfterIt) {
    const LocalSeconds a = T(2013, 3, 4, 10, 0, 0);
    // Two stretches share a start (different files); one starts later.
    CardBuilder b(dir.File("pick"), DB_LAYOUT_SQLT3);
    const auto stretch = [&](int file, int dbIndex, LocalSeconds s, LocalSeconds e, std::vector<LocalSeconds> spots) {
        PdbRow row;
        row.fileNumber = file;
        row.dbIndex = dbIndex;
        row.startTime = DbTime(s);
        row.endTime = DbTime(e);
        row.event = DbValue(8);
        b.AddStretch(row);
        for (size_t k = 0; k < spots.size(); ++k) {
            const LocalSeconds p = spots[k];
            SdbRow spot;
            spot.fileNumber = file;
            spot.fileOffset = static_cast<int>((p - s) * 100 + LocalSeconds(k));  // tells equal times apart
            spot.dbIndex = dbIndex;
            spot.spotTime = DbTime(p);
            spot.event = DbValue(8);
            b.AddSpot(spot);
        }
    };
    stretch(1, 11, a, a + 60, {a, a + 10, a + 10, a + 20});
    stretch(2, 12, a, a + 60, {a, a + 30});
    stretch(3, 13, a + 600, a + 660, {a + 600});
    b.AddFile("rec/1.dat", "x");
    b.Finish();
    LoadForTime(b.Folder());
    CSQLiteManager::GetInstance()->QueryPdbDay(2013, 3, 4);

    struct Case {
        LocalSeconds t;
        int file;    // 0: nothing
        int offset;  // the chosen spot's fileOffset
    };
    const Case cases[] = {
        {a, 2, 0},            // equal starts: the last of them
        {a + 10, 1, 1002},    // nearest start before: the first of equal ones; spots equal: the last
        {a + 25, 1, 2003},    // the spot nearest before
        {a + 599, 1, 2003},   // between stretches: the one that started last before
        {a + 600, 3, 0},      // exactly a start
        {a + 5000, 3, 0},
        {a - 1, 0, 0},        // before every stretch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t - a);
        const SdbRecord* spot = dlg->GetSelectTimeSearchData(c.t);
        if (c.file == 0) {
            EXPECT_EQ(spot, nullptr);
            continue;
        }
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->fileNumber, c.file);
        EXPECT_EQ(spot->fileOffset, c.offset);
    }
}

TEST_F(SearchTest, FileIndexMovesAndTheNoDataMessageIsPostedFromThePlaybackThread) {
    CardBuilder b(dir.File("moves"), DB_LAYOUT_SQLT3);
    PdbRow row;
    row.fileNumber = 2;
    row.startTime = DbTime(T(2013, 3, 4, 10, 0, 0));
    row.endTime = DbTime(T(2013, 3, 4, 10, 1, 0));
    row.event = DbValue(0);
    b.AddStretch(row);
    SdbRow spot;
    spot.fileNumber = 2;
    spot.spotTime = row.startTime;
    b.AddSpot(spot);
    for (const char* name : {"rec/1.dat", "rec/2.dat", "rec/3.dat"})
        b.AddFile(name, "x");
    b.Finish();
    LoadForEvents(b.Folder());
    SetRange(D::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
    Search(0);
    ASSERT_EQ(Results()->GetCount(), 1);

    struct Case {
        int file;  // made current by number
        int prev, next;
    };
    const Case cases[] = {{1, -1, 1}, {2, 0, 2}, {3, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(dlg->FindRecordingFile(c.file).empty());
        EXPECT_EQ(dlg->GetPrevFileIndex(), c.prev);
        EXPECT_EQ(dlg->GetNextFileIndex(), c.next);
    }
    EXPECT_TRUE(services.messages.empty());

    // A search that found nothing: on the playback thread, under the
    // panel's lock, both moves answer -1 without waiting for the GUI thread,
    // and 1360 reaches the user afterwards.
    SetRange(D::IDC_FROM_YEAR, 2013, 3, 5, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 3, 5, 23, 59);
    Search(0);
    ASSERT_EQ(Texts(), std::vector<QString>{"There is no Event searching result found."});
    services.messages.clear();
    dlg->FindRecordingFile(2);
    std::atomic<int> next{0}, prev{0};
    std::thread worker([&] {
        std::lock_guard<std::recursive_mutex> lock(dlg->PlaybackPanel()->PlaybackLock());
        next = dlg->GetNextFileIndex();
        prev = dlg->GetPrevFileIndex();
    });
    worker.join();
    EXPECT_EQ(next.load(), -1);
    EXPECT_EQ(prev.load(), -1);
    EXPECT_TRUE(services.messages.empty());
    ASSERT_TRUE(PumpUntil([&] { return services.messages.size() == 2; }));
    for (const auto& m : services.messages) {
        EXPECT_EQ(m.text, "There is no data you searched.");
        EXPECT_EQ(m.caption, "Error");
    }
}

// ----------------------------------------------------------- end to end

// The last video key frame of a recording file.
std::vector<uint8_t> LastKeyFrame(const std::string& path) {
    std::unique_ptr<CSDCardLoader> l;
    if (DetectFileFormat(path) == RECORDING_FORMAT_TOVRA)
        l = std::make_unique<CSDCardLoaderTovra>();
    else
        l = std::make_unique<CSDCardLoaderMirex>();
    std::vector<uint8_t> last;
    if (!l->Open(path))
        return last;
    for (;;) {
        FrameRecordPtr r(l->ReadFrame(READ_NEXT));
        if (!r || r->endOfData)
            break;
        if (r->mediaKind == MEDIA_KIND_VIDEO && r->pictureType == PICTURE_TYPE_KEY)
            last.assign(r->payload, r->payload + r->payloadSize);
    }
    return last;
}

// A click in the gap after each stretch of the demo cards ends on the
// stretch's end (exclusive: one second after its last frame) and shows the
// stretch's last key frame, not its first.
TEST_F(SearchTest, AClickAfterEachStretchOfTheDemoCardsShowsItsLastKeyFrame) {
    const std::string samples = std::filesystem::weakly_canonical(DataDir() + "/../../samples").string();
    dlg->show();
    for (const char* card : {"card-numbered", "card-sqlt3"}) {
        SCOPED_TRACE(card);
        services.messages.clear();
        LoadForTime(samples + "/" + card);
        struct Stretch {
            LocalSeconds start, end;
            int fileNumber;
        };
        std::vector<Stretch> stretches;
        CSQLiteManager* db = CSQLiteManager::GetInstance();
        ASSERT_NE(db->GetLastRecordTime(), nullptr);
        for (const PdbRecord* r : db->m_vecPdb)
            stretches.push_back({ParseDbTime(r->startTime.c_str()), ParseDbTime(r->endTime.c_str()), r->fileNumber});
        ASSERT_EQ(stretches.size(), 4u);
        for (const Stretch& st : stretches) {
            SCOPED_TRACE(st.fileNumber);
            const std::vector<uint8_t> lastKey = LastKeyFrame(dlg->FindRecordingFile(st.fileNumber));
            ASSERT_FALSE(lastKey.empty());
            std::tm day{};
            SecondsToCalendar(st.start, &day);
            ASSERT_NO_FATAL_FAILURE(PickDay(QDate(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday)));
            dlg->OnTimeSearch();
            ASSERT_TRUE(services.messages.empty());
            ASSERT_NO_FATAL_FAILURE(AwaitTimelineStep());
            ASSERT_FALSE(media.Draws().empty());

            // Five seconds after the end, at one second a pixel.
            CTimeline* tl = dlg->Timeline();
            const LocalSeconds want = st.end + 5;
            const int x = ZoomedTimelineX(tl, want, want);
            ASSERT_EQ(tl->XToTime(x), want);
            media.ClearRecords();
            tl->OnLButtonDown(x, 20);
            tl->OnLButtonUp(x, 20);
            EXPECT_EQ(tl->m_tPosition, st.end);
            ASSERT_NO_FATAL_FAILURE(AwaitTimelineStep());
            ASSERT_FALSE(media.Draws().empty());
            EXPECT_TRUE(services.messages.empty());
            EXPECT_EQ(media.Draws().back().pixels, lastKey);
            dlg->PlaybackPanel()->OnStop();
        }
    }
}

TEST_F(SearchTest, ClickingATimeOnTheTimelineShowsThatTimesFrame) {
    const std::vector<std::vector<uint8_t>> jpegs = FixturePayloads("mjpeg_176x144.mjpeg");
    ASSERT_GE(jpegs.size(), 6u);
    CardBuilder b(dir.File("e2e"), DB_LAYOUT_SQLT3);
    ClipSpec clip;
    clip.start = T(2013, 3, 4, 10, 0, 0);
    clip.seconds = 6;
    clip.fps = 1;
    clip.keyInterval = 1;
    clip.video.assign(jpegs.begin(), jpegs.begin() + 6);  // one picture per second
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();
    dlg->show();
    LoadForTime(b.Folder());
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(services.messages.empty());
    ASSERT_NO_FATAL_FAILURE(AwaitTimelineStep());
    ASSERT_FALSE(media.Draws().empty());
    EXPECT_EQ(media.Draws().back().pixels, jpegs[0]);  // the earliest start, paused

    // Zoom in until one pixel is at most a second, then click 10:00:04.
    CTimeline* tl = dlg->Timeline();
    const LocalSeconds want = clip.start + 4;
    const int x = ZoomedTimelineX(tl, clip.start, want);
    ASSERT_EQ(tl->XToTime(x), want);
    media.ClearRecords();
    tl->OnLButtonDown(x, 20);
    tl->OnLButtonUp(x, 20);
    EXPECT_EQ(tl->m_tPosition, want);
    // The step posts the time it showed once it is over.
    ASSERT_NO_FATAL_FAILURE(AwaitTimelineStep());
    ASSERT_FALSE(media.Draws().empty());
    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(media.Draws().back().pixels, jpegs[4]);
    EXPECT_EQ(tl->m_tPosition, want);
}

// Playing through the recordings of a card's list: the thread's sleeps move
// the test's clock, so a recording plays in a moment.
class TimeSearchPlayTest : public SearchTest {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        SearchTest::SetUp();
    }
    void TearDown() override {
        SearchTest::TearDown();
        lumivo::SetClock(nullptr);
    }
    // The recordings whose pictures were drawn (CameraClip), in order,
    // runs merged.
    std::vector<int> DrawnRecordings() { return testsupport::DrawnRecordings(media); }
    bool PausedAtAnEnd() { return Player().GetPlayState() == PLAY_STATE_PAUSE && Player().IsEndOfFile(); }
    void Press(int id) { dlg->PlaybackPanel()->Button(id)->click(); }
    // Loads the card for the Time Search and searches 4 March 2013: its first
    // picture shows, paused. The records of that are cleared.
    void SearchTheDay(const std::string& folder) {
        services.messages.clear();
        LoadForTime(folder);
        PickDay(QDate(2013, 3, 4));
        dlg->OnTimeSearch();
        ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !media.Draws().empty(); }));
        media.ClearRecords();
    }

    lumivo::ManualClock clock{1000};
};

// A file of the card's list that does not read (empty, or no frames at all)
// is passed over forwards and backwards; when it is the last one, play stops
// at the end of the recording before it with message 1361, and that
// recording stays open and current.
TEST_F(TimeSearchPlayTest, PlayPassesOverAFileOfTheListThatDoesNotRead) {
    const LocalSeconds t = T(2013, 3, 4, 10, 0, 0);
    for (const std::string& junk : {std::string(), std::string(3000, 'j')}) {
        SCOPED_TRACE(junk.empty() ? "empty file" : "junk file");
        // Between two good recordings.
        {
            CardBuilder b(dir.File(junk.empty() ? "gap-empty" : "gap-junk"), DB_LAYOUT_SQLT3);
            b.AddClip(1, RECORDING_FORMAT_TOVRA, CameraClip(1, t));
            b.AddFile("rec/2.dat", junk);
            b.AddClip(3, RECORDING_FORMAT_MIREX, CameraClip(3, t + 60));
            b.Finish();
            ASSERT_NO_FATAL_FAILURE(SearchTheDay(b.Folder()));

            Press(CPlaybackDlg::IDC_PLAY);
            ASSERT_TRUE(PumpUntil([&] { return PausedAtAnEnd(); }));
            EXPECT_EQ(DrawnRecordings(), (std::vector<int>{1, 3}));
            EXPECT_EQ(dlg->CurrentFile(), 2);
            Press(CPlaybackDlg::IDC_SLOW_BACKWARD);
            ASSERT_TRUE(PumpUntil([&] { return PausedAtAnEnd() && DrawnRecordings().back() == 1; }));
            PumpFor(50);
            EXPECT_EQ(DrawnRecordings(), (std::vector<int>{1, 3, 1}));
            EXPECT_EQ(dlg->CurrentFile(), 0);
            EXPECT_TRUE(services.messages.empty());
            dlg->PlaybackPanel()->OnStop();
        }
        // The last of the list.
        {
            CardBuilder b(dir.File(junk.empty() ? "last-empty" : "last-junk"), DB_LAYOUT_SQLT3);
            b.AddClip(1, RECORDING_FORMAT_MIREX, CameraClip(1, t));
            b.AddFile("rec/2.dat", junk);
            b.Finish();
            ASSERT_NO_FATAL_FAILURE(SearchTheDay(b.Folder()));

            Press(CPlaybackDlg::IDC_PLAY);
            ASSERT_TRUE(PumpUntil([&] { return PausedAtAnEnd() && !services.messages.empty(); }));
            PumpFor(50);
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text, "You have failed to generate the file. Please check your file name.");
            EXPECT_EQ(services.messages[0].caption, "Error");
            EXPECT_EQ(DrawnRecordings(), (std::vector<int>{1}));
            EXPECT_EQ(dlg->CurrentFile(), 0);
            EXPECT_EQ(dlg->PlaybackPanel()->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
            // Still open where it stands: back from its last picture.
            media.ClearRecords();
            Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
            ASSERT_TRUE(PumpUntil([&] { return !media.Draws().empty(); }));
            EXPECT_EQ(DrawnRecordings(), (std::vector<int>{1}));
            dlg->PlaybackPanel()->OnStop();
        }
    }
}

// Play after reverse play, in the Time Search and Event Search panels: the
// recording goes on from the picture on screen, not from the place the
// timeline or the event names. The clock moves only when the test moves it,
// so nothing is drawn while a button is pressed.

// How reverse play ends before Play: a pause, steps back after a pause, Play
// clicked while a step back is still to be drawn, the main window's Play
// request while reverse play runs, or Stop (Play then starts from the place
// the timeline or the event names).
enum class AfterReverse { PauseThenPlay, StepsBackThenPlay, PlayDuringAStepBack, PlayWhileReversing, StopThenPlay };

struct PlayAfterReverseCase {
    int format;
    int panel;
    bool fastFirst;  // x8 for a while before x1
    AfterReverse ending;
};

class PlayAfterReverseTest : public SearchTest, public ::testing::WithParamInterface<PlayAfterReverseCase> {
protected:
    static constexpr int kFrames = 100;
    void SetUp() override {
        lumivo::SetClock(&clock);
        SearchTest::SetUp();
    }
    void TearDown() override {
        if (dlg && dlg->PlaybackPanel())
            dlg->PlaybackPanel()->OnStop();
        SearchTest::TearDown();
        lumivo::SetClock(nullptr);
    }
    void Press(int id) { dlg->PlaybackPanel()->Button(id)->click(); }
    // The frame numbers of the pictures drawn, in order.
    std::vector<int> Drawn() {
        std::vector<int> frames;
        for (const auto& d : media.Draws())
            if (d.pixels.size() == 200 && d.pixels[0] == 0xC5)
                frames.push_back(d.pixels[1] | d.pixels[2] << 8);
        return frames;
    }
    // Lets time pass until cond holds.
    bool Run(const std::function<bool()>& cond) {
        return PumpUntil([&] {
            clock.now += 20;
            return cond();
        });
    }
    bool RunFor(size_t moreDraws) {
        const size_t want = Drawn().size() + moreDraws;
        return Run([&] { return Drawn().size() >= want; });
    }

    HeldClock clock;
};

TEST_P(PlayAfterReverseTest, TheFirstNewPictureIsTheOneAfterThePictureOnScreen) {
    const PlayAfterReverseCase c = GetParam();
    const LocalSeconds t = T(2013, 3, 4, 10, 0, 0);
    CardBuilder b(dir.File("reverse"), DB_LAYOUT_SQLT3);
    ClipSpec clip;
    clip.start = t;
    clip.fps = 5;
    clip.seconds = kFrames / clip.fps;
    clip.keyInterval = 5;
    clip.audio = true;  // a sound record after every picture
    clip.audioPerSecond = clip.fps;
    for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> payload = DummyPayload(200, uint32_t(i));
        payload[0] = 0xC5;
        payload[1] = uint8_t(i & 0xFF);
        payload[2] = uint8_t(i >> 8);
        clip.video.push_back(payload);
    }
    const DbValue alarm(0);
    b.AddClip(1, c.format, clip, "rec", &alarm);
    b.Finish();

    if (c.panel == VIEW_TIME_SEARCH) {
        LoadForTime(b.Folder());
        PickDay(QDate(2013, 3, 4));
        dlg->OnTimeSearch();
        ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !Drawn().empty(); }));
        Press(CPlaybackDlg::IDC_PLAY);
    } else {
        LoadForEvents(b.Folder());
        SetRange(D::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
        Search(0);
        ASSERT_EQ(Results()->GetCount(), 1);
        Results()->SetCurSel(0);
        dlg->OnEventResultDblClk();
    }
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
    ASSERT_TRUE(Run([&] { return !Drawn().empty() && Drawn().back() >= 70; }));

    Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_REVERSE);
    if (c.fastFirst) {
        for (int i = 0; i < 3; ++i)
            Press(CPlaybackDlg::IDC_FAST_BACKWARD);
        ASSERT_EQ(Player().GetSpeedIndex(), 3);  // x8
        ASSERT_TRUE(RunFor(2));
        for (int i = 0; i < 4; ++i)
            Press(CPlaybackDlg::IDC_FAST_BACKWARD);  // x16, x32, x64, x1
        ASSERT_EQ(Player().GetSpeedIndex(), 0);
    }
    ASSERT_TRUE(RunFor(4));
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_REVERSE);

    switch (c.ending) {
    case AfterReverse::PauseThenPlay:
        Press(CPlaybackDlg::IDC_PAUSE);
        break;
    case AfterReverse::StepsBackThenPlay:
        Press(CPlaybackDlg::IDC_PAUSE);
        for (int i = 0; i < 2; ++i) {
            const int before = Drawn().back();
            // Counted before the press: the playback thread may draw the
            // step before this thread looks again.
            const size_t drawn = Drawn().size();
            Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
            ASSERT_TRUE(Run([&] { return Drawn().size() > drawn; }));
            ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
            EXPECT_LT(Drawn().back(), before);
        }
        break;
    case AfterReverse::PlayDuringAStepBack:
        Press(CPlaybackDlg::IDC_PAUSE);
        break;
    case AfterReverse::PlayWhileReversing:
        break;
    case AfterReverse::StopThenPlay:
        Press(CPlaybackDlg::IDC_STOP);
        break;
    }
    WaitForTheStepUnderWay(*dlg->PlaybackPanel());
    QCoreApplication::processEvents();
    const std::vector<int> seen = Drawn();
    ASSERT_GE(seen.size(), 2u);
    ASSERT_LT(seen.back(), seen[seen.size() - 2]) << "reverse play showed the picture on screen";
    const int onScreen = seen.back();
    ASSERT_GT(onScreen, 10);

    if (c.ending == AfterReverse::PlayWhileReversing) {
        dlg->PlaybackPanel()->OnPlay();
    } else if (c.ending == AfterReverse::PlayDuringAStepBack) {
        // Both clicks land before the playback thread takes its next turn.
        std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
        Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
        ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_STEP_BACKWARD);
        Press(CPlaybackDlg::IDC_PLAY);
    } else {
        Press(CPlaybackDlg::IDC_PLAY);
    }
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
    ASSERT_TRUE(RunFor(3));
    const std::vector<int> all = Drawn();
    const std::vector<int> after(all.begin() + long(seen.size()), all.begin() + long(seen.size()) + 3);
    const int first = c.ending == AfterReverse::StopThenPlay ? 0 : onScreen + 1;
    EXPECT_EQ(after, (std::vector<int>{first, first + 1, first + 2}));
    EXPECT_TRUE(services.messages.empty());
}

std::vector<PlayAfterReverseCase> PlayAfterReverseCases() {
    std::vector<PlayAfterReverseCase> cases;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX})
        for (int panel : {VIEW_TIME_SEARCH, VIEW_EVENT_SEARCH})
            for (bool fastFirst : {false, true})
                for (AfterReverse ending :
                     {AfterReverse::PauseThenPlay, AfterReverse::StepsBackThenPlay, AfterReverse::PlayDuringAStepBack,
                      AfterReverse::PlayWhileReversing, AfterReverse::StopThenPlay})
                    cases.push_back({format, panel, fastFirst, ending});
    return cases;
}

std::string PlayAfterReverseName(const ::testing::TestParamInfo<PlayAfterReverseCase>& info) {
    const PlayAfterReverseCase& c = info.param;
    static const char* const endings[] = {"PauseThenPlay", "StepsBackThenPlay", "PlayDuringAStepBack",
                                          "PlayWhileReversing", "StopThenPlay"};
    return std::string(c.format == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300") +
           (c.panel == VIEW_TIME_SEARCH ? "TimeSearch" : "EventSearch") + (c.fastFirst ? "X8ThenX1" : "X1") +
           endings[static_cast<int>(c.ending)];
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayAfterReverseTest, ::testing::ValuesIn(PlayAfterReverseCases()),
                         PlayAfterReverseName);

}  // namespace
