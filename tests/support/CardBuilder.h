#pragma once
// Writes camera card folders for tests: the marker file, the index
// databases of either layout and recording files.
//
// Table pdb_0002_000 (by position): c0 text, fileno, dbindex, stime, etime,
// event, c6, c7, c8. Table sdb_0002_000: fileno, fileoffset, dbindex,
// spottime, c4, timeoffset, event. Times are database time texts (year
// since 1900, month 0-11). The event columns have no declared type, so they
// keep what is stored: text ("TS", "MD") in the numbered layout, numbers in
// the SQLT_3 layout.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/TimeValues.h"
#include "support/RecordingBuilder.h"

struct sqlite3;

namespace testsupport {

// "%04d-%02d-%02d %02d:%02d:%02d" with the year since 1900 and month 0-11,
// from a calendar date (month 1-12).
std::string DbTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The same text for a LocalSeconds value.
std::string DbTime(LocalSeconds t);

// A column value: integer, text or SQL NULL.
struct DbValue {
    enum Kind { Null, Int, Text } kind = Null;
    int64_t i = 0;
    std::string s;
    DbValue() = default;
    DbValue(int v) : kind(Int), i(v) {}
    DbValue(int64_t v) : kind(Int), i(v) {}
    DbValue(const char* v) : kind(Text), s(v) {}
    DbValue(std::string v) : kind(Text), s(std::move(v)) {}
};

struct PdbRow {
    int fileNumber = 0;
    int dbIndex = 0;
    std::string startTime;
    std::string endTime;
    DbValue event = "TS";  // text in the numbered layout, a number in the SQLT_3 layout
    std::string column0 = "0002";
    int column6 = 0, column7 = 0, column8 = 0;
};

struct SdbRow {
    int fileNumber = 0;
    int64_t fileOffset = 0;
    int dbIndex = 0;
    std::string spotTime;
    int timeOffset = 0;
    DbValue event = "NORMAL";
    int column4 = 0;
};

class CardBuilder {
public:
    // Makes the folder (and its parents) when missing. The marker file is
    // written only for a layout other than DB_LAYOUT_NONE: "SQLT_3" for
    // DB_LAYOUT_SQLT3 and "SDCARD" for DB_LAYOUT_NUMBERED, unless a marker
    // text is given.
    CardBuilder(const std::string& folder, int layout, const std::string* markerText = nullptr);
    ~CardBuilder();
    CardBuilder(const CardBuilder&) = delete;
    CardBuilder& operator=(const CardBuilder&) = delete;

    const std::string& Folder() const { return folder_; }  // ends with '/'
    int Layout() const { return layout_; }
    // Where CCardFolder looks for the databases.
    std::string PdbPath() const;
    std::string SdbPath() const;  // the base name in the numbered layout
    // The time-spot database that holds a recording file's spots.
    std::string SdbPathFor(int fileNumber) const;

    void AddStretch(const PdbRow& row);
    void AddStretches(const std::vector<PdbRow>& rows);
    void AddSpot(const SdbRow& row);
    // Runs SQL on a database (created when missing); for hostile or odd tables.
    static void ExecSql(const std::string& dbPath, const std::string& sql);

    // What a camera may leave on a card, made on a finished database:
    // write-ahead logging switched on, every change copied back (no log
    // beside the database, only its header says so);
    static void SetWalMode(const std::string& dbPath);
    // write-ahead logging with sql committed to "<db>-wal" and never copied
    // back (power lost before a checkpoint): its rows are in the log only;
    static void LeaveUncheckpointedWal(const std::string& dbPath, const std::string& sql);
    // a transaction cut short: sql's changes are already written into the
    // database file and the old pages wait in a hot "<db>-journal".
    static void LeaveHotJournal(const std::string& dbPath, const std::string& sql);

    // Writes a recording file "<folder><relPath>" (folders made as needed)
    // and answers its path.
    std::string AddRecordingFile(const std::string& relPath, const std::vector<uint8_t>& bytes);
    // A real recording and its index rows: writes "<folder><subFolder>/<n>.dat"
    // in the given header layout, adds its stretch (from the clip's first to
    // one second past its last frame, dbindex = n, the layout's default event
    // unless one is given) and one time spot per second at that second's
    // first frame. Answers the file's path.
    std::string AddClip(int fileNumber, int format, const ClipSpec& clip, const std::string& subFolder = "rec",
                        const DbValue* event = nullptr);
    // A recording indexed as cameras index it: "<folder><subFolder>/<n>.dat"
    // with one stretch for every rowSeconds seconds of it (dbindex
    // n * 1000 + row), each with a time spot at the first frame of each of
    // its seconds. Answers the file's path.
    std::string AddIndexedClip(int fileNumber, int format, const ClipSpec& clip, int rowSeconds,
                               const DbValue* event = nullptr, const std::string& subFolder = "rec");
    // Writes any file below the folder (dummy recordings, stray files).
    std::string AddFile(const std::string& relPath, const std::string& text = "");

    // Commits and closes the databases; the destructor does it too.
    void Finish();

private:
    sqlite3* Db(const std::string& path, bool pdb);
    // AddClip (rowSeconds 0: one row) and AddIndexedClip.
    std::string AddClipRows(int fileNumber, int format, const ClipSpec& clip, int rowSeconds, const DbValue* event,
                            const std::string& subFolder);

    std::string folder_;
    int layout_;
    struct OpenDb {
        std::string path;
        sqlite3* db;
    };
    std::vector<OpenDb> open_;
};

// Makes every missing folder of the path.
void MakeDirs(const std::string& path);

}  // namespace testsupport
