#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/DamagedDatabase.h"
#include "support/TestData.h"

using testsupport::CardBuilder;
using testsupport::DbTime;
using testsupport::DbValue;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace {

// Runs every query against whatever the .pdb file holds; whatever the
// answer, nothing may crash and the file must not change.
void RunEveryQuery(CSQLiteManager& db, const std::string& pdb, const std::string& sdb) {
    const std::vector<uint8_t> before = ReadFileBytes(pdb);
    if (!db.Open(pdb, sdb)) return;
    delete[] db.GetMonthMap(2013, 10);
    db.GetLastRecordTime();
    db.QueryPdbDay(2013, 10, 4);
    db.QueryPdbEventTS(DbTime(2013, 1, 1).c_str(), DbTime(2014, 1, 1).c_str());
    db.QueryPdbByEvent(EVENT_MD, DbTime(2013, 1, 1).c_str(), DbTime(2014, 1, 1).c_str());
    PdbRecord r;
    r.startTime = DbTime(2013, 1, 1);
    r.endTime = DbTime(2014, 1, 1);
    db.QuerySdb(&r, DB_LAYOUT_NUMBERED);
    db.QuerySdb(&r, DB_LAYOUT_SQLT3);
    EXPECT_EQ(ReadFileBytes(pdb), before);
}

std::vector<uint8_t> ValidPdb(const TempDir& dir) {
    CardBuilder b(dir.path() + "/valid", DB_LAYOUT_NUMBERED);
    for (int i = 0; i < 200; ++i)
        b.AddStretch({i, i, DbTime(2013, 10, 1 + i % 28, i % 24), DbTime(2013, 10, 1 + i % 28, i % 24, 30), "TS"});
    b.Finish();
    return ReadFileBytes(b.PdbPath());
}

// A .pdb of 512-byte pages whose stretch table is a tree of `levels`
// interior pages above one leaf of `rows` stretches on 4 October 2013. Each
// interior page points all its 71 children at the page below it, as a
// damaged index might: the tree reaches the leaf 71^levels times, so a few
// kilobytes read as millions of rows.
std::vector<uint8_t> LoopedTreePdb(const TempDir& dir, int levels, int rows) {
    std::string sql =
        "PRAGMA page_size = 512;"
        "CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex INTEGER, stime TEXT, etime TEXT, event,"
        " c6 INTEGER, c7 INTEGER, c8 INTEGER);";
    for (int i = 0; i < rows; ++i)
        sql += "INSERT INTO pdb_0002_000 VALUES ('0002', " + std::to_string(i) + ", 0, '" + DbTime(2013, 10, 4, i) +
               "', '" + DbTime(2013, 10, 4, i, 30) + "', 'TS', 0, 0, 0);";
    const std::string healthy = dir.File("healthy.pdb");
    CardBuilder::ExecSql(healthy, sql);
    const std::vector<uint8_t> bytes = ReadFileBytes(healthy);
    constexpr size_t kPage = 512;
    EXPECT_EQ(bytes.size(), 2 * kPage);  // the schema, then the table's one leaf
    if (bytes.size() != 2 * kPage) return {};

    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + kPage);
    const uint32_t pages = uint32_t(levels + 2);
    for (int k = 0; k < 4; ++k) out[28 + k] = uint8_t(pages >> (24 - 8 * k));  // size in pages
    for (int level = 0; level < levels; ++level) {
        const uint32_t child = uint32_t(level + 3);
        std::vector<uint8_t> page(kPage, 0);
        const int cells = 70;
        const size_t content = kPage - 5 * cells;
        page[0] = 0x05;  // interior table page
        page[3] = 0;
        page[4] = uint8_t(cells);
        page[5] = uint8_t(content >> 8);
        page[6] = uint8_t(content);
        for (int k = 0; k < 4; ++k) page[8 + k] = uint8_t(child >> (24 - 8 * k));  // right-most child
        for (int c = 0; c < cells; ++c) {
            const size_t at = content + 5 * size_t(c);
            page[12 + 2 * c] = uint8_t(at >> 8);
            page[13 + 2 * c] = uint8_t(at);
            for (int k = 0; k < 4; ++k) page[at + k] = uint8_t(child >> (24 - 8 * k));
            page[at + 4] = uint8_t(c + 1);  // key
        }
        out.insert(out.end(), page.begin(), page.end());
    }
    out.insert(out.end(), bytes.begin() + kPage, bytes.end());  // the leaf
    return out;
}

}  // namespace

// What a damaged index costs is bounded by the file's size: a small file
// whose tree reaches the same leaf again and again is refused by the load's
// check and fails each query, instead of yielding millions of rows.
TEST(HostileDatabase, ATreeThatReachesItsPagesAgainAndAgainFails) {
    TempDir dir;
    const std::vector<uint8_t> looped = LoopedTreePdb(dir, 3, 5);
    ASSERT_EQ(looped.size(), 5u * 512);
    const std::string pdb = dir.File("looped.pdb");
    ASSERT_TRUE(testsupport::WriteFileBytes(pdb, looped));

    // The same five stretches on one healthy leaf read as they are.
    CSQLiteManager healthy;
    ASSERT_TRUE(healthy.Open(dir.File("healthy.pdb"), dir.File("healthy.pdb")));
    ASSERT_TRUE(healthy.CheckPdbReadable());
    healthy.QueryPdbDay(2013, 10, 4);
    EXPECT_EQ(healthy.m_vecPdb.size(), 5u);

    CSQLiteManager db;
    ASSERT_TRUE(db.Open(pdb, pdb));
    EXPECT_FALSE(db.CheckPdbReadable());
    EXPECT_EQ(db.m_pPdb, nullptr);
    const struct {
        const char* name;
        void (*query)(CSQLiteManager&);
    } queries[] = {
        {"day", [](CSQLiteManager& m) { m.QueryPdbDay(2013, 10, 4); }},
        {"event TS", [](CSQLiteManager& m) { m.QueryPdbEventTS(DbTime(2013, 10, 1).c_str(), DbTime(2013, 11, 1).c_str()); }},
        {"event code", [](CSQLiteManager& m) { m.QueryPdbByEvent(0, DbTime(2013, 10, 1).c_str(), DbTime(2013, 11, 1).c_str()); }},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        ASSERT_TRUE(db.Open(pdb, pdb));
        q.query(db);
        EXPECT_EQ(db.m_pPdb, nullptr);  // the query failed and closed the connection
    }
}

TEST(HostileDatabase, BrokenFilesFailCleanly) {
    TempDir dir;
    const std::vector<uint8_t> valid = ValidPdb(dir);
    ASSERT_GT(valid.size(), 4096u);
    const std::string text = "this is not a database\n";
    std::vector<uint8_t> header(valid.begin(), valid.begin() + 100);
    std::vector<uint8_t> flipped = valid;
    for (size_t i = 100; i < flipped.size(); i += 37) flipped[i] ^= 0x5A;

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {text.begin(), text.end()}},
        {"header only", header},
        {"truncated", {valid.begin(), valid.begin() + valid.size() / 2}},
        {"bytes flipped", flipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdb = dir.File(std::string(c.name) + ".pdb");
        ASSERT_TRUE(testsupport::WriteFileBytes(pdb, c.bytes));
        CSQLiteManager db;
        RunEveryQuery(db, pdb, pdb);
    }
    // An empty file is an empty database: it opens and has no table.
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(dir.File("empty.pdb"), dir.File("empty.pdb")));
    db.QueryPdbDay(2013, 10, 4);
    EXPECT_TRUE(db.m_vecPdb.empty());
    EXPECT_EQ(db.m_pPdb, nullptr);
}

TEST(HostileDatabase, WrongTablesAndSchemas) {
    const char* schemas[] = {
        "CREATE TABLE pdb_0002_000 (a, b);"
        "INSERT INTO pdb_0002_000 VALUES (1, 2);",
        "CREATE TABLE pdb_0002_000 (stime);"
        "INSERT INTO pdb_0002_000 VALUES ('0113-09-04 01:00:00'), (NULL), (x'00ff'), (4.5);",
        "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event, c6, c7, c8, c9, c10, c11);"
        "INSERT INTO pdb_0002_000 VALUES (1,2,3,'0113-09-04 01:00:00',5,6,7,8,9,10,11,12);",
        // Schemas that would make rows without end or huge values from a tiny file.
        "CREATE VIEW pdb_0002_000 AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT 0, i, i, '0113-09-04 01:00:00' AS stime, 4, 5 AS event, 6, 7, 8 FROM n;",
        "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime);"
        "INSERT INTO pdb_0002_000 (stime) VALUES ('0113-09-04 01:00:00');"
        "ALTER TABLE pdb_0002_000 ADD COLUMN etime AS (zeroblob(999999999) || 'x');",
    };
    for (const char* sql : schemas) {
        SCOPED_TRACE(sql);
        TempDir dir;
        CardBuilder::ExecSql(dir.File(".pdb"), sql);
        CSQLiteManager db;
        RunEveryQuery(db, dir.File(".pdb"), dir.File(".pdb"));
    }
}

TEST(HostileDatabase, CardTextsAreNeverSql) {
    TempDir dir;
    CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
    b.AddStretch({1, 0, DbTime(2013, 10, 4, 1), DbTime(2013, 10, 4, 2), "TS"});
    b.AddStretch({2, 0, DbTime(2013, 10, 4, 3), DbTime(2013, 10, 4, 4), "MD"});
    // A stretch whose stored times carry quotes: its spots are still found.
    b.AddStretch({3, 0, "0113-09-04 05:00:00' OR '1'='1", "0113-09-04 06:00:00'); DROP TABLE sdb_0002_000; --", "TS"});
    b.AddSpot({3, 30, 0, "0113-09-04 05:30:00", 0, "TS"});
    b.AddSpot({3, 31, 0, "0113-09-05 00:00:00", 0, "TS"});
    b.Finish();
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));

    const struct {
        std::string from, to;
        size_t rows;
    } cases[] = {
        {"x' OR '1'='1", "x' OR '1'='1", 0},
        {"' OR 1=1 --", "zzzz", 2},  // a plain text range: both TS rows, not every row
        {DbTime(2013, 10, 4), "'; DROP TABLE pdb_0002_000; --", 0},
        {DbTime(2013, 10, 4), DbTime(2013, 10, 5), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " .. " + c.to);
        db.QueryPdbEventTS(c.from.c_str(), c.to.c_str());
        EXPECT_EQ(db.m_vecPdb.size(), c.rows);
        db.QueryPdbByEvent(0, c.from.c_str(), c.to.c_str());
        EXPECT_TRUE(db.m_vecPdb.empty());
        ASSERT_NE(db.m_pPdb, nullptr);
    }
    db.QueryPdbDay(2013, 10, 4);
    ASSERT_EQ(db.m_vecPdb.size(), 3u);
    ASSERT_TRUE(db.QuerySdb(db.m_vecPdb[2], DB_LAYOUT_NUMBERED));
    ASSERT_EQ(db.m_vecSdb.size(), 1u);
    EXPECT_EQ(db.m_vecSdb[0]->fileOffset, 30);
    // Both tables are still there.
    EXPECT_NE(db.GetLastRecordTime(), nullptr);
    EXPECT_TRUE(db.QuerySdb(db.m_vecPdb[2], DB_LAYOUT_NUMBERED));
}

