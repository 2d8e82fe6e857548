#include "recording/SQLiteManager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Debug.h"
#include "recording/CardFolder.h"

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

// lumivo_entry_marks(k, rowid, v1 .. vk, read...): marks the row id and the
// k values; arguments after them are columns passed only to be read.
void EntryMarksStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2) return;
    const long long k = sqlite3_value_int64(argv[0]);
    if (k < 0 || k > argc - 2) return;
    auto* marks = static_cast<EntryMarks*>(sqlite3_aggregate_context(ctx, sizeof(EntryMarks)));
    if (!marks) return;
    marks->sum += EntryMark(argv + 1, k + 1);
    ++marks->rows;
}

void EntryMarksFinal(sqlite3_context* ctx) {
    sqlite3_result_int64(ctx, MarksValue(static_cast<const EntryMarks*>(sqlite3_aggregate_context(ctx, 0))));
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

// A key of an index: the table column it holds, its collation (B BINARY,
// N NOCASE, R RTRIM) and whether it descends.
struct IndexKey {
    int column;
    char collation;
    bool desc;
};

// An index of a card table whose entries the check compares with the
// table's rows: its name, made of letters, digits and underscores alone
// (the one text from the card a statement names, in quotes), and its keys.
struct MarkedIndex {
    std::string name;
    std::vector<IndexKey> keys;
    bool unique = false;
};

// What a card table's schema holds that the check and the queries must
// know: its columns, a name for its row id, and its indexes.
struct TableIndexes {
    // Why the table is not read at all (empty when it is): a column
    // computed from the card's expression at every read, or no row ids.
    std::string refusal;
    // An index the check cannot prove without evaluating the card's own
    // expressions (of a part of the rows, on expressions, another
    // collation, a name no statement may carry): every query then reads
    // the table alone, and no index is checked.
    bool offIndexes = false;
    const char* rowid = nullptr;
    int columns = 0;
    std::vector<MarkedIndex> indexes;  // every index, when none is off
};

// The marks of one index's entries from the table: its row id and key
// columns; `read` adds a column passed only to be read.
std::string MarksCall(const MarkedIndex& index, const std::string& read) {
    std::string call = "lumivo_entry_marks(" + std::to_string(index.keys.size()) + ", r";
    for (const IndexKey& key : index.keys) call += ", c" + std::to_string(key.column);
    return call + (read.empty() ? "" : ", " + read) + ")";
}

// One pass over the table: every column of every row read (see
// EveryColumnSql), and the marks each index's entries should give.
std::string TableMarksSql(const char* table, const TableIndexes& t) {
    std::string sql = "WITH t(" + PositionNames("r", t.columns) + ") AS (SELECT " + t.rowid + ", * FROM " + table +
                      " NOT INDEXED) SELECT ";
    for (size_t i = 0; i < t.indexes.size(); ++i)
        sql += (i ? ", " : "") + MarksCall(t.indexes[i], i ? "" : LastColumn(t.columns));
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

// The code of a built-in collation by its name; 0 for any other.
char CollationCode(const unsigned char* name) {
    const char* n = reinterpret_cast<const char*>(name);
    if (!n) return 0;
    if (!strcasecmp(n, "BINARY")) return 'B';
    if (!strcasecmp(n, "NOCASE")) return 'N';
    if (!strcasecmp(n, "RTRIM")) return 'R';
    return 0;
}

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
    sqlite3_stmt* columns = PrepareBound(db, "SELECT hidden FROM pragma_table_xinfo(?1)", table, -1);
    int rc;
    while ((rc = sqlite3_step(columns)) == SQLITE_ROW) {
        ++t.columns;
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

// A connection to a card database as the check reads one of its tables.
struct CardTable {
    sqlite3* db;
    CCardDatabase* file;
    const std::string* path;
    const char* name;
    long long* stepsLeft;  // the connection's progress budget
};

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

// Whether the table's rows are found by their ids (see CheckCardTable).
bool RowidTreeSearchable(const CardTable& c, std::string* error) {
    sqlite3_stmt* stmt = PrepareBound(c.db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                      c.name, -1);
    const int rc = sqlite3_step(stmt);
    const long long root = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return c.file->RowidTreeSearchable(root, error);
}

// Whether a card table reads: every column of every row, and every entry of
// every index a query may read through, which must hold the table's rows
// with their values, no more and no fewer, in the index's order.
//
// Damage confined to an index passes a read of the table, while a query
// that reads through the index would find rows short, not at all, twice,
// with values the table does not hold, or (entries out of order) miss rows
// a search passes by. The table's pass reads every column of every row
// (also those no query finds) and gives the marks each index should give;
// a pass through each index in its order gives the marks it gives and
// checks each entry against the one before. A query through an index then
// finds each row in the table by its id, which the keys of the table's
// interior pages lead to: they are read from the file (see
// CCardDatabase::RowidTreeSearchable). The cost is a pass over each tree,
// whatever the schema: no expression of the card is evaluated (an index
// that needs one keeps every query off the indexes instead, see
// TableIndexes).
bool CheckCardTable(const CardTable& c, const TableIndexes& t, std::string* error) {
    if (!t.refusal.empty()) {
        *error = t.refusal;
        return false;
    }
    std::vector<long long> table, index;
    if (t.indexes.empty()) return RunPass(c, EveryColumnSql(c.name, t.columns), &table, error);

    std::vector<std::string> passes;
    for (const MarkedIndex& i : t.indexes) passes.push_back(IndexMarksSql(c.name, t, i));
    // A private copy (a card database with a journal or log) is not copied
    // again for more connections: its passes run one after the other.
    IndexPassesBeside beside;
    const bool besideRuns = !c.file->ReadsCopy() && beside.Start(*c.path, passes, 4);
    if (!RunPass(c, TableMarksSql(c.name, t), &table, error) || !RowidTreeSearchable(c, error)) {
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
    m_bPdbOffIndexes = ReadTableIndexes(m_pPdb, kPdbTable).offIndexes;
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
        const std::string sql = FromTable(which == PDB_MONTH ? MonthSql() : kPdbSql[which], kPdbTable, m_bPdbOffIndexes);
        if (m_bPdbOffIndexes && !ReadsTableAlone(m_pPdb, sql)) {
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
    if (indexes.indexes.empty()) return true;  // the query reads the table, and fails where it does not read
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
