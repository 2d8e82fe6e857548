#include "recording/SQLiteCheck.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

#include "recording/CardDatabase.h"

namespace cardcheck {

namespace {

// Heap SQLite may take while it reads a card database's schema. A damaged
// schema row can claim a length of tens of megabytes, which SQLite would
// allocate and clear before it finds the row broken, on every statement; no
// limit of the connection's own bounds that allocation.
constexpr long long kSchemaHeap = 8 << 20;

// SQLite's own allocator, wrapped once before SQLite starts so that what
// one thread takes can be bounded while it reads a schema. The bound is
// the thread's own: other threads' queries, and the process's heap limits,
// are left alone. A connection is used by one thread at a time.
sqlite3_mem_methods g_sqliteHeap;
thread_local bool t_heapBounded = false;
thread_local long long t_heapLeft = 0;  // bytes the bounded thread may still take

void* BoundedMalloc(int n) {
    if (t_heapBounded && n > t_heapLeft) return nullptr;
    void* p = g_sqliteHeap.xMalloc(n);
    if (t_heapBounded && p) t_heapLeft -= g_sqliteHeap.xSize(p);
    return p;
}

void BoundedFree(void* p) {
    if (t_heapBounded && p) t_heapLeft += g_sqliteHeap.xSize(p);
    g_sqliteHeap.xFree(p);
}

void* BoundedRealloc(void* p, int n) {
    if (!t_heapBounded) return g_sqliteHeap.xRealloc(p, n);
    const int old = p ? g_sqliteHeap.xSize(p) : 0;
    if (n - old > t_heapLeft) return nullptr;
    void* q = g_sqliteHeap.xRealloc(p, n);
    if (q) t_heapLeft -= g_sqliteHeap.xSize(q) - old;
    return q;
}

bool InstallBoundedHeap() {
    sqlite3_mem_methods methods;
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods) != SQLITE_OK) return false;
    g_sqliteHeap = methods;
    methods.xMalloc = BoundedMalloc;
    methods.xFree = BoundedFree;
    methods.xRealloc = BoundedRealloc;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
}

// At start-up: the allocator can only be chosen before SQLite's first use.
const bool g_heapBoundable = InstallBoundedHeap();

// Bounds what the calling thread's SQLite allocations may add up to while
// it lives.
class ThreadHeapBound {
public:
    explicit ThreadHeapBound(long long bytes) {
        t_heapLeft = bytes;
        t_heapBounded = g_heapBoundable;
    }
    ~ThreadHeapBound() { t_heapBounded = false; }
    ThreadHeapBound(const ThreadHeapBound&) = delete;
    ThreadHeapBound& operator=(const ThreadHeapBound&) = delete;
};

}  // namespace

// A card's databases come from outside: keep their schema from running
// anything but plain reads, and from making huge values out of a small file.
// Reads the schema once here, so a database whose schema does not read is
// refused at once instead of at every statement; false then.
bool HardenConnection(sqlite3* db, long long fileBytes, std::string& error) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    // No stored value is longer than the files that hold it; a damaged
    // overflow chain that loops could otherwise make one of a megabyte.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(std::clamp<long long>(fileBytes, 4096, 1 << 20)));

    // A cell that does not fit its page is damage, found when the page is read.
    int rc = sqlite3_exec(db, "PRAGMA cell_size_check = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    {
        const ThreadHeapBound bound(kSchemaHeap);
        if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
        if (rc != SQLITE_OK) error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    return rc == SQLITE_OK;
}

