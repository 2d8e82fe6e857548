/*
 * Tests for CCardFolder, which probes a card folder's marker file to pick a database layout, opens
 * the card's index databases through the shared CSQLiteManager instance, and scans the folder tree
 * for recordings. CheckDatabaseLayout reads only m_strFolder. OpenDatabases sets the folder, the
 * layout and both database paths, then passes the paths to the singleton. ScanCardFolder runs on
 * its own: it appends paths to the caller's list and sets the m_bFound flags. Cards are built with
 * CardBuilder in temporary folders. The singleton outlives each test, so one open's connection
 * stays until the next open replaces it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/TestData.h"

using testsupport::CardBuilder;
using testsupport::TempDir;

namespace {

// lstat does not follow links, so a dangling link or a FIFO still counts as present.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Paths of the list relative to the folder.
std::vector<std::string> Relative(const std::vector<std::string>& list, const std::string& folder) {
    std::vector<std::string> out;
    // Each path is assumed to start with folder; when folder ends in '/', the slash goes too, e.g.
    // "/t/" and "/t/a/1.dat" give "a/1.dat".
    for (const std::string& p : list) out.push_back(p.substr(folder.size()));
    return out;
}

}  // namespace

// Per the cases, any regular file named chkfile gives at least the numbered layout, even an empty
// one. SQLT_3 must appear, case sensitive, on the first line and must end by character 31.
// Examples: 25 digits plus the 6 marker characters end at 31, which gives SQLT3; 26 digits end at
// 32, which gives the numbered layout.
TEST(CardFolderProbe, MarkerTextGivesLayout) {
    const struct {
        const char* name;
        const char* marker;  // null: no marker file
        int layout;
    } cases[] = {
        {"no marker", nullptr, DB_LAYOUT_NONE},
        {"empty marker", "", DB_LAYOUT_NUMBERED},
        {"plain marker", "SDCARD\n", DB_LAYOUT_NUMBERED},
        {"SQLT_3 line", "SQLT_3\n", DB_LAYOUT_SQLT3},
        {"SQLT_3 inside the line", "ver=SQLT_3;x\n", DB_LAYOUT_SQLT3},
        {"SQLT_3 without line feed", "SQLT_3", DB_LAYOUT_SQLT3},
        {"lower case", "sqlt_3\n", DB_LAYOUT_NUMBERED},
        {"only on the second line", "card\nSQLT_3\n", DB_LAYOUT_NUMBERED},
        {"ends at character 31", "0123456789012345678901234SQLT_3\n", DB_LAYOUT_SQLT3},
        {"ends at character 32", "01234567890123456789012345SQLT_3\n", DB_LAYOUT_NUMBERED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The marker is written without its terminating NUL, so the empty case makes a zero-byte
        // file.
        if (c.marker) testsupport::WriteFileBytes(dir.File("chkfile"), std::vector<uint8_t>(c.marker, c.marker + strlen(c.marker)));
        CCardFolder card;
        // OpenDatabases is not called here, so the folder and its closing slash are set by hand.
        card.m_strFolder = dir.path() + "/";
        EXPECT_EQ(card.CheckDatabaseLayout(), c.layout);
    }
}

// A directory or a FIFO named chkfile gives no layout. With the FIFO, a blocking open for reading
// would hang the test, since no writer ever comes.
TEST(CardFolderProbe, MarkerMustBeAFile) {
    TempDir dir;
    CCardFolder card;
    card.m_strFolder = dir.path() + "/";
    mkdir(dir.File("chkfile").c_str(), 0755);
    EXPECT_EQ(card.CheckDatabaseLayout(), DB_LAYOUT_NONE);
    // The directory is removed so the FIFO can take the same name.
    rmdir(dir.File("chkfile").c_str());
    ASSERT_EQ(mkfifo(dir.File("chkfile").c_str(), 0644), 0);  // must not block
    EXPECT_EQ(card.CheckDatabaseLayout(), DB_LAYOUT_NONE);
}

// Per the cases, the numbered layout always uses folder/db, even for a folder named ch00. SQLT3
// adds ch00 unless the lower-case text ch00 is already in the folder path, even inside ch00cam.
// Upper-case CH00 does not count, so CH00 still gets ch00/ added.
TEST(CardFolderOpen, DatabasePathsByLayout) {
    const struct {
        const char* sub;  // card folder below the temp folder
        int layout;
        const char* pdb;  // expected, relative to the temp folder
        const char* sdb;
    } cases[] = {
        {"card", DB_LAYOUT_NUMBERED, "card/db/.pdb", "card/db/.sdb"},
        {"card", DB_LAYOUT_SQLT3, "card/ch00/db/.pdb", "card/ch00/db/.sdb"},
        {"card/ch00", DB_LAYOUT_SQLT3, "card/ch00/db/.pdb", "card/ch00/db/.sdb"},
        {"ch00cam/card", DB_LAYOUT_SQLT3, "ch00cam/card/db/.pdb", "ch00cam/card/db/.sdb"},
        {"CH00", DB_LAYOUT_SQLT3, "CH00/ch00/db/.pdb", "CH00/ch00/db/.sdb"},
        {"ch00", DB_LAYOUT_NUMBERED, "ch00/db/.pdb", "ch00/db/.sdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " layout " + std::to_string(c.layout));
        TempDir dir;
        const std::string folder = dir.path() + "/" + c.sub;
        {
            // The builder sits in its own scope so it is destroyed before the card is opened.
            CardBuilder b(folder, c.layout);
            // One stretch is enough for the card to have its databases.
            b.AddStretch({1, 1, testsupport::DbTime(2013, 10, 4), testsupport::DbTime(2013, 10, 4, 1)});
        }
        CCardFolder card;
        EXPECT_TRUE(card.OpenDatabases(folder));  // no closing '/': added
        EXPECT_EQ(card.m_strFolder, folder + "/");
        EXPECT_EQ(card.m_nDbLayout, c.layout);
        EXPECT_EQ(card.m_strPdbPath, dir.path() + "/" + c.pdb);
        EXPECT_EQ(card.m_strSdbPath, dir.path() + "/" + c.sdb);
        // The singleton takes the card's .pdb path, which the next test uses to tell whose
        // connection is open.
        EXPECT_EQ(CSQLiteManager::GetInstance()->m_strPdbPath, card.m_strPdbPath);
    }
}

TEST(CardFolderOpen, RefusedFoldersOpenNothingAndWriteNothing) {
    TempDir good;
    {
        CardBuilder b(good.path(), DB_LAYOUT_NUMBERED);
        b.AddStretch({1, 1, testsupport::DbTime(2013, 10, 4), testsupport::DbTime(2013, 10, 4, 1)});
    }
    CCardFolder card;
    ASSERT_TRUE(card.OpenDatabases(good.path() + "/"));
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    ASSERT_NE(db->m_pPdb, nullptr);

    // No marker: refused before anything is opened; the previous card's
    // connection stays.
    TempDir noMarker;
    // A .pdb is present but there is no marker, so the layout probe alone refuses the folder.
    // m_strPdbPath is left as the bare folder, and the singleton keeps the good card's path and
    // connection.
    CardBuilder(noMarker.path(), DB_LAYOUT_NONE).AddFile("db/.pdb", "");
    EXPECT_FALSE(card.OpenDatabases(noMarker.path() + "/"));
    EXPECT_EQ(card.m_nDbLayout, DB_LAYOUT_NONE);
    EXPECT_EQ(card.m_strPdbPath, noMarker.path() + "/");
    EXPECT_EQ(db->m_strPdbPath, good.path() + "/db/.pdb");
    EXPECT_NE(db->m_pPdb, nullptr);

    // Marker but no .pdb: an open failure, and no database file appears.
    TempDir noPdb;
    // The marker selects SQLT3 and ch00/db exists, but .pdb does not. The open fails, the previous
    // connection is dropped, and no empty database file is created.
    CardBuilder(noPdb.path(), DB_LAYOUT_SQLT3).AddFile("ch00/db/readme", "");
    EXPECT_FALSE(card.OpenDatabases(noPdb.path() + "/"));
    EXPECT_EQ(card.m_nDbLayout, DB_LAYOUT_SQLT3);
    EXPECT_EQ(db->m_pPdb, nullptr);
    EXPECT_FALSE(Exists(noPdb.path() + "/ch00/db/.pdb"));
    EXPECT_FALSE(db->m_strError.empty());
}

// Per the cases, extensions match case-insensitively. .dat and .pdb must match exactly, .sdb may
// carry an _ and digits, and chkfile counts as a whole name or as an extension. With a single file
// in the folder, no case makes the scan return true; only the flags show what was seen.
TEST(CardFolderScan, WhichNamesCount) {
    const struct {
        const char* name;
        bool recording, pdb, sdb, chk;
    } cases[] = {
        {"7.dat", true, false, false, false},
        {"CLIP.DAT", true, false, false, false},
        {"dat", true, false, false, false},  // no dot: the whole name is the extension
        {"7.dat.part", false, false, false, false},
        {"7.data", false, false, false, false},
        {".pdb", false, true, false, false},
        {"A.PDB", false, true, false, false},
        {"x.pdbx", false, false, false, false},
        {".sdb", false, false, true, false},
        {".sdb_00001", false, false, true, false},
        {"x.SDB_123456", false, false, true, false},
        {"chkfile", false, false, false, true},
        {"my.chkfile", false, false, false, true},
        {"CHKFILE", false, false, false, true},
        {"chkfile.txt", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // One byte of content, so no file is empty.
        testsupport::WriteFileBytes(dir.File(c.name), {1});
        CCardFolder card;
        std::vector<std::string> list;
        EXPECT_FALSE(card.ScanCardFolder(dir.path() + "/", list));
        EXPECT_EQ(list.size(), c.recording ? 1u : 0u);
        EXPECT_EQ(card.m_bFoundDat, c.recording);
        EXPECT_EQ(card.m_bFoundPdb, c.pdb);
        EXPECT_EQ(card.m_bFoundSdb, c.sdb);
        EXPECT_EQ(card.m_bFoundChkfile, c.chk);
    }
}

// Sub-folders are sorted in among the files by name, and their recordings are listed in place,
// depth first. Hidden folders are scanned, and case does not decide the order, so y.dat comes
// before Z.dat. Database files are not listed. The list is appended to, not cleared, so "kept"
// stays first.
TEST(CardFolderScan, NaturalOrderWithSubFoldersInPlace) {
    TempDir dir;
    CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
    for (const char* f : {"10.dat", "2.dat", "1.dat", "b/20.dat", "b/3.dat", "a10/1.dat", "a9/1.dat",
                          "a9/deep/er/1.dat", ".hidden/5.dat", "Z.dat", "y.dat", "db/.pdb", "db/.sdb_00001"})
        b.AddFile(f, "x");
    std::vector<std::string> list{"kept"};
    CCardFolder card;
    EXPECT_TRUE(card.ScanCardFolder(dir.path() + "/", list));
    const std::vector<std::string> expected = {
        "kept", ".hidden/5.dat", "1.dat", "2.dat", "10.dat", "a9/1.dat", "a9/deep/er/1.dat", "a10/1.dat",
        "b/3.dat", "b/20.dat", "y.dat", "Z.dat"};
    // Only the entries after "kept" carry the folder prefix.
    std::vector<std::string> got = Relative({list.begin() + 1, list.end()}, dir.path() + "/");
    got.insert(got.begin(), list[0]);
    EXPECT_EQ(got, expected);

    // A second scan starts with cleared flags.
    TempDir empty;
    // A folder without its closing slash works too. The flags are reset at the start of every
    // scan, not merely left from the earlier one.
    EXPECT_FALSE(card.ScanCardFolder(empty.path(), list));
    EXPECT_FALSE(card.m_bFoundDat || card.m_bFoundPdb || card.m_bFoundSdb || card.m_bFoundChkfile);
}

// Digit runs compare by value, so 9.dat comes before 10.dat although byte order would put "10"
// first. When two runs have equal value, the one with more leading zeros comes first (01 before 1,
// 009.dat before 9.dat). The empty name is smallest, and A1 sorts before a2 before a10, ignoring
// case.
TEST(CardFolderScan, NaturalLessOrdersNumbersAsNumbers) {
    std::vector<std::string> names = {"10.dat", "9.dat", "009.dat", "a2", "A1", "a10", "", "x", "1", "01"};
    std::sort(names.begin(), names.end(), NaturalLess);
    const std::vector<std::string> expected = {"", "01", "1", "009.dat", "9.dat", "10.dat", "A1", "a2", "a10", "x"};
    EXPECT_EQ(names, expected);
}

TEST(CardFolderScan, LinksAndSpecialFilesAreNotFollowedOrListed) {
    TempDir dir;
    CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
    b.AddFile("rec/1.dat", "x");
    ASSERT_EQ(symlink(".", dir.File("rec/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", dir.File("rec/up").c_str()), 0);
    ASSERT_EQ(symlink("1.dat", dir.File("rec/2.dat").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("rec/3.dat").c_str(), 0644), 0);
    mkdir(dir.File("rec/4.dat").c_str(), 0755);  // a folder named like a recording
    b.AddFile("rec/4.dat/5.dat", "x");
    std::vector<std::string> list;
    CCardFolder card;
    card.ScanCardFolder(dir.path() + "/", list);
    EXPECT_EQ(Relative(list, dir.path() + "/"), (std::vector<std::string>{"rec/1.dat", "rec/4.dat/5.dat"}));
}

// 1000 nested d/ levels give a path of over 2000 characters, and the scan must still reach the
// file at the bottom.
TEST(CardFolderScan, DeepNestingAndMissingFolders) {
    TempDir dir;
    std::string rel;
    for (int i = 0; i < 1000; ++i) rel += "d/";
    CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
    b.AddFile(rel + "1.dat", "x");
    std::vector<std::string> list;
    CCardFolder card;
    card.ScanCardFolder(dir.path(), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], dir.path() + "/" + rel + "1.dat");

    list.clear();
    EXPECT_FALSE(card.ScanCardFolder(dir.path() + "/missing/", list));
    // An empty folder string fails rather than being read as "/", and a missing folder leaves the
    // list untouched.
    EXPECT_FALSE(card.ScanCardFolder("", list));  // no folder, not the root
    EXPECT_TRUE(list.empty());
}

TEST(CardFolderScan, UnreadableFolderIsSkipped) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    CardBuilder b(dir.path(), DB_LAYOUT_NUMBERED);
    b.AddFile("a/1.dat", "x");
    b.AddFile("b/2.dat", "x");
    b.AddFile("c/3.dat", "x");
    // Removing every permission from b makes it unreadable, so the scan must skip it and go on
    // with c.
    chmod(dir.File("b").c_str(), 0);
    // Permissions do not bind root: scan as an unprivileged user in a child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // As root, the child drops to an unprivileged user id; exit code 77 tells the parent the
        // check cannot run here.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(77);
        // If b is still readable, permissions are not enforced, so the test is skipped rather than
        // failed.
        if (access(dir.File("b").c_str(), R_OK) == 0) _exit(77);
        std::vector<std::string> list;
        CCardFolder card;
        card.ScanCardFolder(dir.path(), list);
        // _exit skips atexit handlers and static destructors in the forked copy of the test
        // process.
        _exit(Relative(list, dir.path() + "/") == std::vector<std::string>{"a/1.dat", "c/3.dat"} ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Read access is given back before any assertion can return, so the temporary folder can still
    // be removed.
    chmod(dir.File("b").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop permissions here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each layout is paired with one recording format. The second clip starts 60 s after the first, in
// rec/b, with file number 9.
TEST(CardFolderScan, BuiltCardWithRecordingsHasEveryKind) {
    const struct {
        int layout, format;
    } cases[] = {{DB_LAYOUT_NUMBERED, RECORDING_FORMAT_TOVRA}, {DB_LAYOUT_SQLT3, RECORDING_FORMAT_MIREX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        TempDir dir;
        std::vector<std::string> files;
        {
            CardBuilder b(dir.path(), c.layout);
            testsupport::ClipSpec clip;
            clip.start = testsupport::LocalTime(2013, 10, 4, 10, 0, 0);
            clip.seconds = 2;
            files.push_back(b.AddClip(10, c.format, clip));
            clip.start += 60;
            files.push_back(b.AddClip(9, c.format, clip, "rec/b"));
        }
        CCardFolder card;
        ASSERT_TRUE(card.OpenDatabases(dir.path()));
        // m_strFolder comes from OpenDatabases, with its closing slash already added.
        EXPECT_TRUE(card.ScanCardFolder(card.m_strFolder, card.m_arrFiles));
        EXPECT_EQ(card.m_arrFiles, (std::vector<std::string>{dir.path() + "/rec/10.dat", dir.path() + "/rec/b/9.dat"}));
        EXPECT_EQ(card.m_arrFiles, files);
        // The format is read from the file's content, not from its name.
        EXPECT_EQ(DetectFileFormat(files[0]), c.format);

        // The index leads to the recording: its stretch, then its first spot.
        CSQLiteManager* db = CSQLiteManager::GetInstance();
        db->QueryPdbDay(2013, 10, 4);
        ASSERT_EQ(db->m_vecPdb.size(), 2u);
        EXPECT_EQ(db->m_vecPdb[0]->fileNumber, 10);
        // Stored times have 1900 taken from the year and 1 from the month, so 2013-10-04 is stored
        // as "0113-09-04". The 2-second clip ends at :02.
        EXPECT_EQ(db->m_vecPdb[0]->startTime, "0113-09-04 10:00:00");
        EXPECT_EQ(db->m_vecPdb[0]->endTime, "0113-09-04 10:00:02");
        // The second stretch is clip 9, started at 10:01:00. Its first spot is at file offset 0,
        // and the next spot comes one second later, further into the file.
        ASSERT_TRUE(db->QuerySdb(db->m_vecPdb[1], card.m_nDbLayout));
        ASSERT_EQ(db->m_vecSdb.size(), 2u);
        EXPECT_EQ(db->m_vecSdb[0]->fileNumber, 9);
        EXPECT_EQ(db->m_vecSdb[0]->fileOffset, 0);
        EXPECT_GT(db->m_vecSdb[1]->fileOffset, 0);
        EXPECT_EQ(db->m_vecSdb[1]->spotTime, "0113-09-04 10:01:01");
    }
}
