// Index database queries and the card folder scan, each beside the same
// work done in plain SQLite (written as a user would write it, the fastest
// form where there are several) in the same run. Queries are timed warm
// (repeated on one connection) and as the first call of a fresh process,
// with the database file in the page cache.
//
// A card load (the database work of loading a card folder on the Time
// Search road) is timed against the same load without the check that the
// index reads, each in a fresh process, for a .pdb without and with an index
// on the start time, with one on (event, stime) beside it (the check reads
// every index too), and with one on the start time and an expression
// beside it (no index is read then, by the check or the queries).
//
// A time-spot database is checked where it is first read: the first spot
// query of a fresh process, and the later ones, against the same query in
// plain SQLite, for a .sdb of as many spots with an index on dbindex.
//
//   bench_database [rows] [loads]   (default 1000000; "loads": the card loads alone)
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "bench/SqliteRows.h"
#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "recording/TimeValues.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// The month the queries look at, and a day and event range in it.
constexpr int kYear = 2013, kMonth = 7, kDay = 15;

// Median of several runs, ours and the reference's alternating so that both
// see the same machine load.
void Compare(const char* what, int runs, const std::function<void()>& ours, const std::function<void()>& reference,
             double* oursSeconds = nullptr, double* refSeconds = nullptr) {
    double a, b;
    bench::MedianSeconds(ours, reference, runs, &a, &b);
    bench::PrintRatioLine(what, a, b);
    if (oursSeconds) *oursSeconds = a;
    if (refSeconds) *refSeconds = b;
}

using bench::PlainRow;
using bench::StepAll;

void Bind(sqlite3_stmt* st, int i, const std::string& s) { sqlite3_bind_text(st, i, s.c_str(), -1, SQLITE_TRANSIENT); }

std::string DayBound(int day, const char* clock) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", kYear - 1900, kMonth - 1, day, clock);
    return buf;
}

