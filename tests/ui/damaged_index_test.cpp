// A card whose index databases are damaged, through the main window: a
// start-time index that does not match its table refuses the card, and a
// query that fails after the card loaded plays nothing and says that the
// card's index does not read, never a part of the answer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QPoint>
#include <functional>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/DamagedDatabase.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

const QString kIndexDoesNotRead = "This is wrong path of file in the directory you have selected. Please specify the path of SD card.";

class DamagedIndexTest : public MainWindowFixture<>, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dlg->OnInitDialog());
        CSQLiteManager::GetInstance()->Close();  // no earlier test's card
    }
    int Layout() const { return GetParam(); }
    DbValue Event() const { return Layout() == DB_LAYOUT_SQLT3 ? DbValue(0) : DbValue("TS"); }
    std::vector<QString> Texts() {
        std::vector<QString> t;
        for (const auto& m : services.messages) t.push_back(m.text);
        return t;
    }
    CMultiLineListBox* Results() { return qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS)); }
    // Picks a day of the month the calendar shows, by its cell, without
    // marking the month again.
    void ClickDay(const QDate& date) {
        CCalendarCtrl* cal = dlg->Calendar();
        for (int i = 0; i < CCalendarCtrl::kCells; ++i) {
            if (cal->m_cells[i].date == date) {
                const QPoint c = cal->CellRect(i, false).center();
                cal->OnLButtonDown(c.x(), c.y(), false, false);
                return;
            }
        }
        FAIL() << "day not in the grid";
    }
    void EventSearchDay(int day) {
        SetRange(D::IDC_FROM_YEAR, 2013, 10, day, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 10, day, 23, 59);
        Combo(D::IDC_EVENT_KIND)->setCurrentIndex(0);
        dlg->OnEventSearch();
    }
    // Plays a day of October 2013 as the user does in the panel: a time
    // search of the day, or an event search of it and a double click on its
    // first row (when it has one).
    void PlayDay(int day, bool timeRoad) {
        if (timeRoad) {
            ClickDay(QDate(2013, 10, day));
            dlg->OnTimeSearch();
            return;
        }
        EventSearchDay(day);
        if (Results()->GetCount() > 0) {
            Results()->SetCurSel(0);
            dlg->OnEventResultDblClk();
        }
    }
};

// ------------------------------------------------- a damaged index at load