namespace {

// A numbered-layout card's .pdb as a camera may write it: 3,000 stretches,
// a hundred a day over the 30 days of September 2013 (row n on day
// 1 + (n - 1) / 100), and an index on the start time unless none is asked
// for (4 KB pages).
std::string IndexedPdb(const TempDir& dir, const std::string& name, bool index = true) {
    CardBuilder b(dir.path() + "/" + name, DB_LAYOUT_NUMBERED);
    std::vector<testsupport::PdbRow> rows;
    for (int i = 0; i < 3000; ++i) {
        const LocalSeconds s = testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
        rows.push_back({i, i, DbTime(s), DbTime(s + 600), "TS"});
    }
    b.AddStretches(rows);
    b.Finish();
    if (index) CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
    return b.PdbPath();
}

}  // namespace

// Damage confined to the index on the start time: the table reads whole,
// while the day, month and range queries, which read through the index,
// would come out short, empty or with times the table does not hold. The
// load's check refuses every such index; a healthy one passes it.
TEST(HostileDatabase, DamageInTheStartTimeIndexIsRefusedByTheCheck) {
    TempDir dir;
    {
        const std::string pdb = IndexedPdb(dir, "healthy");
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, pdb));
        EXPECT_TRUE(db.CheckPdbReadable());
        db.QueryPdbEventTS(DbTime(2013, 9, 1).c_str(), DbTime(2013, 10, 1).c_str());
        EXPECT_EQ(db.m_vecPdb.size(), 3000u);
    }
    const struct {
        const char* name;
        void (*damage)(const std::string& pdb, const std::vector<testsupport::BtreePage>& index);
    } cases[] = {
        {"a leaf zeroed", [](const std::string& pdb, const std::vector<testsupport::BtreePage>& index) {
             ASSERT_TRUE(testsupport::ZeroPage(pdb, index[index.size() / 2].number));
         }},
        {"the root zeroed",
         [](const std::string& pdb, const std::vector<testsupport::BtreePage>& index) {
             ASSERT_TRUE(testsupport::ZeroPage(pdb, index.front().number));
         }},
        {"the last page zeroed",
         [](const std::string& pdb, const std::vector<testsupport::BtreePage>& index) {
             ASSERT_TRUE(testsupport::ZeroPage(pdb, index.back().number));
         }},
        {"the cells of the first leaf garbled",
         [](const std::string& pdb, const std::vector<testsupport::BtreePage>& index) {
             ASSERT_TRUE(testsupport::Garble(pdb, testsupport::CellContentOffset(pdb, index[1].number) + 100, 64));
         }},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdb = IndexedPdb(dir, "card" + std::to_string(++made));
        const std::vector<testsupport::BtreePage> index = testsupport::PagesOf(pdb, "pdb_stime");
        ASSERT_GT(index.size(), 3u);
        ASSERT_FALSE(index.front().leaf);
        ASSERT_NO_FATAL_FAILURE(c.damage(pdb, index));
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, pdb));
        EXPECT_FALSE(db.CheckPdbReadable());
        EXPECT_EQ(db.m_pPdb, nullptr);
    }
    // 64 random bytes anywhere in the index's cells.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("64 random bytes, seed " + std::to_string(seed));
        const std::string pdb = IndexedPdb(dir, "random" + std::to_string(seed));
        const std::vector<testsupport::BtreePage> index = testsupport::PagesOf(pdb, "pdb_stime");
        const uint32_t page = index[1 + seed % (index.size() - 1)].number;
        const size_t from = testsupport::CellContentOffset(pdb, page);
        const size_t end = page * testsupport::PageSize(pdb);
        ASSERT_TRUE(testsupport::RandomBytes(pdb, from + (seed * 977) % (end - from - 64), 64, seed));
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, pdb));
        EXPECT_FALSE(db.CheckPdbReadable());
    }
}

// One row whose record is damaged after its start time: a read of each
// row's id and start time passes it, while every query that hands the row
// out fails. The load's check reads every column of every row, so the card
// is refused instead of loading with a row that fails its queries.
TEST(HostileDatabase, ARowDamagedAfterItsStartTimeIsRefusedByTheCheck) {
    TempDir dir;
    const struct {
        const char* name;
        int column;
        uint8_t type;
    } damages[] = {
        {"end time running past the row", 4, 0x7F},
        {"end time ending short of the row", 4, 0x0D},
        {"event running past the row", 5, 0x7F},
        {"last column running past the row", 8, 0x7F},
    };
    int made = 0;
    for (bool index : {false, true}) {
        {
            SCOPED_TRACE(index ? "nothing damaged, with an index" : "nothing damaged");
            CSQLiteManager db;
            ASSERT_TRUE(db.Open(IndexedPdb(dir, "whole" + std::to_string(index), index), ""));
            EXPECT_TRUE(db.CheckPdbReadable());
            for (int day = 1; day <= 30; ++day) {
                EXPECT_TRUE(db.QueryPdbDay(2013, 9, day));
                EXPECT_EQ(db.m_vecPdb.size(), 100u) << "day " << day;
            }
        }
        for (const auto& d : damages) {
            for (int row : {5, 60, 100, 2500}) {
                SCOPED_TRACE(std::string(d.name) + ", row " + std::to_string(row) + (index ? ", with an index" : ""));
                const std::string pdb = IndexedPdb(dir, "row" + std::to_string(++made), index);
                ASSERT_TRUE(testsupport::SetColumnTypeByte(pdb, "pdb_0002_000", row, d.column, d.type));
                const int day = 1 + (row - 1) / 100;
                {
                    // The damage is the row's own: its day's query fails.
                    CSQLiteManager db;
                    ASSERT_TRUE(db.Open(pdb, pdb));
                    EXPECT_FALSE(db.QueryPdbDay(2013, 9, day));
                    ASSERT_TRUE(db.Open(pdb, pdb));
                    EXPECT_TRUE(db.QueryPdbDay(2013, 9, day % 30 + 1));
                }
                CSQLiteManager db;
                ASSERT_TRUE(db.Open(pdb, pdb));
                EXPECT_FALSE(db.CheckPdbReadable());
                EXPECT_EQ(db.m_pPdb, nullptr);
            }
        }
    }
    // A table wider than one call's arguments: its last column too.
    std::string sql = "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event";
    for (int c = 6; c < 150; ++c) sql += ", x" + std::to_string(c);
    sql += ");";
    for (int i = 0; i < 100; ++i)
        sql += "INSERT INTO pdb_0002_000 (stime, x149) VALUES ('" + DbTime(2013, 9, 1 + i % 30, 1) + "', 7);";
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "150 columns, the last one damaged" : "150 columns");
        const std::string pdb = dir.File(damaged ? "wide-damaged.pdb" : "wide.pdb");
        CardBuilder::ExecSql(pdb, sql);
        if (damaged) {
            ASSERT_TRUE(testsupport::SetColumnTypeByte(pdb, "pdb_0002_000", 60, 149, 0x7F));
        }
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, pdb));
        EXPECT_EQ(db.CheckPdbReadable(), !damaged);
    }
}

// A table without the start time or the event column answers none of the
// day, month and event queries: the check refuses it as one that does not
// read.
TEST(HostileDatabase, ATableTheQueriesCannotReadIsRefusedByTheCheck) {
    const struct {
        const char* schema;
        bool refused;
    } cases[] = {
        {"CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event, c6, c7, c8)", false},
        {"CREATE TABLE pdb_0002_000 (a, b)", true},
        {"CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime)", true},
        {"CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, start, etime, event)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        TempDir dir;
        CardBuilder::ExecSql(dir.File(".pdb"), std::string(c.schema) + "; INSERT INTO pdb_0002_000 DEFAULT VALUES;");
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(dir.File(".pdb"), dir.File(".sdb")));
        EXPECT_EQ(db.CheckPdbReadable(), !c.refused);
        EXPECT_EQ(db.m_pPdb == nullptr, c.refused);
    }
}

// The check reads the index beside the table, on a second connection, or,
// for a card database read through a private copy (a journal or log beside
// it), one after the other: either way a healthy card passes, and damage to
// the index or to the table is refused.
TEST(HostileDatabase, TheStartTimeIndexCheckHoldsForCopiesAndADamagedTable) {
    TempDir dir;
    using testsupport::BtreePage;
    const struct {
        const char* name;
        bool refused;
        void (*damage)(const std::string& pdb, const std::vector<BtreePage>& index, const std::vector<BtreePage>& table);
    } damages[] = {
        {"nothing damaged", false, [](const std::string&, const std::vector<BtreePage>&, const std::vector<BtreePage>&) {}},
        {"an index leaf zeroed", true,
         [](const std::string& pdb, const std::vector<BtreePage>& index, const std::vector<BtreePage>&) {
             ASSERT_TRUE(testsupport::ZeroPage(pdb, index[index.size() / 2].number));
         }},
        {"64 random bytes in the index's cells", true,
         [](const std::string& pdb, const std::vector<BtreePage>& index, const std::vector<BtreePage>&) {
             ASSERT_TRUE(testsupport::RandomBytes(pdb, testsupport::CellContentOffset(pdb, index[2].number) + 150, 64, 5));
         }},
        {"a table page zeroed", true,
         [](const std::string& pdb, const std::vector<BtreePage>&, const std::vector<BtreePage>& table) {
             ASSERT_TRUE(testsupport::ZeroPage(pdb, table[table.size() / 2].number));
         }},
    };
    const struct {
        const char* name;
        void (*leave)(const std::string& pdb);
    } reads[] = {
        {"read from the card", [](const std::string&) {}},
        {"with a hot journal", [](const std::string& pdb) { CardBuilder::LeaveHotJournal(pdb, "CREATE TABLE other (x)"); }},
        {"with a log", [](const std::string& pdb) { CardBuilder::LeaveUncheckpointedWal(pdb, "CREATE TABLE other (x)"); }},
    };
    int made = 0;
    for (const auto& r : reads) {
        for (const auto& d : damages) {
            SCOPED_TRACE(std::string(d.name) + ", " + r.name);
            const std::string pdb = IndexedPdb(dir, "copy" + std::to_string(++made));
            const std::vector<BtreePage> index = testsupport::PagesOf(pdb, "pdb_stime");
            const std::vector<BtreePage> table = testsupport::PagesOf(pdb, "pdb_0002_000");
            ASSERT_GT(index.size(), 3u);
            ASSERT_GT(table.size(), 3u);
            ASSERT_NO_FATAL_FAILURE(d.damage(pdb, index, table));
            r.leave(pdb);
            const std::vector<uint8_t> before = ReadFileBytes(pdb);
            CSQLiteManager db;
            ASSERT_TRUE(db.Open(pdb, pdb));
            EXPECT_EQ(db.CheckPdbReadable(), !d.refused);
            EXPECT_EQ(db.m_pPdb == nullptr, d.refused);
            EXPECT_EQ(ReadFileBytes(pdb), before);
        }
    }
}