namespace {

// Order-free marks of index entries: a row id and the values an index
// keeps of its row. The marks of every row read through the table equal
// those of every entry read through an index only when the index holds the
// table's rows with their values, no more and no fewer (a few bits of
// damage would have to cancel out exactly).
struct EntryMarks {
    unsigned long long sum;
    unsigned long long rows;
};

unsigned long long MixWord(unsigned long long h, unsigned long long w) {
    h = (h ^ w) * 0xff51afd7ed558ccdULL;
    return h ^ (h >> 32);
}

unsigned long long MixBytes(unsigned long long h, const unsigned char* bytes, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned long long w;
        std::memcpy(&w, bytes + i, 8);
        h = MixWord(h, w);
    }
    for (; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3ULL;
    return MixWord(h, static_cast<unsigned long long>(n));
}

// A value by its type and its stored form: 7, 7.0 and '7' mark apart.
unsigned long long MixValue(unsigned long long h, sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    h = MixWord(h, static_cast<unsigned long long>(type));
    switch (type) {
    case SQLITE_INTEGER:
        return MixWord(h, static_cast<unsigned long long>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        unsigned long long w;
        std::memcpy(&w, &d, 8);
        return MixWord(h, w);
    }
    case SQLITE_TEXT:
        return MixBytes(h, sqlite3_value_text(v), sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return MixBytes(h, static_cast<const unsigned char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return h;
    }
}

// The mark of one entry: its row id and key values, argv[0] to argv[n - 1].
unsigned long long EntryMark(sqlite3_value** argv, long long n) {
    unsigned long long h = 0x9e3779b97f4a7c15ULL;
    for (long long i = 0; i < n; ++i) h = MixValue(h, argv[i]);
    return h * 0xc4ceb9fe1a85ec53ULL;
}

sqlite3_int64 MarksValue(const EntryMarks* marks) {
    return static_cast<sqlite3_int64>(marks ? marks->sum ^ (marks->rows * 0x9e3779b97f4a7c15ULL) : 0);
}

struct TableMarks {
    EntryMarks marks;
    bool mistyped;
};

// Whether a key is of the type its column's affinity gives what is written
// into it: a number in a column of text, or a text that reads as a number
// in a column of numbers, is kept where no value of its column is, so a
// search of the index passes it by while a read of the table, which turns
// it to the column's type before comparing, finds it.
bool OfItsColumnsType(sqlite3_value* v, char affinity) {
    const int type = sqlite3_value_type(v);
    if (affinity == 'T') return type != SQLITE_INTEGER && type != SQLITE_FLOAT;
    if (affinity != 'N' || type != SQLITE_TEXT) return true;
    sqlite3_value* copy = sqlite3_value_dup(v);
    const bool text = copy && sqlite3_value_numeric_type(copy) == SQLITE_TEXT;
    sqlite3_value_free(copy);
    return text;
}

// lumivo_entry_marks(affinities, rowid, v1 .. vk, read...): marks the row
// id and the k values, one for each letter of `affinities`, which are each
// key's column's affinity (T text, N numbers, - none); arguments after them
// are columns passed only to be read. An error when a key is not of its
// column's type.
void EntryMarksStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2) return;
    const unsigned char* affinities = sqlite3_value_text(argv[0]);
    const long long k = affinities ? sqlite3_value_bytes(argv[0]) : -1;
    if (k < 0 || k > argc - 2) return;
    auto* table = static_cast<TableMarks*>(sqlite3_aggregate_context(ctx, sizeof(TableMarks)));
    if (!table) return;
    table->marks.sum += EntryMark(argv + 1, k + 1);
    ++table->marks.rows;
    for (long long i = 0; i < k; ++i)
        if (!OfItsColumnsType(argv[2 + i], char(affinities[i]))) table->mistyped = true;
}

void EntryMarksFinal(sqlite3_context* ctx) {
    const auto* table = static_cast<const TableMarks*>(sqlite3_aggregate_context(ctx, 0));
    if (table && table->mistyped)
        sqlite3_result_error(ctx, "a key of an index is of another type than its column", -1);
    else
        sqlite3_result_int64(ctx, MarksValue(table ? &table->marks : nullptr));
}

// Rows counted; the argument is a column passed only to be read.
void RowCountStep(sqlite3_context* ctx, int, sqlite3_value**) {
    if (auto* rows = static_cast<long long*>(sqlite3_aggregate_context(ctx, sizeof(long long)))) ++*rows;
}

void RowCountFinal(sqlite3_context* ctx) {
    const auto* rows = static_cast<long long*>(sqlite3_aggregate_context(ctx, 0));
    sqlite3_result_int64(ctx, rows ? *rows : 0);
}

// A key value as an index keeps it, copied so that the next entry can be
// compared with it.
struct KeyValue {
    int type = SQLITE_NULL;
    long long i = 0;
    double d = 0;
    std::string bytes;  // text in the collation's encoding, or a blob
};

// Ordering classes of values: NULL, then numbers, then texts, then blobs.
int TypeClass(int type) {
    switch (type) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return 1;
    case SQLITE_TEXT:
        return 2;
    default:
        return 3;
    }
}

int Sign(long long v) { return v < 0 ? -1 : v > 0; }

// An integer against a real, exactly (no rounding of either).
int IntAgainstReal(long long i, double r) {
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    const long long y = static_cast<long long>(r);
    if (i != y) return i < y ? -1 : 1;
    const double s = static_cast<double>(i);
    return s < r ? -1 : s > r;
}

int CompareNumbers(const KeyValue& a, const KeyValue& b) {
    if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER) return a.i < b.i ? -1 : a.i > b.i;
    if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT) return a.d < b.d ? -1 : a.d > b.d;
    if (a.type == SQLITE_INTEGER) return IntAgainstReal(a.i, b.d);
    return -IntAgainstReal(b.i, a.d);
}

int CompareBinary(const char* a, size_t na, const char* b, size_t nb) {
    const int c = std::memcmp(a, b, std::min(na, nb));
    return c ? Sign(c) : na < nb ? -1 : na > nb;
}

unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The built-in collations: BINARY compares bytes, RTRIM the bytes before
// trailing blanks, NOCASE the bytes with ASCII letters folded (a NUL byte
// ends the folded comparison, the lengths then decide).
int CompareText(const std::string& a, const std::string& b, char collation) {
    size_t na = a.size(), nb = b.size();
    if (collation == 'R') {
        while (na && a[na - 1] == ' ') --na;
        while (nb && b[nb - 1] == ' ') --nb;
    } else if (collation == 'N') {
        const size_t n = std::min(na, nb);
        for (size_t i = 0; i < n; ++i) {
            const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
            const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
            if (ca != cb) return Sign(int(ca) - int(cb));
            if (a[i] == 0) break;
        }
        return na < nb ? -1 : na > nb;
    }
    return CompareBinary(a.data(), na, b.data(), nb);
}

int CompareKeys(const KeyValue& a, const KeyValue& b, char collation) {
    const int ca = TypeClass(a.type), cb = TypeClass(b.type);
    if (ca != cb) return ca < cb ? -1 : 1;
    switch (ca) {
    case 0:
        return 0;
    case 1:
        return CompareNumbers(a, b);
    case 2:
        return CompareText(a.bytes, b.bytes, collation);
    default:
        return CompareBinary(a.bytes.data(), a.bytes.size(), b.bytes.data(), b.bytes.size());
    }
}