// 3,000 stretches over 30 days with an index on the start time, its pages
// damaged, its entries out of order or its schema text saying another order
// than it was built in, the table whole: the card is refused as a damaged
// one is, and the card loaded before stays. An index the check cannot prove
// (of a part of the rows, on an expression) is read by no query: its card
// loads, damaged or not, and answers as its table.
TEST_P(DamagedIndexTest, ACardWhoseStartTimeIndexIsDamagedOrOutOfOrderIsRefused) {
    using Pages = std::vector<BtreePage>;
    const char* const kAscending = "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)";
    const auto middleLeaf = [](const std::string& pdb) { return MiddleLeaf(pdb, "pdb_stime"); };
    const struct {
        const char* name;
        const char* index;
        std::function<void(const std::string& pdb, const Pages& index)> damage;
        bool refused;
    } cases[] = {
        {"nothing damaged", kAscending, nullptr, false},
        {"a leaf zeroed", kAscending, [](const std::string& pdb, const Pages& index) { ASSERT_TRUE(ZeroPage(pdb, index[index.size() / 2].number)); }, true},
        {"the root zeroed", kAscending, [](const std::string& pdb, const Pages& index) { ASSERT_TRUE(ZeroPage(pdb, index.front().number)); }, true},
        {"the last page zeroed", kAscending, [](const std::string& pdb, const Pages& index) { ASSERT_TRUE(ZeroPage(pdb, index.back().number)); }, true},
        {"64 random bytes in its cells", kAscending,
         [](const std::string& pdb, const Pages& index) {
             ASSERT_TRUE(RandomBytes(pdb, CellContentOffset(pdb, index[3].number) + 200, 64, 7));
         }, true},
        {"two entries of a leaf swapped", kAscending,
         [&](const std::string& pdb, const Pages&) {
             ASSERT_TRUE(SwapCells(pdb, middleLeaf(pdb), 1, CellCount(pdb, middleLeaf(pdb)) - 2));
         }, true},
        {"a leaf's entries reversed", kAscending,
         [&](const std::string& pdb, const Pages&) { ASSERT_TRUE(ReverseCells(pdb, middleLeaf(pdb))); }, true},
        {"built descending, said ascending", "CREATE INDEX pdb_stime ON pdb_0002_000 (stime DESC)",
         [&](const std::string& pdb, const Pages&) { ASSERT_TRUE(RewriteSchemaSql(pdb, "pdb_stime", kAscending)); }, true},
        {"descending", "CREATE INDEX pdb_stime ON pdb_0002_000 (stime DESC)", nullptr, false},
        {"of a part of the rows, a leaf's entries reversed", "CREATE INDEX pdb_stime ON pdb_0002_000 (stime) WHERE fileno > 0",
         [&](const std::string& pdb, const Pages&) { ASSERT_TRUE(ReverseCells(pdb, middleLeaf(pdb))); }, false},
        {"on the start time and an expression, built descending",
         "CREATE INDEX pdb_stime ON pdb_0002_000 (stime DESC, substr(etime, 12))",
         [&](const std::string& pdb, const Pages&) {
             ASSERT_TRUE(RewriteSchemaSql(pdb, "pdb_stime", "CREATE INDEX pdb_stime ON pdb_0002_000 (stime, substr(etime, 12))"));
         }, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        for (bool timeRoad : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (timeRoad ? ", Time Search" : ", Event Search"));
            CardBuilder b(dir.File("card" + std::to_string(++made)), Layout());
            std::vector<PdbRow> rows;
            for (int i = 0; i < 3000; ++i) {
                const LocalSeconds s = LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
                rows.push_back({1, i, DbTime(s), DbTime(s + 600), Event()});
            }
            b.AddStretches(rows);
            b.AddSpot({1, 0, 0, DbTime(2013, 9, 1), 0});
            b.AddFile("rec/1.dat", "x");
            b.Finish();
            CardBuilder::ExecSql(b.PdbPath(), c.index);
            const std::vector<BtreePage> index = PagesOf(b.PdbPath(), "pdb_stime");
            ASSERT_GT(index.size(), 4u);
            if (c.damage) {
                ASSERT_NO_FATAL_FAILURE(c.damage(b.PdbPath(), index));
            }

            const std::string loaded = dlg->Folder();
            services.folder = b.Folder();
            services.messages.clear();
            dlg->SwitchTab(timeRoad ? VIEW_TIME_SEARCH : VIEW_EVENT_SEARCH);
            timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
            ASSERT_EQ(services.messages.size(), 1u);
            if (c.refused) {
                EXPECT_EQ(services.messages[0].text, kIndexDoesNotRead);
                EXPECT_EQ(services.messages[0].caption, "Error");
                EXPECT_EQ(dlg->Folder(), loaded);  // the card loaded before stays
                continue;
            }
            EXPECT_EQ(services.messages[0].caption, "Success");
            if (timeRoad) {
                EXPECT_EQ(dlg->MarkedDays().size(), 30u);
                // A day's stretches on the timeline: a hundred each.
                services.messages.clear();
                PickDay(QDate(2013, 9, 17));
                dlg->OnTimeSearch();
                EXPECT_EQ(dlg->Timeline()->AllSegments(0).size(), 100u);
            } else {
                // The whole month's stretches.
                SetRange(D::IDC_FROM_YEAR, 2013, 9, 1, 0, 0);
                SetRange(D::IDC_TO_YEAR, 2013, 9, 30, 23, 59);
                Combo(D::IDC_EVENT_KIND)->setCurrentIndex(0);
                dlg->OnEventSearch();
                EXPECT_EQ(Results()->GetCount(), 3000);
            }
            dlg->PlaybackPanel()->OnStop();
        }
    }
}

// ------------------------------------------ damage after the card loaded

// What the damage reaches.
enum Target { SDB_TABLE, SDB_INDEX, PDB_TABLE, PDB_INDEX };