namespace {

// The event codes the kind list gives, in turn.
const int kEventCodes[] = {0, 6, 3, 1, 5, 7, 4};

// An SQLT_3 card's .pdb: 3,000 stretches over the 30 days of September 2013
// (row n on day 1 + (n - 1) / 100), event codes in turn, with one more index
// of the table `more` and, when asked, the index on the start time.
std::string EventIndexedPdb(const TempDir& dir, const std::string& name, const std::string& more, bool stimeIndex) {
    CardBuilder b(dir.path() + "/" + name, DB_LAYOUT_SQLT3);
    std::vector<testsupport::PdbRow> rows;
    for (int i = 0; i < 3000; ++i) {
        const LocalSeconds s = testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
        rows.push_back({i, i, DbTime(s), DbTime(s + 600), kEventCodes[i % 7]});
    }
    b.AddStretches(rows);
    b.Finish();
    if (stimeIndex) CardBuilder::ExecSql(b.PdbPath(), "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
    CardBuilder::ExecSql(b.PdbPath(), more);
    return b.PdbPath();
}

// Row n holds code kEventCodes[(n - 1) % 7]: event 3 is in rows 3, 10, 17, ...
std::vector<int64_t> RowsOfEvent3() {
    std::vector<int64_t> rows;
    for (int row = 3; row <= 3000; row += 7) rows.push_back(row);
    return rows;
}

// Rows of one event code in September as the table itself holds them.
size_t TableRowsOfEvent(const std::string& pdb, int event) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    size_t rows = 0;
    if (sqlite3_open_v2(pdb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM pdb_0002_000 NOT INDEXED WHERE event = ?1", -1, &st, nullptr) ==
            SQLITE_OK) {
        sqlite3_bind_int(st, 1, event);
        if (sqlite3_step(st) == SQLITE_ROW) rows = size_t(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

}  // namespace

// Damage confined to another index of the stretch table, one that the event
// search or the day queries may read through: the table reads whole, while
// a query through that index fails or hands out rows the table does not
// hold. The load's check refuses every such index, beside the start-time
// index or alone; a healthy one passes it. An index of a part of the rows
// is not proven by the check (that would run the card's own condition on
// every row): no query reads it, so its damage misleads none of them, but a
// page of it that no longer reads as one is refused as any such page is.
TEST(HostileDatabase, DamageInAnyIndexOfTheStretchTableIsRefusedByTheCheck) {
    TempDir dir;
    const struct {
        const char* name;
        const char* sql;
        int eventValue;  // the place of the event among the entry's values; -1 none
        bool read = true;  // whether a query may read it
    } indexes[] = {
        {"(event, stime)", "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)", 0},
        {"(event)", "CREATE INDEX pdb_event ON pdb_0002_000 (event)", 0},
        {"(stime, event)", "CREATE INDEX pdb_event ON pdb_0002_000 (stime, event)", 1},
        {"unique (event, stime)", "CREATE UNIQUE INDEX pdb_event ON pdb_0002_000 (event, stime)", 0},
        {"(stime) of event 3 alone", "CREATE INDEX pdb_event ON pdb_0002_000 (stime) WHERE event = 3", -1, false},
        {"unique (dbindex, event)", "CREATE UNIQUE INDEX pdb_event ON pdb_0002_000 (dbindex, event)", 1},
    };
    const int kRowOf3 = 1501;  // one of RowsOfEvent3()
    const struct {
        const char* name;
        bool needsEvent;
        bool (*damage)(const std::string& pdb, int eventValue);
    } damages[] = {
        {"nothing damaged", false, [](const std::string&, int) { return true; }},
        {"a leaf's cells garbled", false,
         [](const std::string& pdb, int) {
             std::vector<uint32_t> leaves;
             for (const testsupport::BtreePage& p : testsupport::PagesOf(pdb, "pdb_event"))
                 if (p.leaf) leaves.push_back(p.number);
             return !leaves.empty() &&
                    testsupport::Garble(pdb, testsupport::CellContentOffset(pdb, leaves[leaves.size() / 2]) + 40, 64);
         }},
        {"a leaf zeroed", false,
         [](const std::string& pdb, int) {
             const std::vector<testsupport::BtreePage> pages = testsupport::PagesOf(pdb, "pdb_event");
             return pages.size() > 2 && testsupport::ZeroPage(pdb, pages[pages.size() / 2].number);
         }},
        {"one entry's event 3 made 7", true,
         [](const std::string& pdb, int eventValue) {
             return testsupport::SetIndexEntryBytes(pdb, "pdb_event", {kRowOf3}, eventValue, "\x07");
         }},
        {"every entry's event 3 made 7", true,
         [](const std::string& pdb, int eventValue) {
             return testsupport::SetIndexEntryBytes(pdb, "pdb_event", RowsOfEvent3(), eventValue, "\x07");
         }},
        {"an entry taken off", false,
         [](const std::string& pdb, int) { return testsupport::DropIndexEntry(pdb, "pdb_event", kRowOf3); }},
        {"an entry listed twice", false,
         [](const std::string& pdb, int) { return testsupport::RepeatIndexEntry(pdb, "pdb_event"); }},
    };
    const std::string from = DbTime(2013, 9, 1), to = DbTime(2013, 10, 1);
    int made = 0;
    for (const auto& index : indexes) {
        for (bool stimeIndex : {false, true}) {
            const std::vector<uint8_t> card =
                ReadFileBytes(EventIndexedPdb(dir, "card" + std::to_string(++made), index.sql, stimeIndex));
            for (const auto& d : damages) {
                if (d.needsEvent && index.eventValue < 0) continue;
                SCOPED_TRACE(std::string(index.name) + (stimeIndex ? " beside (stime)" : "") + ", " + d.name);
                const std::string pdb = dir.File("card" + std::to_string(++made) + ".pdb");
                ASSERT_TRUE(testsupport::WriteFileBytes(pdb, card));
                ASSERT_EQ(TableRowsOfEvent(pdb, 3), 429u);
                ASSERT_TRUE(d.damage(pdb, index.eventValue));
                // A page that no longer reads as a page of its tree is
                // refused wherever it lies; garbled cells may still read so.
                const bool damaged = std::string(d.name) != "nothing damaged";
                const bool refused = damaged && (index.read || std::string(d.name) == "a leaf zeroed");
                const bool either = damaged && !refused && std::string(d.name) == "a leaf's cells garbled";
                const std::vector<uint8_t> before = ReadFileBytes(pdb);
                CSQLiteManager db;
                ASSERT_TRUE(db.Open(pdb, pdb));
                const bool loads = db.CheckPdbReadable();
                if (!either) {
                    EXPECT_EQ(loads, !refused);
                }
                EXPECT_EQ(db.m_pPdb == nullptr, !loads);
                EXPECT_EQ(ReadFileBytes(pdb), before);
                if (!loads) continue;
                // A card that loads answers as its table does.
                for (int event : kEventCodes) {
                    EXPECT_TRUE(db.QueryPdbByEvent(event, from.c_str(), to.c_str()));
                    EXPECT_EQ(db.m_vecPdb.size(), TableRowsOfEvent(pdb, event)) << "event " << event;
                }
                std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 9));
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(std::count(map.get(), map.get() + 32, 1), 30);
            }
        }
    }
}

// Healthy indexes of every shape pass the check, whatever their rows hold:
// descending keys, other collations, real and blob values, NULLs, an index
// of a part of the rows or of expressions, a column that takes the row id's
// name. Entries of such an index out of order are refused, or, where the
// check cannot prove the index (a part of the rows, expressions, a name no
// statement may carry, no name left for the row id), no query reads it and
// each answers as the table.
TEST(HostileDatabase, HealthyIndexesOfEveryShapePassTheCheck) {
    const char* const tables[] = {
        "CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex REAL, stime TEXT, etime TEXT, event, c6, c7, c8)",
        // The row id's names taken by columns.
        "CREATE TABLE pdb_0002_000 (rowid, _rowid_, dbindex REAL, stime TEXT, etime TEXT, event, c6, c7, c8)",
        "CREATE TABLE pdb_0002_000 (rowid, _rowid_, oid, dbindex REAL, stime TEXT, etime TEXT, event, c6, c8)",
        // Texts kept in UTF-16, whose order is not UTF-8's past U+D7FF.
        "PRAGMA encoding = 'UTF-16le'; CREATE TABLE pdb_0002_000 (c0 TEXT, fileno, dbindex REAL, stime, etime, event, c6)",
        "PRAGMA encoding = 'UTF-16be'; CREATE TABLE pdb_0002_000 (c0 TEXT, fileno, dbindex REAL, stime, etime, event, c6)",
    };
    const struct {
        const char* sql;
        bool read;  // by the queries, when the row id has a name
    } indexes[] = {
        {"CREATE INDEX pdb_event ON pdb_0002_000 (event DESC, stime COLLATE NOCASE)", true},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (dbindex, c6)", true},
        {"CREATE UNIQUE INDEX pdb_event ON pdb_0002_000 (stime, etime)", true},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (c6, etime COLLATE NOCASE DESC)", true},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (event, etime COLLATE RTRIM, c6 DESC)", true},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (etime)", true},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (stime) WHERE event IS NOT NULL", false},
        {"CREATE INDEX pdb_event ON pdb_0002_000 (substr(stime, 1, 10), event)", false},
        {"CREATE INDEX \"pdb event\" ON pdb_0002_000 (event, stime)", false},
    };
    TempDir dir;
    int made = 0;
    for (const char* table : tables) {
        std::string sql = std::string(table) + "; BEGIN;";
        // Texts that differ in case, in trailing blanks, after a NUL byte, or
        // past U+FFFF; integers and reals either side of where doubles lose
        // integers.
        const std::string texts[] = {"'x%'", "'X%'", "'x% '", "'x%  '", "'x' || char(0) || '%'",
                                     "'\xEF\xBC\xA1%'", "'\xF0\x9F\x98\x80%'", "'\xC3\xA9%'", ""};
        const char* const numbers[] = {"NULL", "1.25", "9223372036854775807", "9.2233720368547758e18",
                                       "-9223372036854775808", "9007199254740993", "9007199254740992.0", "'7'"};
        for (int i = 0; i < 600; ++i) {
            const std::string n = std::to_string(i);
            std::string etime = texts[i % 9];
            if (etime.empty())
                etime = "x'00ff" + std::to_string(i % 10) + "0'";
            else
                etime.replace(etime.find('%'), 1, std::to_string(i % 40));
            sql += "INSERT INTO pdb_0002_000 (dbindex, stime, etime, event, c6) VALUES (" +
                   (i % 5 ? n + ".5" : n) + ", '" + DbTime(2013, 9, 1 + i % 30, i % 24, i / 30) + "', " + etime +
                   ", " + (i % 4 ? std::to_string(i % 8) : std::string("NULL")) + ", " + numbers[i % 8] + ");";
        }
        for (const auto& [index, read] : indexes) {
            for (bool damaged : {false, true}) {
                SCOPED_TRACE(std::string(table) + "; " + index + (damaged ? ", a leaf's entries reversed" : ""));
                const std::string pdb = dir.File("shape" + std::to_string(++made) + ".pdb");
                CardBuilder::ExecSql(pdb, "PRAGMA page_size = 1024;" + sql + index + "; COMMIT;");
                ASSERT_GT(testsupport::PagesOf(pdb, std::strstr(index, "pdb event") ? "pdb event" : "pdb_event").size(), 4u);
                if (damaged) {
                    std::vector<uint32_t> leaves;
                    const std::string name = std::strstr(index, "pdb event") ? "pdb event" : "pdb_event";
                    for (const testsupport::BtreePage& p : testsupport::PagesOf(pdb, name))
                        if (p.leaf) leaves.push_back(p.number);
                    ASSERT_GT(leaves.size(), 1u);
                    ASSERT_TRUE(testsupport::ReverseCells(pdb, leaves[leaves.size() / 2]));
                }
                const bool refused = damaged && read && table != tables[2];
                CSQLiteManager db;
                ASSERT_TRUE(db.Open(pdb, pdb));
                EXPECT_EQ(db.CheckPdbReadable(), !refused) << db.m_strError;
                for (int event = 0; !refused && event < 8; ++event) {
                    EXPECT_TRUE(db.QueryPdbByEvent(event, DbTime(2013, 9, 1).c_str(), DbTime(2013, 10, 1).c_str()));
                    EXPECT_EQ(db.m_vecPdb.size(), TableRowsOfEvent(pdb, event)) << "event " << event;
                }
            }
        }
    }
}