// Copies a value; text in the encoding its collation compares: BINARY the
// database's own, the others UTF-8.
void TakeValue(KeyValue& to, sqlite3_value* v, char collation, int encoding) {
    to.type = sqlite3_value_type(v);
    switch (to.type) {
    case SQLITE_INTEGER:
        to.i = sqlite3_value_int64(v);
        break;
    case SQLITE_FLOAT:
        to.d = sqlite3_value_double(v);
        break;
    case SQLITE_TEXT:
        if (collation == 'B' && encoding != SQLITE_UTF8) {
            const void* text = encoding == SQLITE_UTF16BE ? sqlite3_value_text16be(v) : sqlite3_value_text16le(v);
            to.bytes.assign(static_cast<const char*>(text), text ? static_cast<size_t>(sqlite3_value_bytes16(v)) : 0);
        } else {
            const unsigned char* text = sqlite3_value_text(v);
            to.bytes.assign(reinterpret_cast<const char*>(text), text ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
        }
        break;
    case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(v);
        to.bytes.assign(static_cast<const char*>(blob), blob ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
        break;
    }
    default:
        break;
    }
}

// Whether each entry of an index, read in the index's order, comes after
// the one before: its keys compared in turn under their collations and
// directions, then its row id; in a unique index no two entries without a
// NULL key have equal keys. A search of the index finds what it looks for
// only when every entry is in order.
class EntryOrder {
public:
    // order: 'U' (unique) or '-', then per key its collation (B, N, R) and
    // direction (+, -); values: the row id, then the keys.
    void Take(const char* order, int keys, sqlite3_value** values, int encoding) {
        m_cur.resize(static_cast<size_t>(keys));
        for (int k = 0; k < keys; ++k) TakeValue(m_cur[size_t(k)], values[k + 1], order[1 + 2 * k], encoding);
        const long long rowid = sqlite3_value_int64(values[0]);
        if (m_any && !After(order, keys, rowid)) m_disorder = true;
        std::swap(m_cur, m_prev);
        m_prevRowid = rowid;
        m_any = true;
    }
    bool Disorder() const { return m_disorder; }

private:
    bool After(const char* order, int keys, long long rowid) const {
        bool null = false;
        for (int k = 0; k < keys; ++k) {
            int c = CompareKeys(m_cur[size_t(k)], m_prev[size_t(k)], order[1 + 2 * k]);
            if (order[2 + 2 * k] == '-') c = -c;
            if (c) return c > 0;
            null = null || m_cur[size_t(k)].type == SQLITE_NULL;
        }
        if (order[0] == 'U' && !null) return false;
        return rowid > m_prevRowid;
    }
    std::vector<KeyValue> m_cur, m_prev;
    long long m_prevRowid = 0;
    bool m_any = false;
    bool m_disorder = false;
};

struct IndexEntries {
    EntryMarks marks;
    EntryOrder* order;
};

// lumivo_index_entries(order, rowid, v1 .. vk): the marks of an index's
// entries read in its order (as lumivo_entry_marks gives them), or an
// error when an entry is out of order. The user data is the database's
// text encoding.
void IndexEntriesStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* entries = static_cast<IndexEntries*>(sqlite3_aggregate_context(ctx, sizeof(IndexEntries)));
    const unsigned char* order = argc >= 2 ? sqlite3_value_text(argv[0]) : nullptr;
    if (!entries || !order || sqlite3_value_bytes(argv[0]) != 1 + 2 * (argc - 2)) return;
    if (!entries->order) entries->order = new (std::nothrow) EntryOrder;
    if (!entries->order) return;
    entries->order->Take(reinterpret_cast<const char*>(order), argc - 2, argv + 1,
                         *static_cast<const int*>(sqlite3_user_data(ctx)));
    entries->marks.sum += EntryMark(argv + 1, argc - 1);
    ++entries->marks.rows;
}

// Called also when the statement stops early: the order's memory goes here.
// An entry the order could not take (no memory) is missing from the marks,
// which then differ from the table's.
void IndexEntriesFinal(sqlite3_context* ctx) {
    auto* entries = static_cast<IndexEntries*>(sqlite3_aggregate_context(ctx, 0));
    const bool disorder = entries && entries->order && entries->order->Disorder();
    if (entries) delete entries->order;
    if (disorder)
        sqlite3_result_error(ctx, "an index's entries are out of order", -1);
    else
        sqlite3_result_int64(ctx, MarksValue(entries ? &entries->marks : nullptr));
}

}  // namespace

void RegisterRowMarks(sqlite3* db) {
    static const int kEncodings[] = {SQLITE_UTF8, SQLITE_UTF16LE, SQLITE_UTF16BE};
    int encoding = SQLITE_UTF8;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA encoding", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(stmt, 0);
        if (name && !std::strcmp(reinterpret_cast<const char*>(name), "UTF-16le")) encoding = SQLITE_UTF16LE;
        if (name && !std::strcmp(reinterpret_cast<const char*>(name), "UTF-16be")) encoding = SQLITE_UTF16BE;
    }
    sqlite3_finalize(stmt);
    void* encodingData = const_cast<int*>(&kEncodings[encoding == SQLITE_UTF8 ? 0 : encoding == SQLITE_UTF16LE ? 1 : 2]);
    // Only our own statements may call them, never the card's schema.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    sqlite3_create_function_v2(db, "lumivo_entry_marks", -1, flags, nullptr, nullptr, EntryMarksStep, EntryMarksFinal,
                               nullptr);
    sqlite3_create_function_v2(db, "lumivo_index_entries", -1, flags, encodingData, nullptr, IndexEntriesStep,
                               IndexEntriesFinal, nullptr);
    sqlite3_create_function_v2(db, "lumivo_rows", 1, flags, nullptr, nullptr, RowCountStep, RowCountFinal, nullptr);
}

