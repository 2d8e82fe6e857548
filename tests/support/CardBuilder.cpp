/*
 * Builds card folders for tests. A builder writes the chkfile marker, the pdb and sdb SQLite
 * databases with their fixed tables, and recording files whose clips are indexed into pdb stretch
 * rows and sdb spot rows. Db keeps one connection per database path in open_, each inside a
 * transaction begun when it is opened. Rows therefore reach the files only when Finish, or the
 * destructor, commits and closes them. Other static helpers run SQL on their own connections and
 * can leave a database with an uncheckpointed WAL or a hot rollback journal.
 */
#include "support/CardBuilder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "recording/SQLiteManager.h"
#include "support/TestData.h"

namespace testsupport {

namespace {

// Treats OK, DONE and ROW as success and throws on any other code. A null connection gives the
// message "?".
void Check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "?"));
}

void BindValue(sqlite3_stmt* st, int index, const DbValue& v) {
    switch (v.kind) {
    case DbValue::Null: sqlite3_bind_null(st, index); break;
    case DbValue::Int: sqlite3_bind_int64(st, index, v.i); break;
    // SQLITE_TRANSIENT makes SQLite copy the text, so v.s need not outlive the statement.
    // Parameter indexes count from 1.
    case DbValue::Text: sqlite3_bind_text(st, index, v.s.c_str(), -1, SQLITE_TRANSIENT); break;
    }
}

void Insert(sqlite3* db, const char* sql, const std::vector<DbValue>& values) {
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), "prepare");
    for (size_t i = 0; i < values.size(); ++i) BindValue(st, static_cast<int>(i + 1), values[i]);
    const int rc = sqlite3_step(st);
    // The statement is finalized before the step result is checked, so an insert that throws does
    // not leave it prepared.
    sqlite3_finalize(st);
    Check(db, rc, "insert");
}

std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path with no slash has an empty parent, and MakeDirs then does nothing.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string DbTime(int year, int month, int day, int hour, int minute, int second) {
    char buf[96];
    // Stores the year counted from 1900 and a 0-based month. For example, 2013-10-04 becomes
    // "0113-09-04".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year - 1900, month - 1, day, hour, minute, second);
    return buf;
}

std::string DbTime(LocalSeconds t) {
    std::tm tm{};
    SecondsToCalendar(t, &tm);
    return DbTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Creates every prefix that ends before a slash, then the whole path. mkdir failures, such as a
// directory that already exists, are ignored. Starting at 1 skips the root of an absolute path.
void MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

CardBuilder::CardBuilder(const std::string& folder, int layout, const std::string* markerText)
    : folder_(folder), layout_(layout) {
    // The trailing slash lets every path below be formed by plain concatenation.
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
    MakeDirs(folder_);
    // Layouts other than these two get no marker unless markerText is given.
    if (markerText)
        AddFile("chkfile", *markerText);
    else if (layout == DB_LAYOUT_SQLT3)
        AddFile("chkfile", "SQLT_3\n");
    else if (layout == DB_LAYOUT_NUMBERED)
        AddFile("chkfile", "SDCARD\n");
}

CardBuilder::~CardBuilder() { Finish(); }

std::string CardBuilder::PdbPath() const {
    // In the SQLT3 layout the databases sit under ch00/ unless the folder is already inside one.
    // For example, "/t/card/" gives "/t/card/ch00/db/.pdb".
    const bool ch00 = layout_ == DB_LAYOUT_SQLT3 && folder_.find("ch00") == std::string::npos;
    return folder_ + (ch00 ? "ch00/" : "") + "db/.pdb";
}

std::string CardBuilder::SdbPath() const {
    std::string p = PdbPath();
    p.replace(p.size() - 3, 3, "sdb");
    return p;
}

// The numbered layout keeps one sdb per recording file. For example, file 7 gives ".sdb_00007".
std::string CardBuilder::SdbPathFor(int fileNumber) const {
    if (layout_ != DB_LAYOUT_NUMBERED) return SdbPath();
    char number[16];
    std::snprintf(number, sizeof number, "_%05d", fileNumber);
    return SdbPath() + number;
}

sqlite3* CardBuilder::Db(const std::string& path, bool pdb) {
    // Reuses the connection, and so the open transaction, already kept for this path.
    for (const OpenDb& o : open_)
        if (o.path == path) return o.db;
    MakeDirs(Parent(path));
    sqlite3* db = nullptr;
    Check(db, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "open");
    const char* table = pdb ? "CREATE TABLE IF NOT EXISTS pdb_0002_000 (c0 TEXT, fileno INTEGER, dbindex INTEGER, "
                              "stime TEXT, etime TEXT, event, c6 INTEGER, c7 INTEGER, c8 INTEGER)"
                            : "CREATE TABLE IF NOT EXISTS sdb_0002_000 (fileno INTEGER, fileoffset INTEGER, "
                              "dbindex INTEGER, spottime TEXT, c4 INTEGER, timeoffset INTEGER, event)";
    // With no journal, no syncing and one transaction left open until Finish, bulk inserts stay
    // fast. Nothing is committed before Finish.
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr),
          "begin");
    Check(db, sqlite3_exec(db, table, nullptr, nullptr, nullptr), "create");
    open_.push_back({path, db});
    return db;
}

