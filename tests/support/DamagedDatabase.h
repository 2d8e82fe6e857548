#pragma once
// Damage to a card's index database as a failing card leaves it: bytes
// garbled or pages zeroed in place, for tests of what the player makes of it.
// Each change answers false when the file is too short for it or cannot be
// written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Overwrites length bytes from `at` with a fixed garbage pattern.
[[nodiscard]] bool Garble(const std::string& path, size_t at, size_t length);
// Garbles 64 bytes of the page after the schema's: the first table's.
[[nodiscard]] bool GarbleTablePage(const std::string& dbPath);
// The pages (numbered from 1) of one table or index, root first; leaves and
// interior pages as SQLite's page statistics list them.
struct BtreePage {
    uint32_t number;
    bool leaf;
};
std::vector<BtreePage> PagesOf(const std::string& dbPath, const std::string& name);
// Size of the database's pages.
size_t PageSize(const std::string& dbPath);
// Fills a page (numbered from 1) with zero bytes.
[[nodiscard]] bool ZeroPage(const std::string& dbPath, uint32_t page);
// Writes `count` bytes from a seeded generator at `at`.
[[nodiscard]] bool RandomBytes(const std::string& dbPath, size_t at, size_t count, uint32_t seed);
// Where the cells of a b-tree page begin (from its header), as a file offset.
size_t CellContentOffset(const std::string& dbPath, uint32_t page);
// Rewrites the type byte that one column (from 0) has in the record header
// of the row `rowid` of a table, in place: the row's other bytes and every
// other row stay as they were. False when the row is not on a leaf of the
// table, its record does not lie wholly on that page, or the column's type
// takes more than one byte.
[[nodiscard]] bool SetColumnTypeByte(const std::string& dbPath, const std::string& table, int64_t rowid, int column,
                                     uint8_t type);

// Edits of one index as a failing card might leave it, its table untouched.
// An entry is named by its row's id (the last value of its record); each
// answers false when an entry does not lie wholly on one page of the index.
// Rewrites the stored bytes of one value (from 0) of each entry in place;
// the new bytes must be as long as the old (a one-byte integer, a text of
// the same length).
[[nodiscard]] bool SetIndexEntryBytes(const std::string& dbPath, const std::string& index,
                                      const std::vector<int64_t>& rowids, int value, const std::string& bytes);
// Takes the entry off its leaf (not the leaf's only one).
[[nodiscard]] bool DropIndexEntry(const std::string& dbPath, const std::string& index, int64_t rowid);
// Lists the first entry of the first leaf with room for it twice, as an
// entry the table lacks.
[[nodiscard]] bool RepeatIndexEntry(const std::string& dbPath, const std::string& index);

// Damage that leaves every entry whole and in its place on its page, as a
// card's failing writes or a stray tool might leave it.
// The middle leaf of a table or index (0 when it has none).
uint32_t MiddleLeaf(const std::string& dbPath, const std::string& name);
// Where the entry of row `rowid` of an index lies: its page and its place
// among the page's cells. False when no entry lies wholly on one page.
[[nodiscard]] bool IndexCellOf(const std::string& dbPath, const std::string& index, int64_t rowid, uint32_t* page,
                               int* cell);
// Cells listed on a b-tree page (numbered from 1).
int CellCount(const std::string& dbPath, uint32_t page);
// Swaps two cell pointers of a page: its entries a and b (from 0) trade
// places, 4 bytes changed.
[[nodiscard]] bool SwapCells(const std::string& dbPath, uint32_t page, int a, int b);
// Lists a page's cells in the reverse order.
[[nodiscard]] bool ReverseCells(const std::string& dbPath, uint32_t page);
// Takes the entry `cell` (from 0) off its page (not the page's only one);
// its bytes stay, unlisted.
[[nodiscard]] bool DropCell(const std::string& dbPath, uint32_t page, int cell);
// Lists the entry `cell` of a page twice in a row, when the page has room
// for one more cell pointer.
[[nodiscard]] bool RepeatCell(const std::string& dbPath, uint32_t page, int cell);
// Adds one to the last stored byte of a value (from 0) of the entry `cell`
// of an index's leaf page, its length and type kept: '...:00' reads '...:01'.
[[nodiscard]] bool BumpIndexValue(const std::string& dbPath, uint32_t page, int cell, int value);
// Lowers by `by` the key of the cell `cell` of a table's interior page (the
// largest row id its child may hold), its stored length kept: the rows
// read in order as before, while a search by row id goes astray.
[[nodiscard]] bool LowerTableKey(const std::string& dbPath, uint32_t page, int cell, int by);
// Rewrites the text the schema keeps for a table or an index (the CREATE
// statement), its b-tree as it was built.
[[nodiscard]] bool RewriteSchemaSql(const std::string& dbPath, const std::string& name, const std::string& sql);


// Damage to the file as a whole, every b-tree page well formed.
// Cuts the file to its first `bytes` bytes, as a card pulled out while the
// camera wrote it leaves it.
[[nodiscard]] bool CutShort(const std::string& path, size_t bytes);
// Where such a card leaves a database of `bytes` bytes in pages of `page`:
// inside its second page, half way at a page end, without its last page,
// and 100 bytes into its last page (SQLite reads the rest of it as zeros).
struct CutPoint {
    const char* where;
    size_t (*at)(size_t bytes, size_t page);
};
extern const CutPoint kCutPoints[4];
// Cuts the database short at `cut`.
[[nodiscard]] bool CutShortAt(const std::string& dbPath, const CutPoint& cut);
// The overflow pages of the row `rowid` of a table, in the order of its
// chain; empty when the row has none.
std::vector<uint32_t> OverflowPagesOf(const std::string& dbPath, const std::string& table, int64_t rowid);
// Rewrites the page number an overflow page begins with: the next page of
// its chain (0 ends it).
[[nodiscard]] bool SetNextPage(const std::string& dbPath, uint32_t page, uint32_t next);
// Lists `page` as the first free page of the freelist's first trunk.
[[nodiscard]] bool PointFreelistAt(const std::string& dbPath, uint32_t page);

}  // namespace testsupport
