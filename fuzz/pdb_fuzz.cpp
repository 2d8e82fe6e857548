// Opens the input as a card's .pdb database (and as its .sdb databases),
// runs every query on it and the check of a card's database.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/PrivateTempDir.h"
#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"

namespace {

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Counts rows of the stretch table read from the table alone, never through
// an index, with the queries' own conditions: what every query of a card
// that passed the check must find.
class TableCounts {
public:
    explicit TableCounts(const std::string& pdb) {
        if (sqlite3_open_v2(("file:" + pdb + "?mode=ro&immutable=1").c_str(), &db_,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // A damaged tree may be walked at length: a count cut short tells nothing.
        sqlite3_progress_handler(db_, 1000, [](void* steps) -> int { return ++*static_cast<int*>(steps) > 20000; }, &steps_);
    }
    ~TableCounts() { sqlite3_close(db_); }
    // -1 when the table does not read to its end.
    long long ByEvent(const char* event, int code, const char* from, const char* to) {
        return Count("SELECT count(*) FROM pdb_0002_000 NOT INDEXED where event = ?1 AND stime >= ?2 AND stime < ?3",
                     event, code, from, to);
    }
    long long InRange(const char* from, const char* to) {
        return Count("SELECT count(*) FROM pdb_0002_000 NOT INDEXED where stime >= ?2 AND stime < ?3", nullptr, 0,
                     from, to);
    }

private:
    long long Count(const char* sql, const char* event, int code, const char* from, const char* to) {
        sqlite3_stmt* st = nullptr;
        long long rows = -1;
        steps_ = 0;
        if (db_ && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK) {
            if (event)
                sqlite3_bind_text(st, 1, event, -1, SQLITE_STATIC);
            else
                sqlite3_bind_int(st, 1, code);
            sqlite3_bind_text(st, 2, from, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, to, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        return rows;
    }
    sqlite3* db_ = nullptr;
    int steps_ = 0;
};

// A query's rows beside the table's own: an index that disagrees with its
// table shows as a difference. Unknown (-1) counts tell nothing.
bool Disagree(size_t rows, long long table) { return table >= 0 && static_cast<long long>(rows) != table; }

}  // namespace

// Each input opens a few connections; without per-connection lookaside
// memory the sanitizer's allocator has far less to clear per run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    return 0;
}

// The input's files live in a folder of this process's own under $TMPDIR,
// removed when the process ends; they are removed after every input.
struct InputFiles {
    explicit InputFiles(const lumivo::PrivateTempDir& dir)
        : pdb(dir.File(".pdb")), sdb(dir.File(".sdb")), sdbNumbered(sdb + "_00000") {}
    ~InputFiles() {
        for (const std::string* path : {&pdb, &sdb, &sdbNumbered}) std::remove(path->c_str());
    }
    const std::string pdb, sdb;
    const std::string sdbNumbered;  // the numbered layout's database for file number 0
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const lumivo::PrivateTempDir dir("lumivo-pdb-fuzz-");
    if (!dir.ok()) return 0;
    const InputFiles files(dir);
    const std::string& pdb = files.pdb;
    const std::string& sdb = files.sdb;
    if (!WriteFile(pdb, data, size) || !WriteFile(sdb, data, size) || !WriteFile(files.sdbNumbered, data, size))
        return 0;

    CSQLiteManager db;  // a fresh manager: its records live as long as it does
    if (!db.Open(pdb, sdb)) return 0;
    delete[] db.GetMonthMap(2013, 10);
    if (const char* last = db.GetLastRecordTime()) (void)*last;
    const std::vector<PdbRecord*> rows = db.m_vecPdb;
    // A query that fails hands out no rows.
    if (!db.QueryPdbDay(2013, 10, 4) && !db.m_vecPdb.empty()) __builtin_trap();
    if (!db.QueryPdbEventTS("0113-00-00 00:00:00", "0114-00-00 00:00:00") && !db.m_vecPdb.empty()) __builtin_trap();
    if (!db.QueryPdbByEvent(EVENT_MD, "0113-00-00 00:00:00", "0114-00-00 00:00:00") && !db.m_vecPdb.empty())
        __builtin_trap();
    delete[] db.GetMonthMap(2013, 10);

    PdbRecord any;
    any.startTime = "0";
    any.endTime = "9";
    db.QuerySdb(&any, DB_LAYOUT_NUMBERED);
    db.QuerySdb(&any, DB_LAYOUT_SQLT3);
    for (size_t i = 0; i < rows.size() && i < 4; ++i) {
        PdbRecord r = *rows[i];
        if (!db.QuerySdb(&r, DB_LAYOUT_SQLT3) && !db.m_vecSdb.empty()) __builtin_trap();
        r.fileNumber = 0;
        if (!db.QuerySdb(&r, DB_LAYOUT_NUMBERED) && !db.m_vecSdb.empty()) __builtin_trap();
        for (const SdbRecord* s : db.m_vecSdb) (void)s->spotTime.size();
    }
    // The card check: a database that does not read closes its connection,
    // and every query after it must cope.
    if (!db.CheckPdbReadable()) {
        delete[] db.GetMonthMap(2013, 10);
        db.QueryPdbDay(2013, 10, 4);
    }

    // A database the check passes answers every query of its stretches: a
    // card is never loaded to fail them, nor to find through an index other
    // rows than its table holds. Only a query cut short by its step budget
    // may fail (the budget bounds a damaged tree's cost, not this).
    CSQLiteManager checked;
    if (checked.Open(pdb, sdb) && checked.CheckPdbReadable()) {
        TableCounts table(pdb);
        const auto failed = [&](bool read) { return !read && checked.m_strError != "interrupted"; };
        const char* const from = "";
        const char* const to = "\xff";
        checked.m_strError.clear();
        checked.GetLastRecordTime();  // every row of the table
        if (failed(checked.m_strError.empty())) __builtin_trap();
        bool read = checked.QueryPdbEventTS(from, to);
        if (failed(read) || (read && Disagree(checked.m_vecPdb.size(), table.ByEvent("TS", 0, from, to))))
            __builtin_trap();
        for (int event = 0; event <= 8; ++event) {
            read = checked.QueryPdbByEvent(event, from, to);
            if (failed(read) || (read && Disagree(checked.m_vecPdb.size(), table.ByEvent(nullptr, event, from, to))))
                __builtin_trap();
        }
        BYTE days[32] = {};
        for (int day = 1; day <= 32; ++day) {
            char start[32], end[32];
            std::snprintf(start, sizeof start, "0113-09-%02d 00:00:00", day);
            std::snprintf(end, sizeof end, "0113-09-%02d 24:00:00", day);
            read = checked.QueryPdbDay(2013, 10, day);
            const long long rows = table.InRange(start, end);
            if (failed(read) || (read && Disagree(checked.m_vecPdb.size(), rows))) __builtin_trap();
            days[day - 1] = rows > 0 ? 1 : rows == 0 ? 0 : 2;
        }
        BYTE* map = checked.GetMonthMap(2013, 10);
        if (failed(map != nullptr)) __builtin_trap();
        for (int day = 0; map && day < 32; ++day)
            if (days[day] != 2 && map[day] != days[day]) __builtin_trap();
        delete[] map;
    }
    return 0;
}
