#include "recording/SQLiteManager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/Debug.h"
#include "recording/CardFolder.h"
#include "recording/SQLiteCheck.h"

using namespace cardcheck;

namespace {

const char kPdbTable[] = "pdb_0002_000";
const char kSdbTable[] = "sdb_0002_000";

// The integer value of a column as the C runtime's 64-bit atoi reads its
// text: leading blanks, a sign, digits up to the first other character, and
// the range's bound on overflow. A NULL column and a missing column read 0.
int64_t TextToInt64(const unsigned char* s) {
    if (!s) return 0;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint64_t value = 0;
    bool over = false;
    for (; *s >= '0' && *s <= '9' && !over; ++s) {
        const unsigned digit = unsigned(*s - '0');
        over = value > (uint64_t(INT64_MAX) + 1 - digit) / 10;
        value = value * 10 + digit;
    }
    if (negative) return over || value > uint64_t(INT64_MAX) ? INT64_MIN : -int64_t(value);
    return over || value > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(value);
}

int64_t ColumnInt64(sqlite3_stmt* stmt, int col, int count) {
    if (col >= count) return 0;
    // Connections are opened without a mutex, so the column's value object
    // may be read directly: one lookup of the column instead of two.
    sqlite3_value* value = sqlite3_column_value(stmt, col);
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        // Same answer as reading its decimal text, without making the text.
        return sqlite3_value_int64(value);
    default:
        return TextToInt64(sqlite3_value_text(value));
    }
}

// As atoi reads it: the int range's bound on overflow.
int ColumnInt(sqlite3_stmt* stmt, int col, int count) {
    return static_cast<int>(std::clamp<int64_t>(ColumnInt64(stmt, col, count), INT_MIN, INT_MAX));
}

const char* ColumnText(sqlite3_stmt* stmt, int col, int count) {
    if (col >= count) return "";
    const unsigned char* text = sqlite3_column_text(stmt, col);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::string DayBound(int year, int month, int day, const char* clock) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", year - 1900, month - 1, day, clock);
    return buf;
}