namespace {

// The table's columns named by position, c0 to c<columns - 1>, after `first`:
// no name from the card goes into a statement.
std::string PositionNames(const char* first, int columns) {
    std::string names = first;
    for (int i = 0; i < columns; ++i) names += (names.empty() ? "c" : ", c") + std::to_string(i);
    return names;
}

std::string LastColumn(int columns) { return "c" + std::to_string(std::max(columns, 1) - 1); }

// A pass over the table (never an index of it) that reads each row's last
// column: to find it SQLite walks the record's whole header and checks that
// its lengths add up to the record, so a record damaged anywhere after its
// start time fails here as it fails the queries that hand the row out,
// without the cost of making every value. Gives the number of rows.
std::string EveryColumnSql(const char* table, int columns) {
    return "WITH t(" + PositionNames("", columns) + ") AS (SELECT * FROM " + table +
           " NOT INDEXED) SELECT lumivo_rows(" + LastColumn(columns) + ") FROM t";
}




// The marks of one index's entries from the table: its row id and key
// columns; `read` adds a column passed only to be read.
std::string MarksCall(const TableIndexes& t, const MarkedIndex& index, const std::string& read) {
    std::string affinities;
    for (const IndexKey& key : index.keys) affinities += t.affinity[size_t(key.column)];
    std::string call = "lumivo_entry_marks('" + affinities + "', r";
    for (const IndexKey& key : index.keys) call += ", c" + std::to_string(key.column);
    return call + (read.empty() ? "" : ", " + read) + ")";
}

// One pass over the table: every column of every row read (see
// EveryColumnSql), and the marks each index's entries should give.
std::string TableMarksSql(const char* table, const TableIndexes& t) {
    std::string sql = "WITH t(" + PositionNames("r", t.columns) + ") AS (SELECT " + t.rowid + ", * FROM " + table +
                      " NOT INDEXED) SELECT ";
    for (size_t i = 0; i < t.indexes.size(); ++i)
        sql += (i ? ", " : "") + MarksCall(t, t.indexes[i], i ? "" : LastColumn(t.columns));
    return sql + " FROM t";
}

// The marks of one index's entries read through it alone, in its order:
// the statement names only the row id and the index's keys, so SQLite reads
// the index and not the table. Its first argument says how the keys order.
std::string IndexMarksSql(const char* table, const TableIndexes& t, const MarkedIndex& index) {
    std::string order = index.unique ? "U" : "-";
    for (const IndexKey& key : index.keys) {
        order += key.collation;
        order += key.desc ? '-' : '+';
    }
    std::string sql = "WITH t(" + PositionNames("r", t.columns) + ") AS (SELECT " + t.rowid + ", * FROM " + table +
                      " INDEXED BY \"" + index.name + "\") SELECT lumivo_index_entries('" + order + "', r";
    for (const IndexKey& key : index.keys) sql += ", c" + std::to_string(key.column);
    return sql + ") FROM t";
}

bool PlainName(const unsigned char* name, int bytes) {
    if (!name || bytes < 1 || bytes > 128) return false;
    for (int i = 0; i < bytes; ++i)
        if (!std::isalnum(name[i]) && name[i] != '_') return false;
    return true;
}

// A column's affinity by its declared type, as SQLite gives it: T text, N
// numbers (integer, real or numeric), - none.
char Affinity(const unsigned char* declared) {
    std::string type = declared ? reinterpret_cast<const char*>(declared) : "";
    for (char& ch : type) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) return 'N';
    if (has("CHAR") || has("CLOB") || has("TEXT")) return 'T';
    if (has("BLOB") || type.empty()) return '-';
    return 'N';
}

// The code of a built-in collation by its name; 0 for any other.
char CollationCode(const unsigned char* name) {
    const char* n = reinterpret_cast<const char*>(name);
    if (!n) return 0;
    if (!strcasecmp(n, "BINARY")) return 'B';
    if (!strcasecmp(n, "NOCASE")) return 'N';
    if (!strcasecmp(n, "RTRIM")) return 'R';
    return 0;
}

}  // namespace

// Virtual-machine steps one query may take, in thousands: a healthy query
// visits each row of the file at most once, and a row takes at least a few
// bytes, so the steps grow with the file's size. A damaged tree that reaches
// the same pages again and again (a small file yielding millions of rows) is
// cut off there instead of costing seconds per query.
long long StepBudget(long long fileBytes) { return 100 + fileBytes / 32; }

int OnProgress(void* budget) { return --*static_cast<long long*>(budget) < 0; }

// The camera writes plain tables. A view of the same name could yield rows
// without end (a recursive query), so only a table is read.
bool IsTable(sqlite3* db, const char* name, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
    bool table = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* type = sqlite3_column_text(stmt, 0);
        table = type && !std::strcmp(reinterpret_cast<const char*>(type), "table");
    }
    sqlite3_finalize(stmt);
    if (!table) error = std::string(name) + " is not a table";
    return table;
}