// Plain SQLite on one read-only connection opened as ours is (immutable: no
// lock taken per statement), so that both sides do the same work: the day
// query, the event query, and the month map written the two sensible ways.
class Plain {
public:
    explicit Plain(const std::string& pdb) {
        const std::string uri = "file:" + pdb + "?mode=ro&immutable=1";
        sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    ~Plain() {
        for (sqlite3_stmt* st : {day_, byEvent_, distinct_, exists_}) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    size_t Day(int day) {
        Prepare(&day_, "SELECT * FROM pdb_0002_000 where stime >= ?1 AND stime < ?2");
        Bind(day_, 1, DayBound(day, "00:00:00"));
        Bind(day_, 2, DayBound(day, "24:00:00"));
        return StepAll(day_, rows_);
    }
    size_t ByEvent(int event, const std::string& from, const std::string& to) {
        Prepare(&byEvent_, "SELECT * FROM pdb_0002_000 where event = ?1 AND stime >= ?2 AND stime < ?3");
        sqlite3_bind_int(byEvent_, 1, event);
        Bind(byEvent_, 2, from);
        Bind(byEvent_, 3, to);
        return StepAll(byEvent_, rows_);
    }
    // One pass over the month, the day read from each row's text.
    void MonthDistinct(BYTE map[32]) {
        std::memset(map, 0, 32);
        Prepare(&distinct_, "SELECT DISTINCT substr(stime, 9, 2) FROM pdb_0002_000 where stime >= ?1 AND stime < ?2");
        Bind(distinct_, 1, DayBound(1, "00:00:00"));
        Bind(distinct_, 2, DayBound(32, "24:00:00"));
        while (sqlite3_step(distinct_) == SQLITE_ROW) {
            const int d = std::atoi(reinterpret_cast<const char*>(sqlite3_column_text(distinct_, 0)));
            if (d >= 1 && d <= 32) map[d - 1] = 1;
        }
        sqlite3_reset(distinct_);
    }
    // One probe a day.
    void MonthExists(BYTE map[32]) {
        Prepare(&exists_, "SELECT EXISTS (SELECT 1 FROM pdb_0002_000 where stime >= ?1 AND stime < ?2)");
        for (int d = 1; d <= 32; ++d) {
            Bind(exists_, 1, DayBound(d, "00:00:00"));
            Bind(exists_, 2, DayBound(d, "24:00:00"));
            map[d - 1] = sqlite3_step(exists_) == SQLITE_ROW && sqlite3_column_int(exists_, 0);
            sqlite3_reset(exists_);
        }
    }

private:
    // On first use, as ours prepares its statements.
    void Prepare(sqlite3_stmt** st, const char* sql) {
        if (!*st) sqlite3_prepare_v2(db_, sql, -1, st, nullptr);
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt *day_ = nullptr, *byEvent_ = nullptr, *distinct_ = nullptr, *exists_ = nullptr;
    std::vector<PlainRow> rows_;
};

const std::string kFrom = DbTime(kYear, kMonth, 1), kTo = DbTime(kYear, kMonth + 1, 1);

enum Query { MONTH_MAP, DAY, BY_EVENT, QUERY_COUNT };
const char* const kQueryNames[QUERY_COUNT] = {"GetMonthMap", "QueryPdbDay", "QueryPdbByEvent"};

// The month map's best plain form on a table, chosen by the warm figures.
enum MonthForm { MONTH_DISTINCT, MONTH_EXISTS };

// Child process: opens the database, runs one query once and prints the
// milliseconds of the open and of the call.
int FirstCall(const std::string& who, int query, int monthForm, const std::string& pdb) {
    const auto t0 = bench::Clock::now();
    double open = 0, call = 0;
    if (who == "ours") {
        CSQLiteManager db;
        if (!db.Open(pdb, pdb)) return 1;
        const auto t1 = bench::Clock::now();
        if (query == MONTH_MAP)
            delete[] db.GetMonthMap(kYear, kMonth);
        else if (query == DAY)
            db.QueryPdbDay(kYear, kMonth, kDay);
        else
            db.QueryPdbByEvent(EVENT_MD, kFrom.c_str(), kTo.c_str());
        open = bench::Seconds(t0, t1);
        call = bench::Seconds(t1);
    } else {
        Plain plain(pdb);
        const auto t1 = bench::Clock::now();
        BYTE map[32];
        if (query == MONTH_MAP)
            monthForm == MONTH_EXISTS ? plain.MonthExists(map) : plain.MonthDistinct(map);
        else if (query == DAY)
            plain.Day(kDay);
        else
            plain.ByEvent(EVENT_MD, kFrom, kTo);
        open = bench::Seconds(t0, t1);
        call = bench::Seconds(t1);
    }
    std::printf("%.9f %.9f\n", open, call);
    return 0;
}

// Child process: the database work of loading the card folder, as the main
// window does it (marker file, folder walk, opening the index, the check
// that it reads unless `who` is "unchecked", the last recording's time and
// its month's marks). Prints 0 and the seconds it took.
int CardLoad(const std::string& who, const std::string& folder, bool print = true) {
    const auto t0 = bench::Clock::now();
    CCardFolder card;
    card.m_strFolder = folder;
    std::vector<std::string> files;
    if (card.CheckDatabaseLayout() == DB_LAYOUT_NONE || !card.ScanCardFolder(folder, files)) return 1;
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    if (!card.OpenDatabases(folder)) return 1;
    if (who != "unchecked" && !db->CheckPdbReadable()) return 1;
    const char* last = db->GetLastRecordTime();
    if (!last) return 1;
    std::tm tm{};
    SecondsToCalendar(ParseDbTime(last), &tm);
    delete[] db->GetMonthMap(tm.tm_year + 1900, tm.tm_mon + 1);
    if (print) std::printf("0 %.9f\n", bench::Seconds(t0));
    return 0;
}

// Child process: the first spot query of a card's .sdb (the dbindex of the
// middle stretch) and the median of nine more, ours or plain SQLite's;
// prints the two times.
int SpotReads(const std::string& who, const std::string& sdb, int dbIndex) {
    std::vector<double> later;
    double first = 0;
    size_t rows = 0;
    if (who == "ours") {
        CSQLiteManager db;
        if (!db.Open(sdb, sdb)) return 1;
        PdbRecord r;
        r.dbIndex = dbIndex;
        for (int i = 0; i < 10; ++i) {
            const auto t0 = bench::Clock::now();
            if (!db.QuerySdb(&r, DB_LAYOUT_SQLT3)) return 1;
            (i ? later.emplace_back() : first) = bench::Seconds(t0);
            rows = db.m_vecSdb.size();
        }
    } else {
        // As the spot query was made before the check: a connection of its
        // own for each query, opened as ours is.
        for (int i = 0; i < 10; ++i) {
            const auto t0 = bench::Clock::now();
            sqlite3* db = nullptr;
            sqlite3_stmt* st = nullptr;
            sqlite3_open_v2(("file:" + sdb + "?mode=ro&immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                            nullptr);
            sqlite3_prepare_v2(db, "SELECT * FROM sdb_0002_000 where dbindex = ?1", -1, &st, nullptr);
            sqlite3_bind_int(st, 1, dbIndex);
            rows = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_text(st, c);
                ++rows;
            }
            sqlite3_finalize(st);
            sqlite3_close(db);
            (i ? later.emplace_back() : first) = bench::Seconds(t0);
        }
    }
    if (rows == 0) return 1;
    std::sort(later.begin(), later.end());
    std::printf("%.9f %.9f\n", first, later[later.size() / 2]);
    return 0;
}

// Runs this program again as a child and reads the two figures it prints.
bool RunChild(const std::vector<std::string>& args, double* open, double* call) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[128] = {};
    size_t got = 0;
    ssize_t n;
    while (got < sizeof buf - 1 && (n = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) got += size_t(n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(buf, "%lf %lf", open, call) == 2;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The first call in a fresh process, ours and plain SQLite alternating.
void FirstCalls(const std::string& pdb, MonthForm monthForm) {
    const int runs = 7;
    for (int q = 0; q < QUERY_COUNT; ++q) {
        std::vector<double> oursOpen, oursCall, refOpen, refCall;
        for (int r = 0; r < runs; ++r) {
            for (const char* who : {"ours", "plain"}) {
                double open = 0, call = 0;
                if (!RunChild({"--first", who, std::to_string(q), std::to_string(monthForm), pdb}, &open, &call)) {
                    std::printf("child run failed\n");
                    return;
                }
                (std::strcmp(who, "ours") ? refOpen : oursOpen).push_back(open);
                (std::strcmp(who, "ours") ? refCall : oursCall).push_back(call);
            }
        }
        const std::string what = std::string(kQueryNames[q]) + " first call";
        bench::PrintRatioLine(what.c_str(), Median(oursCall), Median(refCall));
        const std::string withOpen = std::string("  with the open before it");
        bench::PrintRatioLine(withOpen.c_str(), Median(oursOpen) + Median(oursCall), Median(refOpen) + Median(refCall));
    }
}

// A card load with the check that its index reads beside the same load
// without it, each the first load of a fresh process.
void CardLoads(const std::string& folder, int rowCount, const char* label) {
    const int runs = 7;
    std::vector<double> ours, ref;
    for (int r = 0; r < runs; ++r) {
        for (const char* who : {"checked", "unchecked"}) {
            double zero = 0, seconds = 0;
            if (!RunChild({"--load", who, folder}, &zero, &seconds)) {
                std::printf("card load failed\n");
                return;
            }
            (std::strcmp(who, "checked") ? ref : ours).push_back(seconds);
        }
    }
    const std::string what = "card load (" + std::to_string(rowCount) + " rows" + label + ") vs unchecked";
    bench::PrintRatioLine(what.c_str(), Median(ours), Median(ref));
}

// The same card loaded again in this process: its records are made already,
// so the check's own work shows more.
void CardReloads(const std::string& folder, int rowCount, const char* label) {
    const auto load = [&](const char* who) {
        if (CardLoad(who, folder, false) != 0) std::printf("card load failed\n");
    };
    const std::string what = "card reload (" + std::to_string(rowCount) + " rows" + label + ") vs unchecked";
    Compare(what.c_str(), 5, [&] { load("checked"); }, [&] { load("unchecked"); });
}

// The first spot query of a fresh process and the later ones, ours and
// plain SQLite's alternating.
void SpotQueries(const std::string& sdb, int rowCount, int dbIndex) {
    const int runs = 5;
    std::vector<double> oursFirst, oursLater, refFirst, refLater;
    for (int r = 0; r < runs; ++r) {
        for (const char* who : {"ours", "plain"}) {
            double first = 0, later = 0;
            if (!RunChild({"--spots", who, sdb, std::to_string(dbIndex)}, &first, &later)) {
                std::printf("spot query failed\n");
                return;
            }
            (std::strcmp(who, "ours") ? refFirst : oursFirst).push_back(first);
            (std::strcmp(who, "ours") ? refLater : oursLater).push_back(later);
        }
    }
    const std::string what = "first spot query (" + std::to_string(rowCount) + " spots, index on dbindex)";
    bench::PrintRatioLine(what.c_str(), Median(oursFirst), Median(refFirst));
    bench::PrintRatioLine("  the later ones", Median(oursLater), Median(refLater));
}

MonthForm BenchQueries(const std::string& pdb, const char* label) {
    bench::PrintHeader(label);
    CSQLiteManager& db = *CSQLiteManager::GetInstance();
    if (!db.Open(pdb, pdb)) {
        std::printf("cannot open %s\n", pdb.c_str());
        std::exit(1);
    }
    Plain plain(pdb);

    // The month map: the plain query written two ways; the faster one is
    // the reference.
    BYTE byDistinct[32], byExists[32];
    double oursDistinct, distinctTime, oursExists, existsTime;
    Compare("GetMonthMap vs one SELECT DISTINCT", 7, [&] { delete[] db.GetMonthMap(kYear, kMonth); },
            [&] { plain.MonthDistinct(byDistinct); }, &oursDistinct, &distinctTime);
    Compare("GetMonthMap vs 32 EXISTS probes", 7, [&] { delete[] db.GetMonthMap(kYear, kMonth); },
            [&] { plain.MonthExists(byExists); }, &oursExists, &existsTime);
    const MonthForm best = existsTime < distinctTime ? MONTH_EXISTS : MONTH_DISTINCT;
    bench::PrintRatioLine(best == MONTH_EXISTS ? "GetMonthMap vs best plain SQL (EXISTS)"
                                               : "GetMonthMap vs best plain SQL (DISTINCT)",
                          std::min(oursDistinct, oursExists), std::min(distinctTime, existsTime));
    std::unique_ptr<BYTE[]> ours(db.GetMonthMap(kYear, kMonth));
    if (std::memcmp(ours.get(), byDistinct, 32) != 0 || std::memcmp(ours.get(), byExists, 32) != 0)
        std::printf("MONTH MAPS DIFFER\n");

    size_t refRows = 0;
    Compare("QueryPdbDay (2013-07-15)", 9, [&] { db.QueryPdbDay(kYear, kMonth, kDay); },
            [&] { refRows = plain.Day(kDay); });
    std::printf("%-40s %zu rows (reference %zu)\n", "", db.m_vecPdb.size(), refRows);

    Compare("QueryPdbByEvent (MD, 2013-07)", 9, [&] { db.QueryPdbByEvent(EVENT_MD, kFrom.c_str(), kTo.c_str()); },
            [&] { refRows = plain.ByEvent(EVENT_MD, kFrom, kTo); });
    std::printf("%-40s %zu rows (reference %zu)\n", "", db.m_vecPdb.size(), refRows);
    return best;
}

// A plain recursive walk listing every file, in the file system's order.
void PlainWalk(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        std::string path = dir + "/" + e->d_name;
        if (e->d_type == DT_DIR)
            PlainWalk(path, out);
        else
            out.push_back(std::move(path));
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && !std::strcmp(argv[1], "--first"))
        return FirstCall(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (argc == 4 && !std::strcmp(argv[1], "--load")) return CardLoad(argv[2], argv[3]);
    if (argc == 5 && !std::strcmp(argv[1], "--spots")) return SpotReads(argv[2], argv[3], std::atoi(argv[4]));
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 1000000;
    TempDir dir;

    // One stretch a minute from 2013-01-01 (a million rows cover 694 days),
    // event codes 1-8 in turn; the layout's numeric event column.
    std::printf("building a .pdb of %d rows...\n", rowCount);
    std::string pdb, indexed, cardFolder, indexedCardFolder;
    {
        CardBuilder card(dir.path() + "/card", DB_LAYOUT_SQLT3);
        std::vector<PdbRow> rows(rowCount);
        const LocalSeconds start = LocalTime(2013, 1, 1, 0, 0, 0);
        for (int i = 0; i < rowCount; ++i) {
            PdbRow& r = rows[i];
            r.fileNumber = i / 60;
            r.dbIndex = i;
            r.startTime = DbTime(start + 60LL * i);
            r.endTime = DbTime(start + 60LL * i + 59);
            r.event = 1 + i % 8;
        }
        card.AddStretches(rows);
        card.AddFile("rec/1.dat");
        card.AddSpot({});
        card.Finish();
        pdb = card.PdbPath();
        cardFolder = card.Folder();
    }
    // The same card with an index on the start time.
    {
        CardBuilder card(dir.path() + "/indexed", DB_LAYOUT_SQLT3);
        card.AddFile("rec/1.dat");
        card.AddSpot({});
        card.Finish();
        indexedCardFolder = card.Folder();
        indexed = card.PdbPath();
        WriteFileBytes(indexed, ReadFileBytes(pdb));
        CardBuilder::ExecSql(indexed, "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
    }
    // And with an index on (event, stime) beside it.
    std::string eventIndexedCardFolder;
    {
        CardBuilder card(dir.path() + "/event-indexed", DB_LAYOUT_SQLT3);
        card.AddFile("rec/1.dat");
        card.AddSpot({});
        card.Finish();
        eventIndexedCardFolder = card.Folder();
        WriteFileBytes(card.PdbPath(), ReadFileBytes(indexed));
        CardBuilder::ExecSql(card.PdbPath(), "CREATE INDEX pdb_event ON pdb_0002_000 (event, stime)");
    }
    // And with one on the start time and an expression beside it.
    std::string expressionIndexedCardFolder;
    {
        CardBuilder card(dir.path() + "/expression-indexed", DB_LAYOUT_SQLT3);
        card.AddFile("rec/1.dat");
        card.AddSpot({});
        card.Finish();
        expressionIndexedCardFolder = card.Folder();
        WriteFileBytes(card.PdbPath(), ReadFileBytes(indexed));
        CardBuilder::ExecSql(card.PdbPath(), "CREATE INDEX pdb_expression ON pdb_0002_000 (stime, substr(etime, 12))");
    }
    bench::PrintHeader("card load, first in a fresh process");
    CardLoads(cardFolder, rowCount, "");
    CardLoads(indexedCardFolder, rowCount, ", index on stime");
    CardLoads(eventIndexedCardFolder, rowCount, ", on stime and (event, stime)");
    CardLoads(expressionIndexedCardFolder, rowCount, ", on stime and on (stime, an expression)");
    CardReloads(cardFolder, rowCount, "");
    CardReloads(indexedCardFolder, rowCount, ", index on stime");
    CardReloads(eventIndexedCardFolder, rowCount, ", on stime and (event, stime)");
    CardReloads(expressionIndexedCardFolder, rowCount, ", on stime and on (stime, an expression)");

    // A .sdb of the SQLT_3 layout: a spot every 10 s, six for each dbindex.
    {
        bench::PrintHeader("time-spot database, checked where it is first read");
        CardBuilder card(dir.path() + "/spots", DB_LAYOUT_SQLT3);
        const LocalSeconds start = LocalTime(2013, 1, 1, 0, 0, 0);
        for (int i = 0; i < rowCount; ++i)
            card.AddSpot({0, 1000 * (i % 1000000), i / 6, DbTime(start + 10LL * i), 0, 8});
        card.Finish();
        CardBuilder::ExecSql(card.SdbPath(), "CREATE INDEX sdb_key ON sdb_0002_000 (dbindex)");
        SpotQueries(card.SdbPath(), rowCount, rowCount / 12);
    }
    if (argc > 2 && !std::strcmp(argv[2], "loads")) return 0;
    const MonthForm plainForm = BenchQueries(pdb, "table without an index, warm");
    const MonthForm indexedForm = BenchQueries(indexed, "table with an index on stime, warm");
    bench::PrintHeader("table without an index, first call in a fresh process");
    FirstCalls(pdb, plainForm);
    bench::PrintHeader("table with an index on stime, first call in a fresh process");
    FirstCalls(indexed, indexedForm);

    // 10,000 recordings in 100 folders.
    bench::PrintHeader("card folder scan");
    {
        CardBuilder card(dir.path() + "/scan", DB_LAYOUT_NUMBERED);
        card.AddFile("db/.pdb", "");
        card.AddFile("db/.sdb_00001", "");
        for (int f = 0; f < 100; ++f)
            for (int n = 0; n < 100; ++n) card.AddFile("rec/" + std::to_string(f) + "/" + std::to_string(f * 100 + n) + ".dat", "");
    }
    const std::string root = dir.path() + "/scan";
    size_t oursCount = 0, refCount = 0;
    Compare("ScanCardFolder (10,000 in 100 folders)", 9,
            [&] {
                CCardFolder card;
                std::vector<std::string> list;
                card.ScanCardFolder(root, list);
                oursCount = list.size();
            },
            [&] {
                std::vector<std::string> list;
                PlainWalk(root, list);
                refCount = list.size();
            });
    std::printf("%-40s %zu recordings (reference %zu files)\n", "", oursCount, refCount);
    return 0;
}
