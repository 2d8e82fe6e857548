// The database fuzz target as a plain test, on a card it found: a page whose
// free-space bookkeeping is off, which SQLite's own check stops at (calling
// the pages below it never used) while every row still reads.
#include <gtest/gtest.h>

#include <string>

#include "support/TestData.h"

#include "fuzz/pdb_fuzz.cpp"

// libFuzzer's own mutator is not linked here; the custom one is not run.
extern "C" size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t) { return size; }

namespace {

TEST(PdbFuzzTarget, APageWithItsFreeSpaceOffReadsAndThePagesBelowItAreNoFault) {
    const std::string card = std::string(LUMIVO_TEST_DATA) + "/../../fuzz/seeds/pdb_fuzz/page-free-space-off-rows-read.pdb";
    ASSERT_EQ(LLVMFuzzerInitialize(nullptr, nullptr), 0);
    std::vector<uint8_t> input = testsupport::ReadFileBytes(card);
    ASSERT_FALSE(input.empty());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(("file:" + card + "?mode=ro&immutable=1").c_str(), &db,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    std::string check;
    sqlite3_exec(
        db, "PRAGMA quick_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += std::string(values[0] ? values[0] : "") + "\n";
            return 0;
        },
        &check, nullptr);
    sqlite3_close(db);
    EXPECT_NE(check.find("free space corruption"), std::string::npos) << check;
    EXPECT_NE(check.find("never used"), std::string::npos) << check;

    CSQLiteManager manager;
    ASSERT_TRUE(manager.Open(card, card));
    EXPECT_TRUE(manager.CheckPdbReadable()) << manager.m_strError;

    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
