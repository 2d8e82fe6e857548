// A card whose index has one row damaged after its start time, or whose
// index on (event, stime) no longer agrees with its table, through the main
// window: both folder buttons refuse it in both layouts, and the card loaded
// before stays and answers its searches and its month, never "Success"
// followed by a card on which the searches fail or find none of the
// table's rows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <functional>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/DamagedDatabase.h"
#include "support/MainWindowFixture.h"
#include "support/TestData.h"
#include "ui/controls/MultiLineListBox.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

class DamagedRowTest : public MainWindowFixture<>, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dlg->OnInitDialog());
        CSQLiteManager::GetInstance()->Close();  // no earlier test's card
    }
    int Layout() const { return GetParam(); }
    // The month the calendar shows marked again, as when the user shows it.
    void MarkSeptember() {
        Combo(D::IDC_CAL_YEAR)->setCurrentIndex(2013 - 1980);
        Combo(D::IDC_CAL_MONTH)->setCurrentIndex(9);
        dlg->OnCalendarSelChange();
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& m : services.messages) t.push_back((m.text + " / " + m.caption).toStdString());
        return t;
    }
    // 3,000 stretches, a hundred a day over the 30 days of September 2013
    // (row n on day 1 + (n - 1) / 100), with or without an index on the
    // start time. Answers the folder.
    std::string Card(const std::string& name, bool index) {
        CardBuilder b(dir.File(name), Layout());
        const DbValue event = Layout() == DB_LAYOUT_SQLT3 ? DbValue(0) : DbValue("TS");
        std::vector<PdbRow> rows;
        for (int i = 0; i < 3000; ++i) {
            const LocalSeconds s = LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
            rows.push_back({1, i, DbTime(s), DbTime(s + 600), event});
        }
        b.AddStretches(rows);
        b.AddSpot({1, 0, 0, DbTime(2013, 9, 1), 0});
        b.AddFile("rec/1.dat", "x");
        b.Finish();
        if (index) CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
        return b.Folder();
    }
    // The event an event search asks for (the kind list's third entry, code
    // 3, in the SQLT_3 layout; always "TS" in the numbered one), and another
    // one stored in as many bytes.
    DbValue Searched() const { return Layout() == DB_LAYOUT_SQLT3 ? DbValue(3) : DbValue("TS"); }
    DbValue Other() const { return Layout() == DB_LAYOUT_SQLT3 ? DbValue(7) : DbValue("MD"); }
    std::string OtherBytes() const { return Layout() == DB_LAYOUT_SQLT3 ? std::string("\x07") : std::string("MD"); }
    // The same stretches, row n holding the searched event when n % 7 == 3
    // (429 of them) and the other one elsewhere, with an index on
    // (event, stime) and, when asked, one on the start time.
    std::string EventIndexedCard(const std::string& name, bool stimeIndex) {
        CardBuilder b(dir.File(name), Layout());
        std::vector<PdbRow> rows;
        for (int i = 0; i < 3000; ++i) {
            const LocalSeconds s = LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
            rows.push_back({1, i, DbTime(s), DbTime(s + 600), (i + 1) % 7 == 3 ? Searched() : Other()});
        }
        b.AddStretches(rows);
        b.AddSpot({1, 0, 0, DbTime(2013, 9, 1), 0});
        b.AddFile("rec/1.dat", "x");
        b.Finish();
        if (stimeIndex) CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
        CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)");
        return b.Folder();
    }
    void Load(const std::string& folder, bool timeRoad) {
        services.folder = folder;
        services.messages.clear();
        timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
    }
    // The Event Search over the whole month, as the user sets it: the rows
    // listed, or -1 with the message it gave.
    int SearchSeptember(int kind = 0) {
        services.messages.clear();
        SetRange(D::IDC_FROM_YEAR, 2013, 9, 1, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 9, 30, 23, 59);
        Combo(D::IDC_EVENT_KIND)->setCurrentIndex(kind);
        dlg->OnEventSearch();
        if (!services.messages.empty()) return -1;
        return qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS))->GetCount();
    }
};