// Prepares a SELECT on one of the card's tables; null (with the error in
// `error`) when it does not compile or the table is not a table.
sqlite3_stmt* PrepareSelect(sqlite3* db, const char* table, const char* sql, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!IsTable(db, table, error)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

namespace {

// The passes through the indexes, on connections of their own to the card's
// file, one thread each, while the first connection reads the table: each
// pass takes about as long as the table's, and the load waits for all. The
// connections are made and hardened here, before the threads start; each
// thread takes the next pass not yet taken.
class IndexPassesBeside {
public:
    // False when no pass could start; nothing is left running then.
    bool Start(const std::string& path, const std::vector<std::string>& sqls, size_t threads) {
        if (!sqlite3_threadsafe() || sqls.empty()) return false;
        m_sqls = &sqls;
        m_marks.assign(sqls.size(), 0);
        threads = std::min(threads, sqls.size());
        for (size_t i = 0; i < threads; ++i) {
            auto worker = std::make_unique<Worker>();
            std::string error;
            if (!worker->file.Open(path, &error) || !HardenConnection(worker->file.Handle(), worker->file.Bytes(), error))
                break;
            RegisterRowMarks(worker->file.Handle());
            sqlite3_progress_handler(worker->file.Handle(), 1000, OnProgress, &worker->stepsLeft);
            m_workers.push_back(std::move(worker));
        }
        size_t started = 0;
        for (auto& worker : m_workers) {
            try {
                worker->thread = std::thread([this, w = worker.get()] { Run(*w); });
                ++started;
            } catch (const std::system_error&) {
                break;
            }
        }
        return started > 0;
    }
    // Stops the passes early; Wait still has to be called.
    void Stop() {
        m_stop = true;
        for (auto& worker : m_workers)
            if (worker->thread.joinable()) sqlite3_interrupt(worker->file.Handle());
    }
    // True with the marks of each pass once every pass has read every entry.
    bool Wait(std::vector<long long>* marks, std::string* error) {
        for (auto& worker : m_workers)
            if (worker->thread.joinable()) worker->thread.join();
        if (m_failed || m_next.load() < m_sqls->size()) {
            *error = m_error;
            return false;
        }
        *marks = m_marks;
        return true;
    }
    ~IndexPassesBeside() {
        Stop();
        for (auto& worker : m_workers)
            if (worker->thread.joinable()) worker->thread.join();
    }

private:
    struct Worker {
        CCardDatabase file;
        long long stepsLeft = 0;
        std::thread thread;
    };
    void Run(Worker& w) {
        sqlite3* db = w.file.Handle();
        for (size_t i; !m_stop && (i = m_next++) < m_sqls->size();) {
            w.stepsLeft = StepBudget(w.file.Bytes());
            sqlite3_stmt* stmt = nullptr;
            int rc = sqlite3_prepare_v2(db, (*m_sqls)[i].c_str(), -1, &stmt, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                m_marks[i] = sqlite3_column_int64(stmt, 0);
            } else {
                const std::lock_guard<std::mutex> lock(m_errorLock);
                if (!m_failed) m_error = sqlite3_errmsg(db);
                m_failed = true;
                m_stop = true;
            }
            sqlite3_finalize(stmt);
        }
    }

    const std::vector<std::string>* m_sqls = nullptr;
    std::vector<long long> m_marks;  // each written by the one thread that took its pass
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_errorLock;
    std::string m_error;
};

// A statement on the card's schema bound to one text; finalized by the caller.
sqlite3_stmt* PrepareBound(sqlite3* db, const char* sql, const char* text, int bytes) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
        sqlite3_bind_text(stmt, 1, text, bytes, SQLITE_TRANSIENT);
    return stmt;
}

// A name for the row id that no column of the table takes over; null when
// every one is taken.
const char* FreeRowidName(sqlite3* db, const char* table) {
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
        sqlite3_stmt* stmt =
            PrepareBound(db, "SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE", table, -1);
        sqlite3_bind_text(stmt, 2, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc == SQLITE_DONE) return name;
    }
    return nullptr;
}

// The details of the query plan of a statement, one line each; false when
// it does not compile.
bool PlanOf(sqlite3* db, const std::string& sql, std::vector<std::string>* details) {
    sqlite3_stmt* plan = nullptr;
    const bool ok = sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(plan) == SQLITE_ROW) {
        const unsigned char* detail = sqlite3_column_text(plan, 3);
        details->push_back(detail ? reinterpret_cast<const char*>(detail) : "");
    }
    sqlite3_finalize(plan);
    return ok;
}

// Whether SQLite reads the statement's rows from an index alone.
bool ReadsIndexAlone(sqlite3* db, const std::string& sql) {
    std::vector<std::string> details;
    if (!PlanOf(db, sql, &details) || details.empty()) return false;
    for (const std::string& d : details)
        if (d.find("USING COVERING INDEX") == std::string::npos) return false;
    return true;
}

}  // namespace

// Whether SQLite reads the statement's rows from the table alone, through
// no index and no search by key.
bool ReadsTableAlone(sqlite3* db, const std::string& sql) {
    std::vector<std::string> details;
    if (!PlanOf(db, sql, &details)) return false;
    for (const std::string& d : details)
        if (d.find("USING ") != std::string::npos) return false;
    return true;
}

// The stretch or spot table as a query names it: through its indexes, or
// the table alone.
std::string FromTable(const std::string& sql, const char* table, bool offIndexes) {
    const std::string from = std::string("FROM ") + table;
    const size_t at = sql.find(from);
    if (!offIndexes || at == std::string::npos) return sql;
    return sql.substr(0, at + from.size()) + " NOT INDEXED" + sql.substr(at + from.size());
}