// What the check refuses is what the queries would meet: through an index on
// (event, stime) alone, the event search of a card whose index lost its
// entries of event 3 finds none of the table's 429, and one whose index leaf
// is garbled fails the month map.
TEST(HostileDatabase, AnEventIndexThatDisagreesWithItsTableMisleadsTheQueries) {
    TempDir dir;
    const std::string from = DbTime(2013, 9, 1), to = DbTime(2013, 10, 1);
    const std::string changed =
        EventIndexedPdb(dir, "changed", "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)", false);
    ASSERT_TRUE(testsupport::SetIndexEntryBytes(changed, "pdb_event", RowsOfEvent3(), 0, "\x07"));
    {
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(changed, changed));
        EXPECT_TRUE(db.QueryPdbByEvent(3, from.c_str(), to.c_str()));
        EXPECT_EQ(db.m_vecPdb.size(), 0u);
        EXPECT_EQ(TableRowsOfEvent(changed, 3), 429u);
        EXPECT_FALSE(db.CheckPdbReadable());
    }
    const std::string garbled =
        EventIndexedPdb(dir, "garbled", "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)", false);
    std::vector<uint32_t> leaves;
    for (const testsupport::BtreePage& p : testsupport::PagesOf(garbled, "pdb_event"))
        if (p.leaf) leaves.push_back(p.number);
    ASSERT_GT(leaves.size(), 4u);
    for (uint32_t leaf : leaves) ASSERT_TRUE(testsupport::Garble(garbled, testsupport::CellContentOffset(garbled, leaf) + 40, 64));
    {
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(garbled, garbled));
        EXPECT_EQ(db.GetMonthMap(2013, 9), nullptr);  // the map reads the index, and fails
        ASSERT_TRUE(db.Open(garbled, garbled));
        EXPECT_FALSE(db.CheckPdbReadable());
    }
    // The database fuzzer's seed of the kind: 140 stretches in October 2013,
    // the index's entries of event 3 made 7.
    const std::string seed = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/event-index-disagrees.pdb";
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(seed, seed));
    EXPECT_TRUE(db.QueryPdbByEvent(3, DbTime(2013, 10, 1).c_str(), DbTime(2013, 11, 1).c_str()));
    EXPECT_EQ(db.m_vecPdb.size(), 0u);
    EXPECT_EQ(TableRowsOfEvent(seed, 3), 20u);
    EXPECT_FALSE(db.CheckPdbReadable());
}

// A query that meets damage part-way hands out none of the rows it read
// before it: the list is empty and the query's connection closed.
TEST(HostileDatabase, AQueryThatFailsPartWayLeavesNoRows) {
    TempDir dir;
    CardBuilder b(dir.path() + "/card", DB_LAYOUT_NUMBERED);
    std::vector<testsupport::PdbRow> rows;
    for (int i = 0; i < 3000; ++i) {
        const LocalSeconds s = testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 864LL * i;
        rows.push_back({0, i, DbTime(s), DbTime(s + 600), "TS"});
        b.AddSpot({0, 1000 * i, i, DbTime(s), 0, "TS"});
    }
    b.AddStretches(rows);
    b.Finish();
    const std::string spots = b.SdbPathFor(0);
    const std::string indexedSpots = spots + "_indexed";
    ASSERT_TRUE(testsupport::WriteFileBytes(indexedSpots, ReadFileBytes(spots)));
    CardBuilder::ExecSql(indexedSpots, "CREATE INDEX sdb_spottime ON sdb_0002_000 (spottime)");
    PdbRecord month;
    month.startTime = DbTime(2013, 9, 1);
    month.endTime = DbTime(2013, 10, 1);

    // The stretches: a table page in the middle of the month zeroed.
    const std::vector<testsupport::BtreePage> table = testsupport::PagesOf(b.PdbPath(), "pdb_0002_000");
    ASSERT_GT(table.size(), 4u);
    ASSERT_TRUE(testsupport::ZeroPage(b.PdbPath(), table[table.size() / 2].number));
    const struct {
        const char* name;
        void (*query)(CSQLiteManager&);
    } queries[] = {
        {"day", [](CSQLiteManager& m) { m.QueryPdbDay(2013, 9, 1); }},
        {"event TS", [](CSQLiteManager& m) { m.QueryPdbEventTS(DbTime(2013, 9, 1).c_str(), DbTime(2013, 10, 1).c_str()); }},
        {"event code", [](CSQLiteManager& m) { m.QueryPdbByEvent(0, DbTime(2013, 9, 1).c_str(), DbTime(2013, 10, 1).c_str()); }},
        {"last record", [](CSQLiteManager& m) { EXPECT_EQ(m.GetLastRecordTime(), nullptr); }},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));
        q.query(db);  // the table is read in order: rows of the first days come before the damage
        EXPECT_TRUE(db.m_vecPdb.empty()) << db.m_vecPdb.size() << " rows";
    }
    {
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(b.PdbPath(), b.SdbPath()));
        EXPECT_EQ(db.GetMonthMap(2013, 9), nullptr);
        EXPECT_EQ(db.m_pPdb, nullptr);
    }

    // The time spots: a table page and, in a copy with an index on the spot
    // time, an index leaf zeroed.
    const std::vector<testsupport::BtreePage> spotPages = testsupport::PagesOf(spots, "sdb_0002_000");
    ASSERT_GT(spotPages.size(), 6u);
    ASSERT_TRUE(testsupport::ZeroPage(spots, spotPages[5].number));
    const std::vector<testsupport::BtreePage> index = testsupport::PagesOf(indexedSpots, "sdb_spottime");
    ASSERT_GT(index.size(), 2u);
    ASSERT_TRUE(testsupport::ZeroPage(indexedSpots, index[index.size() / 2].number));
    for (const std::string& damaged : {spots, indexedSpots}) {
        SCOPED_TRACE(damaged);
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(b.PdbPath(), damaged.substr(0, damaged.find("_00000"))));
        if (damaged == indexedSpots) std::filesystem::rename(indexedSpots, spots);
        EXPECT_FALSE(db.QuerySdb(&month, DB_LAYOUT_NUMBERED));
        EXPECT_TRUE(db.m_vecSdb.empty()) << db.m_vecSdb.size() << " spots";
        EXPECT_EQ(db.m_pSdb, nullptr);
    }
}

// Two tiny databases whose schema rows claim lengths of tens of megabytes:
// SQLite would allocate and clear them at every statement before finding
// the rows broken. They are refused without such a read.
TEST(HostileDatabase, ASchemaClaimingHugeLengthsIsRefusedWithoutReadingThem) {
    for (const char* name : {"schema-huge-length-1321.pdb", "schema-huge-length-1627.pdb"}) {
        SCOPED_TRACE(name);
        const std::string pdb = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/" + name;
        ASSERT_FALSE(ReadFileBytes(pdb).empty());
        sqlite3_memory_highwater(1);
        CSQLiteManager db;
        if (db.Open(pdb, pdb)) {
            EXPECT_FALSE(db.CheckPdbReadable());
            db.QueryPdbDay(2013, 10, 4);
            delete[] db.GetMonthMap(2013, 10);
        }
        EXPECT_EQ(db.m_pPdb, nullptr);
        PdbRecord any;
        EXPECT_FALSE(db.QuerySdb(&any, DB_LAYOUT_SQLT3));
        // The healthy cards of these tests take well under a megabyte.
        EXPECT_LT(sqlite3_memory_highwater(0), 4 << 20);
    }
}