void Bind(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Bind(sqlite3_stmt* stmt, int index, const char* text) {
    sqlite3_bind_text(stmt, index, text ? text : "", -1, SQLITE_TRANSIENT);
}

// The month map without an index: one pass over the month. The day ranges [day 00:00:00, day 24:00:00)
// are disjoint and ascend with the day, and all lie between day 1's lower
// and day 32's upper bound; so one pass over that envelope, finding each
// row's day by a binary search over the lower bounds and then testing that
// day's upper bound, marks exactly the days whose own query has a row.
// SQLite does every comparison, so they are the day query's. Parameter
// ?(2d-1) is day d's lower bound and ?(2d) its upper bound.
std::string DayOf(int first, int last) {
    char buf[128];
    if (first == last) {
        std::snprintf(buf, sizeof buf, "CASE WHEN stime < ?%d THEN %d ELSE 0 END", 2 * first, first);
        return buf;
    }
    const int mid = (first + last + 1) / 2;
    std::snprintf(buf, sizeof buf, "CASE WHEN stime >= ?%d THEN ", 2 * mid - 1);
    return buf + DayOf(mid, last) + " ELSE " + DayOf(first, mid - 1) + " END";
}

std::string MonthSql() {
    return "SELECT DISTINCT " + DayOf(1, 32) + " FROM " + kPdbTable + " where stime >= ?1 AND stime < ?64";
}

const char* const kPdbSql[] = {
    "SELECT * FROM pdb_0002_000 where event = ?1 AND stime >= ?2 AND stime < ?3",
    "SELECT * FROM pdb_0002_000 where stime >= ?1 AND stime < ?2",
    nullptr,  // MonthSql()
    "SELECT * FROM pdb_0002_000",
    // The month map with an index on stime: a day has stretches exactly
    // when its day query would return a row.
    "SELECT EXISTS (SELECT 1 FROM pdb_0002_000 where stime >= ?1 AND stime < ?2)",
};

// How SQLite runs a day's range: "SEARCH ..." when it uses an index,
// "SCAN ..." when it reads the whole table.
const char kDayPlanSql[] = "EXPLAIN QUERY PLAN SELECT 1 FROM pdb_0002_000 where stime >= ?1 AND stime < ?2";

size_t Mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// A stretch row as SQLite hands it out, looked up among the records made
// before without copying its texts.
struct PdbRowView {
    std::string_view column0;  // already cut to what a record keeps
    std::string_view startTime;
    std::string_view endTime;
    int fileNumber, dbIndex, column5, column6, column7, column8;
};

PdbRowView ViewOf(const PdbRecord& r) {
    return {r.column0Text, r.startTime, r.endTime, r.fileNumber, r.dbIndex,
            r.column5,     r.column6,   r.column7, r.column8};
}

// The start time and the numbers tell rows apart well enough; the other
// texts are left to the comparison.
struct PdbRecordHash {
    using is_transparent = void;
    size_t operator()(const PdbRowView& r) const {
        size_t h = std::hash<std::string_view>()(r.startTime);
        for (int v : {r.fileNumber, r.dbIndex, r.column5, r.column6, r.column7, r.column8})
            h = Mix(h, static_cast<size_t>(static_cast<unsigned>(v)));
        return h;
    }
    size_t operator()(const PdbRecord* r) const { return (*this)(ViewOf(*r)); }
};

struct PdbRecordEqual {
    using is_transparent = void;
    bool operator()(const PdbRowView& a, const PdbRowView& b) const {
        return a.fileNumber == b.fileNumber && a.dbIndex == b.dbIndex && a.column5 == b.column5 &&
               a.column6 == b.column6 && a.column7 == b.column7 && a.column8 == b.column8 &&
               a.startTime == b.startTime && a.endTime == b.endTime && a.column0 == b.column0;
    }
    bool operator()(const PdbRecord* a, const PdbRecord* b) const { return (*this)(ViewOf(*a), ViewOf(*b)); }
    bool operator()(const PdbRowView& a, const PdbRecord* b) const { return (*this)(a, ViewOf(*b)); }
    bool operator()(const PdbRecord* a, const PdbRowView& b) const { return (*this)(ViewOf(*a), b); }
};

// The records met so far, by row: an open-addressed table of hash and
// record (with its place in the store), so a lookup reads one slot array
// instead of a chain of nodes.
class PdbRecordIndex {
public:
    struct Found {
        PdbRecord* record;
        size_t index;
    };
    Found Find(const PdbRowView& row, size_t hash) const {
        if (m_slots.empty()) return {nullptr, 0};
        for (size_t i = Home(hash);; i = (i + 1) & m_mask) {
            const Slot& s = m_slots[i];
            if (!s.record) return {nullptr, 0};
            if (s.hash == hash && PdbRecordEqual()(row, s.record)) return {s.record, s.index};
        }
    }
    void Insert(PdbRecord* record, size_t index, size_t hash) {
        if ((m_used + 1) * 2 > m_slots.size()) Grow();
        Place({hash, record, index});
        ++m_used;
    }

private:
    struct Slot {
        size_t hash = 0;
        PdbRecord* record = nullptr;
        size_t index = 0;
    };
    size_t Home(size_t hash) const { return (hash * 0x9e3779b97f4a7c15ULL) >> m_shift; }
    void Place(const Slot& slot) {
        size_t i = Home(slot.hash);
        while (m_slots[i].record) i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
    void Grow() {
        std::vector<Slot> old = std::move(m_slots);
        const size_t size = old.empty() ? 1024 : old.size() * 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(size));
        for (const Slot& s : old)
            if (s.record) Place(s);
    }
    std::vector<Slot> m_slots;  // size a power of two, at most half full
    size_t m_used = 0;
    size_t m_mask = 0;
    unsigned m_shift = 64;
};

}  // namespace