void CardBuilder::AddStretch(const PdbRow& r) {
    // Values are given in the table's column order; all nine are positional.
    Insert(Db(PdbPath(), true), "INSERT INTO pdb_0002_000 VALUES (?,?,?,?,?,?,?,?,?)",
           {r.column0, r.fileNumber, r.dbIndex, r.startTime, r.endTime, r.event, r.column6, r.column7, r.column8});
}

void CardBuilder::AddStretches(const std::vector<PdbRow>& rows) {
    sqlite3* db = Db(PdbPath(), true);
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, "INSERT INTO pdb_0002_000 VALUES (?,?,?,?,?,?,?,?,?)", -1, &st, nullptr),
          "prepare");
    for (const PdbRow& r : rows) {
        const DbValue values[] = {r.column0, r.fileNumber, r.dbIndex, r.startTime, r.endTime,
                                  r.event,   r.column6,    r.column7, r.column8};
        for (int i = 0; i < 9; ++i) BindValue(st, i + 1, values[i]);
        const int rc = sqlite3_step(st);
        // The one statement is reset and reused for every row. Its result is checked after the
        // reset.
        sqlite3_reset(st);
        Check(db, rc, "insert");
    }
    sqlite3_finalize(st);
}

void CardBuilder::AddSpot(const SdbRow& r) {
    Insert(Db(SdbPathFor(r.fileNumber), false), "INSERT INTO sdb_0002_000 VALUES (?,?,?,?,?,?,?)",
           {r.fileNumber, r.fileOffset, r.dbIndex, r.spotTime, r.column4, r.timeOffset, r.event});
}

// Uses its own connection outside open_, so the SQL is committed on its own.
void CardBuilder::ExecSql(const std::string& dbPath, const std::string& sql) {
    MakeDirs(Parent(dbPath));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // The error text is taken before closing, because the connection it belongs to is gone
    // afterwards.
    const std::string error = db ? sqlite3_errmsg(db) : "?";
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("ExecSql: " + error);
}

namespace {

sqlite3* OpenForWriting(const std::string& dbPath) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE, the database must already exist.
    Check(db, sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), "open");
    return db;
}

void CopyFile(const std::string& from, const std::string& to) {
    const std::vector<uint8_t> bytes = ReadFileBytes(from);
    // An empty or unreadable source counts as a failed copy.
    if (bytes.empty() || !WriteFileBytes(to, bytes)) throw std::runtime_error("cannot copy " + from);
}

}  // namespace

void CardBuilder::SetWalMode(const std::string& dbPath) {
    sqlite3* db = OpenForWriting(dbPath);
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                                nullptr);
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);  // the last connection checkpoints and removes the log
    if (rc != SQLITE_OK) throw std::runtime_error("SetWalMode: " + error);
}