namespace {

// What a query hands out, as text a test compares: every field of each row,
// in the order the query gives them.
std::string Fields(const PdbRecord& r) {
    return r.startTime + "|" + r.endTime + "|" + std::to_string(r.fileNumber) + "|" + std::to_string(r.dbIndex) + "|" +
           r.column0Text + "|" + std::to_string(r.column5) + "|" + std::to_string(r.column6) + "|" +
           std::to_string(r.column7) + "|" + std::to_string(r.column8);
}

std::string Fields(const SdbRecord& s) {
    return std::to_string(s.fileNumber) + "|" + std::to_string(s.fileOffset) + "|" + std::to_string(s.column2) + "|" +
           s.spotTime + "|" + std::to_string(s.column4) + "|" + std::to_string(s.timeOffset) + "|" +
           std::to_string(int(s.event));
}

template <class Record>
std::vector<std::string> InOrder(const std::vector<Record*>& records) {
    std::vector<std::string> rows;
    for (const Record* r : records) rows.push_back(Fields(*r));
    return rows;
}

// A card's database read by SQLite alone, its tables never through an
// index: what every query must answer, whatever the indexes say.
class TableOracle {
public:
    explicit TableOracle(const std::string& path) {
        sqlite3_open_v2(("file:" + path + "?immutable=1").c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    ~TableOracle() { sqlite3_close(db_); }
    // Rows of the stretch table (9 columns) or the spot table (7) where
    // `where` holds, each as Fields gives it, sorted or in the table's own
    // order; binds are texts or integers.
    std::vector<std::string> Rows(const char* table, const std::string& where, const std::vector<DbValue>& binds,
                                  bool sorted = true) {
        sqlite3_stmt* st = nullptr;
        std::vector<std::string> rows;
        const std::string sql = std::string("SELECT * FROM ") + table + " NOT INDEXED WHERE " + where;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        for (size_t i = 0; i < binds.size(); ++i) {
            if (binds[i].kind == DbValue::Int)
                sqlite3_bind_int64(st, int(i) + 1, binds[i].i);
            else
                sqlite3_bind_text(st, int(i) + 1, binds[i].s.c_str(), -1, SQLITE_TRANSIENT);
        }
        const bool pdb = std::string(table) == "pdb_0002_000";
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto text = [&](int c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            const auto num = [&](int c) { return std::to_string(sqlite3_column_int(st, c)); };
            if (pdb)
                rows.push_back(text(3) + "|" + text(4) + "|" + num(1) + "|" + num(2) + "|" + text(0).substr(0, 19) + "|" +
                               num(5) + "|" + num(6) + "|" + num(7) + "|" + num(8));
            else
                rows.push_back(num(0) + "|" + num(1) + "|" + num(2) + "|" + text(3) + "|" + num(4) + "|" + num(5) + "|" +
                               num(6));
        }
        EXPECT_EQ(sqlite3_finalize(st), SQLITE_OK) << sqlite3_errmsg(db_);
        if (sorted) std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// An index as a card may hold it, and what its schema text may be made to
// say of it afterwards (built one way, said another).
struct IndexShape {
    const char* name;
    const char* index;  // its name in the schema
    const char* sql;
    const char* says;
};

// Damage to one index, its table whole.
struct IndexDamage {
    const char* name;
    bool (*damage)(const std::string& db, const IndexShape& shape);
};

uint32_t MiddleLeafOf(const std::string& db, const IndexShape& shape) { return testsupport::MiddleLeaf(db, shape.index); }

const char* TableOf(const IndexShape& shape) {
    return std::strstr(shape.sql, "sdb_0002_000") ? "sdb_0002_000" : "pdb_0002_000";
}

const IndexDamage kIndexDamages[] = {
    {"nothing damaged", [](const std::string&, const IndexShape&) { return true; }},
    {"an entry changed",
     [](const std::string& db, const IndexShape& s) {
         const uint32_t leaf = MiddleLeafOf(db, s);
         return testsupport::BumpIndexValue(db, leaf, testsupport::CellCount(db, leaf) / 2, 0);
     }},
    {"an entry taken off",
     [](const std::string& db, const IndexShape& s) {
         const uint32_t leaf = MiddleLeafOf(db, s);
         return testsupport::DropCell(db, leaf, testsupport::CellCount(db, leaf) / 2);
     }},
    {"an entry listed twice",
     [](const std::string& db, const IndexShape& s) {
         // On the middle leaf, or the first after it with room for one more cell.
         std::vector<uint32_t> leaves;
         for (const testsupport::BtreePage& p : testsupport::PagesOf(db, s.index))
             if (p.leaf) leaves.push_back(p.number);
         for (size_t i = leaves.size() / 2; i < leaves.size(); ++i)
             if (testsupport::RepeatCell(db, leaves[i], testsupport::CellCount(db, leaves[i]) / 2)) return true;
         return false;
     }},
    {"two entries swapped",
     [](const std::string& db, const IndexShape& s) {
         const uint32_t leaf = MiddleLeafOf(db, s);
         const int cells = testsupport::CellCount(db, leaf);
         return testsupport::SwapCells(db, leaf, cells / 4, 3 * cells / 4);
     }},
    {"a leaf's cells reversed",
     [](const std::string& db, const IndexShape& s) { return testsupport::ReverseCells(db, MiddleLeafOf(db, s)); }},
    {"the schema text rewritten",
     [](const std::string& db, const IndexShape& s) { return testsupport::RewriteSchemaSql(db, s.index, s.says); }},
    // The table's own tree, which a query through an index searches by row id.
    {"a leaf of the table reversed",
     [](const std::string& db, const IndexShape& s) {
         return testsupport::ReverseCells(db, testsupport::MiddleLeaf(db, TableOf(s)));
     }},
    {"a key of the table's root lowered",
     [](const std::string& db, const IndexShape& s) {
         const uint32_t root = testsupport::PagesOf(db, TableOf(s)).front().number;
         return testsupport::LowerTableKey(db, root, testsupport::CellCount(db, root) / 2, 2);
     }},
};

// 1,200 stretches over the 30 days of September 2013, one every 36 minutes,
// event codes in turn (SQLT_3 layout), 1 KB pages so that an index has
// many leaves.
std::string StretchesSql() {
    std::string sql = "PRAGMA page_size = 1024; BEGIN; CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, "
                      "dbindex INTEGER, stime TEXT, etime TEXT, event, c6 INTEGER, c7 INTEGER, c8 INTEGER);";
    for (int i = 0; i < 1200; ++i) {
        const LocalSeconds s = testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 2160LL * i;
        sql += "INSERT INTO pdb_0002_000 VALUES ('0002', " + std::to_string(i / 40) + ", " + std::to_string(i) + ", '" +
               DbTime(s) + "', '" + DbTime(s + 600) + "', " + std::to_string(kEventCodes[i % 7]) + ", 0, 0, 0);";
    }
    return sql + "COMMIT;";
}

// 600 time spots of 100 stretches (dbindex 0 to 99, six each), one every 10
// seconds from 4 September 2013 10:00.
const LocalSeconds kFirstSpot = testsupport::LocalTime(2013, 9, 4, 10, 0, 0);

std::string SpotsSql() {
    std::string sql = "PRAGMA page_size = 1024; BEGIN; CREATE TABLE sdb_0002_000 (fileno INTEGER, fileoffset INTEGER, "
                      "dbindex INTEGER, spottime TEXT, c4 INTEGER, timeoffset INTEGER, event);";
    for (int i = 0; i < 600; ++i)
        sql += "INSERT INTO sdb_0002_000 VALUES (0, " + std::to_string(1000 * i) + ", " + std::to_string(i / 6) + ", '" +
               DbTime(kFirstSpot + 10LL * i) + "', 0, " + std::to_string(i) + ", 0);";
    return sql + "COMMIT;";
}

// The spot ranges of a numbered-layout read: 21 of 450 s from the first spot.
std::vector<std::pair<std::string, std::string>> SpotRanges() {
    std::vector<std::pair<std::string, std::string>> ranges;
    for (int j = 0; j <= 20; ++j) ranges.push_back({DbTime(kFirstSpot + 300LL * j), DbTime(kFirstSpot + 300LL * j + 450)});
    return ranges;
}

// What the reads of a card's .sdb hand out: the spots of each dbindex from
// 0 to `lastIndex` (the SQLT_3 layout's read) and of each time range (the
// numbered layout's), each against the oracle's in the table's order. A
// read that fails hands out no spot; counts those and the ones answered.
struct SpotReads {
    int failed = 0, answered = 0;
};

SpotReads ReadEverySpot(CSQLiteManager& db, TableOracle& oracle, int lastIndex,
                        const std::vector<std::pair<std::string, std::string>>& ranges) {
    SpotReads n;
    const auto read = [&](const PdbRecord& r, int layout, const std::vector<std::string>& want) {
        if (!db.QuerySdb(&r, layout)) {
            EXPECT_TRUE(db.m_vecSdb.empty());
            ++n.failed;
            return;
        }
        ++n.answered;
        EXPECT_EQ(InOrder(db.m_vecSdb), want) << "dbindex " << r.dbIndex << ", " << r.startTime;
    };
    for (int k = 0; k <= lastIndex; ++k) {
        PdbRecord r;
        r.dbIndex = k;
        read(r, DB_LAYOUT_SQLT3, oracle.Rows("sdb_0002_000", "dbindex = ?1", {k}, false));
    }
    for (const auto& [from, to] : ranges) {
        PdbRecord r;
        r.startTime = from;
        r.endTime = to;
        read(r, DB_LAYOUT_NUMBERED, oracle.Rows("sdb_0002_000", "spottime >= ?1 AND spottime < ?2", {from, to}, false));
    }
    return n;
}

}  // namespace

// An index of the stretch table whose entries are damaged, out of order or
// not what its schema text says, crossed with the shapes an index may take:
// the card is refused by the load's check, or every query (the event
// search, each day's stretches, the month map, the last recording) answers
// as the table read without any index.
TEST(HostileDatabase, EveryStretchIndexShapeAndDamageIsRefusedOrAnswersAsTheTable) {
    const IndexShape shapes[] = {
        {"(stime)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (stime)",
         "CREATE INDEX pdb_key ON pdb_0002_000 (stime DESC)"},
        {"(stime DESC)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (stime DESC)",
         "CREATE INDEX pdb_key ON pdb_0002_000 (stime)"},
        {"(event, stime)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (event, stime)",
         "CREATE INDEX pdb_key ON pdb_0002_000 (event DESC, stime)"},
        {"(event)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (event)",
         "CREATE UNIQUE INDEX pdb_key ON pdb_0002_000 (event)"},
        {"(dbindex)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (dbindex)",
         "CREATE INDEX pdb_key ON pdb_0002_000 (dbindex DESC)"},
        {"unique (stime, fileno)", "pdb_key", "CREATE UNIQUE INDEX pdb_key ON pdb_0002_000 (stime, fileno)",
         "CREATE UNIQUE INDEX pdb_key ON pdb_0002_000 (stime DESC, fileno)"},
        {"(stime COLLATE NOCASE, event)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (stime COLLATE NOCASE, event)",
         "CREATE INDEX pdb_key ON pdb_0002_000 (stime, event)"},
        {"(stime) of event 3 alone", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (stime) WHERE event = 3",
         "CREATE INDEX pdb_key ON pdb_0002_000 (stime) WHERE event = 6"},
        {"(stime, an expression)", "pdb_key", "CREATE INDEX pdb_key ON pdb_0002_000 (stime, substr(etime, 12))",
         "CREATE INDEX pdb_key ON pdb_0002_000 (stime DESC, substr(etime, 12))"},
        {"oddly named (stime)", "pdb key", "CREATE INDEX \"pdb key\" ON pdb_0002_000 (stime)",
         "CREATE INDEX \"pdb key\" ON pdb_0002_000 (stime DESC)"},
    };
    TempDir dir;
    const std::string from = DbTime(2013, 9, 1), to = DbTime(2013, 10, 1);
    const std::string table = StretchesSql();
    int made = 0;
    for (const IndexShape& shape : shapes) {
        const std::string built = dir.File("shape" + std::to_string(++made) + ".pdb");
        CardBuilder::ExecSql(built, table + shape.sql);
        ASSERT_GT(testsupport::CellCount(built, MiddleLeafOf(built, shape)), 8) << shape.name;
        for (const IndexDamage& d : kIndexDamages) {
            SCOPED_TRACE(std::string(shape.name) + ", " + d.name);
            const std::string pdb = dir.File("card" + std::to_string(++made) + ".pdb");
            ASSERT_TRUE(testsupport::WriteFileBytes(pdb, ReadFileBytes(built)));
            ASSERT_TRUE(d.damage(pdb, shape));
            const bool healthy = d.damage == kIndexDamages[0].damage;
            CSQLiteManager db;
            ASSERT_TRUE(db.Open(pdb, pdb));
            if (!db.CheckPdbReadable()) {
                EXPECT_FALSE(healthy) << db.m_strError;
                continue;
            }
            TableOracle oracle(pdb);
            for (int event : kEventCodes) {
                EXPECT_TRUE(db.QueryPdbByEvent(event, from.c_str(), to.c_str()));
                EXPECT_EQ(InOrder(db.m_vecPdb), oracle.Rows("pdb_0002_000", "event = ?1 AND stime >= ?2 AND stime < ?3",
                                                            {event, from, to}, false))
                    << "event " << event;
            }
            BYTE days[32] = {};
            for (int day = 1; day <= 32; ++day) {
                const std::string start = testsupport::DbTime(2013, 9, 1).substr(0, 8) + (day < 10 ? "0" : "") +
                                          std::to_string(day) + " 00:00:00";
                const std::string end = start.substr(0, 11) + "24:00:00";
                const std::vector<std::string> rows =
                    oracle.Rows("pdb_0002_000", "stime >= ?1 AND stime < ?2", {start, end}, false);
                EXPECT_TRUE(db.QueryPdbDay(2013, 9, day));
                EXPECT_EQ(InOrder(db.m_vecPdb), rows) << "day " << day;
                days[day - 1] = !rows.empty();
            }
            std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 9));
            EXPECT_NE(map, nullptr);
            if (map) {
                EXPECT_EQ(std::vector<BYTE>(map.get(), map.get() + 32), std::vector<BYTE>(days, days + 32));
            }
            const char* last = db.GetLastRecordTime();
            EXPECT_NE(last, nullptr);
            if (last) {
                EXPECT_EQ(std::string(last), DbTime(testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 2160LL * 1199));
            }
        }
    }
}

// The same for an index of the time-spot table, read when a stretch is
// played (the spots of a dbindex, or of a time range in the numbered
// layout): each read of a damaged database fails, handing out no spot, or
// every read answers as the table does, in the table's order (the first
// spot is where the stretch plays from).
TEST(HostileDatabase, EverySpotIndexShapeAndDamageFailsItsReadsOrAnswersAsTheTable) {
    const IndexShape shapes[] = {
        {"(dbindex)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex)",
         "CREATE UNIQUE INDEX sdb_key ON sdb_0002_000 (dbindex)"},
        {"(dbindex DESC)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex DESC)",
         "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex)"},
        {"(spottime)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (spottime)",
         "CREATE INDEX sdb_key ON sdb_0002_000 (spottime DESC)"},
        {"(spottime DESC)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (spottime DESC)",
         "CREATE INDEX sdb_key ON sdb_0002_000 (spottime)"},
        {"(dbindex, spottime)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex, spottime)",
         "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex DESC, spottime)"},
        {"unique (dbindex, spottime)", "sdb_key", "CREATE UNIQUE INDEX sdb_key ON sdb_0002_000 (dbindex, spottime)",
         "CREATE UNIQUE INDEX sdb_key ON sdb_0002_000 (dbindex, spottime DESC)"},
        {"(dbindex) of a part of the spots", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex) WHERE dbindex > 50",
         "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex) WHERE dbindex IS NOT NULL"},
        {"(dbindex, an expression)", "sdb_key", "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex, abs(fileoffset))",
         "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex DESC, abs(fileoffset))"},
        {"oddly named (dbindex)", "sdb key", "CREATE INDEX \"sdb key\" ON sdb_0002_000 (dbindex)",
         "CREATE INDEX \"sdb key\" ON sdb_0002_000 (dbindex DESC)"},
    };
    TempDir dir;
    const std::string table = SpotsSql();
    int made = 0;
    for (const IndexShape& shape : shapes) {
        const std::string built = dir.File("shape" + std::to_string(++made) + ".sdb");
        CardBuilder::ExecSql(built, table + shape.sql);
        ASSERT_GT(testsupport::CellCount(built, MiddleLeafOf(built, shape)), 8) << shape.name;
        for (const IndexDamage& d : kIndexDamages) {
            SCOPED_TRACE(std::string(shape.name) + ", " + d.name);
            // One database in the SQLT_3 layout; in the numbered layout the
            // one of recording file 0 beside it.
            const std::string sdb = dir.File("card" + std::to_string(++made) + ".sdb");
            ASSERT_TRUE(testsupport::WriteFileBytes(sdb, ReadFileBytes(built)));
            ASSERT_TRUE(d.damage(sdb, shape));
            ASSERT_TRUE(testsupport::WriteFileBytes(sdb + "_00000", ReadFileBytes(sdb)));
            const bool healthy = d.damage == kIndexDamages[0].damage;
            const std::string pdb = dir.File("stretches.pdb");
            CardBuilder::ExecSql(pdb, "CREATE TABLE IF NOT EXISTS pdb_0002_000 (c0, fileno, dbindex, stime, etime, event)");
            CSQLiteManager db;
            ASSERT_TRUE(db.Open(pdb, sdb));
            TableOracle oracle(sdb);
            const auto [failed, answered] = ReadEverySpot(db, oracle, 100, SpotRanges());
            if (healthy) {
                EXPECT_EQ(failed, 0) << db.m_strError;
            }
            // A damaged database fails every read or none.
            EXPECT_TRUE(failed == 0 || answered == 0) << failed << " reads failed, " << answered << " answered";
        }
    }
}

// A card's schema may name expressions that cost seconds a row: an index on
// one, an index of the rows for which one holds, a column computed from one
// at every read. The load never evaluates them row by row, so a card loads
// (or is refused) in a time that grows with its bytes; the queries of a
// card that loads answer as the table. 8 rows of 90 KB, the expression
// taking over a second a row. Each is built on a cheap expression of the
// same values (0 for every row), which its schema text then names.
TEST(HostileDatabase, AnExpressionOfTheCardIsNeverRunForEveryRowAtLoad) {
    std::string slow = "instr(c0, etime)";
    for (int i = 1; i < 20; ++i) slow += " + instr(c0, etime)";
    const std::string columns = "c0 TEXT, fileno INTEGER, dbindex INTEGER, stime TEXT, etime TEXT, event, c6, c7";
    const struct {
        const char* name;
        std::string table, index;  // as built
        std::string rewritten;     // the schema text then said of `object`
        const char* object;
        bool refused;
    } cases[] = {
        {"an index on the expression", "CREATE TABLE pdb_0002_000 (" + columns + ", c8)",
         "CREATE INDEX pdb_slow ON pdb_0002_000 (length(c0) - 60000)", "CREATE INDEX pdb_slow ON pdb_0002_000 (" + slow + ")",
         "pdb_slow", false},
        {"an index on the start time and the expression", "CREATE TABLE pdb_0002_000 (" + columns + ", c8)",
         "CREATE INDEX pdb_slow ON pdb_0002_000 (stime, length(c0) - 60000)",
         "CREATE INDEX pdb_slow ON pdb_0002_000 (stime, " + slow + ")", "pdb_slow", false},
        {"an index of the rows where it holds", "CREATE TABLE pdb_0002_000 (" + columns + ", c8)",
         "CREATE INDEX pdb_slow ON pdb_0002_000 (stime) WHERE length(c0) > 0",
         "CREATE INDEX pdb_slow ON pdb_0002_000 (stime) WHERE " + slow + " >= 0", "pdb_slow", false},
        {"a column computed from it", "CREATE TABLE pdb_0002_000 (" + columns + ", c8 AS (length(c0) - 60000))", "",
         "CREATE TABLE pdb_0002_000 (" + columns + ", c8 AS (" + slow + "))", "pdb_0002_000", true},
    };
    TempDir dir;
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdb = dir.File("slow" + std::to_string(++made) + ".pdb");
        std::string sql = c.table + "; BEGIN;";
        for (int i = 0; i < 8; ++i)
            sql += "INSERT INTO pdb_0002_000 (c0, fileno, dbindex, stime, etime, event) VALUES (printf('%.60000c', 'a'), " +
                   std::to_string(i) + ", " + std::to_string(i) + ", '" + DbTime(2013, 9, 1 + i, 10) + "', printf('%.30000c', 'a') || 'b', 3);";
        CardBuilder::ExecSql(pdb, sql + "COMMIT;" + c.index);
        ASSERT_TRUE(testsupport::RewriteSchemaSql(pdb, c.object, c.rewritten));

        const auto start = std::chrono::steady_clock::now();
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, pdb));
        const bool loaded = db.CheckPdbReadable();
        EXPECT_EQ(loaded, !c.refused) << db.m_strError;
        if (loaded) {
            TableOracle oracle(pdb);
            for (int day = 1; day <= 9; ++day) {
                EXPECT_TRUE(db.QueryPdbDay(2013, 9, day));
                EXPECT_EQ(db.m_vecPdb.size(), day <= 8 ? 1u : 0u) << "day " << day;
            }
            EXPECT_TRUE(db.QueryPdbByEvent(3, DbTime(2013, 9, 1).c_str(), DbTime(2013, 10, 1).c_str()));
            EXPECT_EQ(InOrder(db.m_vecPdb), oracle.Rows("pdb_0002_000", "event = 3", {}, false));
            std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 9));
            ASSERT_NE(map, nullptr);
            EXPECT_EQ(std::count(map.get(), map.get() + 32, 1), 8);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 1.0);
    }
    // Two small cards the database fuzzer found slow: refused at once.
    for (const char* name : {"schema-huge-length-1321.pdb", "schema-huge-length-1627.pdb"}) {
        SCOPED_TRACE(name);
        const std::string pdb = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/" + name;
        const auto start = std::chrono::steady_clock::now();
        CSQLiteManager db;
        EXPECT_FALSE(db.Open(pdb, pdb) && db.CheckPdbReadable());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    }
}

