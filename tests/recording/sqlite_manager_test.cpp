/*
 * Exercises CSQLiteManager against small SQLite card databases that CardBuilder writes to a
 * temporary directory. Two layouts are covered: the numbered layout, with one stretch table and a
 * time-spot database per recording file, and the SQLT3 layout, with one spot database matched by
 * index. Each test opens a pdb/sdb pair, runs day, event, month-map, last-time and spot queries,
 * and compares the public lists m_vecPdb and m_vecSdb through the FileNumbers and Offsets helpers.
 * Times are stored as text with the year counted from 1900 and the month from zero, so
 * DbTime(2013, 10, 4, 12) reads back as "0113-09-04 12:00:00". Several tests check that the
 * manager keeps its records: pointers stay valid across later queries, and a row read again yields
 * the same record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "recording/TimeValues.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using testsupport::CardBuilder;
using testsupport::DbTime;
using testsupport::PdbRow;
using testsupport::SdbRow;
using testsupport::TempDir;

namespace {

// Maps a record list to its file numbers, so a whole result, order included, can be compared with
// one EXPECT_EQ against a literal vector.
std::vector<int> FileNumbers(const std::vector<PdbRecord*>& list) {
    std::vector<int> out;
    for (const PdbRecord* r : list) out.push_back(r->fileNumber);
    return out;
}

// Does the same for time-spot lists, giving the byte offsets in list order.
std::vector<int64_t> Offsets(const std::vector<SdbRecord*>& list) {
    std::vector<int64_t> out;
    for (const SdbRecord* r : list) out.push_back(r->fileOffset);
    return out;
}

// A numbered-layout card whose stretches lie around 4 October 2013; the
// file number tells each stretch apart.
class NumberedCard : public ::testing::Test {
protected:
    // Stretches are {file number, index, start, end, event text} and spots are {file, offset,
    // index, time, time offset, event}. The rows mix near-midnight starts, a lower-case event,
    // month edges and texts that no calendar date has, so day, event and last-row queries each
    // give a different result. The ASSERT stops SetUp if Open fails.
    void SetUp() override {
        CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
        b.AddStretch({1, 0, DbTime(2013, 10, 3, 23, 59, 59), DbTime(2013, 10, 4, 0, 10), "TS"});
        b.AddStretch({2, 0, DbTime(2013, 10, 4, 0, 0, 0), DbTime(2013, 10, 4, 0, 30), "TS"});
        b.AddStretch({3, 0, DbTime(2013, 10, 4, 12, 0, 0), DbTime(2013, 10, 4, 12, 30), "MD"});
        b.AddStretch({4, 0, DbTime(2013, 10, 4, 23, 59, 59), DbTime(2013, 10, 5, 0, 10), "TS"});
        b.AddStretch({5, 0, DbTime(2013, 10, 5, 0, 0, 0), DbTime(2013, 10, 5, 1, 0), "ts"});
        b.AddStretch({6, 0, "0113-09-04 24:00:00", "0113-09-04 24:10:00", "TS"});  // not a day-4 text
        b.AddStretch({7, 0, DbTime(2013, 10, 31, 8), DbTime(2013, 10, 31, 9), "NORMAL"});
        b.AddStretch({8, 0, DbTime(2013, 10, 1, 8), DbTime(2013, 10, 1, 9), "TS"});
        b.AddStretch({9, 0, "0113-09-32 08:00:00", "0113-09-32 09:00:00", "TS"});  // day 32 as stored
        b.AddStretch({10, 0, DbTime(2013, 11, 1, 0), DbTime(2013, 11, 1, 1), "TS"});
        b.AddStretch({11, 0, DbTime(2013, 9, 30, 23), DbTime(2013, 10, 1, 0), "TS"});
        b.AddStretch({12, 0, DbTime(2012, 1, 1), DbTime(2012, 1, 1, 1), "TS"});  // last row, not latest time
        // Time spots of file 2, and of file 123456 (six digits).
        b.AddSpot({2, 100, 0, DbTime(2013, 10, 4, 0, 0, 0), 0, "md"});
        b.AddSpot({2, 200, 0, DbTime(2013, 10, 4, 0, 15, 0), 0, "normal"});
        b.AddSpot({2, 300, 0, DbTime(2013, 10, 4, 0, 30, 0), 0, "TS"});  // the stretch's end: excluded
        // Offset 400 comes after 300 in the table but its time, 0:20, is inside the stretch, so it
        // shows that spots come back in table order, not time order.
        b.AddSpot({2, 400, 0, DbTime(2013, 10, 4, 0, 20, 0), 0, "zz"});
        // Has the same time as file 2's first spot; only its file number sends it to a database of
        // its own, named with all six digits.
        b.AddSpot({123456, 900, 0, DbTime(2013, 10, 4, 0, 0, 0), 0, "AD"});
        b.Finish();
        ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));
    }

    // Declared before db, so db is destroyed first.
    TempDir dir;
    CSQLiteManager db;
};

}  // namespace

TEST_F(NumberedCard, DayQueryIncludesMidnightAndExcludesNextDay) {
    // A day takes the stretches whose start lies in [that day 00:00:00, next day 00:00:00). File 1
    // starts at 23:59:59 on the 3rd and counts for the 3rd, file 4 at 23:59:59 on the 4th counts
    // for the 4th, and file 5 at midnight on the 5th counts for the 5th only.
    const struct {
        int y, m, d;
        std::vector<int> files;
    } cases[] = {
        {2013, 10, 4, {2, 3, 4}},
        {2013, 10, 3, {1}},
        {2013, 10, 5, {5}},
        {2013, 10, 6, {}},
        {2013, 9, 30, {11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.d));
        // Each query replaces m_vecPdb, so nothing from the previous case remains, and the 6th
        // returns an empty list.
        db.QueryPdbDay(c.y, c.m, c.d);
        EXPECT_EQ(FileNumbers(db.m_vecPdb), c.files);
    }
    // Empty results do not close the pdb connection.
    ASSERT_NE(db.m_pPdb, nullptr);
}

TEST_F(NumberedCard, RecordFieldsByColumn) {
    db.QueryPdbDay(2013, 10, 4);
    ASSERT_EQ(db.m_vecPdb.size(), 3u);
    // Index 1 of the 4 October result is file 3, the middle of 2, 3, 4.
    const PdbRecord* r = db.m_vecPdb[1];
    EXPECT_STREQ(r->column0Text, "0002");
    EXPECT_EQ(r->fileNumber, 3);
    EXPECT_EQ(r->startTime, "0113-09-04 12:00:00");
    EXPECT_EQ(r->endTime, "0113-09-04 12:30:00");
    EXPECT_EQ(r->column5, 0);  // the event text "MD" read as a number
}

TEST_F(NumberedCard, EventTsQueryIsCaseExactAndHalfOpen) {
    // Takes stretches whose event text is exactly "TS" and whose start lies in [from, to),
    // compared as text. File 6's "0113-09-04 24:00:00" sorts after every real 4 October time and
    // before the 5th, so it falls into the whole-day range and the third case even though day
    // queries skip it.
    const struct {
        std::string from, to;
        std::vector<int> files;
    } cases[] = {
        {DbTime(2013, 10, 4), DbTime(2013, 10, 5), {2, 4, 6}},          // MD and lower-case ts are not TS
        {DbTime(2013, 10, 4), DbTime(2013, 10, 4, 23, 59, 59), {2}},     // end excluded
        {DbTime(2013, 10, 4, 0, 0, 1), DbTime(2013, 10, 6), {4, 6}},     // hour-24 text sorts after day 4
        {DbTime(2013, 10, 6), DbTime(2013, 10, 4), {}},                  // backwards range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " .. " + c.to);
        db.QueryPdbEventTS(c.from.c_str(), c.to.c_str());
        EXPECT_EQ(FileNumbers(db.m_vecPdb), c.files);
    }
}

TEST_F(NumberedCard, MonthMapMarksDaysAndKeepsDayRows) {
    db.QueryPdbDay(2013, 10, 4);
    // Copies the pointers to show that building the month map leaves the day list untouched.
    const std::vector<PdbRecord*> shown = db.m_vecPdb;

    // The map is freed with delete[], here through unique_ptr<BYTE[]>; the caller owns it.
    std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 10));
    ASSERT_TRUE(map);
    std::vector<int> marked;
    // Byte d marks day d + 1, and there are 32 bytes so a stored day 32 has a place.
    for (int d = 0; d < 32; ++d)
        if (map[d]) marked.push_back(d + 1);
    // Day 32 is marked because such a text is stored; the hour-24 text
    // belongs to no day.
    EXPECT_EQ(marked, (std::vector<int>{1, 3, 4, 5, 31, 32}));
    EXPECT_EQ(db.m_vecPdb, shown);

    // December has no stretch, so every byte is 0; November's only stretch, file 10, marks byte 0
    // for the 1st.
    map.reset(db.GetMonthMap(2013, 12));
    for (int d = 0; d < 32; ++d) EXPECT_EQ(map[d], 0) << d;
    map.reset(db.GetMonthMap(2013, 11));
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(db.m_vecPdb, shown);
}

// The month map answers each day as that day's own query does, with and
// without an index on stime (SQLite then finds the days another way).
TEST_F(NumberedCard, MonthMapIsTheDayQueriesWithOrWithoutAnIndex) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with an index" : "without an index");
        // The second pass adds an index on stime and reopens on the paths the manager stored from
        // the fixture's Open.
        if (indexed) {
            CardBuilder::ExecSql(db.m_strPdbPath, "CREATE INDEX by_start ON pdb_0002_000 (stime)");
            ASSERT_TRUE(db.Open(db.m_strPdbPath, db.m_strSdbBase));
        }
        for (int month : {9, 10, 11, 12}) {
            std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, month));
            ASSERT_TRUE(map);
            // Days run to 32 to match the map's size; day 32 of October finds file 9's stored
            // text.
            for (int d = 1; d <= 32; ++d) {
                db.QueryPdbDay(2013, month, d);
                EXPECT_EQ(map[d - 1], db.m_vecPdb.empty() ? 0 : 1) << month << "/" << d;
            }
        }
    }
}

TEST_F(NumberedCard, LastRecordTimeIsTheTablesLastRow) {
    // Reading the last time loads every row: afterwards m_vecPdb holds all 12, and the text is
    // file 12's start.
    const char* last = db.GetLastRecordTime();
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last, "0112-00-01 00:00:00");
    EXPECT_EQ(db.m_vecPdb.size(), 12u);

    // What the folder load makes of it, whatever the PC's zone.
    for (const char* zone : {"UTC0", "KST-9", "EST5EDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        std::tm tm{};
        SecondsToCalendar(ParseDbTime(last), &tm);
        EXPECT_EQ(tm.tm_year + 1900, 2012);
        EXPECT_EQ(tm.tm_mon + 1, 1);
    }
    // Removes TZ and calls tzset again so later tests run in the default zone.
    unsetenv("TZ");
    tzset();
}

TEST_F(NumberedCard, TimeSpotsFromTheRecordingsOwnDatabase) {
    db.QueryPdbDay(2013, 10, 4);
    // m_vecPdb[0] is file 2; in the numbered layout its spots come from a database named by the
    // file number padded to five digits.
    ASSERT_TRUE(db.QuerySdb(db.m_vecPdb[0], DB_LAYOUT_NUMBERED));  // file 2
    EXPECT_EQ(db.m_strSdbName, dir.path() + "/db/.sdb_00002");
    ASSERT_EQ(Offsets(db.m_vecSdb), (std::vector<int64_t>{100, 200, 400}));  // [start, end), table order
    // Event texts map as EventCodeFromText maps them: "md" to MD, "normal" to CR, "zz" to none.
    EXPECT_EQ(db.m_vecSdb[0]->event, EVENT_MD);
    EXPECT_EQ(db.m_vecSdb[1]->event, EVENT_CR);
    EXPECT_EQ(db.m_vecSdb[2]->event, EVENT_NONE);
    EXPECT_EQ(db.m_vecSdb[0]->fileNumber, 2);
    EXPECT_EQ(db.m_vecSdb[0]->spotTime, "0113-09-04 00:00:00");

    // A record built by hand rather than by a query; only the file number and the start and end
    // times are set.
    PdbRecord six;
    six.fileNumber = 123456;
    six.startTime = DbTime(2013, 10, 4);
    six.endTime = DbTime(2013, 10, 5);
    ASSERT_TRUE(db.QuerySdb(&six, DB_LAYOUT_NUMBERED));
    // Six digits stay whole; the padding only widens shorter numbers.
    EXPECT_EQ(db.m_strSdbName, dir.path() + "/db/.sdb_123456");
    ASSERT_EQ(Offsets(db.m_vecSdb), std::vector<int64_t>{900});
    EXPECT_EQ(db.m_vecSdb[0]->event, EVENT_AD);

    // A recording without its own database: failure, and none is created.
    six.fileNumber = 3;
    EXPECT_FALSE(db.QuerySdb(&six, DB_LAYOUT_NUMBERED));
    EXPECT_TRUE(db.m_vecSdb.empty());
    EXPECT_EQ(db.m_pSdb, nullptr);
    struct stat st;
    // stat failing shows that the attempt did not create the file.
    EXPECT_NE(stat((dir.path() + "/db/.sdb_00003").c_str(), &st), 0);
    EXPECT_FALSE(db.QuerySdb(nullptr, DB_LAYOUT_NUMBERED));
}

// Checking that the index reads is no query: it makes no records, and the
// list and the running query's database stay as they were, so closing on an
// error after it still closes the right connection.
TEST_F(NumberedCard, CheckingTheIndexLeavesListsStoreAndActiveDatabase) {
    db.QueryPdbDay(2013, 10, 4);
    const std::vector<PdbRecord*> day = db.m_vecPdb;
    ASSERT_EQ(day.size(), 3u);
    ASSERT_TRUE(db.QuerySdb(day[0], DB_LAYOUT_NUMBERED));
    // m_nActiveDb reads 1 after a spot query; the checks below need it unchanged.
    ASSERT_EQ(db.m_nActiveDb, 1);
    // The number of records the manager keeps, taken before the check so the count can be compared
    // after it.
    const size_t stored = db.StoredRecordCount();

    EXPECT_TRUE(db.CheckPdbReadable());
    EXPECT_EQ(db.m_vecPdb, day);
    EXPECT_EQ(db.m_nActiveDb, 1);
    EXPECT_EQ(db.StoredRecordCount(), stored);  // 12 rows read, none kept
    // Since m_nActiveDb still names the spot query, closing on error closes the spot connection
    // and keeps the pdb one.
    db.CloseOnError();
    EXPECT_EQ(db.m_pSdb, nullptr);
    EXPECT_NE(db.m_pPdb, nullptr);
}

TEST_F(NumberedCard, RecordsStayValidAcrossLaterQueries) {
    db.QueryPdbDay(2013, 10, 4);
    const std::vector<PdbRecord*> held = db.m_vecPdb;
    ASSERT_TRUE(db.QuerySdb(held[0], DB_LAYOUT_NUMBERED));
    // A spot pointer and the last-time string, taken now, must still read the same after twenty
    // rounds of other queries.
    const SdbRecord* spot = db.m_vecSdb[0];
    const char* last = db.GetLastRecordTime();
    for (int i = 0; i < 20; ++i) {
        // Days 1 to 5 in turn; each round also frees a month map and reads file 2's spots again.
        db.QueryPdbDay(2013, 10, 1 + i % 5);
        delete[] db.GetMonthMap(2013, 10);
        db.QuerySdb(held[0], DB_LAYOUT_NUMBERED);
    }
    db.QueryPdbDay(2013, 10, 20);  // nothing: an empty list
    EXPECT_TRUE(db.m_vecPdb.empty());
    db.QueryPdbDay(2013, 10, 4);  // the same rows again: the records already made
    EXPECT_EQ(db.m_vecPdb, held);
    EXPECT_EQ(FileNumbers(held), (std::vector<int>{2, 3, 4}));
    // File 4's stored start, read through the pointer held from the first query.
    EXPECT_EQ(held[2]->startTime, "0113-09-04 23:59:59");
    EXPECT_EQ(spot->fileOffset, 100);
    EXPECT_STREQ(last, "0112-00-01 00:00:00");
}

TEST(SqltCard, EventCodesAndTimeSpotsByIndex) {
    TempDir dir;
    CardBuilder b(dir.path(), DB_LAYOUT_SQLT3);
    // In SQLT3 the event is a numeric code, and the second value is the index that ties a stretch
    // to its spots.
    b.AddStretch({1, 10, DbTime(2024, 2, 5, 14, 30), DbTime(2024, 2, 5, 14, 40), EVENT_MD});
    b.AddStretch({2, 11, DbTime(2024, 2, 5, 15, 0), DbTime(2024, 2, 5, 15, 10), EVENT_FD});
    b.AddStretch({3, 12, DbTime(2024, 2, 5, 16, 0), DbTime(2024, 2, 5, 16, 10), EVENT_MD});
    b.AddStretch({4, 13, DbTime(2024, 2, 6, 9, 0), DbTime(2024, 2, 6, 9, 10), EVENT_MD});
    b.AddSpot({1, 512, 10, DbTime(2024, 2, 5, 14, 30), 7, EVENT_MD});
    b.AddSpot({2, 1024, 11, DbTime(2024, 2, 5, 15, 0), -3, EVENT_FD});
    b.AddSpot({1, 2048, 10, DbTime(2024, 2, 5, 14, 35), 0, EVENT_MD});
    b.Finish();
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));

    // Keeps stretches with that code whose start is in [from, to); file 4 starts on the 6th and is
    // left out.
    db.QueryPdbByEvent(EVENT_MD, DbTime(2024, 2, 5).c_str(), DbTime(2024, 2, 6).c_str());
    EXPECT_EQ(FileNumbers(db.m_vecPdb), (std::vector<int>{1, 3}));
    // 14:30 is inclusive and 16:00 exclusive, so file 1 at 14:30 is in and file 3 at 16:00 is out.
    db.QueryPdbByEvent(EVENT_MD, DbTime(2024, 2, 5, 14, 30).c_str(), DbTime(2024, 2, 5, 16).c_str());
    EXPECT_EQ(FileNumbers(db.m_vecPdb), std::vector<int>{1});
    db.QueryPdbByEvent(EVENT_FD, DbTime(2024, 1, 1).c_str(), DbTime(2025, 1, 1).c_str());
    ASSERT_EQ(FileNumbers(db.m_vecPdb), std::vector<int>{2});
    EXPECT_EQ(db.m_vecPdb[0]->dbIndex, 11);
    // In this layout column5 holds the event code itself.
    EXPECT_EQ(db.m_vecPdb[0]->column5, EVENT_FD);

    // SQLT3 spots come from the one database given to Open, picked by dbIndex 11; timeOffset keeps
    // its sign.
    ASSERT_TRUE(db.QuerySdb(db.m_vecPdb[0], DB_LAYOUT_SQLT3));
    EXPECT_EQ(db.m_strSdbName, b.SdbPath());
    ASSERT_EQ(Offsets(db.m_vecSdb), std::vector<int64_t>{1024});
    EXPECT_EQ(db.m_vecSdb[0]->timeOffset, -3);
    EXPECT_EQ(db.m_vecSdb[0]->event, EVENT_FD);

    // Only dbIndex is set, so spots are matched by index alone; both spots of index 10 come back
    // in table order.
    PdbRecord first;
    first.dbIndex = 10;
    ASSERT_TRUE(db.QuerySdb(&first, DB_LAYOUT_SQLT3));
    EXPECT_EQ(Offsets(db.m_vecSdb), (std::vector<int64_t>{512, 2048}));
    EXPECT_EQ(db.m_vecSdb[0]->timeOffset, 7);
}

TEST(EventCodeText, CaseInsensitiveWithNormalAsCr) {
    // Matching ignores case but not length: "M", "MDX" and "NORM" give none, "NORMAL" in either
    // case gives CR, and a null pointer gives none.
    const struct {
        const char* text;
        EventCode code;
    } cases[] = {
        {"IV", EVENT_IV}, {"ts", EVENT_TS}, {"md", EVENT_MD}, {"Nt", EVENT_NT}, {"FD", EVENT_FD},
        {"tr", EVENT_TR}, {"AD", EVENT_AD}, {"CR", EVENT_CR}, {"normal", EVENT_CR}, {"NORMAL", EVENT_CR},
        {"", EVENT_NONE}, {"M", EVENT_NONE}, {"MDX", EVENT_NONE}, {"NORM", EVENT_NONE}, {nullptr, EVENT_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(EventCodeFromText(c.text), c.code) << (c.text ? c.text : "null");
}

TEST(RowReader, NullShortAndOddColumns) {
    TempDir dir;
    const std::string pdb = dir.File(".pdb");
    // The first row is NULL in every column but stime; the second puts a value of the wrong kind
    // or range into each column.
    CardBuilder::ExecSql(pdb,
                         "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event, c6, c7, c8);"
                         "INSERT INTO pdb_0002_000 VALUES (NULL, NULL, NULL, '0113-09-04 01:00:00', NULL, NULL, NULL, NULL, NULL);"
                         "INSERT INTO pdb_0002_000 VALUES ('a-very-long-first-column-text', '12abc', ' -7', "
                         "'0113-09-04 02:00:00', x'41', 3.9, 99999999999, -99999999999, '+5');");
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(pdb, dir.File(".sdb")));
    db.QueryPdbDay(2013, 10, 4);
    ASSERT_EQ(db.m_vecPdb.size(), 2u);
    // NULL reads as an empty text or 0.
    const PdbRecord& n = *db.m_vecPdb[0];
    EXPECT_STREQ(n.column0Text, "");
    EXPECT_EQ(n.fileNumber, 0);
    EXPECT_EQ(n.endTime, "");
    EXPECT_EQ(n.column8, 0);
    const PdbRecord& o = *db.m_vecPdb[1];
    EXPECT_STREQ(o.column0Text, "a-very-long-first-c");  // 19 characters kept
    // Text reads as a leading number: "12abc" gives 12, " -7" skips the space and keeps the sign,
    // and "+5" gives 5. The blob x'41' reads as the text "A", 3.9 is cut to 3, and integers past
    // the int range clamp to INT_MAX and INT_MIN.
    EXPECT_EQ(o.fileNumber, 12);
    EXPECT_EQ(o.dbIndex, -7);
    EXPECT_EQ(o.endTime, "A");
    EXPECT_EQ(o.column5, 3);
    EXPECT_EQ(o.column6, INT_MAX);
    EXPECT_EQ(o.column7, INT_MIN);
    EXPECT_EQ(o.column8, 5);

    // A table with fewer columns than a record has.
    const std::string sdb = dir.File(".sdb");
    CardBuilder::ExecSql(sdb,
                         "CREATE TABLE sdb_0002_000 (fileno, fileoffset, dbindex, spottime);"
                         "INSERT INTO sdb_0002_000 VALUES (4, 4096, 1, '0113-09-04 01:00:00');");
    // dbIndex 1 matches the one spot; the missing timeoffset and event columns read as 0 and
    // EVENT_NONE.
    PdbRecord r;
    r.dbIndex = 1;
    ASSERT_TRUE(db.QuerySdb(&r, DB_LAYOUT_SQLT3));
    ASSERT_EQ(db.m_vecSdb.size(), 1u);
    EXPECT_EQ(db.m_vecSdb[0]->fileOffset, 4096);
    EXPECT_EQ(db.m_vecSdb[0]->spotTime, "0113-09-04 01:00:00");
    EXPECT_EQ(db.m_vecSdb[0]->timeOffset, 0);
    EXPECT_EQ(db.m_vecSdb[0]->event, EVENT_NONE);

    // The stretch table is dropped and made again with four columns, and Open is called again on
    // the same paths; etime and every later column then read as empty or 0.
    CardBuilder::ExecSql(pdb, "CREATE TABLE short (c0, fileno); DROP TABLE pdb_0002_000;"
                              "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime);"
                              "INSERT INTO pdb_0002_000 VALUES ('x', 9, 2, '0113-09-04 03:00:00');");
    ASSERT_TRUE(db.Open(pdb, dir.File(".sdb")));
    db.QueryPdbDay(2013, 10, 4);
    ASSERT_EQ(db.m_vecPdb.size(), 1u);
    EXPECT_EQ(db.m_vecPdb[0]->fileNumber, 9);
    EXPECT_EQ(db.m_vecPdb[0]->endTime, "");
    EXPECT_EQ(db.m_vecPdb[0]->column8, 0);
}

// A spot's offset is a byte position in recordings past 2 and 4 GiB: every
// way a camera may store it reads back whole (text as the runtime's 64-bit
// reading takes it), a negative one stays negative (no position), and text
// beyond the 64-bit range stops at its bound.
TEST(RowReader, SpotOffsetsPastTwoAndFourGiBReadWhole) {
    TempDir dir;
    const std::string sdb = dir.File(".sdb");
    // Each row stores the offset in one way, written as an SQL literal.
    struct Case {
        const char* stored;  // SQL literal
        int64_t offset;
    };
    const Case cases[] = {
        {"2147483647", 2147483647LL},
        {"2147483648", 2147483648LL},
        {"3000000000", 3000000000LL},
        {"4294967295", 4294967295LL},
        {"4294967296", 4294967296LL},
        {"4400000000", 4400000000LL},
        {"'4400000000'", 4400000000LL},
        {"' +3000000000 bytes'", 3000000000LL},
        {"3000000000.0", 3000000000LL},
        {"-1", -1},
        {"-1294967296", -1294967296LL},
        {"'-9999999999999999999999'", INT64_MIN},
        {"'99999999999999999999'", INT64_MAX},
        {"NULL", 0},
    };
    std::string sql = "CREATE TABLE sdb_0002_000 (fileno, fileoffset, dbindex, spottime, c4, timeoffset, event);";
    // Every row has index 5 and its own spot-time seconds, 10 + i. Rows whose offsets read alike,
    // such as 4400000000 stored as a number and as text, therefore still differ in their values.
    for (size_t i = 0; i < std::size(cases); ++i)
        sql += "INSERT INTO sdb_0002_000 VALUES (1, " + std::string(cases[i].stored) + ", 5, '0113-09-04 01:00:" +
               std::to_string(10 + i) + "', 0, 0, 8);";
    CardBuilder::ExecSql(sdb, sql);
    CSQLiteManager db;
    // An empty stretch table lets the pdb side open; QuerySdb uses only the record below.
    CardBuilder::ExecSql(dir.File(".pdb"), "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event);");
    ASSERT_TRUE(db.Open(dir.File(".pdb"), sdb));
    PdbRecord r;
    r.dbIndex = 5;
    ASSERT_TRUE(db.QuerySdb(&r, DB_LAYOUT_SQLT3));
    // Rows come back in table order, so index i matches case i.
    ASSERT_EQ(db.m_vecSdb.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(db.m_vecSdb[i]->fileOffset, cases[i].offset) << cases[i].stored;
}

TEST(ManagerState, NoConnectionAndFailedQueries) {
    CSQLiteManager db;
    // Before any Open there is no connection: both getters give null, and a day query leaves an
    // empty list.
    EXPECT_EQ(db.GetMonthMap(2013, 10), nullptr);
    EXPECT_EQ(db.GetLastRecordTime(), nullptr);
    db.QueryPdbDay(2013, 10, 4);
    EXPECT_TRUE(db.m_vecPdb.empty());

    TempDir dir;
    CardBuilder::ExecSql(dir.File(".pdb"), "CREATE TABLE other (a);");
    ASSERT_TRUE(db.Open(dir.File(".pdb"), dir.File(".sdb")));
    db.QueryPdbDay(2013, 10, 4);  // no such table: the connection closes
    EXPECT_EQ(db.m_pPdb, nullptr);
    // m_strError names the missing table.
    EXPECT_NE(db.m_strError.find("pdb_0002_000"), std::string::npos) << db.m_strError;
    // With the connection closed, the month map is null again.
    EXPECT_EQ(db.GetMonthMap(2013, 10), nullptr);

    // GetInstance hands out one shared manager.
    EXPECT_EQ(CSQLiteManager::GetInstance(), CSQLiteManager::GetInstance());
}

// Enough rows to make the record index grow several times: every row keeps
// its own record, and reading them again hands out the same ones.
TEST(SqltCard, ManyRowsKeepTheirRecordsWhenReadAgain) {
    TempDir dir;
    CardBuilder b(dir.path(), DB_LAYOUT_SQLT3);
    // Every start differs. For i = 1500 the hour is 1500 / 60 % 24 = 1, the minute 1500 % 60 = 0
    // and the second 1500 / 1440 = 1, giving 01:00:01.
    for (int i = 0; i < 3000; ++i)
        b.AddStretch({i + 1, i, DbTime(2024, 2, 5, i / 60 % 24, i % 60, i / 1440),
                      DbTime(2024, 2, 5, 23, 59, 59), EVENT_MD});
    b.Finish();
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));
    db.QueryPdbByEvent(EVENT_MD, DbTime(2024, 2, 5).c_str(), DbTime(2024, 2, 6).c_str());
    const std::vector<PdbRecord*> first = db.m_vecPdb;
    ASSERT_EQ(first.size(), 3000u);
    // 3000 distinct pointers, so no two rows share a record.
    EXPECT_EQ(std::set<PdbRecord*>(first.begin(), first.end()).size(), 3000u);
    db.QueryPdbByEvent(EVENT_MD, DbTime(2024, 2, 5).c_str(), DbTime(2024, 2, 6).c_str());
    // The second query yields the same 3000 pointers in the same order.
    EXPECT_EQ(db.m_vecPdb, first);
}
// Rows met again in another order, twice in one table, or next to a row
// that differs in one column: each row is handed out as the one record of
// its values.
TEST(SqltCard, RowsMetAgainInAnyOrderKeepTheirOneRecord) {
    TempDir dir;
    std::vector<PdbRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({i + 1, i, DbTime(2024, 2, 5, 10, i, 0), DbTime(2024, 2, 5, 10, i, 30), EVENT_MD});
    // Matches rows[4], file 5, in index, start and event, but gets file number 50.
    PdbRow near = rows[4];
    near.fileNumber = 50;
    near.endTime = DbTime(2024, 2, 5, 10, 4, 31);  // row 4 but for its end
    const auto card = [&](const std::string& name, const std::vector<PdbRow>& table) {
        CardBuilder b(dir.File(name), DB_LAYOUT_SQLT3);
        for (const PdbRow& r : table) b.AddStretch(r);
        b.Finish();
        return std::make_pair(b.PdbPath(), b.SdbPath());
    };
    // B: backwards, the near row just before row 4. A: forwards, row 3 twice.
    // C: backwards without the near row.
    std::vector<PdbRow> b(rows.rbegin(), rows.rend());
    b.insert(b.begin() + 5, near);
    std::vector<PdbRow> a = rows;
    a.push_back(rows[3]);
    const std::vector<PdbRow> c(rows.rbegin(), rows.rend());
    const auto cardB = card("b", b), cardA = card("a", a), cardC = card("c", c);

    CSQLiteManager db;
    // Opens a card and fills m_vecPdb with every row in table order through GetLastRecordTime. It
    // checks each row's file and end against the table and returns the first record seen for each
    // file number.
    const auto readAll = [&](const std::pair<std::string, std::string>& paths, const std::vector<PdbRow>& table) {
        EXPECT_TRUE(db.Open(paths.first, paths.second));
        EXPECT_NE(db.GetLastRecordTime(), nullptr);
        EXPECT_EQ(db.m_vecPdb.size(), table.size());
        std::map<int, const PdbRecord*> byFile;
        for (size_t i = 0; i < db.m_vecPdb.size() && i < table.size(); ++i) {
            EXPECT_EQ(db.m_vecPdb[i]->fileNumber, table[i].fileNumber) << i;
            EXPECT_EQ(db.m_vecPdb[i]->endTime, table[i].endTime) << i;
            byFile.emplace(db.m_vecPdb[i]->fileNumber, db.m_vecPdb[i]);
        }
        return byFile;
    };
    const auto inB = readAll(cardB, b);
    // 11 files and 11 distinct pointers: near and file 5 differ in one column, so they stay
    // separate.
    ASSERT_EQ(inB.size(), 11u);
    const std::vector<PdbRecord*> listB = db.m_vecPdb;
    EXPECT_EQ(std::set<PdbRecord*>(listB.begin(), listB.end()).size(), 11u);
    const auto inA = readAll(cardA, a);
    // The repeated file 4 row at index 10 is the same record as the one at index 3.
    EXPECT_EQ(db.m_vecPdb[10], db.m_vecPdb[3]);
    const auto inC = readAll(cardC, c);
    // The same values, read from another card file and in another order, give the record already
    // made.
    for (int file = 1; file <= 10; ++file) {
        EXPECT_EQ(inA.at(file), inB.at(file)) << file;
        EXPECT_EQ(inC.at(file), inB.at(file)) << file;
    }

    // B again, and a part of it: the same records as at first.
    readAll(cardB, b);
    EXPECT_EQ(db.m_vecPdb, listB);
    // Starts in [10:03, 10:05) are file 4 at 10:03, and near and file 5 at 10:04. These sit at
    // positions 5 to 7 of listB, in the order 50, 5, 4.
    db.QueryPdbByEvent(EVENT_MD, DbTime(2024, 2, 5, 10, 3, 0).c_str(), DbTime(2024, 2, 5, 10, 5, 0).c_str());
    EXPECT_EQ(db.m_vecPdb, std::vector<PdbRecord*>(listB.begin() + 5, listB.begin() + 8));
}
