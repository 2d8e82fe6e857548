#pragma once
// The proof that a card's index database reads as its tables hold it: the
// file's pages, each table's tree, every row, and every index a query may
// read through. The queries (CSQLiteManager) read a card table only once
// it has passed, and only through the indexes it proved.
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CCardDatabase;

namespace cardcheck {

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
    std::string affinity;  // of each column: T text, N numbers, - none
    std::vector<MarkedIndex> indexes;  // every index, when none is off
};

// A connection to a card database as the check reads one of its tables.
struct CardTable {
    sqlite3* db;
    CCardDatabase* file;
    const std::string* path;
    const char* name;
    long long* stepsLeft;  // the connection's progress budget
};

// A card's databases come from outside: keep their schema from running
// anything but plain reads, and from making huge values out of a small file.
// Reads the schema once, so a database whose schema does not read is
// refused at once instead of at every statement; false then.
bool HardenConnection(sqlite3* db, long long fileBytes, std::string& error);
// Our own functions the check's statements call, on one connection.
void RegisterRowMarks(sqlite3* db);
// Virtual-machine steps (in thousands) one query of a file of this size may
// take, and the progress handler that counts them down.
long long StepBudget(long long fileBytes);
int OnProgress(void* budget);
// Whether `name` is a plain table (no view, no virtual table), its name
// compared as SQL compares names; the reason in `error` when not.
bool IsTable(sqlite3* db, const char* name, std::string& error);
// Prepares a SELECT on one of the card's tables; null (with the error in
// `error`) when it does not compile or the table is not a table.
sqlite3_stmt* PrepareSelect(sqlite3* db, const char* table, const char* sql, std::string& error);
// Whether SQLite reads the statement's rows from the table alone, through
// no index and no search by key.
bool ReadsTableAlone(sqlite3* db, const std::string& sql);
// The stretch or spot table as a query names it: through its indexes, or
// the table alone.
std::string FromTable(const std::string& sql, const char* table, bool offIndexes);
// Reads what a card table's schema says of its columns and indexes. Only
// the schema is read, never a row, and none of the card's expressions is
// evaluated.
TableIndexes ReadTableIndexes(sqlite3* db, const char* table);
// Whether a card table reads (see SQLiteCheck.cpp); the reason in *error
// when not.
bool CheckCardTable(const CardTable& c, const TableIndexes& t, std::string* error);

}  // namespace cardcheck