// Records live here for the manager's life. A stretch row is kept once:
// the same day shown again, or every row read again at the next folder
// load, reuses the records made before instead of adding to memory.
struct CSQLiteManager::RecordStore {
    std::deque<PdbRecord> pdb;
    PdbRecordIndex pdbIndex;
    // Where the record of the next row probably is: a query that reads rows
    // again meets them in the order their records were made.
    size_t pdbNext = 0;
    std::deque<SdbRecord> sdb;
};

EventCode EventCodeFromText(const char* text) {
    if (!text) return EVENT_NONE;
    static const struct {
        const char* text;
        EventCode code;
    } kCodes[] = {
        {"IV", EVENT_IV}, {"TS", EVENT_TS}, {"MD", EVENT_MD}, {"NT", EVENT_NT}, {"FD", EVENT_FD},
        {"TR", EVENT_TR}, {"AD", EVENT_AD}, {"CR", EVENT_CR}, {"NORMAL", EVENT_CR},
    };
    for (const auto& c : kCodes) {
        size_t i = 0;
        while (c.text[i] && std::toupper(static_cast<unsigned char>(text[i])) == c.text[i]) ++i;
        if (!c.text[i] && !text[i]) return c.code;
    }
    return EVENT_NONE;
}

CSQLiteManager* CSQLiteManager::GetInstance() {
    // Never deleted: records handed out stay valid until the process ends.
    static CSQLiteManager* instance = new CSQLiteManager;
    return instance;
}

CSQLiteManager::CSQLiteManager() : m_pStore(std::make_unique<RecordStore>()) {}

CSQLiteManager::~CSQLiteManager() {
    ClosePdb();
    CloseSdb();
}

void CSQLiteManager::NoteError(sqlite3* db) {
    m_strError = db ? sqlite3_errmsg(db) : "out of memory";
}

void CSQLiteManager::ClosePdb() {
    for (sqlite3_stmt*& stmt : m_pdbStatements) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    m_bPdbIsTable = false;
    m_bPdbOffIndexes = false;
    m_pszPdbRowid = nullptr;
    m_nDayProbesUseIndex = -1;
    m_pdbFile.Close();
    m_pPdb = nullptr;
}

void CSQLiteManager::CloseSdb() {
    m_sdbFile.Close();
    m_pSdb = nullptr;
}

void CSQLiteManager::Close() {
    m_sdbChecked.clear();
    ClosePdb();
    CloseSdb();
    m_strPdbPath.clear();
    m_strSdbBase.clear();
    m_strSdbName.clear();
}

BOOL CSQLiteManager::Open(const std::string& pdbPath, const std::string& sdbPath) {
    ClosePdb();
    m_sdbChecked.clear();  // another card
    m_strPdbPath = pdbPath;
    if (!m_pdbFile.Open(pdbPath, &m_strError)) {
        lumivo::DebugOutput("Can't open database: PDB");
        return FALSE;
    }
    if (!HardenConnection(m_pdbFile.Handle(), m_pdbFile.Bytes(), m_strError)) {
        lumivo::DebugOutput("Can't open database: PDB");
        m_pdbFile.Close();
        return FALSE;
    }
    m_pPdb = m_pdbFile.Handle();
    sqlite3_progress_handler(m_pPdb, 1000, OnProgress, &m_nPdbStepsLeft);
    RegisterRowMarks(m_pPdb);
    // Whether the queries may read the table's indexes: only when the
    // load's check can prove every one of them.
    const TableIndexes indexes = ReadTableIndexes(m_pPdb, kPdbTable);
    m_bPdbOffIndexes = indexes.offIndexes;
    m_pszPdbRowid = indexes.rowid;
    m_strSdbBase = sdbPath;
    m_nActiveDb = ACTIVE_PDB;
    return TRUE;
}

bool CSQLiteManager::CloseOnError() {
    lumivo::DebugOutput("Can't open database");
    if (m_nActiveDb == ACTIVE_SDB)
        CloseSdb();
    else
        ClosePdb();
    return true;
}

