// Reading a card never changes it. Whatever state the camera left its index
// databases in (rollback journal mode, write-ahead logging, a log not yet
// copied back, a transaction cut short with a hot journal), loading the card
// and running every query leaves its tree as it was, and the rows read are
// those a normal read-write open of a copy of the card gives.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recording/CardDatabase.h"
#include "recording/CardFolder.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The states a camera may leave a database in; the last two hold changes that exist only outside
// the main database file.
enum DbState { CLEAN_ROLLBACK, WAL_CHECKPOINTED, WAL_LOG_LEFT, HOT_JOURNAL };

// Gives the names used in the parameterized test names; any value not listed falls to HotJournal.
const char* StateName(int state) {
    switch (state) {
    case CLEAN_ROLLBACK: return "RollbackJournalMode";
    case WAL_CHECKPOINTED: return "WalMode";
    case WAL_LOG_LEFT: return "UncheckpointedWal";
    default: return "HotJournal";
    }
}

// Everything of a folder tree that reading must not change.
struct Entry {
    // File type bits only, so a file replaced by a link or a directory shows up.
    int type = 0;  // S_IFMT bits
    unsigned mode = 0;
    int64_t size = 0;
    // Modification time in nanoseconds, so even a rewrite of identical bytes is caught.
    int64_t mtimeNs = 0;
    std::vector<uint8_t> bytes;
    // The defaulted comparison covers every field, so any change of type, mode, size, time or
    // content makes two trees differ.
    bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

// lstat is used, so links are recorded, not followed. A path that vanishes between listing and
// lstat is skipped. The root itself is stored under the key ".", which records its own mode and
// time.
Tree Snapshot(const std::string& root) {
    Tree tree;
    auto add = [&](const fs::path& p) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        Entry e;
        e.type = st.st_mode & S_IFMT;
        e.mode = st.st_mode & 07777;
        e.size = st.st_size;
        e.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) e.bytes = ReadFileBytes(p.string());
        tree[fs::relative(p, root).string()] = std::move(e);
    };
    add(root);
    for (const auto& e : fs::recursive_directory_iterator(root)) add(e.path());
    return tree;
}

std::string Names(const Tree& t) {
    std::string out;
    for (const auto& [name, e] : t) out += name + " ";
    return out;
}

// Every part is followed by '|', e.g. {"a","b"} gives "a|b|", so empty parts still keep their
// place.
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += p + "|";
    return out;
}

// Columns in the same order and form as the pdb branch of PlainRows, so manager records and raw
// rows compare as strings.
std::string RowText(const PdbRecord& r) {
    return Join({r.column0Text, std::to_string(r.fileNumber), std::to_string(r.dbIndex), r.startTime, r.endTime,
                 std::to_string(r.column5), std::to_string(r.column6), std::to_string(r.column7),
                 std::to_string(r.column8)});
}

std::string RowText(const SdbRecord& r) {
    return Join({std::to_string(r.fileNumber), std::to_string(r.fileOffset), std::to_string(r.column2), r.spotTime,
                 std::to_string(r.column4), std::to_string(r.timeOffset), std::to_string(r.event)});
}

// A NULL column reads as "", the same as empty text.
std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// Rows of one SELECT as the manager's records would print them.
std::vector<std::string> PlainRows(sqlite3* db, const std::string& sql, bool pdb, int layout) {
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    // If prepare fails, st stays null, the first step returns an error, and no rows are returned.
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto i = [&](int col) { return std::to_string(sqlite3_column_int(st, col)); };
        if (pdb) {
            rows.push_back(Join({Text(st, 0), i(1), i(2), Text(st, 3), Text(st, 4), i(5), i(6), i(7), i(8)}));
        } else {
            // The SQLT3 layout stores the event as a number, while the numbered layout stores text
            // that is mapped to the same code.
            const int event = layout == DB_LAYOUT_SQLT3 ? sqlite3_column_int(st, 6)
                                                        : EventCodeFromText(Text(st, 6).c_str());
            rows.push_back(Join({i(0), i(1), i(2), Text(st, 3), i(4), i(5), std::to_string(event)}));
        }
    }
    sqlite3_finalize(st);
    return rows;
}

template <class R>
std::vector<std::string> Rows(const std::vector<R*>& list) {
    std::vector<std::string> out;
    for (const R* r : list) out.push_back(RowText(*r));
    return out;
}

