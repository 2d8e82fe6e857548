// Opening a card's databases bounds what SQLite may take for their schema
// on that connection alone: another thread's queries meanwhile get the
// memory they need, and the process's heap limits stay as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using testsupport::CardBuilder;
using testsupport::DbTime;
using testsupport::TempDir;

namespace {

constexpr int kValueBytes = 9 << 20;

std::string SlowPdb(const char* name) {
    return std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/" + name;
}

}  // namespace

// Two threads open cards over and over, a healthy one and one whose schema
// claims tens of megabytes, while a third reads a 9 MB value again and
// again on its own connection.
TEST(SqliteLimits, CardOpensLeaveOtherThreadsQueriesAndTheProcessLimitsAlone) {
    TempDir dir;
    CardBuilder card(dir.File("card"), DB_LAYOUT_NUMBERED);
    for (int i = 0; i < 50; ++i)
        card.AddStretch({i, i, DbTime(2013, 10, 4, i % 24), DbTime(2013, 10, 4, i % 24, 30), "TS"});
    card.Finish();
    const std::string big = dir.File("big.db");
    CardBuilder::ExecSql(big, "CREATE TABLE t (v); INSERT INTO t VALUES (randomblob(" + std::to_string(kValueBytes) + "));");

    const sqlite3_int64 hardBefore = sqlite3_hard_heap_limit64(-1);
    const sqlite3_int64 softBefore = sqlite3_soft_heap_limit64(-1);

    std::atomic<int> openersLeft{2};
    std::atomic<int> reads{0}, readsDuringOpens{0};
    std::vector<std::string> readFailures;
    std::thread reader([&] {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_open_v2(big.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &st, nullptr) != SQLITE_OK) {
            readFailures.push_back(std::string("open: ") + sqlite3_errmsg(db));
            openersLeft = 0;
        }
        while (st && openersLeft.load() > 0) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW && sqlite3_column_blob(st, 0) && sqlite3_column_bytes(st, 0) == kValueBytes)
                ++reads;
            else
                readFailures.push_back(sqlite3_errmsg(db));
            sqlite3_reset(st);
            ++readsDuringOpens;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    });

    std::atomic<int> healthyRefused{0}, slowOpened{0};
    const auto opener = [&](const char* slowName) {
        CSQLiteManager db;
        for (int i = 0; i < 150; ++i) {
            if (!db.Open(card.PdbPath(), card.SdbPath())) ++healthyRefused;
            if (db.Open(SlowPdb(slowName), card.SdbPath()) && db.CheckPdbReadable()) ++slowOpened;
        }
        --openersLeft;
    };
    // The reader is under way before the opens begin.
    while (reads.load() == 0 && readFailures.empty() && openersLeft.load() > 0) std::this_thread::yield();
    std::thread first(opener, "schema-huge-length-1321.pdb");
    std::thread second(opener, "schema-huge-length-1627.pdb");
    first.join();
    second.join();
    reader.join();

    EXPECT_GT(readsDuringOpens.load(), 1);
    EXPECT_TRUE(readFailures.empty()) << readFailures.size() << " of " << readsDuringOpens.load()
                                      << " reads failed, the first: " << readFailures.front();
    EXPECT_EQ(healthyRefused.load(), 0);
    EXPECT_EQ(slowOpened.load(), 0);
    EXPECT_EQ(sqlite3_hard_heap_limit64(-1), hardBefore);
    EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softBefore);
}