void CardBuilder::LeaveUncheckpointedWal(const std::string& dbPath, const std::string& sql) {
    SetWalMode(dbPath);
    sqlite3* db = OpenForWriting(dbPath);
    int off = 0;
    // Turning off the checkpoint on close and the automatic checkpoint keeps the changes only in
    // the -wal file.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &off);
    int rc = sqlite3_exec(db, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("LeaveUncheckpointedWal: " + error);
    struct stat st;
    if (stat((dbPath + "-wal").c_str(), &st) != 0 || st.st_size == 0)
        throw std::runtime_error("LeaveUncheckpointedWal: no log left");
}

void CardBuilder::LeaveHotJournal(const std::string& dbPath, const std::string& sql) {
    // The transaction runs on a copy; its files at the moment the changed
    // pages reached the database file become the card's.
    TempDir work;
    const std::string copy = work.File("work.db");
    CopyFile(dbPath, copy);
    sqlite3* db = OpenForWriting(copy);
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    // Writes the transaction's dirty pages into the copy's database file while the journal still
    // holds the originals. That is the state copied over the card.
    if (rc == SQLITE_OK) rc = sqlite3_db_cacheflush(db);
    const std::string error = sqlite3_errmsg(db);
    if (rc == SQLITE_OK) {
        CopyFile(copy, dbPath);
        CopyFile(copy + "-journal", dbPath + "-journal");
    }
    // The rollback touches only the copy; the card keeps the mid-transaction files.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("LeaveHotJournal: " + error);
}

// The path is relative to the card folder. Missing parent directories are created, and the full
// path is returned.
std::string CardBuilder::AddRecordingFile(const std::string& relPath, const std::vector<uint8_t>& bytes) {
    const std::string path = folder_ + relPath;
    MakeDirs(Parent(path));
    if (!WriteFileBytes(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string CardBuilder::AddClip(int fileNumber, int format, const ClipSpec& clip, const std::string& subFolder,
                                 const DbValue* event) {
    return AddClipRows(fileNumber, format, clip, 0, event, subFolder);
}

std::string CardBuilder::AddIndexedClip(int fileNumber, int format, const ClipSpec& clip, int rowSeconds,
                                        const DbValue* event, const std::string& subFolder) {
    if (rowSeconds <= 0) throw std::runtime_error("rows of no seconds");
    return AddClipRows(fileNumber, format, clip, rowSeconds, event, subFolder);
}

std::string CardBuilder::AddClipRows(int fileNumber, int format, const ClipSpec& clip, int rowSeconds,
                                     const DbValue* event, const std::string& subFolder) {
    const std::vector<RecFrame> frames = MakeClip(clip);
    if (frames.empty()) throw std::runtime_error("empty clip");
    const std::string path = AddRecordingFile(subFolder + "/" + std::to_string(fileNumber) + ".dat",
                                              BuildRecording(format, frames));
    const bool sqlt = layout_ == DB_LAYOUT_SQLT3;
    // When no event is given, the SQLT3 layout gets the integer EVENT_CR and other layouts get the
    // text "TS".
    const DbValue rowEvent = event ? *event : sqlt ? DbValue(static_cast<int>(EVENT_CR)) : DbValue("TS");
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    const LocalSeconds first = frames.front().time;
    const LocalSeconds last = frames.back().time;
    // One row for the whole clip (its index the file number), or a row every
    // rowSeconds seconds.
    const LocalSeconds step = rowSeconds > 0 ? rowSeconds : last - first + 1;
    for (LocalSeconds rowStart = first; rowStart <= last; rowStart += step) {
        // Indexed rows number as fileNumber * 1000 plus the row ordinal. For example, with
        // 10-second rows, file 3's frames at offsets 0 to 25 s get rows 3000, 3001 and 3002.
        const int dbIndex =
            rowSeconds > 0 ? fileNumber * 1000 + static_cast<int>((rowStart - first) / rowSeconds) : fileNumber;
        PdbRow stretch;
        stretch.fileNumber = fileNumber;
        stretch.dbIndex = dbIndex;
        stretch.startTime = DbTime(rowStart);
        // The last row ends one second after the last frame: first + 26 in the example above.
        stretch.endTime = DbTime(std::min(rowStart + step, last + 1));
        stretch.event = rowEvent;
        AddStretch(stretch);
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].time < rowStart || frames[i].time >= rowStart + step) continue;
            // Only the first frame of each second gets a spot row.
            if (i > 0 && frames[i].time == frames[i - 1].time) continue;
            SdbRow spot;
            spot.fileNumber = fileNumber;
            spot.fileOffset = offsets[i];
            spot.dbIndex = dbIndex;
            spot.spotTime = DbTime(frames[i].time);
            spot.event = sqlt ? DbValue(static_cast<int>(EVENT_CR)) : DbValue("NORMAL");
            AddSpot(spot);
        }
    }
    return path;
}

std::string CardBuilder::AddFile(const std::string& relPath, const std::string& text) {
    return AddRecordingFile(relPath, std::vector<uint8_t>(text.begin(), text.end()));
}

// Commits and closes every kept connection. Clearing open_ makes the destructor's second call do
// nothing, and a later add opens a fresh transaction.
void CardBuilder::Finish() {
    for (const OpenDb& o : open_) {
        sqlite3_exec(o.db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(o.db);
    }
    open_.clear();
}

}  // namespace testsupport