// A card of two recordings, on 4 October 2013 at 00:00 and 5 October at
// 10:00, beside as many stretches and time spots as a busy camera leaves:
// 1,999 more on 4 October and 40,000 from 20 October on (more than SQLite
// keeps in memory, so the pages damaged after the load are read again from
// the card). Answers the folder.
std::string BusyCard(const std::string& folder, int layout, Target target) {
    CardBuilder b(folder, layout);
    const int format = layout == DB_LAYOUT_SQLT3 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
    const DbValue event = layout == DB_LAYOUT_SQLT3 ? DbValue(0) : DbValue("TS");
    const LocalSeconds starts[2] = {LocalTime(2013, 10, 4, 0, 0, 0), LocalTime(2013, 10, 5, 10, 0, 0)};
    std::vector<PdbRow> rows;
    for (int i = 0; i < 2; ++i) {
        ClipSpec clip;
        clip.start = starts[i];
        clip.seconds = 3;
        clip.fps = 2;
        clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
        b.AddClip(i + 1, format, clip, "rec", &event);
        if (i == 0) {
            for (int k = 1; k < 2000; ++k)
                rows.push_back({99, 1000 + k, DbTime(starts[0] + 40LL * k), DbTime(starts[0] + 40LL * k + 10), event});
            b.AddStretches(rows);
            rows.clear();
            // More spots in the first recording's database, after its own.
            for (int k = 0; k < 3000; ++k)
                b.AddSpot({1, 100000 + k, 1000 + k, DbTime(starts[0] + 3600 + k), 0, event});
        }
    }
    for (int k = 0; k < 40000; ++k) {
        const LocalSeconds s = LocalTime(2013, 10, 20, 0, 0, 0) + 20LL * k;
        rows.push_back({99, 5000 + k, DbTime(s), DbTime(s + 10), event});
    }
    b.AddStretches(rows);
    b.Finish();
    if (target == PDB_INDEX) CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
    if (target == SDB_INDEX)
        CardBuilder::ExecSql(b.SdbPathFor(1), layout == DB_LAYOUT_SQLT3 ? "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex)"
                                                                        : "CREATE INDEX sdb_key ON sdb_0002_000 (spottime)");
    return b.Folder();
}

void Damage(const CardBuilder& paths, Target target) {
    switch (target) {
    case SDB_TABLE: {
        // After the first recording's own spots: the query reads them first.
        const std::vector<BtreePage> pages = PagesOf(paths.SdbPathFor(1), "sdb_0002_000");
        ASSERT_GT(pages.size(), 2u);
        ASSERT_TRUE(ZeroPage(paths.SdbPathFor(1), pages.back().number));
        break;
    }
    case SDB_INDEX: {
        const std::vector<BtreePage> pages = PagesOf(paths.SdbPathFor(1), "sdb_key");
        ASSERT_GT(pages.size(), 2u);
        ASSERT_TRUE(ZeroPage(paths.SdbPathFor(1), pages[1].number));  // the first leaf: the first recording's spots
        break;
    }
    case PDB_TABLE:
    case PDB_INDEX: {
        // Among 4 October's stretches, after the first recording's.
        const std::vector<BtreePage> pages = PagesOf(paths.PdbPath(), target == PDB_TABLE ? "pdb_0002_000" : "pdb_stime");
        std::vector<uint32_t> leaves;
        for (const BtreePage& p : pages)
            if (p.leaf) leaves.push_back(p.number);
        ASSERT_TRUE(ZeroPage(paths.PdbPath(), leaves[leaves.size() * 1000 / 42001]));
        break;
    }
    }
}