// Found by the database fuzzer: a stretch table whose rows read in order
// while a key of its root page is below the rows of the leaf it leads to.
// Through the start-time index, day 12's query looks its rows up by row id
// and fails; the check reads the table's keys and refuses the card.
TEST(HostileDatabase, ATableWhoseKeysMisleadASearchByRowIdIsRefused) {
    const std::string seed = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/table-key-below-its-rows.pdb";
    {
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(seed, seed));
        EXPECT_FALSE(db.QueryPdbDay(2013, 10, 12));
        ASSERT_TRUE(db.Open(seed, seed));
        EXPECT_TRUE(db.QueryPdbDay(2013, 10, 11));
        EXPECT_EQ(db.m_vecPdb.size(), 5u);
    }
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(seed, seed));
    EXPECT_FALSE(db.CheckPdbReadable());
    EXPECT_EQ(db.m_strError, "the table's tree does not read in order of its row ids");
}

namespace {

// What a card of the table below may do: load and answer as the oracle, be
// refused, or either.
enum Verdict { LOADS, REFUSED, EITHER };

// A card's table as a case of the table: the SQL its database is built
// with, the damage then done to its file, and the same rows as the oracle
// holds them, written into a fresh database without index or damage (empty:
// the card as built, before its damage).
struct CardCase {
    std::string name;
    std::string card;
    std::function<bool(const std::string& db)> damage;
    std::string oracle;
    Verdict verdict;
};

// A text of `n` characters that differs from row to row and along its
// length: an overflow chain read wrong shows in it.
std::string LongText(int row, int n) {
    std::string s;
    for (int i = 0; (int)s.size() < n; ++i) s += std::to_string(row * 7919 + i) + ",";
    return "'" + s.substr(0, size_t(n)) + "'";
}

const char kStretchColumns[] =
    "(c0 TEXT, fileno INTEGER, dbindex INTEGER, stime TEXT, etime TEXT, event, c6 INTEGER, c7 INTEGER, c8 INTEGER)";

// The 1,200 stretches of StretchesSql in a table made by `create`, written
// into `table`; every 120th row's end time long enough to take three
// overflow pages when asked.
std::string StretchRowsSql(const std::string& create, const std::string& table = "pdb_0002_000", bool longRows = false) {
    std::string sql = "PRAGMA page_size = 1024; BEGIN; " + create + ";";
    for (int i = 0; i < 1200; ++i) {
        const LocalSeconds s = testsupport::LocalTime(2013, 9, 1, 0, 0, 0) + 2160LL * i;
        const std::string etime = longRows && (i + 1) % 120 == 0 ? "'" + DbTime(s + 600) + "' || " + LongText(i, 2500)
                                                                   : "'" + DbTime(s + 600) + "'";
        sql += "INSERT INTO " + table + " VALUES ('0002', " + std::to_string(i / 40) + ", " + std::to_string(i) + ", '" +
               DbTime(s) + "', " + etime + ", " + std::to_string(kEventCodes[i % 7]) + ", 0, 0, 0);";
    }
    return sql + "COMMIT;";
}

const char kSpotColumns[] =
    "(fileno INTEGER, fileoffset INTEGER, dbindex INTEGER, spottime TEXT, c4 INTEGER, timeoffset INTEGER, event)";

// The 600 spots of SpotsSql in a table made by `create`: six a dbindex, or
// one each when dbindex is the row id; every 60th spot's event long enough
// to take three overflow pages when asked.
std::string SpotRowsSql(const std::string& create, const std::string& table = "sdb_0002_000", bool oneEach = false,
                        bool longRows = false) {
    std::string sql = "PRAGMA page_size = 1024; BEGIN; " + create + ";";
    for (int i = 0; i < 600; ++i) {
        const std::string event = longRows && (i + 1) % 60 == 0 ? "'8' || " + LongText(i, 2500) : "0";
        sql += "INSERT INTO " + table + " VALUES (0, " + std::to_string(1000 * i) + ", " +
               std::to_string(oneEach ? i + 1 : i / 6) + ", '" + DbTime(kFirstSpot + 10LL * i) + "', 0, " +
               std::to_string(i) + ", " + event + ");";
    }
    return sql + "COMMIT;";
}

// Pages, from the file's header.
std::vector<uint32_t> LeavesOf(const std::string& db, const std::string& name) {
    std::vector<uint32_t> leaves;
    for (const testsupport::BtreePage& p : testsupport::PagesOf(db, name))
        if (p.leaf) leaves.push_back(p.number);
    return leaves;
}

// Damage to a table's own tree and to the file's pages, every value whole.
// `rows` is the healthy table; `longRows` the same with rows that overflow,
// whose row `longRow` has a chain of two pages or more.
std::vector<CardCase> TableDamages(const std::string& table, const std::string& rows, const std::string& longRows,
                                   int64_t longRow) {
    using testsupport::CellCount;
    std::vector<CardCase> cases = {
        {"row ids out of order in a leaf", rows,
         [table](const std::string& db) {
             const uint32_t leaf = testsupport::MiddleLeaf(db, table);
             return testsupport::SwapCells(db, leaf, 1, CellCount(db, leaf) - 2);
         }, "", EITHER},
        {"row ids out of order in the last leaf", rows,
         [table](const std::string& db) {
             const std::vector<uint32_t> leaves = LeavesOf(db, table);
             return !leaves.empty() && testsupport::SwapCells(db, leaves.back(), 0, CellCount(db, leaves.back()) - 1);
         }, "", EITHER},
        {"an interior key lowered", rows,
         [table](const std::string& db) {
             const uint32_t root = testsupport::PagesOf(db, table).front().number;
             return testsupport::LowerTableKey(db, root, CellCount(db, root) / 2, 2);
         }, "", EITHER},
        {"an overflow chain that loops", longRows,
         [table, longRow](const std::string& db) {
             const std::vector<uint32_t> chain = testsupport::OverflowPagesOf(db, table, longRow);
             return chain.size() >= 2 && testsupport::SetNextPage(db, chain[0], chain[0]);
         }, "", EITHER},
        {"an overflow chain that leaves its pages", longRows,
         [table, longRow](const std::string& db) {
             const std::vector<uint32_t> chain = testsupport::OverflowPagesOf(db, table, longRow);
             return chain.size() >= 2 && testsupport::SetNextPage(db, chain[0], testsupport::MiddleLeaf(db, table));
         }, "", EITHER},
        {"the freelist into live pages", rows + "CREATE TABLE scratch (x); INSERT INTO scratch SELECT zeroblob(900) FROM " +
                                             table + "; DROP TABLE scratch;",
         [table](const std::string& db) { return testsupport::PointFreelistAt(db, testsupport::MiddleLeaf(db, table)); },
         rows, EITHER},
    };
    for (const testsupport::CutPoint& cut : testsupport::kCutPoints)
        cases.push_back({std::string("cut short ") + cut.where, rows,
                         [&cut](const std::string& db) { return testsupport::CutShortAt(db, cut); }, "", EITHER});
    return cases;
}

// Builds a case's card and its oracle in `dir`; false when the damage
// could not be done.
bool BuildCase(const TempDir& dir, const CardCase& c, int n, const std::string& ext, std::string* card,
               std::string* oracle) {
    *card = dir.File("card" + std::to_string(n) + ext);
    *oracle = dir.File("oracle" + std::to_string(n) + ext);
    CardBuilder::ExecSql(*card, c.card);
    if (c.oracle.empty())
        testsupport::WriteFileBytes(*oracle, ReadFileBytes(*card));
    else
        CardBuilder::ExecSql(*oracle, c.oracle);
    return !c.damage || c.damage(*card);
}

}  // namespace