// A normal read-write open of a copy of the card, where SQLite may roll back
// and checkpoint as it likes.
class ReferenceCard {
public:
    // The card is copied recursively into this object's own folder, and root_ keeps the original
    // so card paths can be mapped into the copy.
    ReferenceCard(const std::string& card, const std::string& pdbPath, int layout) : layout_(layout) {
        fs::copy(card, dir_.path() + "/card", fs::copy_options::recursive);
        root_ = card;
        pdb_ = Open(pdbPath);
    }
    ~ReferenceCard() {
        // pdb_ is also held in open_, so it is closed here too.
        for (auto& [path, db] : open_) sqlite3_close(db);
    }
    std::vector<std::string> Pdb(const std::string& where = "") {
        return PlainRows(pdb_, "SELECT * FROM pdb_0002_000 " + where, true, layout_);
    }
    std::vector<std::string> Sdb(const std::string& sdbPath, const PdbRecord& r) {
        // SQLT3 finds a stretch's spots by its dbindex; the numbered layout finds them by the
        // stretch's time window, start included and end excluded.
        const std::string sql = layout_ == DB_LAYOUT_SQLT3
                                    ? "SELECT * FROM sdb_0002_000 where dbindex = " + std::to_string(r.dbIndex)
                                    : "SELECT * FROM sdb_0002_000 where spottime >= '" + r.startTime +
                                          "' AND spottime < '" + r.endTime + "'";
        return PlainRows(Open(sdbPath), sql, false, layout_);
    }

private:
    // Connections are cached by path, so each copied database is opened once. Without
    // SQLITE_OPEN_CREATE, a missing file fails instead of being made.
    sqlite3* Open(const std::string& cardPath) {
        const std::string path = dir_.path() + "/card/" + fs::relative(cardPath, root_).string();
        sqlite3*& db = open_[path];
        if (!db) {
            EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
        }
        return db;
    }
    TempDir dir_;
    std::string root_;
    int layout_;
    sqlite3* pdb_ = nullptr;
    std::map<std::string, sqlite3*> open_;
};

