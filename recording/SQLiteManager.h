#pragma once
// Read-only access to a card's index databases: the .pdb database (table
// pdb_0002_000, recorded stretches) and the .sdb database or databases
// (table sdb_0002_000, time spots).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"
#include "recording/CardDatabase.h"

struct sqlite3;
struct sqlite3_stmt;

// Event kind of a stretch or a time spot. "NORMAL" is stored for plain
// recording and reads as EVENT_CR.
enum EventCode {
    EVENT_NONE = 0,  // a text that matches no kind
    EVENT_IV = 1,
    EVENT_TS = 2,
    EVENT_MD = 3,
    EVENT_NT = 4,
    EVENT_FD = 5,
    EVENT_TR = 6,
    EVENT_AD = 7,
    EVENT_CR = 8,
};

// Event text of a time spot, compared without regard to case; EVENT_NONE
// for null or unknown text.
EventCode EventCodeFromText(const char* text);

// One row of pdb_0002_000, by column position.
struct PdbRecord {
    char column0Text[20] = {};  // at most 19 bytes of column 0 kept
    int fileNumber = 0;         // recording file "<n>.dat"
    int dbIndex = 0;            // key of the stretch's time spots (dbindex) in the SQLT_3 layout
    std::string startTime;      // stime, database time text
    std::string endTime;
    int column5 = 0;
    int column6 = 0;
    int column7 = 0;
    int column8 = 0;
};

// One row of sdb_0002_000, by column position.
struct SdbRecord {
    int fileNumber = 0;
    // Byte position in the recording file to play from: recordings pass
    // 2 and 4 GiB. A negative one is no position (the panel then plays the
    // recording from its start).
    int64_t fileOffset = 0;
    int column2 = 0;
    std::string spotTime;  // spottime, database time text
    int column4 = 0;
    int timeOffset = 0;  // added to each frame header's time by the newer loader
    EventCode event = EVENT_NONE;
};

// Process-wide manager of the index databases. It only reads. The rows of
// the last query of each table are in m_vecPdb / m_vecSdb; every record it
// hands out stays valid for the manager's life, and the instance from
// GetInstance lives until the process ends. Records are read-only: a row
// met again by a later query is handed out as the record already made.
class CSQLiteManager {
public:
    static CSQLiteManager* GetInstance();

    CSQLiteManager();
    virtual ~CSQLiteManager();
    CSQLiteManager(const CSQLiteManager&) = delete;
    CSQLiteManager& operator=(const CSQLiteManager&) = delete;

    // Opens the .pdb database for reading (never creating or changing it,
    // see CCardDatabase) and remembers the .sdb path or base name. FALSE when
    // the .pdb database cannot be opened or its schema does not read.
    BOOL Open(const std::string& pdbPath, const std::string& sdbPath);
    // Closes both connections and forgets both paths.
    void Close();

    // The queries of pdb_0002_000 answer false when the table does not read
    // to its end (or there is no .pdb connection); m_vecPdb is then empty and
    // the connection closed, never a part of the answer.
    // Stretches whose event text is "TS" and whose start lies in [start, end).
    bool QueryPdbEventTS(const char* start, const char* end);
    // Stretches of one event code whose start lies in [start, end).
    bool QueryPdbByEvent(int event, const char* start, const char* end);
    // Stretches starting on one day (month 1-12).
    bool QueryPdbDay(int year, int month, int day);
    // 32 bytes, byte d-1 is 1 when day d of the month has a stretch. The
    // caller delete[]s it. Null without a .pdb connection and when the table
    // does not read (the connection is then closed). Leaves m_vecPdb alone.
    BYTE* GetMonthMap(int year, int month);
    // Start text of the last row of the table (m_vecPdb then holds every row),
    // or null.
    const char* GetLastRecordTime();
    // Whether the .pdb database reads: every page of the file, taken once
    // by its trees, overflow chains and freelist; the table's tree in order
    // of its row ids; every column of every row; and every entry of every
    // index of the table that a query may read through, which must hold the
    // table's rows with their values, no more and no fewer, in the index's
    // order, with keys of their columns' types. An index it cannot prove
    // without evaluating the card's own expressions is read by no query.
    // Its time grows with the file's size, whatever the schema. Makes no
    // records;
    // m_vecPdb and m_nActiveDb stay as they were. When it does not read,
    // writes "Can't open database", closes the .pdb connection and answers
    // false.
    bool CheckPdbReadable();
    // Time spots of one stretch; mode is the card's DB_LAYOUT_*. False, with
    // m_vecSdb empty, when the database does not open or does not read. The
    // first read of a database checks it as CheckPdbReadable checks the
    // .pdb database.
    bool QuerySdb(const PdbRecord* record, int mode);
    // Closes the connection of the running query.
    bool CloseOnError();
    // Records made so far (both kinds); they are kept for the manager's life.
    size_t StoredRecordCount() const;

    int m_nSdbMode = 0;
    int m_nActiveDb = 0;  // 0 .pdb, 1 .sdb
    sqlite3* m_pPdb = nullptr;
    sqlite3* m_pSdb = nullptr;
    std::string m_strError;  // SQLite's text for the last failure
    std::vector<PdbRecord*> m_vecPdb;
    std::vector<SdbRecord*> m_vecSdb;
    std::string m_strPdbPath;
    std::string m_strSdbBase;
    std::string m_strSdbName;

private:
    enum { ACTIVE_PDB = 0, ACTIVE_SDB = 1 };
    enum {
        PDB_BY_EVENT,
        PDB_DAY,
        PDB_MONTH,
        PDB_ALL,
        PDB_DAY_PROBE,
        PDB_STATEMENTS
    };
    bool RunPdbQuery(sqlite3_stmt* stmt);
    bool RunSdbQuery(sqlite3_stmt* stmt);
    void ReadPdbRow(sqlite3_stmt* stmt);
    void ReadSdbRow(sqlite3_stmt* stmt);
    sqlite3_stmt* PdbStatement(int which);
    bool DayProbesUseIndex();
    bool MarkDaysByProbes(int year, int month, BYTE* map);
    bool MarkDaysInOnePass(int year, int month, BYTE* map);
    bool SdbReadable(bool* offIndexes, const char** rowid);
    void NoteError(sqlite3* db);
    void ClosePdb();
    void CloseSdb();

    // The card's files behind m_pPdb and m_pSdb: never written.
    CCardDatabase m_pdbFile;
    CCardDatabase m_sdbFile;
    // Statements of the .pdb connection, made on first use and kept with it.
    sqlite3_stmt* m_pdbStatements[PDB_STATEMENTS] = {};
    bool m_bPdbIsTable = false;
    // The queries of pdb_0002_000 read the table alone: an index of it is
    // one the load's check cannot prove.
    bool m_bPdbOffIndexes = false;
    // A name of the table's row id that no column takes (null when every
    // one is taken).
    const char* m_pszPdbRowid = nullptr;
    // The .sdb files (by path and identity) whose indexes were checked, each
    // with the check's error (empty when it passed).
    std::vector<std::pair<std::string, std::string>> m_sdbChecked;
    // Steps (in thousands) left to the running query of each connection.
    long long m_nPdbStepsLeft = 0;
    long long m_nSdbStepsLeft = 0;
    // Whether SQLite finds a day's stretches through an index; -1 not yet asked.
    int m_nDayProbesUseIndex = -1;

    // Every record made; never shrinks, so pointers stay valid.
    struct RecordStore;
    std::unique_ptr<RecordStore> m_pStore;
};