// The stretch table's own tree, its file and what its rows hold, crossed
// with an index the queries may read or none: each card is refused by the
// load, or every query (the load's own, the event searches, each day's
// stretches, the month map, the last recording and every row in the
// table's order) answers as the same rows in a fresh database.
TEST(HostileDatabase, EveryStretchTableDamageAndContentIsRefusedOrAnswersAsTheOracle) {
    const std::string create = std::string("CREATE TABLE pdb_0002_000 ") + kStretchColumns;
    const std::string rows = StretchRowsSql(create);
    const std::string stime = "CREATE INDEX pdb_key ON pdb_0002_000 (stime);";
    // Row 7 (event code 4) holds the start time 150, stored as an integer
    // in a column of text: written fresh, it is the text '150'.
    const std::string untyped = "CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex INTEGER, stime, etime TEXT, "
                                "event, c6 INTEGER, c7 INTEGER, c8 INTEGER)";
    const std::string stime150 = "UPDATE pdb_0002_000 SET stime = 150 WHERE rowid = 7;";
    const std::string everyColumn =
        "CREATE INDEX pdb_all ON pdb_0002_000 (event, stime, c0, fileno, dbindex, etime, c6, c7, c8);";
    std::vector<CardCase> cases = {
        {"healthy", rows, nullptr, "", LOADS},
        {"an integer in the text column stime, an index on it", StretchRowsSql(untyped) + stime150 + stime,
         [create](const std::string& db) { return testsupport::RewriteSchemaSql(db, "pdb_0002_000", create); },
         rows + stime150, EITHER},
        {"the column stime NOCASE, an index on it",
         StretchRowsSql(std::string("CREATE TABLE pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex INTEGER, stime TEXT "
                                    "COLLATE NOCASE, etime TEXT, event, c6 INTEGER, c7 INTEGER, c8 INTEGER)")) + stime,
         nullptr, "", LOADS},
        {"an index on stime COLLATE NOCASE", rows + "CREATE INDEX pdb_key ON pdb_0002_000 (stime COLLATE NOCASE);",
         nullptr, "", LOADS},
        {"planner statistics: an index over every column said tiny",
         rows + everyColumn + "ANALYZE; UPDATE sqlite_stat1 SET stat = '1200 1 1 1 1 1 1 1 1 1 sz=2' WHERE idx = 'pdb_all';",
         nullptr, rows, LOADS},
        {"the table named in capitals", StretchRowsSql(std::string("CREATE TABLE PDB_0002_000 ") + kStretchColumns),
         nullptr, rows, LOADS},
        {"the table named in capitals, an index on stime",
         StretchRowsSql(std::string("CREATE TABLE PDB_0002_000 ") + kStretchColumns) + stime, nullptr, rows, LOADS},
        {"a view standing for the table",
         StretchRowsSql(std::string("CREATE TABLE pdb_rows ") + kStretchColumns, "pdb_rows") +
             "CREATE VIEW pdb_0002_000 AS SELECT * FROM pdb_rows;",
         nullptr, rows, REFUSED},
        {"a virtual table standing for the table",
         StretchRowsSql("CREATE VIRTUAL TABLE pdb_0002_000 USING fts4 (c0, fileno, dbindex, stime, etime, event, c6, c7, c8)"),
         nullptr, rows, REFUSED},
    };
    for (CardCase& d : TableDamages("pdb_0002_000", rows, StretchRowsSql(create, "pdb_0002_000", true), 120)) {
        cases.push_back(d);
        // Beside an index the queries read, whose rows they look up by row id.
        if (d.card.find("scratch") == std::string::npos) {
            d.name += ", an index on stime";
            d.card += stime;
            cases.push_back(d);
        }
    }
    // The month, a range of the integer's text, and every text.
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {DbTime(2013, 9, 1), DbTime(2013, 10, 1)}, {"100", "300"}, {"", "\xff"}};
    TempDir dir;
    int made = 0;
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdb, oracleDb;
        ASSERT_TRUE(BuildCase(dir, c, ++made, ".pdb", &pdb, &oracleDb));
        CSQLiteManager db;
        const bool loads = db.Open(pdb, pdb) && db.CheckPdbReadable();
        if (c.verdict != EITHER) {
            EXPECT_EQ(loads, c.verdict == LOADS) << db.m_strError;
        }
        if (!loads) continue;
        TableOracle oracle(oracleDb);
        for (const auto& [from, to] : ranges) {
            for (int event : kEventCodes) {
                EXPECT_TRUE(db.QueryPdbByEvent(event, from.c_str(), to.c_str()));
                EXPECT_EQ(InOrder(db.m_vecPdb),
                          oracle.Rows("pdb_0002_000", "event = ?1 AND stime >= ?2 AND stime < ?3", {event, from, to}, false))
                    << "event " << event << " from " << from;
            }
        }
        BYTE days[32] = {};
        for (int day = 1; day <= 32; ++day) {
            const std::string start = DbTime(2013, 9, 1).substr(0, 8) + (day < 10 ? "0" : "") + std::to_string(day) + " 00:00:00";
            const std::vector<std::string> want =
                oracle.Rows("pdb_0002_000", "stime >= ?1 AND stime < ?2", {start, start.substr(0, 11) + "24:00:00"}, false);
            EXPECT_TRUE(db.QueryPdbDay(2013, 9, day));
            EXPECT_EQ(InOrder(db.m_vecPdb), want) << "day " << day;
            days[day - 1] = !want.empty();
        }
        std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 9));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(std::vector<BYTE>(map.get(), map.get() + 32), std::vector<BYTE>(days, days + 32));
        // The last recording, after every row in the table's order.
        const std::vector<std::string> all = oracle.Rows("pdb_0002_000", "1", {}, false);
        const char* last = db.GetLastRecordTime();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(std::string(last), all.back().substr(0, 19));
        EXPECT_EQ(InOrder(db.m_vecPdb), all);
    }
}