TEST_P(DamagedRowTest, ACardWithARowDamagedAfterItsStartTimeIsRefusedAndTheLoadedCardAnswers) {
    const std::string loaded = (lumivo::LoadUiString(1364) + " / Success").toStdString();
    const std::string refused = (lumivo::LoadUiString(1363) + " / Error").toStdString();
    const std::string intact = Card("intact", false);
    Load(intact, true);
    ASSERT_EQ(Texts(), std::vector<std::string>{loaded});
    ASSERT_EQ(dlg->MarkedDays().size(), 30u);
    ASSERT_EQ(SearchSeptember(), 3000) << testing::PrintToString(Texts());

    const struct {
        const char* name;
        int column;
    } columns[] = {{"end time", 4}, {"event", 5}, {"last column", 8}};
    int made = 0;
    for (const auto& c : columns) {
        for (int row : {5, 60, 100, 2500}) {
            for (bool index : {false, true}) {
                for (bool timeRoad : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) + " of row " + std::to_string(row) + (index ? ", with an index" : "") +
                                 (timeRoad ? ", Time Search" : ", Event Search"));
                    const std::string folder = Card("card" + std::to_string(++made), index);
                    // A type that runs past the row's end.
                    ASSERT_TRUE(SetColumnTypeByte(CardBuilder(folder, Layout()).PdbPath(), "pdb_0002_000", row, c.column, 0x7F));
                    Load(folder, timeRoad);
                    EXPECT_EQ(Texts(), std::vector<std::string>{refused});
                    EXPECT_EQ(dlg->Folder(), intact);
                    // Every row of the card loaded before still reads.
                    EXPECT_EQ(SearchSeptember(), 3000) << testing::PrintToString(Texts());
                    EXPECT_EQ(dlg->MarkedDays().size(), 30u);
                }
            }
        }
    }
}

TEST_P(DamagedRowTest, ACardWhoseEventIndexDisagreesWithItsTableIsRefusedAndTheLoadedCardAnswers) {
    const std::string loaded = (lumivo::LoadUiString(1364) + " / Success").toStdString();
    const std::string refused = (lumivo::LoadUiString(1363) + " / Error").toStdString();
    const int searchedKind = 2, searchedRows = 429;
    const std::string intact = EventIndexedCard("intact", true);
    Load(intact, true);
    ASSERT_EQ(Texts(), std::vector<std::string>{loaded});
    ASSERT_EQ(dlg->MarkedDays().size(), 30u);
    ASSERT_EQ(SearchSeptember(searchedKind), searchedRows) << testing::PrintToString(Texts());

    const std::string other = OtherBytes();
    const struct {
        const char* name;
        std::function<bool(const std::string& pdb)> damage;
    } damages[] = {
        {"a leaf's cells garbled",
         [](const std::string& pdb) {
             std::vector<uint32_t> leaves;
             for (const BtreePage& p : PagesOf(pdb, "pdb_event"))
                 if (p.leaf) leaves.push_back(p.number);
             return leaves.size() > 2 && Garble(pdb, CellContentOffset(pdb, leaves[leaves.size() / 3]) + 40, 64);
         }},
        {"the searched event's entries changed to another event",
         [&other](const std::string& pdb) {
             std::vector<int64_t> rows;
             for (int row = 3; row <= 3000; row += 7) rows.push_back(row);
             return SetIndexEntryBytes(pdb, "pdb_event", rows, 0, other);
         }},
        {"an entry taken off", [](const std::string& pdb) { return DropIndexEntry(pdb, "pdb_event", 1501); }},
    };
    int made = 0;
    for (const auto& d : damages) {
        for (bool stimeIndex : {false, true}) {
            for (bool timeRoad : {true, false}) {
                SCOPED_TRACE(std::string(d.name) + (stimeIndex ? ", beside the start-time index" : "") +
                             (timeRoad ? ", Time Search" : ", Event Search"));
                const std::string folder = EventIndexedCard("card" + std::to_string(++made), stimeIndex);
                ASSERT_TRUE(d.damage(CardBuilder(folder, Layout()).PdbPath()));
                Load(folder, timeRoad);
                EXPECT_EQ(Texts(), std::vector<std::string>{refused});
                EXPECT_EQ(dlg->Folder(), intact);
                // The card loaded before still answers, whole.
                EXPECT_EQ(SearchSeptember(searchedKind), searchedRows) << testing::PrintToString(Texts());
                services.messages.clear();
                MarkSeptember();
                EXPECT_EQ(Texts(), std::vector<std::string>{});
                EXPECT_EQ(dlg->MarkedDays().size(), 30u);
            }
        }
    }
}

