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
    // card is never loaded to fail them. Only a query cut short by its step
    // budget may fail (the budget bounds a damaged tree's cost, not this).
    CSQLiteManager checked;
    if (checked.Open(pdb, sdb) && checked.CheckPdbReadable()) {
        const auto failed = [&](bool read) { return !read && checked.m_strError != "interrupted"; };
        const char* const from = "";
        const char* const to = "\xff";
        checked.m_strError.clear();
        checked.GetLastRecordTime();  // every row of the table
        if (failed(checked.m_strError.empty())) __builtin_trap();
        if (failed(checked.QueryPdbEventTS(from, to))) __builtin_trap();
        for (int event = 0; event <= 8; ++event)
            if (failed(checked.QueryPdbByEvent(event, from, to))) __builtin_trap();
        for (int day = 1; day <= 32; ++day)
            if (failed(checked.QueryPdbDay(2013, 10, day))) __builtin_trap();
        BYTE* map = checked.GetMonthMap(2013, 10);
        if (failed(map != nullptr)) __builtin_trap();
        delete[] map;
    }
    return 0;
}