// The same for the time-spot table, read where a stretch is played: each
// read of a card's spots fails (the panel then says that the card's index
// does not read), or every read (the spots of each dbindex, of each time
// range) answers as the oracle, in the table's order.
TEST(HostileDatabase, EverySpotTableDamageAndContentFailsItsReadsOrAnswersAsTheOracle) {
    const std::string create = std::string("CREATE TABLE sdb_0002_000 ") + kSpotColumns;
    const std::string rows = SpotRowsSql(create);
    // dbindex the row id: a spot's read is a search by row id.
    const std::string byRowid = "CREATE TABLE sdb_0002_000 (fileno INTEGER, fileoffset INTEGER, dbindex INTEGER PRIMARY KEY, "
                                "spottime TEXT, c4 INTEGER, timeoffset INTEGER, event)";
    const std::string rowidRows = SpotRowsSql(byRowid, "sdb_0002_000", true);
    // The spots of dbindex 7 hold the text '7', and spot 5 the time 150,
    // in columns of integers and of text: written fresh, 7 and '150'.
    const std::string untyped =
        "CREATE TABLE sdb_0002_000 (fileno INTEGER, fileoffset INTEGER, dbindex, spottime, c4 INTEGER, timeoffset INTEGER, event)";
    const std::string changed = "UPDATE sdb_0002_000 SET dbindex = '7' WHERE dbindex = 7; "
                                "UPDATE sdb_0002_000 SET spottime = 150 WHERE rowid = 5;";
    const std::string everyColumn =
        "CREATE INDEX sdb_all ON sdb_0002_000 (timeoffset DESC, fileno, fileoffset, dbindex, spottime, c4, event);";
    std::vector<CardCase> cases = {
        {"healthy", rows, nullptr, "", LOADS},
        {"dbindex the row id, healthy", rowidRows, nullptr, "", LOADS},
        {"text in the integer column dbindex, an index on it",
         SpotRowsSql(untyped) + changed + "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex);",
         [create](const std::string& db) { return testsupport::RewriteSchemaSql(db, "sdb_0002_000", create); },
         rows + changed, EITHER},
        {"an integer in the text column spottime, an index on it",
         SpotRowsSql(untyped) + changed + "CREATE INDEX sdb_key ON sdb_0002_000 (spottime);",
         [create](const std::string& db) { return testsupport::RewriteSchemaSql(db, "sdb_0002_000", create); },
         rows + changed, EITHER},
        {"an index on spottime COLLATE NOCASE", rows + "CREATE INDEX sdb_key ON sdb_0002_000 (spottime COLLATE NOCASE);",
         nullptr, "", LOADS},
        {"planner statistics: an index over every column said tiny",
         rows + everyColumn + "ANALYZE; UPDATE sqlite_stat1 SET stat = '600 1 1 1 1 1 1 1 sz=2' WHERE idx = 'sdb_all';",
         nullptr, rows, LOADS},
        {"the table named in capitals", SpotRowsSql(std::string("CREATE TABLE SDB_0002_000 ") + kSpotColumns), nullptr,
         rows, LOADS},
        {"the table named in capitals, an index on dbindex",
         SpotRowsSql(std::string("CREATE TABLE SDB_0002_000 ") + kSpotColumns) +
             "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex);",
         nullptr, rows, LOADS},
        {"a view standing for the table",
         SpotRowsSql(std::string("CREATE TABLE sdb_rows ") + kSpotColumns, "sdb_rows") +
             "CREATE VIEW sdb_0002_000 AS SELECT * FROM sdb_rows;",
         nullptr, rows, REFUSED},
        {"a virtual table standing for the table",
         SpotRowsSql("CREATE VIRTUAL TABLE sdb_0002_000 USING fts4 (fileno, fileoffset, dbindex, spottime, c4, timeoffset, event)"),
         nullptr, rows, REFUSED},
    };
    for (const CardCase& d : TableDamages("sdb_0002_000", rows, SpotRowsSql(create, "sdb_0002_000", false, true), 60))
        cases.push_back(d);
    for (CardCase d : TableDamages("sdb_0002_000", rowidRows, SpotRowsSql(byRowid, "sdb_0002_000", true, true), 60)) {
        d.name += ", dbindex the row id";
        if (d.card.find("scratch") != std::string::npos) d.oracle = rowidRows;
        cases.push_back(d);
    }
    TempDir dir;
    const std::string pdb = dir.File("stretches.pdb");
    CardBuilder::ExecSql(pdb, "CREATE TABLE pdb_0002_000 (c0, fileno, dbindex, stime, etime, event)");
    int made = 0;
    for (const CardCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sdb, oracleDb;
        ASSERT_TRUE(BuildCase(dir, c, ++made, ".sdb", &sdb, &oracleDb));
        // The numbered layout reads the one of recording file 0 beside it.
        ASSERT_TRUE(testsupport::WriteFileBytes(sdb + "_00000", ReadFileBytes(sdb)));
        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb, sdb));
        TableOracle oracle(oracleDb);
        // Also the integer spot time's range as text, and every text.
        std::vector<std::pair<std::string, std::string>> ranges = SpotRanges();
        ranges.insert(ranges.end(), {{"1", "2"}, {"", "\xff"}});
        const auto [failed, answered] = ReadEverySpot(db, oracle, 601, ranges);
        if (c.verdict == LOADS) {
            EXPECT_EQ(failed, 0) << db.m_strError;
        }
        if (c.verdict == REFUSED) {
            EXPECT_EQ(answered, 0);
        }
        EXPECT_TRUE(failed == 0 || answered == 0) << failed << " reads failed, " << answered << " answered";
    }
}

// Found by the database fuzzer: an overflow chain whose last page links on
// to a page of the freelist. SQLite's own structure check follows the link;
// so does the load's check, and refuses the card.
TEST(HostileDatabase, AnOverflowChainThatRunsOnIntoTheFreelistIsRefused) {
    const std::string seed = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/overflow-chain-runs-on.pdb";
    CSQLiteManager db;
    ASSERT_TRUE(db.Open(seed, seed));
    EXPECT_FALSE(db.CheckPdbReadable());
    EXPECT_EQ(db.m_strError, "an overflow chain leaves its pages");
}
