// Opens the input as a card's .pdb database (and as its .sdb databases),
// runs every query on it and the check of a card's database.
//
// Most mutations are libFuzzer's own; the others do what a failing card or
// a stray tool leaves and byte mutations seldom reach: they move the cells
// of one b-tree page of the input (two swapped, their order reversed or
// rotated), which leaves every page well formed while an index's entries,
// or a table's rows, fall out of order; cut the file short, at a page end
// or inside a page (a card pulled out while the camera wrote); or bend the
// link of a page that is none of a tree's (an overflow or free page) back
// to itself, to another page or past the file's end.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// A value bound to a statement: a text (its bytes, NUL bytes included), or
// an integer when text is null.
struct Bound {
    const char* text;
    long long number;
    size_t bytes = 0;
};

Bound Text(const std::string& text) { return {text.data(), 0, text.size()}; }
Bound Text(const char* text) { return {text, 0, std::strlen(text)}; }
Bound Number(long long number) { return {nullptr, number}; }

// The first row's value as text: `read` false when the rows do not read,
// `any` false when there is none.
struct Spot {
    bool read = false;
    bool any = false;
    std::string text;
};

// Reads the tables alone, never through an index, with the queries' own
// conditions: what every query of a card that passed the check must find.
class TableOracle {
public:
    explicit TableOracle(const std::string& path) {
        if (sqlite3_open_v2(("file:" + path + "?mode=ro&immutable=1").c_str(), &db_,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // A damaged tree may be walked at length: a count cut short tells nothing.
        sqlite3_progress_handler(db_, 1000, [](void* steps) -> int { return ++*static_cast<int*>(steps) > 20000; }, &steps_);
    }
    ~TableOracle() { sqlite3_close(db_); }
    // Rows of the stretch table; -1 when the table does not read to its end.
    long long ByEvent(const char* event, int code, const char* from, const char* to) {
        return Count("SELECT count(*) FROM pdb_0002_000 NOT INDEXED where event = ?1 AND stime >= ?2 AND stime < ?3",
                     {event ? Text(event) : Number(code), Text(from), Text(to)});
    }
    long long InRange(const char* from, const char* to) {
        return Count("SELECT count(*) FROM pdb_0002_000 NOT INDEXED where stime >= ?1 AND stime < ?2",
                     {Text(from), Text(to)});
    }
    // Spots of a dbindex, or of a time range, and the spot time (the fourth
    // column, as a spot is read) of the first in the table's order; -1 when
    // they do not read.
    long long SpotsOf(int dbIndex, Spot* first) {
        *first = First("SELECT * FROM sdb_0002_000 NOT INDEXED where dbindex = ?1", {Number(dbIndex)}, 3);
        return Count("SELECT count(*) FROM sdb_0002_000 NOT INDEXED where dbindex = ?1", {Number(dbIndex)});
    }
    long long SpotsIn(const std::string& from, const std::string& to, Spot* first) {
        *first = First("SELECT * FROM sdb_0002_000 NOT INDEXED where spottime >= ?1 AND spottime < ?2",
                       {Text(from), Text(to)}, 3);
        return Count("SELECT count(*) FROM sdb_0002_000 NOT INDEXED where spottime >= ?1 AND spottime < ?2",
                     {Text(from), Text(to)});
    }

private:
    // A column of the first row as text (empty when the row has no such column).
    Spot First(const char* sql, const std::vector<Bound>& binds, int column = 0) {
        sqlite3_stmt* st = nullptr;
        Spot first;
        steps_ = 0;
        if (db_ && sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK) {
            for (size_t i = 0; i < binds.size(); ++i) {
                if (binds[i].text)
                    sqlite3_bind_text(st, int(i) + 1, binds[i].text, int(binds[i].bytes), SQLITE_STATIC);
                else
                    sqlite3_bind_int64(st, int(i) + 1, binds[i].number);
            }
            const int rc = sqlite3_step(st);
            first.read = rc == SQLITE_ROW || rc == SQLITE_DONE;
            first.any = rc == SQLITE_ROW;
            const unsigned char* text =
                first.any && column < sqlite3_data_count(st) ? sqlite3_column_text(st, column) : nullptr;
            if (text) first.text = reinterpret_cast<const char*>(text);
        }
        sqlite3_finalize(st);
        return first;
    }
    long long Count(const char* sql, const std::vector<Bound>& binds) {
        const Spot n = First(sql, binds);
        return n.read && n.any ? std::atoll(n.text.c_str()) : -1;
    }
    sqlite3* db_ = nullptr;
    int steps_ = 0;
};

// A query's rows beside the table's own: an index that disagrees with its
// table shows as a difference. Unknown (-1) counts tell nothing.
bool Disagree(size_t rows, long long table) { return table >= 0 && static_cast<long long>(rows) != table; }

// The first spot handed out beside the table's first.
bool FirstDisagrees(const std::vector<SdbRecord*>& spots, const Spot& table) {
    return table.read && (spots.empty() ? table.any : !table.any || spots.front()->spotTime != table.text);
}

// Reads one check or query; the time it took may not grow past what a few
// passes over the input cost, whatever its schema names.
class Timed {
public:
    Timed() : start_(std::chrono::steady_clock::now()) {}
    ~Timed() {
        if (std::chrono::steady_clock::now() - start_ > std::chrono::seconds(5)) __builtin_trap();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Cells of b-tree page `page` (from 1) of an input: where its pointer array
// starts and how many there are; false when the page is no b-tree page.
bool PageCells(const uint8_t* data, size_t size, size_t pageSize, size_t page, size_t* pointers, size_t* cells) {
    const size_t start = (page - 1) * pageSize;
    const size_t head = start + (page == 1 ? 100 : 0);
    if (start + pageSize > size || head + 12 > size) return false;
    const uint8_t type = data[head];
    if (type != 0x02 && type != 0x05 && type != 0x0A && type != 0x0D) return false;
    *pointers = head + (type == 0x02 || type == 0x05 ? 12 : 8);
    *cells = size_t(data[head + 3]) << 8 | data[head + 4];
    return *cells >= 2 && *pointers + 2 * *cells <= start + pageSize;
}

// The input's page size; 0 when its header gives none.
size_t PageSizeOf(const uint8_t* data, size_t size) {
    if (size < 100) return 0;
    size_t pageSize = size_t(data[16]) << 8 | data[17];
    if (pageSize == 1) pageSize = 65536;
    return pageSize < 512 || (pageSize & (pageSize - 1)) ? 0 : pageSize;
}

// Moves the cells of one b-tree page of the input; false when it has none
// with two cells or more.
bool MoveCells(uint8_t* data, size_t size, std::minstd_rand& random) {
    const size_t pageSize = PageSizeOf(data, size);
    if (!pageSize) return false;
    std::vector<size_t> pages;
    size_t pointers, cells;
    for (size_t page = 1; page * pageSize <= size; ++page)
        if (PageCells(data, size, pageSize, page, &pointers, &cells)) pages.push_back(page);
    if (pages.empty()) return false;
    PageCells(data, size, pageSize, pages[random() % pages.size()], &pointers, &cells);
    std::vector<uint16_t> order(cells);
    for (size_t i = 0; i < cells; ++i) order[i] = uint16_t(data[pointers + 2 * i] << 8 | data[pointers + 2 * i + 1]);
    switch (random() % 3) {
    case 0:
        std::swap(order[random() % cells], order[random() % cells]);
        break;
    case 1:
        std::reverse(order.begin(), order.end());
        break;
    default:
        std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(1 + random() % (cells - 1)), order.end());
        break;
    }
    for (size_t i = 0; i < cells; ++i) {
        data[pointers + 2 * i] = uint8_t(order[i] >> 8);
        data[pointers + 2 * i + 1] = uint8_t(order[i]);
    }
    return true;
}

// The input cut short after its first page: at a page end or inside a
// page; 0 when it has no second page.
size_t CutShort(const uint8_t* data, size_t size, std::minstd_rand& random) {
    const size_t pageSize = PageSizeOf(data, size);
    if (!pageSize || size <= pageSize + 1) return 0;
    const size_t cut = pageSize + random() % (size - pageSize);
    return random() % 2 ? cut / pageSize * pageSize : cut;
}

// Rewrites the link that a page which is none of a tree's begins with;
// false when the input has no such page.
bool BendLink(uint8_t* data, size_t size, std::minstd_rand& random) {
    const size_t pageSize = PageSizeOf(data, size);
    if (!pageSize) return false;
    std::vector<size_t> pages;
    for (size_t page = 2; page * pageSize <= size; ++page) {
        const uint8_t type = data[(page - 1) * pageSize];
        if (type != 0x02 && type != 0x05 && type != 0x0A && type != 0x0D) pages.push_back(page);
    }
    if (pages.empty()) return false;
    const size_t page = pages[random() % pages.size()];
    const size_t count = size / pageSize;
    const uint32_t to = uint32_t(random() % 3 == 0 ? page : random() % 3 == 0 ? count + 1 + random() % 4 : 1 + random() % count);
    uint8_t* link = data + (page - 1) * pageSize;
    for (int k = 0; k < 4; ++k) link[k] = uint8_t(to >> (24 - 8 * k));
    return true;
}

// Whether SQLite's own structure check finds a page of the file used twice,
// not at all or out of the file, a table's rows out of order, or an
// overflow chain or the freelist broken; unknown (false) when the check
// runs too long.
bool PagesFaulty(const std::string& path) {
    sqlite3* db = nullptr;
    bool faulty = false;
    if (sqlite3_open_v2(("file:" + path + "?mode=ro&immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
        int steps = 0;
        sqlite3_progress_handler(db, 1000, [](void* n) -> int { return ++*static_cast<int*>(n) > 20000; }, &steps);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK) {
            // A page whose free-space bookkeeping is off still reads (only a
            // write needs it), but SQLite's check stops there and calls the
            // pages below it never used: then they say nothing.
            bool unusedFaulty = false, stoppedAtPage = false;
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(st, 0);
                const std::string line = text ? reinterpret_cast<const char*>(text) : "";
                for (const char* fault : {"2nd reference to page", "invalid page number", "Rowid", "overflow list",
                                          "reelist", "Child page depth", "Extends off end of page"})
                    faulty = faulty || line.find(fault) != std::string::npos;
                unusedFaulty = unusedFaulty || line.find("never used") != std::string::npos;
                stoppedAtPage = stoppedAtPage || line.find("free space corruption") != std::string::npos;
            }
            faulty = faulty || (unusedFaulty && !stoppedAtPage);
            if (rc != SQLITE_DONE) faulty = false;
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return faulty;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    switch (random() % 8) {
    case 0:
    case 1:
        if (MoveCells(data, size, random)) return size;
        break;
    case 2:
        if (const size_t cut = CutShort(data, size, random)) return cut;
        break;
    case 3:
        if (BendLink(data, size, random)) return size;
        break;
    default:
        break;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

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

    // The time spots, each read as a stretch plays: when the database reads,
    // the spots it hands out are the table's, the first one first.
    TableOracle table(pdb);
    PdbRecord any;
    any.startTime = "0";
    any.endTime = "9";
    for (const PdbRecord* r : {&any, rows.size() > 0 ? rows[0] : &any, rows.size() > 1 ? rows[1] : &any}) {
        PdbRecord spots = *r;
        Spot first;
        long long count = 0;
        {
            const Timed timed;
            if (!db.QuerySdb(&spots, DB_LAYOUT_SQLT3)) {
                if (!db.m_vecSdb.empty()) __builtin_trap();
            } else {
                count = table.SpotsOf(spots.dbIndex, &first);
                if (Disagree(db.m_vecSdb.size(), count) || FirstDisagrees(db.m_vecSdb, first)) __builtin_trap();
            }
        }
        spots.fileNumber = 0;
        const Timed timed;
        if (!db.QuerySdb(&spots, DB_LAYOUT_NUMBERED)) {
            if (!db.m_vecSdb.empty()) __builtin_trap();
        } else {
            count = table.SpotsIn(spots.startTime, spots.endTime, &first);
            if (Disagree(db.m_vecSdb.size(), count) || FirstDisagrees(db.m_vecSdb, first)) __builtin_trap();
        }
        for (const SdbRecord* s : db.m_vecSdb) (void)s->spotTime.size();
    }
    // The card check: a database that does not read closes its connection,
    // and every query after it must cope.
    bool readable;
    {
        const Timed timed;
        readable = db.CheckPdbReadable();
    }
    if (!readable) {
        delete[] db.GetMonthMap(2013, 10);
        db.QueryPdbDay(2013, 10, 4);
    }

    // A database the check passes answers every query of its stretches: a
    // card is never loaded to fail them, nor to find through an index other
    // rows than its table holds. Only a query cut short by its step budget
    // may fail (the budget bounds a damaged tree's cost, not this).
    CSQLiteManager checked;
    if (checked.Open(pdb, sdb) && checked.CheckPdbReadable()) {
        // Every page whole, as SQLite's own check reads them.
        if (PagesFaulty(pdb)) __builtin_trap();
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
            const long long count = table.InRange(start, end);
            if (failed(read) || (read && Disagree(checked.m_vecPdb.size(), count))) __builtin_trap();
            days[day - 1] = count > 0 ? 1 : count == 0 ? 0 : 2;
        }
        BYTE* map = checked.GetMonthMap(2013, 10);
        if (failed(map != nullptr)) __builtin_trap();
        for (int day = 0; map && day < 32; ++day)
            if (days[day] != 2 && map[day] != days[day]) __builtin_trap();
        delete[] map;
    }
    return 0;
}