sqlite3_stmt* CSQLiteManager::PdbStatement(int which) {
    if (!m_pPdb) return nullptr;
    m_nPdbStepsLeft = StepBudget(m_pdbFile.Bytes());  // a new query
    sqlite3_stmt*& stmt = m_pdbStatements[which];
    if (!stmt) {
        // Every row in the table's own order: through no index, whatever
        // the card's planner statistics say of one.
        std::string sql = FromTable(which == PDB_MONTH ? MonthSql() : kPdbSql[which], kPdbTable,
                                    m_bPdbOffIndexes || which == PDB_ALL);
        // Events and a day's stretches come in the table's own order, not in
        // that of the index SQLite chooses to read them through.
        if ((which == PDB_BY_EVENT || which == PDB_DAY) && !m_bPdbOffIndexes && m_pszPdbRowid)
            sql += std::string(" ORDER BY ") + m_pszPdbRowid;
        if ((m_bPdbOffIndexes || which == PDB_ALL) && !ReadsTableAlone(m_pPdb, sql)) {
            m_strError = "a query of pdb_0002_000 would read an index";
            return nullptr;
        }
        if (sqlite3_prepare_v3(m_pPdb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            NoteError(m_pPdb);
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return nullptr;
        }
    }
    if (!m_bPdbIsTable && !(m_bPdbIsTable = IsTable(m_pPdb, kPdbTable, m_strError))) return nullptr;
    return stmt;
}

void CSQLiteManager::ReadPdbRow(sqlite3_stmt* stmt) {
    const int n = sqlite3_data_count(stmt);
    PdbRowView row;
    const char* c0 = ColumnText(stmt, 0, n);
    row.column0 = std::string_view(c0, strnlen(c0, sizeof(PdbRecord::column0Text) - 1));
    row.fileNumber = ColumnInt(stmt, 1, n);
    row.dbIndex = ColumnInt(stmt, 2, n);
    row.startTime = ColumnText(stmt, 3, n);
    row.endTime = ColumnText(stmt, 4, n);
    row.column5 = ColumnInt(stmt, 5, n);
    row.column6 = ColumnInt(stmt, 6, n);
    row.column7 = ColumnInt(stmt, 7, n);
    row.column8 = ColumnInt(stmt, 8, n);
    // The texts point into SQLite's row: valid until the next step. The
    // record after the last one met is tried first: when it is this row, the
    // table (one cache miss into a large array per row) is not needed.
    RecordStore& store = *m_pStore;
    PdbRecord* kept = nullptr;
    if (store.pdbNext < store.pdb.size() && PdbRecordEqual()(row, &store.pdb[store.pdbNext])) {
        kept = &store.pdb[store.pdbNext++];
    } else {
        const size_t hash = PdbRecordHash()(row);
        const PdbRecordIndex::Found found = store.pdbIndex.Find(row, hash);
        if (found.record) {
            kept = found.record;
            store.pdbNext = found.index + 1;
        } else {
            PdbRecord& r = store.pdb.emplace_back();
            std::memcpy(r.column0Text, row.column0.data(), row.column0.size());
            r.fileNumber = row.fileNumber;
            r.dbIndex = row.dbIndex;
            r.startTime = row.startTime;
            r.endTime = row.endTime;
            r.column5 = row.column5;
            r.column6 = row.column6;
            r.column7 = row.column7;
            r.column8 = row.column8;
            kept = &r;
            store.pdbIndex.Insert(kept, store.pdb.size() - 1, hash);
            store.pdbNext = store.pdb.size();
        }
    }
    m_vecPdb.push_back(kept);
    if (lumivo::DebugEnabled()) lumivo::DebugPrintf("%s\n", kept->startTime.c_str());
}

void CSQLiteManager::ReadSdbRow(sqlite3_stmt* stmt) {
    const int n = sqlite3_data_count(stmt);
    SdbRecord& r = m_pStore->sdb.emplace_back();
    r.fileNumber = ColumnInt(stmt, 0, n);
    r.fileOffset = ColumnInt64(stmt, 1, n);
    r.column2 = ColumnInt(stmt, 2, n);
    r.spotTime = ColumnText(stmt, 3, n);
    r.column4 = ColumnInt(stmt, 4, n);
    r.timeOffset = ColumnInt(stmt, 5, n);
    if (m_nSdbMode == DB_LAYOUT_SQLT3)
        r.event = static_cast<EventCode>(ColumnInt(stmt, 6, n));
    else
        r.event = 6 < n ? EventCodeFromText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 6)))
                        : EVENT_NONE;
    m_vecSdb.push_back(&r);
}