// The rows an open that ignores everything beside the database file sees.
std::vector<std::string> BareFileRows(const std::string& dbPath, int layout) {
    TempDir dir;
    WriteFileBytes(dir.File("bare.db"), ReadFileBytes(dbPath));
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(dir.File("bare.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        rows = PlainRows(db, "SELECT * FROM pdb_0002_000", true, layout);
    sqlite3_close(db);
    return rows;
}

// Points TMPDIR at a folder of the test's own for the private copies.
class ScopedTmpDir {
public:
    // The earlier TMPDIR, or its absence, is saved so the destructor can put it back exactly.
    ScopedTmpDir() {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (had_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // Counts only top-level entries, one per private copy.
    size_t Entries() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++n;
        return n;
    }

private:
    TempDir dir_;
    bool had_ = false;
    std::string saved_;
};

// Parameters are the layout, then the database state.
class CardNeverWritten : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    int layout() const { return std::get<0>(GetParam()); }
    int state() const { return std::get<1>(GetParam()); }

    // Three recordings over two days, their stretches and time spots, then
    // every database put in the state under test.
    void SetUp() override {
        card_ = dir_.path() + "/card/";
        CardBuilder b(card_, layout());
        // The first clip starts 10 s before midnight and lasts 20 s, so it runs into 1 November.
        const LocalSeconds starts[] = {LocalTime(2013, 10, 31, 23, 59, 50), LocalTime(2013, 11, 1, 8, 0, 0),
                                       LocalTime(2013, 11, 1, 9, 30, 0)};
        for (int n = 1; n <= 3; ++n) {
            ClipSpec clip;
            clip.start = starts[n - 1];
            clip.seconds = 20;
            clip.fps = 2;
            clip.dummySize = 16;
            // Clip 2 uses the TOVRA format and the others MIREX, so both formats appear on one
            // card.
            b.AddClip(n, n == 2 ? RECORDING_FORMAT_TOVRA : RECORDING_FORMAT_MIREX, clip);
        }
        b.Finish();
        pdb_ = b.PdbPath();
        sdb_ = b.SdbPath();
        for (int n = 1; n <= 3; ++n) sdbFor_[n] = b.SdbPathFor(n);

        // Consecutive equal .sdb paths are merged, so a database shared by several files is put
        // into its state only once.
        std::vector<std::string> dbs = {pdb_};
        for (int n = 1; n <= 3; ++n)
            if (dbs.back() != sdbFor_[n]) dbs.push_back(sdbFor_[n]);
        for (const std::string& db : dbs) {
            const bool isPdb = db == pdb_;
            // Changes a naive read of the database file alone would get wrong.
            const std::string change =
                isPdb ? "INSERT INTO pdb_0002_000 SELECT c0, fileno + 10, dbindex + 10, stime, etime, event, 7, 8, 9 "
                        "FROM pdb_0002_000; UPDATE pdb_0002_000 SET c6 = 42 WHERE fileno = 1;"
                      : "UPDATE sdb_0002_000 SET fileoffset = fileoffset + 1000000; DELETE FROM sdb_0002_000 "
                        "WHERE rowid % 3 = 0;";
            switch (state()) {
            // WAL_CHECKPOINTED only switches the journal mode; CLEAN_ROLLBACK leaves the database
            // as built.
            case WAL_CHECKPOINTED: CardBuilder::SetWalMode(db); break;
            case WAL_LOG_LEFT: CardBuilder::LeaveUncheckpointedWal(db, change); break;
            case HOT_JOURNAL: CardBuilder::LeaveHotJournal(db, change); break;
            default: break;
            }
        }
    }

    TempDir dir_;
    std::string card_, pdb_, sdb_;
    std::map<int, std::string> sdbFor_;
};

TEST_P(CardNeverWritten, TreeUnchangedAndRowsAsANormalOpenReadsThem) {
    // Taken before the reference copy, since copying is also a read that must change nothing.
    const Tree before = Snapshot(card_);
    ReferenceCard reference(card_, pdb_, layout());
    // Confirms the fixture really needs recovery; otherwise the row checks below would prove
    // nothing.
    if (state() == WAL_LOG_LEFT || state() == HOT_JOURNAL) {
        // The fixture needs recovery: the database file alone reads otherwise.
        EXPECT_NE(BareFileRows(pdb_, layout()), reference.Pdb());
    }
    // Private copies now go into a folder this test can count.
    ScopedTmpDir tmp;
    auto unchanged = [&](const char* step) {
        const Tree now = Snapshot(card_);
        EXPECT_TRUE(now == before) << "after " << step << ": " << Names(now) << " vs " << Names(before);
    };
    {
        CCardFolder folder;
        folder.m_strFolder = card_;
        EXPECT_EQ(folder.CheckDatabaseLayout(), layout());
        std::vector<std::string> list;
        EXPECT_TRUE(folder.ScanCardFolder(card_, list));
        EXPECT_EQ(list.size(), 3u);
        unchanged("the folder check and scan");

        CSQLiteManager db;
        ASSERT_TRUE(db.Open(pdb_, sdb_)) << db.m_strError;
        unchanged("Open");

        // Besides returning the time, this loads every stretch into m_vecPdb, which is compared
        // with a full select.
        const char* last = db.GetLastRecordTime();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(Rows(db.m_vecPdb), reference.Pdb());
        unchanged("GetLastRecordTime");
        // Keeps the list of all stretches for the per-stretch .sdb checks, since later queries
        // replace m_vecPdb.
        const std::vector<PdbRecord*> all = db.m_vecPdb;

        // The month map is a new[] array that the caller owns. Entry 0 is 1 November, which has
        // stretches from all three clips; entry 1 is 2 November, which has none.
        std::unique_ptr<BYTE[]> map(db.GetMonthMap(2013, 11));
        ASSERT_TRUE(map);
        EXPECT_EQ(map[0], 1);
        EXPECT_EQ(map[1], 0);
        unchanged("GetMonthMap");

        db.QueryPdbDay(2013, 11, 1);
        // The upper bound "0113-10-01 24:00:00" sorts after every time of 1 November as text.
        EXPECT_EQ(Rows(db.m_vecPdb),
                  reference.Pdb("where stime >= '" + DbTime(2013, 11, 1) + "' AND stime < '0113-10-01 24:00:00'"));
        unchanged("QueryPdbDay");

        const std::string from = DbTime(2013, 10, 1), to = DbTime(2013, 12, 1);
        db.QueryPdbEventTS(from.c_str(), to.c_str());
        EXPECT_EQ(Rows(db.m_vecPdb),
                  reference.Pdb("where event = 'TS' AND stime >= '" + from + "' AND stime < '" + to + "'"));
        db.QueryPdbByEvent(EVENT_CR, from.c_str(), to.c_str());
        // EVENT_CR matches stored event 8 in the reference query.
        EXPECT_EQ(Rows(db.m_vecPdb), reference.Pdb("where event = 8 AND stime >= '" + from + "' AND stime < '" + to + "'"));
        unchanged("the event queries");

        // In the change states, this includes the stretches copied with file numbers 11 to 13.
        for (const PdbRecord* r : all) {
            SCOPED_TRACE(RowText(*r));
            const bool known = sdbFor_.count(r->fileNumber) > 0;
            const bool opened = db.QuerySdb(r, layout());
            unchanged("QuerySdb");
            // The numbered layout keeps one .sdb per file, so a stretch with no file has no
            // database to open. SQLT3 shares one .sdb, which sdbFor_[1] names.
            if (layout() == DB_LAYOUT_NUMBERED && !known) {
                EXPECT_FALSE(opened);  // no such database, and none is made
                continue;
            }
            ASSERT_TRUE(opened) << db.m_strError;
            EXPECT_EQ(Rows(db.m_vecSdb), reference.Sdb(sdbFor_[known ? r->fileNumber : 1], *r));
        }
        // Private copies exist only while a recovered database is open.
        EXPECT_EQ(tmp.Entries() > 0, state() == WAL_LOG_LEFT || state() == HOT_JOURNAL);
    }
    // Leaving the scope destroys the manager and the folder, closing every connection.
    unchanged("closing");
    EXPECT_EQ(tmp.Entries(), 0u) << "private copies are removed";
}

// Eight cases, named e.g. Sqlt3_HotJournal.
INSTANTIATE_TEST_SUITE_P(LayoutsAndStates, CardNeverWritten,
                         ::testing::Combine(::testing::Values(DB_LAYOUT_NUMBERED, DB_LAYOUT_SQLT3),
                                            ::testing::Values(CLEAN_ROLLBACK, WAL_CHECKPOINTED, WAL_LOG_LEFT,
                                                              HOT_JOURNAL)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == DB_LAYOUT_SQLT3 ? "Sqlt3_" : "Numbered_") +
                                    StateName(std::get<1>(info.param));
                         });

// A missing database is an open failure and is not made; a private copy goes
// when its connection is replaced.
TEST(CardDatabase, MissingFileAndCopiesReplaced) {
    // A card folder with no database in it.
    TempDir card;
    ScopedTmpDir tmp;
    CCardDatabase db;
    std::string error;
    // The open fails, creates no .pdb and makes no private copy.
    EXPECT_FALSE(db.Open(card.File(".pdb"), &error));
    EXPECT_FALSE(fs::exists(card.File(".pdb")));
    EXPECT_EQ(tmp.Entries(), 0u);

    CardBuilder::ExecSql(card.File(".pdb"), "CREATE TABLE pdb_0002_000 (a); INSERT INTO pdb_0002_000 VALUES (1);");
    // The hot journal makes the open read from a private copy.
    CardBuilder::LeaveHotJournal(card.File(".pdb"), "INSERT INTO pdb_0002_000 VALUES (2);");
    ASSERT_TRUE(db.Open(card.File(".pdb"), &error)) << error;
    EXPECT_TRUE(db.ReadsCopy());
    EXPECT_EQ(tmp.Entries(), 1u);
    // Reopening replaces the earlier copy instead of adding another, so the count stays at 1.
    ASSERT_TRUE(db.Open(card.File(".pdb"), &error)) << error;
    EXPECT_EQ(tmp.Entries(), 1u);
    db.Close();
    EXPECT_EQ(tmp.Entries(), 0u);

    // A path with characters that mean something in a URI.
    const std::string odd = card.File("a?b#c%20d&e.pdb");
    CardBuilder::ExecSql(odd, "CREATE TABLE pdb_0002_000 (a);");
    ASSERT_TRUE(db.Open(odd, &error)) << error;
    // A clean database is read in place, with no copy.
    EXPECT_FALSE(db.ReadsCopy());
}

}  // namespace
