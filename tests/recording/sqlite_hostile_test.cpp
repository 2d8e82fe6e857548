#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using testsupport::CardBuilder;
using testsupport::DbTime;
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

}  // namespace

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