// Both databases of a card cut short, as a card pulled out while the camera
// wrote leaves them: inside a page (SQLite would read the rest of it as
// zeros, rows of NULLs) and at page ends, with or without an index. Both
// folder buttons refuse the card, and the card loaded before stays and
// answers, never "Success" and then searches that find nothing.
TEST_P(DamagedRowTest, ACardWhoseDatabasesAreCutShortIsRefusedAndTheLoadedCardAnswers) {
    const std::string loaded = (lumivo::LoadUiString(1364) + " / Success").toStdString();
    const std::string refused = (lumivo::LoadUiString(1363) + " / Error").toStdString();
    const std::string intact = Card("intact", false);
    Load(intact, true);
    ASSERT_EQ(Texts(), std::vector<std::string>{loaded});
    int made = 0;
    for (const CutPoint& cut : kCutPoints) {
        for (bool index : {false, true}) {
            for (bool timeRoad : {true, false}) {
                SCOPED_TRACE(std::string(cut.where) + (index ? ", with an index" : "") +
                             (timeRoad ? ", Time Search" : ", Event Search"));
                const std::string folder = Card("cut" + std::to_string(++made), index);
                const CardBuilder paths(folder, Layout());
                for (const std::string& db : {paths.PdbPath(), paths.SdbPathFor(1)}) {
                    ASSERT_GE(ReadFileBytes(db).size(), 2 * PageSize(db)) << db;
                    ASSERT_TRUE(CutShortAt(db, cut)) << db;
                }
                Load(folder, timeRoad);
                EXPECT_EQ(Texts(), std::vector<std::string>{refused});
                EXPECT_EQ(dlg->Folder(), intact);
                EXPECT_EQ(SearchSeptember(), 3000) << testing::PrintToString(Texts());
                services.messages.clear();
                MarkSeptember();
                EXPECT_EQ(dlg->MarkedDays().size(), 30u);
            }
        }
    }
}

// What a card holds besides its rows decides nothing: planner statistics
// that make an index over every column (its last entry September's first
// stretch) look cheapest, and a table named in capitals (SQL names are not
// case-sensitive). Both cards load, the calendar opens on the month of the
// table's last stretch (an October one after September's 3,000), and the
// searches find every stretch.
TEST_P(DamagedRowTest, WhatACardHoldsBesideItsRowsDecidesNothing) {
    const std::string loaded = (lumivo::LoadUiString(1364) + " / Success").toStdString();
    const std::string october =
        "INSERT INTO pdb_0002_000 SELECT c0, fileno, 3000, '0113-09-05 10:00:00', '0113-09-05 10:10:00', event, c6, c7, "
        "c8 FROM pdb_0002_000 WHERE rowid = 1;";
    const struct {
        const char* name;
        std::string sql;
    } cases[] = {
        {"statistics of an index over every column",
         october + "CREATE INDEX pdb_all ON pdb_0002_000 (dbindex DESC, c0, fileno, stime, etime, event, c6, c7, c8);"
                   "ANALYZE; UPDATE sqlite_stat1 SET stat = '3001 1 1 1 1 1 1 1 1 1 sz=2' WHERE idx = 'pdb_all';"},
        {"the table named in capitals, an index on stime",
         october + "CREATE INDEX pdb_stime ON pdb_0002_000 (stime); PRAGMA writable_schema = ON;"
                   "UPDATE sqlite_master SET name = upper(name) WHERE type = 'table';"
                   "UPDATE sqlite_master SET tbl_name = upper(tbl_name), sql = replace(sql, 'pdb_0002_000', "
                   "'PDB_0002_000');"},
    };
    int made = 0;
    for (const auto& c : cases) {
        for (bool timeRoad : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (timeRoad ? ", Time Search" : ", Event Search"));
            const std::string folder = Card("beside" + std::to_string(++made), false);
            CardBuilder::ExecSql(CardBuilder(folder, Layout()).PdbPath(), c.sql);
            Combo(D::IDC_CAL_YEAR)->setCurrentIndex(0);
            Combo(D::IDC_CAL_MONTH)->setCurrentIndex(1);
            Load(folder, timeRoad);
            EXPECT_EQ(Texts(), std::vector<std::string>{loaded});
            EXPECT_EQ(dlg->Folder(), folder);
            if (timeRoad) {
                EXPECT_EQ(Combo(D::IDC_CAL_YEAR)->currentIndex(), 2013 - 1980);
                EXPECT_EQ(Combo(D::IDC_CAL_MONTH)->currentIndex(), 10);
                EXPECT_EQ(dlg->MarkedDays(), std::vector<int>{5});
            }
            EXPECT_EQ(SearchSeptember(), 3000) << testing::PrintToString(Texts());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, DamagedRowTest, ::testing::Values(DB_LAYOUT_NUMBERED, DB_LAYOUT_SQLT3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == DB_LAYOUT_SQLT3 ? "Sqlt3" : "Numbered");
                         });

}  // namespace
