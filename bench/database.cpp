// Index database queries and the card folder scan, each beside the same
// work done plainly in the same run.
//
//   bench_database [rows]   (default 1000000)
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// Median of several runs, ours and the reference's alternating so that both
// see the same machine load.
void Compare(const char* what, int runs, const std::function<void()>& ours, const std::function<void()>& reference) {
    double a, b;
    bench::MedianSeconds(ours, reference, runs, &a, &b);
    bench::PrintRatioLine(what, a, b);
}

struct PlainRow {
    std::string c0, stime, etime;
    int fileno, dbindex, c5, c6, c7, c8;
};

// Steps a prepared SELECT * to its end, reading every column of each row.
size_t StepAll(sqlite3_stmt* st, std::vector<PlainRow>& out) {
    out.clear();
    while (sqlite3_step(st) == SQLITE_ROW) {
        PlainRow r;
        auto text = [&](int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        r.c0 = text(0);
        r.fileno = sqlite3_column_int(st, 1);
        r.dbindex = sqlite3_column_int(st, 2);
        r.stime = text(3);
        r.etime = text(4);
        r.c5 = sqlite3_column_int(st, 5);
        r.c6 = sqlite3_column_int(st, 6);
        r.c7 = sqlite3_column_int(st, 7);
        r.c8 = sqlite3_column_int(st, 8);
        out.push_back(std::move(r));
    }
    sqlite3_reset(st);
    return out.size();
}

void Bind(sqlite3_stmt* st, int i, const std::string& s) { sqlite3_bind_text(st, i, s.c_str(), -1, SQLITE_TRANSIENT); }

void BenchQueries(const std::string& pdb, const char* label) {
    std::printf("-- %s\n", label);
    CSQLiteManager& db = *CSQLiteManager::GetInstance();
    if (!db.Open(pdb, pdb)) {
        std::printf("cannot open %s\n", pdb.c_str());
        std::exit(1);
    }
    sqlite3* plain = nullptr;
    sqlite3_open_v2(pdb.c_str(), &plain, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* day = nullptr;
    sqlite3_stmt* byEvent = nullptr;
    sqlite3_prepare_v2(plain, "SELECT * FROM pdb_0002_000 where stime >= ?1 AND stime < ?2", -1, &day, nullptr);
    sqlite3_prepare_v2(plain, "SELECT * FROM pdb_0002_000 where event = ?1 AND stime >= ?2 AND stime < ?3", -1,
                       &byEvent, nullptr);
    std::vector<PlainRow> rows;

    BYTE ref[32];
    Compare("GetMonthMap (2013-07)", 5, [&] { delete[] db.GetMonthMap(2013, 7); },
            [&] {
                // The month as 32 day queries.
                for (int d = 1; d <= 32; ++d) {
                    Bind(day, 1, DbTime(2013, 7, d, 0, 0, 0));
                    char hi[64];
                    std::snprintf(hi, sizeof hi, "%04d-%02d-%02d 24:00:00", 113, 6, d);
                    Bind(day, 2, hi);
                    ref[d - 1] = StepAll(day, rows) > 0;
                }
            });
    std::unique_ptr<BYTE[]> ours(db.GetMonthMap(2013, 7));
    if (std::memcmp(ours.get(), ref, 32) != 0) std::printf("MONTH MAPS DIFFER\n");

    Compare("QueryPdbDay (2013-07-15)", 9, [&] { db.QueryPdbDay(2013, 7, 15); },
            [&] {
                Bind(day, 1, "0113-06-15 00:00:00");
                Bind(day, 2, "0113-06-15 24:00:00");
                StepAll(day, rows);
            });
    std::printf("%-38s %zu rows (reference %zu)\n", "", db.m_vecPdb.size(), rows.size());

    const std::string from = DbTime(2013, 7, 1), to = DbTime(2013, 8, 1);
    Compare("QueryPdbByEvent (MD, 2013-07)", 9, [&] { db.QueryPdbByEvent(EVENT_MD, from.c_str(), to.c_str()); },
            [&] {
                sqlite3_bind_int(byEvent, 1, EVENT_MD);
                Bind(byEvent, 2, from);
                Bind(byEvent, 3, to);
                StepAll(byEvent, rows);
            });
    std::printf("%-38s %zu rows (reference %zu)\n", "", db.m_vecPdb.size(), rows.size());
    sqlite3_finalize(day);
    sqlite3_finalize(byEvent);
    sqlite3_close(plain);
}

// A plain recursive walk listing every file, in the file system's order.
void PlainWalk(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string path = dir + "/" + e->d_name;
        if (e->d_type == DT_DIR)
            PlainWalk(path, out);
        else
            out.push_back(std::move(path));
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 1000000;
    TempDir dir;

    // One stretch a minute from 2013-01-01 (a million rows cover 694 days),
    // event codes 1-8 in turn; the layout's numeric event column.
    std::printf("building a .pdb of %d rows...\n", rowCount);
    std::string pdb, indexed;
    {
        CardBuilder card(dir.path() + "/card", DB_LAYOUT_SQLT3);
        std::vector<PdbRow> rows(rowCount);
        const LocalSeconds start = LocalTime(2013, 1, 1, 0, 0, 0);
        for (int i = 0; i < rowCount; ++i) {
            PdbRow& r = rows[i];
            r.fileNumber = i / 60;
            r.dbIndex = i;
            r.startTime = DbTime(start + 60LL * i);
            r.endTime = DbTime(start + 60LL * i + 59);
            r.event = 1 + i % 8;
        }
        card.AddStretches(rows);
        card.Finish();
        pdb = card.PdbPath();
    }
    indexed = dir.path() + "/indexed.pdb";
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(pdb);
        WriteFileBytes(indexed, bytes);
        CardBuilder::ExecSql(indexed, "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
    }
    BenchQueries(pdb, "table without an index");
    BenchQueries(indexed, "table with an index on stime");

    // 10,000 recordings in 100 folders.
    std::printf("-- card folder scan\n");
    {
        CardBuilder card(dir.path() + "/scan", DB_LAYOUT_NUMBERED);
        card.AddFile("db/.pdb", "");
        card.AddFile("db/.sdb_00001", "");
        for (int f = 0; f < 100; ++f)
            for (int n = 0; n < 100; ++n) card.AddFile("rec/" + std::to_string(f) + "/" + std::to_string(f * 100 + n) + ".dat", "");
    }
    const std::string root = dir.path() + "/scan";
    size_t oursCount = 0, refCount = 0;
    Compare("ScanCardFolder (10,000 in 100 folders)", 9,
            [&] {
                CCardFolder card;
                std::vector<std::string> list;
                card.ScanCardFolder(root, list);
                oursCount = list.size();
            },
            [&] {
                std::vector<std::string> list;
                PlainWalk(root, list);
                refCount = list.size();
            });
    std::printf("%-38s %zu recordings (reference %zu files)\n", "", oursCount, refCount);
    return 0;
}