// Reads what a card table's schema says of its columns and indexes. Only
// the schema is read, never a row, and none of the card's expressions is
// evaluated.
TableIndexes ReadTableIndexes(sqlite3* db, const char* table) {
    TableIndexes t;
    const auto failed = [&](sqlite3_stmt* stmt, int rc) {
        if (rc != SQLITE_DONE && t.refusal.empty()) t.refusal = stmt ? sqlite3_errmsg(db) : "out of memory";
    };
    sqlite3_stmt* columns = PrepareBound(db, "SELECT hidden, type FROM pragma_table_xinfo(?1)", table, -1);
    int rc;
    while ((rc = sqlite3_step(columns)) == SQLITE_ROW) {
        ++t.columns;
        t.affinity += Affinity(sqlite3_column_text(columns, 1));
        // A virtual generated column: the card's expression, run at every read.
        if (sqlite3_column_int(columns, 0) == 2) t.refusal = "a column of the table is computed when it is read";
    }
    failed(columns, rc);
    sqlite3_finalize(columns);
    t.rowid = FreeRowidName(db, table);

    sqlite3_stmt* list = PrepareBound(db, "SELECT name, partial, \"unique\" FROM pragma_index_list(?1)", table, -1);
    while ((rc = sqlite3_step(list)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(list, 0);
        const int bytes = sqlite3_column_bytes(list, 0);
        MarkedIndex index;
        index.name.assign(reinterpret_cast<const char*>(name), name ? static_cast<size_t>(bytes) : 0);
        index.unique = sqlite3_column_int(list, 2) != 0;
        bool provable = !sqlite3_column_int(list, 1) && PlainName(name, bytes);
        bool keepsRowid = false, found = false;
        sqlite3_stmt* keys = PrepareBound(db, "SELECT cid, key, \"desc\", coll FROM pragma_index_xinfo(?1)",
                                          index.name.c_str(), static_cast<int>(index.name.size()));
        int keysRc;
        while ((keysRc = sqlite3_step(keys)) == SQLITE_ROW) {
            found = true;
            const int cid = sqlite3_column_int(keys, 0);
            if (!sqlite3_column_int(keys, 1)) {
                keepsRowid = keepsRowid || cid == -1;
                continue;
            }
            const char collation = CollationCode(sqlite3_column_text(keys, 3));
            // An expression (-2), the row id, another collation.
            if (cid < 0 || cid >= t.columns || !collation) provable = false;
            index.keys.push_back({cid, collation, sqlite3_column_int(keys, 2) != 0});
        }
        failed(keys, keysRc);
        sqlite3_finalize(keys);
        // Each entry of an index of a table with row ids ends with its row's
        // id. A table without them is itself kept in key order, and SQLite
        // searches it by its key even when told to read no index.
        if (found && !keepsRowid && t.refusal.empty()) t.refusal = "the table has no row ids";
        // Its marks are one call of our function, whose arguments are bounded.
        if (index.keys.empty() || index.keys.size() > 100) provable = false;
        if (provable)
            t.indexes.push_back(std::move(index));
        else
            t.offIndexes = true;
    }
    failed(list, rc);
    sqlite3_finalize(list);
    if (!t.indexes.empty() && !t.rowid) t.offIndexes = true;
    for (size_t i = 0; !t.offIndexes && i < t.indexes.size(); ++i)
        t.offIndexes = !ReadsIndexAlone(db, IndexMarksSql(table, t, t.indexes[i]));
    if (t.offIndexes) t.indexes.clear();
    return t;
}

namespace {


// Runs a statement of our own and appends the values of its one row.
bool RunPass(const CardTable& c, const std::string& sql, std::vector<long long>* values, std::string* error) {
    *c.stepsLeft = StepBudget(c.file->Bytes());
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) values->push_back(sqlite3_column_int64(stmt, i));
    } else {
        *error = sqlite3_errmsg(c.db);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW;
}

// A b-tree varint at bytes[*at], not past end; false when it runs past.
bool Varint(const uint8_t* bytes, size_t end, size_t* at, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (*at >= end) return false;
        const uint8_t b = bytes[(*at)++];
        if (i == 8) {
            *value = (v << 8) | b;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *value = v;
    return true;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// How much of a cell's payload lies on its own page; the rest is on its
// overflow pages (the file format's rule).
uint64_t LocalPayload(uint64_t payload, uint64_t usable, bool tableLeaf) {
    const uint64_t most = tableLeaf ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    if (payload <= most) return payload;
    const uint64_t least = (usable - 12) * 32 / 255 - 23;
    const uint64_t k = least + (payload - least) % (usable - 4);
    return k <= most ? k : least;
}

// The row ids a subtree may hold: above `low` and up to `high`.
struct RowidBounds {
    bool hasLow = false, hasHigh = false;
    int64_t low = 0, high = 0;
    bool Holds(int64_t id) const { return (!hasLow || id > low) && (!hasHigh || id <= high); }
};

// The pages of a card's database file as SQLite's own structure check
// reads them: each b-tree, each overflow chain and the freelist take their
// pages, every page is taken once, and none is left over. Each page is read
// once, and of it nothing but page headers, cell pointers, cell sizes and
// row ids, so the walk's time grows with the file's bytes.
class PageWalk {
public:
    explicit PageWalk(int fd) : m_fd(fd) {}

    // Reads the header and takes the pages no tree holds; false when the
    // file is shorter than its header says or ends inside a page.
    bool Start(std::string* error) {
        struct stat st;
        uint8_t head[100];
        if (fstat(m_fd, &st) != 0 || pread(m_fd, head, sizeof head, 0) != ssize_t(sizeof head))
            return Fail(error, "the file is shorter than its header");
        m_pageSize = size_t(head[16]) << 8 | head[17];
        if (m_pageSize == 1) m_pageSize = 65536;
        if (m_pageSize < 512 || (m_pageSize & (m_pageSize - 1)) || m_pageSize <= size_t(head[20]) + 480)
            return Fail(error, "the file's pages do not read");
        m_usable = m_pageSize - head[20];
        if (uint64_t(st.st_size) % m_pageSize) return Fail(error, "the file ends inside a page");
        const uint64_t filePages = uint64_t(st.st_size) / m_pageSize;
        // The header's count holds when the change counter it was written
        // with is the file's; SQLite then reads that many pages.
        const uint64_t said = Be32(head + 28);
        const bool saidHolds = said != 0 && !std::memcmp(head + 24, head + 92, 4);
        if (saidHolds && said > filePages) return Fail(error, "the file is shorter than its header says");
        m_pages = saidHolds ? said : filePages;
        m_taken.assign(m_pages + 1, 0);
        m_page.resize(m_pageSize);
        // The page that holds the file's lock bytes, and in a file kept for
        // vacuuming the pages that map where each page belongs.
        const uint64_t lockPage = 0x40000000 / m_pageSize + 1;
        if (lockPage <= m_pages) m_taken[lockPage] = 1;
        if (Be32(head + 52)) {
            const uint64_t perMap = m_usable / 5 + 1;
            for (uint64_t map = 2; map <= m_pages; map += perMap)
                if (map != lockPage || map < m_pages) m_taken[map == lockPage ? map + 1 : map] = 1;
        }
        m_freeTrunk = Be32(head + 32);
        m_freeCount = Be32(head + 36);
        return true;
    }

    // Walks the tree rooted at `root`, depth first, children in order;
    // *table tells a table's tree (row ids in order in its leaves and
    // against the keys above them) from an index's.
    bool Tree(uint64_t root, bool* table, std::string* error) {
        struct Visit {
            uint64_t page;
            RowidBounds bounds;
            int depth;
        };
        std::vector<Visit> stack{{root, {}, 0}};
        std::vector<Visit> children;
        int leafDepth = -1;
        bool anyRow = false, first = true;
        int64_t lastRow = 0;
        while (!stack.empty()) {
            const Visit v = stack.back();
            stack.pop_back();
            if (!Take(v.page) || !Read(v.page)) return Fail(error, "a page of a tree is used twice or is not in the file");
            const uint8_t* p = m_page.data();
            const size_t at = v.page == 1 ? 100 : 0;
            const uint8_t type = p[at];
            if (first) *table = type == 0x0D || type == 0x05;
            first = false;
            const bool leaf = type == 0x0D || type == 0x0A;
            if (*table ? type != 0x0D && type != 0x05 : type != 0x0A && type != 0x02)
                return Fail(error, "a page of a tree is of another kind");
            if (leaf && leafDepth >= 0 && leafDepth != v.depth) return Fail(error, "a tree's leaves lie at different depths");
            if (leaf) leafDepth = v.depth;
            const size_t cells = size_t(p[at + 3]) << 8 | p[at + 4];
            const size_t pointers = at + (leaf ? 8 : 12);
            if (pointers + 2 * cells > m_usable) return Fail(error, "a page's cells do not fit it");
            children.clear();
            RowidBounds child = v.bounds;
            for (size_t i = 0; i < cells; ++i) {
                size_t cell = size_t(p[pointers + 2 * i]) << 8 | p[pointers + 2 * i + 1];
                if (cell < pointers + 2 * cells || cell >= m_usable) return Fail(error, "a cell lies outside its page");
                uint64_t childPage = 0, payload = 0, key = 0;
                if (!leaf) {
                    if (cell + 4 > m_usable) return Fail(error, "a cell runs past its page");
                    childPage = Be32(p + cell);
                    cell += 4;
                }
                if (*table && !leaf) {
                    if (!Varint(p, m_usable, &cell, &key)) return Fail(error, "a cell runs past its page");
                    // Keys ascend and stay within the page's own bounds.
                    const int64_t id = int64_t(key);
                    if (!v.bounds.Holds(id) || (child.hasLow && id <= child.low))
                        return Fail(error, "the table's tree does not read in order of its row ids");
                    child.hasHigh = true;
                    child.high = id;
                    children.push_back({childPage, child, v.depth + 1});
                    child.hasLow = true;
                    child.low = id;
                    continue;
                }
                if (!Varint(p, m_usable, &cell, &payload)) return Fail(error, "a cell runs past its page");
                if (*table) {
                    if (!Varint(p, m_usable, &cell, &key)) return Fail(error, "a cell runs past its page");
                    const int64_t id = int64_t(key);
                    if (!v.bounds.Holds(id) || (anyRow && id <= lastRow))
                        return Fail(error, "the table's tree does not read in order of its row ids");
                    anyRow = true;
                    lastRow = id;
                }
                const uint64_t local = LocalPayload(payload, m_usable, *table);
                if (cell + local + (local < payload ? 4 : 0) > m_usable) return Fail(error, "a cell runs past its page");
                if (local < payload && !Chain(Be32(p + cell + local), payload - local, error)) return false;
                if (!leaf) children.push_back({childPage, {}, v.depth + 1});
            }
            if (!leaf) {
                children.push_back({Be32(p + at + 8), child, v.depth + 1});
                if (*table) {
                    children.back().bounds.hasHigh = v.bounds.hasHigh;
                    children.back().bounds.high = v.bounds.high;
                }
                // The first child is visited next: rows are met in their order.
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
        return true;
    }

    // The freelist, and then every page taken.
    bool Finish(std::string* error) {
        uint64_t count = 0;
        for (uint64_t trunk = m_freeTrunk; trunk;) {
            if (!Take(trunk) || !Read(trunk)) return Fail(error, "a page of the freelist is used twice or is not in the file");
            ++count;
            const uint64_t leaves = Be32(m_page.data() + 4);
            if (leaves > m_usable / 4 - 2) return Fail(error, "a page of the freelist does not read");
            for (uint64_t i = 0; i < leaves; ++i, ++count)
                if (!Take(Be32(m_page.data() + 8 + 4 * i)))
                    return Fail(error, "a page of the freelist is used twice or is not in the file");
            trunk = Be32(m_page.data());
        }
        if (count != m_freeCount) return Fail(error, "the freelist does not hold the pages its header says");
        for (uint64_t page = 1; page <= m_pages; ++page)
            if (!m_taken[page]) return Fail(error, "a page of the file is never used");
        return true;
    }

private:
    static bool Fail(std::string* error, const char* why) {
        *error = why;
        return false;
    }
    bool Take(uint64_t page) {
        if (page < 1 || page > m_pages || m_taken[page]) return false;
        m_taken[page] = 1;
        return true;
    }
    bool Read(uint64_t page) {
        return pread(m_fd, m_page.data(), m_pageSize, off_t((page - 1) * m_pageSize)) == ssize_t(m_pageSize);
    }
    // An overflow chain of `bytes` bytes from page `first`: each of its
    // pages taken, and the last one ends it.
    bool Chain(uint64_t first, uint64_t bytes, std::string* error) {
        uint64_t page = first;
        for (uint64_t left = bytes; left > 0; left -= std::min<uint64_t>(left, m_usable - 4)) {
            uint8_t link[4];
            if (!Take(page) || pread(m_fd, link, 4, off_t((page - 1) * m_pageSize)) != 4)
                return Fail(error, "an overflow chain leaves its pages");
            page = Be32(link);
        }
        return page == 0 || Fail(error, "an overflow chain leaves its pages");
    }

    int m_fd;
    size_t m_pageSize = 0, m_usable = 0;
    uint64_t m_pages = 0;
    uint64_t m_freeTrunk = 0, m_freeCount = 0;
    std::vector<uint8_t> m_taken;  // by page number
    std::vector<uint8_t> m_page;
};

// Whether the file's pages read whole (see PageWalk), and the table's tree
// holds its rows by their ids, which a search by row id (every query that
// reads a row through an index) and the table's own order both rely on.
bool FilePagesRead(const CardTable& c, std::string* error) {
    if (!c.file->SettleCopy(error)) return false;
    std::vector<std::pair<long long, bool>> roots;  // root, whether it is the card table's
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(c.db, "SELECT rootpage, name = ?1 COLLATE NOCASE AND type = 'table' FROM sqlite_master "
                                "WHERE type IN ('table', 'index') AND rootpage IS NOT 0",
                                -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, c.name, -1, SQLITE_STATIC);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            roots.emplace_back(sqlite3_column_int64(stmt, 0), sqlite3_column_int(stmt, 1) != 0);
    }
    if (rc != SQLITE_DONE) *error = sqlite3_errmsg(c.db);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return false;
    if (std::none_of(roots.begin(), roots.end(), [](const auto& r) { return r.second; })) {
        *error = std::string(c.name) + " is not a table";  // a virtual table has no tree
        return false;
    }
    const int fd = ::open(c.file->ReadPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + c.file->ReadPath();
        return false;
    }
    PageWalk walk(fd);
    bool table = false;
    bool ok = walk.Start(error) && walk.Tree(1, &table, error);
    for (size_t i = 0; ok && i < roots.size(); ++i) {
        ok = walk.Tree(uint64_t(roots[i].first), &table, error);
        if (ok && roots[i].second && !table) {
            *error = "the table has no row ids";
            ok = false;
        }
    }
    ok = ok && walk.Finish(error);
    ::close(fd);
    return ok;
}

}  // namespace

// Whether a card table reads: the file's pages, each taken once by its
// trees, overflow chains and freelist, with the table's rows in order of
// their ids (see PageWalk); every column of every row; and every entry of
// every index a query may read through, which must hold the table's rows
// with their values, no more and no fewer, in the index's order, each key
// of its column's type.
//
// The pages are walked first: a file cut short or a tree that reaches its
// pages again is refused before SQLite reads it. Damage confined to an
// index passes a read of the table, while a query that reads through the
// index would find rows short, not at all, twice, with values the table
// does not hold, or (entries out of order, keys of another type) miss rows
// a search passes by. The table's pass reads every column of every row
// (also those no query finds) and gives the marks each index should give;
// a pass through each index in its order gives the marks it gives and
// checks each entry against the one before. A query through an index then
// finds each row in the table by its id, which the keys of the table's
// interior pages lead to, as the walk proved. The cost is a pass over the
// file and over each tree, whatever the schema: no expression of the card
// is evaluated (an index that needs one keeps every query off the indexes
// instead, see TableIndexes).
bool CheckCardTable(const CardTable& c, const TableIndexes& t, std::string* error) {
    if (!t.refusal.empty()) {
        *error = t.refusal;
        return false;
    }
    if (!FilePagesRead(c, error)) return false;
    std::vector<long long> table, index;
    if (t.indexes.empty()) return RunPass(c, EveryColumnSql(c.name, t.columns), &table, error);

    std::vector<std::string> passes;
    for (const MarkedIndex& i : t.indexes) passes.push_back(IndexMarksSql(c.name, t, i));
    // A private copy (a card database with a journal or log) is not copied
    // again for more connections: its passes run one after the other.
    IndexPassesBeside beside;
    const bool besideRuns = !c.file->ReadsCopy() && beside.Start(*c.path, passes, 4);
    if (!RunPass(c, TableMarksSql(c.name, t), &table, error)) {
        beside.Stop();
        return false;
    }
    if (besideRuns) {
        if (!beside.Wait(&index, error)) return false;
    } else {
        for (const std::string& pass : passes)
            if (!RunPass(c, pass, &index, error)) return false;
    }
    for (size_t i = 0; i < t.indexes.size(); ++i) {
        if (table[i] != index[i]) {
            *error = "the index " + t.indexes[i].name + " of " + c.name + " does not match the table";
            return false;
        }
    }
    return true;
}

namespace {

}  // namespace

}  // namespace cardcheck