// Steps the statement to its end, one record per row, and resets it.
// False on an error, with the list emptied: the rows before the damage are
// no answer to the query.
bool CSQLiteManager::RunPdbQuery(sqlite3_stmt* stmt) {
    if (!stmt) return false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ReadPdbRow(stmt);
    if (rc != SQLITE_DONE) {
        NoteError(m_pPdb);
        m_vecPdb.clear();
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

bool CSQLiteManager::RunSdbQuery(sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ReadSdbRow(stmt);
    if (rc != SQLITE_DONE) {
        NoteError(m_pSdb);
        m_vecSdb.clear();
    }
    return rc == SQLITE_DONE;
}

// Every query of pdb_0002_000 empties the list first (its records stay valid).
bool CSQLiteManager::QueryPdbEventTS(const char* start, const char* end) {
    m_nActiveDb = ACTIVE_PDB;
    m_vecPdb.clear();
    sqlite3_stmt* stmt = PdbStatement(PDB_BY_EVENT);
    if (stmt) {
        Bind(stmt, 1, "TS");
        Bind(stmt, 2, start);
        Bind(stmt, 3, end);
    }
    if (RunPdbQuery(stmt)) return true;
    CloseOnError();
    return false;
}

bool CSQLiteManager::QueryPdbByEvent(int event, const char* start, const char* end) {
    m_nActiveDb = ACTIVE_PDB;
    m_vecPdb.clear();
    sqlite3_stmt* stmt = PdbStatement(PDB_BY_EVENT);
    if (stmt) {
        sqlite3_bind_int(stmt, 1, event);
        Bind(stmt, 2, start);
        Bind(stmt, 3, end);
    }
    if (RunPdbQuery(stmt)) return true;
    CloseOnError();
    return false;
}

bool CSQLiteManager::QueryPdbDay(int year, int month, int day) {
    m_nActiveDb = ACTIVE_PDB;
    m_vecPdb.clear();
    sqlite3_stmt* stmt = PdbStatement(PDB_DAY);
    if (stmt) {
        Bind(stmt, 1, DayBound(year, month, day, "00:00:00"));
        Bind(stmt, 2, DayBound(year, month, day, "24:00:00"));
    }
    if (RunPdbQuery(stmt)) return true;
    CloseOnError();
    return false;
}

BYTE* CSQLiteManager::GetMonthMap(int year, int month) {
    if (!m_pPdb) return nullptr;
    m_nActiveDb = ACTIVE_PDB;
    BYTE* map = new BYTE[32]();
    // Both ways give each day's query's answer and leave m_vecPdb alone. 32
    // index probes read a few pages; without an index each probe would read
    // the table, and one pass over it is cheaper.
    const bool read = DayProbesUseIndex() ? MarkDaysByProbes(year, month, map) : MarkDaysInOnePass(year, month, map);
    if (read) return map;
    // Days marked before the damage are no month map.
    delete[] map;
    CloseOnError();
    return nullptr;
}

bool CSQLiteManager::DayProbesUseIndex() {
    if (m_bPdbOffIndexes) return false;
    if (m_nDayProbesUseIndex < 0) {
        if (!PdbStatement(PDB_DAY_PROBE)) return false;
        m_nDayProbesUseIndex = 0;
        sqlite3_stmt* plan = nullptr;
        if (sqlite3_prepare_v2(m_pPdb, kDayPlanSql, -1, &plan, nullptr) == SQLITE_OK) {
            while (sqlite3_step(plan) == SQLITE_ROW) {
                const unsigned char* detail = sqlite3_column_text(plan, 3);
                if (detail && !std::strncmp(reinterpret_cast<const char*>(detail), "SEARCH", 6))
                    m_nDayProbesUseIndex = 1;
            }
        }
        sqlite3_finalize(plan);
    }
    return m_nDayProbesUseIndex == 1;
}

bool CSQLiteManager::MarkDaysByProbes(int year, int month, BYTE* map) {
    sqlite3_stmt* stmt = PdbStatement(PDB_DAY_PROBE);
    if (!stmt) return false;
    for (int d = 1; d <= 32; ++d) {
        Bind(stmt, 1, DayBound(year, month, d, "00:00:00"));
        Bind(stmt, 2, DayBound(year, month, d, "24:00:00"));
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) map[d - 1] = sqlite3_column_int(stmt, 0) != 0;
        sqlite3_reset(stmt);
        if (rc != SQLITE_ROW) {
            NoteError(m_pPdb);
            sqlite3_clear_bindings(stmt);
            return false;
        }
    }
    sqlite3_clear_bindings(stmt);
    return true;
}

bool CSQLiteManager::MarkDaysInOnePass(int year, int month, BYTE* map) {
    sqlite3_stmt* stmt = PdbStatement(PDB_MONTH);  // see MonthSql
    if (!stmt) return false;
    for (int d = 1; d <= 32; ++d) {
        Bind(stmt, 2 * d - 1, DayBound(year, month, d, "00:00:00"));
        Bind(stmt, 2 * d, DayBound(year, month, d, "24:00:00"));
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int day = sqlite3_column_int(stmt, 0);
        if (day >= 1 && day <= 32) map[day - 1] = 1;
    }
    if (rc != SQLITE_DONE) NoteError(m_pPdb);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

const char* CSQLiteManager::GetLastRecordTime() {
    if (!m_pPdb) return nullptr;
    m_nActiveDb = ACTIVE_PDB;
    m_vecPdb.clear();
    RunPdbQuery(PdbStatement(PDB_ALL));
    if (m_vecPdb.empty()) return nullptr;
    return m_vecPdb.back()->startTime.c_str();
}

bool CSQLiteManager::CheckPdbReadable() {
    if (!m_pPdb) return false;
    // A damaged page or record shows only when a query reaches it: every
    // column of every row is read, without making records, and every entry
    // of every index a query may read. The step budget bounds what a damaged
    // tree costs. The day, month and event queries name the start time and
    // the event: a table without them answers none of them.
    bool ok = PdbStatement(PDB_DAY) && PdbStatement(PDB_BY_EVENT);
    if (ok) {
        const TableIndexes indexes = ReadTableIndexes(m_pPdb, kPdbTable);
        // The statements were written for what Open read of the schema.
        ok = indexes.offIndexes == m_bPdbOffIndexes &&
             CheckCardTable({m_pPdb, &m_pdbFile, &m_strPdbPath, kPdbTable, &m_nPdbStepsLeft}, indexes, &m_strError);
    }
    if (ok) return true;
    lumivo::DebugOutput("Can't open database");
    ClosePdb();
    return false;
}

size_t CSQLiteManager::StoredRecordCount() const { return m_pStore->pdb.size() + m_pStore->sdb.size(); }

bool CSQLiteManager::QuerySdb(const PdbRecord* record, int mode) {
    m_nSdbMode = mode;
    m_vecSdb.clear();  // the records themselves stay valid
    CloseSdb();
    if (!record) return false;

    if (mode == DB_LAYOUT_NUMBERED) {
        char number[16];
        std::snprintf(number, sizeof number, "_%05d", record->fileNumber);
        m_strSdbName = m_strSdbBase + number;
    } else {
        m_strSdbName = m_strSdbBase;
    }
    if (!m_sdbFile.Open(m_strSdbName, &m_strError)) {
        lumivo::DebugOutput("Can't open database");
        return false;
    }
    if (!HardenConnection(m_sdbFile.Handle(), m_sdbFile.Bytes(), m_strError)) {
        lumivo::DebugOutput("Can't open database");
        m_sdbFile.Close();
        return false;
    }
    m_pSdb = m_sdbFile.Handle();
    m_nSdbStepsLeft = StepBudget(m_sdbFile.Bytes());
    sqlite3_progress_handler(m_pSdb, 1000, OnProgress, &m_nSdbStepsLeft);
    RegisterRowMarks(m_pSdb);
    m_nActiveDb = ACTIVE_SDB;

    const char* sql = mode == DB_LAYOUT_NUMBERED ? "SELECT * FROM sdb_0002_000 where spottime >= ?1 AND spottime < ?2 "
                      : mode == DB_LAYOUT_SQLT3  ? "SELECT * FROM sdb_0002_000 where dbindex = ?1"
                                                 : nullptr;
    if (!sql) return true;  // no statement for another layout: no rows
    // The spots are read through the table's indexes only once the check
    // has proven them (see CheckCardTable), here where the database is read;
    // an index it cannot prove keeps the query off every index.
    bool offIndexes = false;
    const char* rowid = nullptr;
    if (!SdbReadable(&offIndexes, &rowid)) {
        CloseOnError();
        return false;
    }
    // The first spot is where a stretch plays from: the spots come in the
    // table's own order whichever index SQLite reads them through.
    std::string query = FromTable(sql, kSdbTable, offIndexes);
    if (!offIndexes && rowid) query += std::string(" ORDER BY ") + rowid;
    if (offIndexes && !ReadsTableAlone(m_pSdb, query)) {
        m_strError = "a query of sdb_0002_000 would read an index";
        CloseOnError();
        return false;
    }
    sqlite3_stmt* stmt = PrepareSelect(m_pSdb, kSdbTable, query.c_str(), m_strError);
    if (!stmt) {
        CloseOnError();
        return false;
    }
    m_nSdbStepsLeft = StepBudget(m_sdbFile.Bytes());
    if (mode == DB_LAYOUT_NUMBERED) {
        Bind(stmt, 1, record->startTime);
        Bind(stmt, 2, record->endTime);
    } else {
        sqlite3_bind_int(stmt, 1, record->dbIndex);
    }
    const bool ok = RunSdbQuery(stmt);
    sqlite3_finalize(stmt);
    if (!ok) {
        CloseOnError();
        return false;
    }
    return true;
}

bool CSQLiteManager::SdbReadable(bool* offIndexes, const char** rowid) {
    const TableIndexes indexes = ReadTableIndexes(m_pSdb, kSdbTable);
    *offIndexes = indexes.offIndexes;
    *rowid = indexes.rowid;
    if (!indexes.refusal.empty()) {
        m_strError = indexes.refusal;
        return false;
    }
    // What was checked stays checked, the answer either way, while the file
    // is the same; a card's file that changed since is checked again.
    struct stat st;
    if (stat(m_strSdbName.c_str(), &st) != 0) return false;
    const std::string identity = m_strSdbName + '\n' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) +
                                 ':' + std::to_string(m_sdbFile.Bytes()) + ':' + std::to_string(st.st_mtim.tv_sec) +
                                 '.' + std::to_string(st.st_mtim.tv_nsec);
    for (const auto& [file, error] : m_sdbChecked) {
        if (file == identity) {
            m_strError = error;
            return error.empty();
        }
    }
    const bool ok =
        CheckCardTable({m_pSdb, &m_sdbFile, &m_strSdbName, kSdbTable, &m_nSdbStepsLeft}, indexes, &m_strError);
    m_sdbChecked.emplace_back(identity, ok ? std::string() : m_strError);
    return ok;
}