TEST_P(DamagedIndexTest, AQueryThatFailsAfterTheCardLoadedPlaysNothingAndSaysSo) {
    const char* const names[] = {"time spots' table", "time spots' index", "stretches' table", "stretches' index"};
    int made = 0;
    for (Target target : {SDB_TABLE, SDB_INDEX, PDB_TABLE, PDB_INDEX}) {
        for (bool timeRoad : {true, false}) {
            // An index that the load's check read last is still in SQLite's
            // memory on the Event Search road: its damage cannot show.
            if (target == PDB_INDEX && !timeRoad) continue;
            SCOPED_TRACE(std::string(names[target]) + (timeRoad ? ", Time Search" : ", Event Search"));
            const std::string folder = dir.File("busy" + std::to_string(++made));
            BusyCard(folder, Layout(), target);
            const CardBuilder paths(folder, Layout());
            dlg->PlaybackPanel()->OnStop();
            services.folder = folder;
            services.messages.clear();
            dlg->SwitchTab(timeRoad ? VIEW_TIME_SEARCH : VIEW_EVENT_SEARCH);
            timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
            ASSERT_EQ(Texts(), std::vector<QString>{lumivo::LoadUiString(1364)});
            if (timeRoad) {
                ASSERT_EQ(dlg->MarkedDays(), (std::vector<int>{4, 5, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
            }
            ASSERT_NO_FATAL_FAILURE(Damage(paths, target));
            services.messages.clear();

            // The damaged day: the message, nothing played.
            PlayDay(4, timeRoad);
            QCoreApplication::processEvents();
            EXPECT_EQ(Texts(), std::vector<QString>{kIndexDoesNotRead});
            // No recording of this card was opened.
            EXPECT_EQ(dlg->PlaybackPanel()->FilePath().find(folder), std::string::npos) << dlg->PlaybackPanel()->FilePath();

            // The other recorded day: it plays, or the same message.
            services.messages.clear();
            PlayDay(5, timeRoad);
            QCoreApplication::processEvents();
            if (services.messages.empty()) {
                EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), paths.Folder() + "rec/2.dat");
            } else {
                EXPECT_EQ(Texts(), std::vector<QString>{kIndexDoesNotRead});
                EXPECT_EQ(dlg->PlaybackPanel()->FilePath().find(folder), std::string::npos);
            }
            dlg->PlaybackPanel()->OnStop();
        }
    }
}

// The calendar marking a month whose stretches no longer read: no day
// marked, and the message, rather than the days read before the damage.
TEST_P(DamagedIndexTest, AMonthThatNoLongerReadsMarksNoDayAndSaysSo) {
    const std::string folder = dir.File("busy");
    BusyCard(folder, Layout(), PDB_TABLE);
    const CardBuilder paths(folder, Layout());
    services.folder = folder;
    dlg->SwitchTab(VIEW_TIME_SEARCH);
    dlg->OnPathSearch();
    ASSERT_EQ(Texts(), std::vector<QString>{lumivo::LoadUiString(1364)});
    ASSERT_FALSE(dlg->MarkedDays().empty());
    ASSERT_NO_FATAL_FAILURE(Damage(paths, PDB_TABLE));
    services.messages.clear();
    PickDay(QDate(2013, 10, 4));  // the month marked again
    EXPECT_EQ(Texts(), std::vector<QString>{kIndexDoesNotRead});
    EXPECT_TRUE(dlg->MarkedDays().empty());
}

// ------------------------------------ a time-spot index read when played

// The first recording's time-spot database with an index on the key the
// layout's spot query reads (dbindex in the SQLT_3 layout, the spot time in
// the numbered one), its entries out of order or its schema text saying
// another order than it was built in, or with no index its table's own
// spots out of order: the first double click or timeline click that reads
// it says that the card's index does not read, and nothing plays; before, the query found none of the stretch's spots, or not its
// first ("There is no data you searched.", or another place played). A
// healthy index of another order plays from the stretch's first spot, and
// so does a damaged index of a part of the spots, which no query reads.
TEST_P(DamagedIndexTest, ATimeSpotIndexOutOfOrderIsRefusedWhereItIsRead) {
    const std::string key = Layout() == DB_LAYOUT_SQLT3 ? "dbindex" : "spottime";
    const std::string ascending = "CREATE INDEX sdb_key ON sdb_0002_000 (" + key + ")";
    const std::string descending = "CREATE INDEX sdb_key ON sdb_0002_000 (" + key + " DESC)";
    // The leaf holding the first recording's first spot (the database's
    // first row) and that spot's place on it.
    const auto firstSpot = [](const std::string& sdb, uint32_t* leaf, int* cell) {
        ASSERT_TRUE(IndexCellOf(sdb, "sdb_key", 1, leaf, cell));
        ASSERT_GT(CellCount(sdb, *leaf), 8);
    };
    const auto reverseFirstSpotsLeaf = [&](const std::string& sdb) {
        uint32_t leaf;
        int cell;
        ASSERT_NO_FATAL_FAILURE(firstSpot(sdb, &leaf, &cell));
        ASSERT_TRUE(ReverseCells(sdb, leaf));
    };
    const struct {
        const char* name;
        std::string index;
        std::function<void(const std::string& sdb)> damage;
        bool refused;
    } cases[] = {
        {"built descending, said ascending", descending,
         [&](const std::string& sdb) { ASSERT_TRUE(RewriteSchemaSql(sdb, "sdb_key", ascending)); }, true},
        {"the first spot's leaf reversed", ascending, reverseFirstSpotsLeaf, true},
        {"the first spot swapped with another entry of its leaf", ascending,
         [&](const std::string& sdb) {
             uint32_t leaf;
             int cell;
             ASSERT_NO_FATAL_FAILURE(firstSpot(sdb, &leaf, &cell));
             ASSERT_TRUE(SwapCells(sdb, leaf, cell, cell < 4 ? CellCount(sdb, leaf) - 1 : 0));
         }, true},
        {"no index, the table's first two spots swapped on their leaf", "",
         [](const std::string& sdb) {
             std::vector<uint32_t> leaves;
             for (const BtreePage& p : PagesOf(sdb, "sdb_0002_000"))
                 if (p.leaf) leaves.push_back(p.number);
             ASSERT_FALSE(leaves.empty());
             ASSERT_TRUE(SwapCells(sdb, leaves.front(), 0, 1));
         }, true},
        {"descending, healthy", descending, nullptr, false},
        {"of a part of the spots, the first spot's leaf reversed",
         "CREATE INDEX sdb_key ON sdb_0002_000 (" + key + ") WHERE " + key + " IS NOT NULL", reverseFirstSpotsLeaf,
         false},
    };
    const int format = Layout() == DB_LAYOUT_SQLT3 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
    const DbValue event = Event();
    const LocalSeconds starts[2] = {LocalTime(2013, 10, 4, 10, 0, 0), LocalTime(2013, 10, 4, 10, 10, 0)};
    const std::vector<std::vector<uint8_t>> pictures = FixturePayloads("mjpeg_176x144.mjpeg");
    ASSERT_GE(pictures.size(), 6u);
    const auto PictureOf = [&](const std::vector<uint8_t>& pixels) {
        return int(std::find(pictures.begin(), pictures.end(), pixels) - pictures.begin());
    };
    int made = 0;
    for (const auto& c : cases) {
        for (bool timeRoad : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (timeRoad ? ", Time Search" : ", Event Search"));
            CardBuilder b(dir.File("spots" + std::to_string(++made)), Layout());
            for (int i = 0; i < 2; ++i) {
                ClipSpec clip;
                clip.start = starts[i];
                clip.seconds = 3;
                clip.fps = 2;
                clip.keyInterval = 1;
                clip.video.assign(pictures.begin(), pictures.begin() + 6);
                b.AddClip(i + 1, format, clip, "rec", &event);
                if (i > 0) continue;
                // Spots of other stretches on either side of the first
                // recording's, by key and by time.
                for (int k = 0; k < 1500; ++k) {
                    b.AddSpot({1, 100000 + k, 0, DbTime(starts[0] - 7200 + k), 0, event});
                    b.AddSpot({1, 200000 + k, 3, DbTime(starts[0] + 1800 + k), 0, event});
                }
            }
            b.Finish();
            if (!c.index.empty()) CardBuilder::ExecSql(b.SdbPathFor(1), c.index);
            if (c.damage) {
                ASSERT_NO_FATAL_FAILURE(c.damage(b.SdbPathFor(1)));
            }

            dlg->PlaybackPanel()->OnStop();
            media.ClearRecords();
            services.folder = b.Folder();
            services.messages.clear();
            dlg->SwitchTab(timeRoad ? VIEW_TIME_SEARCH : VIEW_EVENT_SEARCH);
            timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
            ASSERT_EQ(Texts(), std::vector<QString>{lumivo::LoadUiString(1364)});
            services.messages.clear();
            PlayDay(4, timeRoad);
            if (!timeRoad) {
                ASSERT_EQ(Results()->GetCount(), 2);
            }
            if (c.refused) {
                QCoreApplication::processEvents();
                EXPECT_EQ(Texts(), std::vector<QString>{kIndexDoesNotRead});
                EXPECT_EQ(dlg->PlaybackPanel()->FilePath().find(b.Folder()), std::string::npos)
                    << dlg->PlaybackPanel()->FilePath();
                continue;
            }
            // The stretch's first spot: its first picture.
            ASSERT_TRUE(PumpUntil([&] { return !media.Draws().empty(); }));
            EXPECT_EQ(Texts(), std::vector<QString>{});
            EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), b.Folder() + "rec/1.dat");
            EXPECT_EQ(PictureOf(media.Draws().front().pixels), 0);
            if (!timeRoad) continue;
            // A click on the timeline at 10:00:02 shows that second's first picture.
            ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
            CTimeline* tl = dlg->Timeline();
            const int x = ZoomedTimelineX(tl, starts[0], starts[0] + 2);
            ASSERT_EQ(tl->XToTime(x), starts[0] + 2);
            media.ClearRecords();
            tl->m_tPosition = -1;
            tl->OnLButtonDown(x, 20);
            tl->OnLButtonUp(x, 20);
            tl->m_tPosition = -1;
            ASSERT_TRUE(PumpUntil([&] { return tl->m_tPosition != -1; }));
            // The playback thread draws the picture after the position is posted.
            ASSERT_TRUE(PumpUntil([&] { return !media.Draws().empty(); }));
            EXPECT_EQ(Texts(), std::vector<QString>{});
            EXPECT_EQ(PictureOf(media.Draws().back().pixels), 4);
        }
    }
    dlg->PlaybackPanel()->OnStop();
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, DamagedIndexTest, ::testing::Values(DB_LAYOUT_NUMBERED, DB_LAYOUT_SQLT3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == DB_LAYOUT_SQLT3 ? "Sqlt3" : "Numbered");
                         });

}  // namespace
