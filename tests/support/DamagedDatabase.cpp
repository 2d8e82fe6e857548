/*
 * Damages SQLite database files in precise, repeatable ways for tests by editing their bytes
 * directly. Most functions read the whole file and find a page, a cell pointer array or a record
 * by walking the file format (the page size from the header, b-tree page headers, varint record
 * headers). They change a copy of the bytes and write it back, answering false when the file or
 * the structure found does not fit the request. PagesOf asks SQLite's dbstat table which pages
 * belong to a table or index, and the cell-level helpers build on that list. FindIndexCell finds
 * an index entry by the rowid stored as its last column; page numbers count from 1, as in the file
 * format.
 */
#include "support/DamagedDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "support/TestData.h"

namespace testsupport {

namespace {

// Reads the whole file, replaces with.size() bytes from offset at and writes it back; a file too
// short to hold the whole range is left untouched and gives false.
bool Overwrite(const std::string& path, size_t at, const std::vector<uint8_t>& with) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < at + with.size()) return false;
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return WriteFileBytes(path, bytes);
}

// A b-tree varint at bytes[at] (at most 9 bytes); *at moves past it.
uint64_t ReadVarint(const std::vector<uint8_t>& bytes, size_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 9 && *at < bytes.size(); ++i) {
        const uint8_t b = bytes[(*at)++];
        // The ninth byte adds all eight of its bits, so nine bytes hold a full 64 bits; earlier
        // bytes add seven each, e.g. 0x81 0x00 gives 1 << 7 = 128.
        if (i == 8) return (v << 8) | b;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    return v;
}

// Bytes that a value of this serial type takes in a record's body.
size_t SerialBytes(uint64_t type) {
    // Types 1-6 are integers of 1, 2, 3, 4, 6 and 8 bytes and 7 is a float; 0, 8 and 9 (NULL and
    // the constants 0 and 1) take no bytes, nor do 10 and 11 here; from 12 on, blobs (even) and
    // texts (odd) take (type - 12) / 2 bytes, e.g. type 19 is a 3-byte text.
    static const size_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? kFixed[type] : size_t((type - 12) / 2);
}

// A big-endian integer of `size` bytes, sign-extended.
int64_t ReadInt(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    if (size == 0) return 0;
    // The first byte is read as signed so the value keeps its sign, e.g. FF FE with size 2 gives
    // -1 * 256 + 254 = -2.
    int64_t v = int8_t(bytes[at]);
    for (size_t i = 1; i < size; ++i) v = v * 256 + bytes[at + i];
    return v;
}

// One entry of an index where it lies in the file.
struct IndexCell {
    size_t head = 0;    // the page's header
    size_t page = 0;    // the page's first byte
    int cell = 0;       // its place among the page's cells
    size_t record = 0;  // the record's first byte
    bool leaf = false;
};

// The entry of row `rowid` on a page of `index` (leaves and interior pages
// alike: an index keeps entries on both), its record wholly on the page.
// `rowid` -1 takes the first entry of the first leaf with room for one more
// cell pointer.
bool FindIndexCell(const std::vector<uint8_t>& bytes, size_t size, const std::vector<BtreePage>& pages,
                   int64_t rowid, IndexCell* found) {
    if (size == 0) return false;
    for (const BtreePage& p : pages) {
        // Page numbers start at 1, and page 1's b-tree header follows the 100-byte file header.
        const size_t page = (p.number - 1) * size;
        const size_t head = page + (p.number == 1 ? 100 : 0);
        // Only index pages are looked at (0x0A an index leaf, 0x02 an interior index page); pages
        // reaching past the file's end are skipped.
        if (bytes.size() < page + size || (bytes[head] != 0x0A && bytes[head] != 0x02)) continue;
        const bool leaf = bytes[head] == 0x0A;
        // An interior page header has four more bytes, the right child's page number, so its cell
        // pointers start at 12 rather than 8.
        const size_t pointers = head + (leaf ? 8 : 12);
        const int cells = bytes[head + 3] << 8 | bytes[head + 4];
        if (rowid < 0) {
            // The start of the cell content area, where 0 stands for 65536; one more pointer needs
            // two free bytes between the pointer array's end and that start.
            const size_t content = size_t(bytes[head + 5]) << 8 | bytes[head + 6];
            if (!leaf || cells == 0 || pointers + 2 * size_t(cells) + 2 > page + (content ? content : 65536)) continue;
            *found = {head, page, 0, 0, leaf};
            return true;
        }
        for (int c = 0; c < cells; ++c) {
            // On interior pages each cell begins with a 4-byte child page number before its
            // payload size.
            size_t at = page + (size_t(bytes[pointers + 2 * c]) << 8 | bytes[pointers + 2 * c + 1]) + (leaf ? 0 : 4);
            if (at >= page + size) continue;
            const uint64_t payload = ReadVarint(bytes, &at);
            if (at + payload > page + size) continue;  // part of it on overflow pages
            const size_t record = at;
            const uint64_t headerBytes = ReadVarint(bytes, &at);
            // The header's serial types are walked to its end; body sums the sizes of every column
            // but the last, so it ends at the last column's bytes and type keeps that column's
            // serial type.
            size_t body = record + headerBytes;
            uint64_t type = 0;
            while (at < record + headerBytes) {
                type = ReadVarint(bytes, &at);
                if (at < record + headerBytes) body += SerialBytes(type);
            }
            // Only an integer last column can match: types 8 and 9 stand for 0 and 1, types 1-6
            // are read from the body, and NULL, float, text and blob entries are skipped.
            const int64_t id = type == 8 ? 0 : type == 9 ? 1 : type >= 1 && type <= 6 ? ReadInt(bytes, body, SerialBytes(type)) : -1;
            if (type > 9 || type == 7 || type == 0 || id != rowid) continue;
            *found = {head, page, c, record, leaf};
            return true;
        }
    }
    return false;
}

// The header of a b-tree page as a file offset (page 1 holds the file's header first).
size_t PageHead(size_t pageSize, uint32_t page) { return (page - 1) * pageSize + (page == 1 ? 100 : 0); }

// Where a page's cell pointers begin, or 0 when the page is no b-tree page.
size_t CellPointers(const std::vector<uint8_t>& bytes, size_t pageSize, uint32_t page) {
    // Answers 0 for page 0, an unknown page size or a page past the file's end; a real pointer
    // array never starts at offset 0, since even page 1's lies after the 100-byte file header.
    if (page == 0 || pageSize == 0 || bytes.size() < size_t(page) * pageSize) return 0;
    const size_t head = PageHead(pageSize, page);
    // Leaf pages (0x0A index, 0x0D table) have an 8-byte header, interior pages (0x02 index, 0x05
    // table) a 12-byte one.
    switch (bytes[head]) {
    case 0x0A:
    case 0x0D:
        return head + 8;
    case 0x02:
    case 0x05:
        return head + 12;
    default:
        return 0;
    }
}

// Exchanges two 2-byte cell pointers; the cells' bytes stay where they are, only the order in
// which the page lists them changes.
void SwapPointers(std::vector<uint8_t>& bytes, size_t pointers, int a, int b) {
    std::swap(bytes[pointers + 2 * size_t(a)], bytes[pointers + 2 * size_t(b)]);
    std::swap(bytes[pointers + 2 * size_t(a) + 1], bytes[pointers + 2 * size_t(b) + 1]);
}

// The cell count from header bytes 3-4, or 0 when the page is no b-tree page.
int Cells(const std::vector<uint8_t>& bytes, size_t pageSize, uint32_t page) {
    if (!CellPointers(bytes, pageSize, page)) return 0;
    const size_t head = PageHead(pageSize, page);
    return bytes[head + 3] << 8 | bytes[head + 4];
}

}  // namespace

bool Garble(const std::string& path, size_t at, size_t length) {
    std::vector<uint8_t> with(length);
    // A fixed pattern, so each run damages the same bytes the same way; it begins A5 A4 A7 A6 and
    // repeats every 256 bytes.
    for (size_t i = 0; i < length; ++i) with[i] = uint8_t(0xA5 ^ i);
    return Overwrite(path, at, with);
}

size_t PageSize(const std::string& dbPath) {
    const std::vector<uint8_t> head = ReadFileBytes(dbPath);
    if (head.size() < 18) return 0;
    // The page size is stored big-endian in header bytes 16-17; the value 1 stands for 65536,
    // which two bytes cannot hold.
    const size_t page = size_t(head[16]) << 8 | head[17];
    return page == 1 ? 65536 : page;
}

bool GarbleTablePage(const std::string& dbPath) {
    const size_t page = PageSize(dbPath);
    // Offset page size is where the second page begins; its first 64 bytes are overwritten, and a
    // file without a readable header gives false.
    return page > 0 && Garble(dbPath, page, 64);
}

std::vector<BtreePage> PagesOf(const std::string& dbPath, const std::string& name) {
    std::vector<BtreePage> pages;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // dbstat lists each page of the named table or index with its path in the b-tree, so ordering
    // by path puts the root first and the rest in tree order; a failed open or prepare answers an
    // empty list.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT pageno, pagetype FROM dbstat WHERE name = ?1 ORDER BY path", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            // Overflow pages are left out, so the list holds only b-tree pages, each marked leaf
            // or not.
            if (type && std::string(type) == "overflow") continue;
            pages.push_back({uint32_t(sqlite3_column_int(st, 0)), type && std::string(type) == "leaf"});
        }
    }
    // Both calls accept null, so this cleanup also runs after a failed open or prepare.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

bool ZeroPage(const std::string& dbPath, uint32_t page) {
    const size_t size = PageSize(dbPath);
    // The whole page becomes zeros, type byte included; page 0 and an unreadable page size give
    // false.
    return page > 0 && size > 0 && Overwrite(dbPath, (page - 1) * size, std::vector<uint8_t>(size, 0));
}

bool RandomBytes(const std::string& dbPath, size_t at, size_t count, uint32_t seed) {
    // The same seed gives the same bytes, so a failing case can be repeated; each byte is the low
    // 8 bits of one draw.
    std::mt19937 gen(seed);
    std::vector<uint8_t> with(count);
    for (uint8_t& b : with) b = uint8_t(gen());
    return Overwrite(dbPath, at, with);
}

size_t CellContentOffset(const std::string& dbPath, uint32_t page) {
    const size_t size = PageSize(dbPath);
    const std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    // Answers the file offset where the page's cell content begins (header bytes 5-6, 0 meaning
    // 65536), or 0 when the file ends before the page header.
    const size_t start = (page - 1) * size + (page == 1 ? 100 : 0);
    if (bytes.size() < start + 8) return 0;
    const size_t content = size_t(bytes[start + 5]) << 8 | bytes[start + 6];
    return (page - 1) * size + (content == 0 ? 65536 : content);
}

bool SetColumnTypeByte(const std::string& dbPath, const std::string& table, int64_t rowid, int column, uint8_t type) {
    const size_t size = PageSize(dbPath);
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    for (const BtreePage& p : PagesOf(dbPath, table)) {
        if (!p.leaf || size == 0) continue;
        const size_t page = (p.number - 1) * size;
        const size_t head = page + (p.number == 1 ? 100 : 0);
        // Only table leaves (0x0D) are searched; each of their cells holds the payload size, the
        // rowid, then the record.
        if (bytes.size() < page + size || bytes[head] != 0x0D) continue;  // a table's leaf
        const int cells = bytes[head + 3] << 8 | bytes[head + 4];
        for (int c = 0; c < cells; ++c) {
            size_t at = page + (size_t(bytes[head + 8 + 2 * c]) << 8 | bytes[head + 9 + 2 * c]);
            const uint64_t payload = ReadVarint(bytes, &at);
            if (static_cast<int64_t>(ReadVarint(bytes, &at)) != rowid) continue;
            if (at + payload > page + size) return false;  // part of it on overflow pages
            const size_t record = at;
            const uint64_t headerBytes = ReadVarint(bytes, &at);
            // Skips the serial types before column, so at lands on that column's type code.
            for (int k = 0; k < column && at < record + headerBytes; ++k) ReadVarint(bytes, &at);
            // Only a one-byte type code is replaced, so the header keeps its length; the body
            // bytes stay and are read by the new type. A column past the header or a multi-byte
            // code gives false.
            if (at >= record + headerBytes || bytes[at] & 0x80) return false;
            bytes[at] = type;
            return WriteFileBytes(dbPath, bytes);
        }
    }
    return false;
}

bool SetIndexEntryBytes(const std::string& dbPath, const std::string& index, const std::vector<int64_t>& rowids,
                        int value, const std::string& with) {
    // The bytes are changed in memory for each rowid and written once at the end, so a rowid that
    // cannot be found or fitted leaves the file as it was.
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const std::vector<BtreePage> pages = PagesOf(dbPath, index);
    for (int64_t rowid : rowids) {
        IndexCell cell;
        if (!FindIndexCell(bytes, PageSize(dbPath), pages, rowid, &cell)) return false;
        size_t at = cell.record;
        const uint64_t headerBytes = ReadVarint(bytes, &at);
        size_t body = cell.record + headerBytes;
        // Walks the header up to column value, adding the lengths of the columns before it so body
        // lands on that column's bytes; the new bytes must have exactly that length.
        for (int k = 0; k <= value; ++k) {
            if (at >= cell.record + headerBytes) return false;
            const size_t length = SerialBytes(ReadVarint(bytes, &at));
            if (k < value) {
                body += length;
            } else if (length != with.size()) {
                return false;
            }
        }
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body));
    }
    return WriteFileBytes(dbPath, bytes);
}

bool DropIndexEntry(const std::string& dbPath, const std::string& index, int64_t rowid) {
    IndexCell cell;
    // Only leaf entries are dropped, and DropCell also refuses a page's only cell.
    if (rowid < 0 || !FindIndexCell(ReadFileBytes(dbPath), PageSize(dbPath), PagesOf(dbPath, index), rowid, &cell) ||
        !cell.leaf)
        return false;
    // The page number follows from the page's first byte, e.g. offset 8192 with 4096-byte pages is
    // page 3.
    return DropCell(dbPath, uint32_t(cell.page / PageSize(dbPath) + 1), cell.cell);
}

bool RepeatIndexEntry(const std::string& dbPath, const std::string& index) {
    IndexCell cell;
    // rowid -1 picks the first leaf with room for one more pointer, whose first entry is then
    // listed twice.
    if (!FindIndexCell(ReadFileBytes(dbPath), PageSize(dbPath), PagesOf(dbPath, index), -1, &cell)) return false;
    return RepeatCell(dbPath, uint32_t(cell.page / PageSize(dbPath) + 1), 0);
}

uint32_t MiddleLeaf(const std::string& dbPath, const std::string& name) {
    std::vector<uint32_t> leaves;
    for (const BtreePage& p : PagesOf(dbPath, name))
        if (p.leaf) leaves.push_back(p.number);
    // Leaves come in tree order, so this one sits near the middle of the keys; five leaves give
    // the third, none gives 0.
    return leaves.empty() ? 0 : leaves[leaves.size() / 2];
}

// Entries on interior pages are found too, unlike in DropIndexEntry.
bool IndexCellOf(const std::string& dbPath, const std::string& index, int64_t rowid, uint32_t* page, int* cell) {
    const size_t size = PageSize(dbPath);
    IndexCell found;
    if (rowid < 0 || !FindIndexCell(ReadFileBytes(dbPath), size, PagesOf(dbPath, index), rowid, &found)) return false;
    *page = uint32_t(found.page / size + 1);
    *cell = found.cell;
    return true;
}

int CellCount(const std::string& dbPath, uint32_t page) { return Cells(ReadFileBytes(dbPath), PageSize(dbPath), page); }

bool SwapCells(const std::string& dbPath, uint32_t page, int a, int b) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    const int cells = Cells(bytes, size, page);
    // Both positions must name distinct existing cells of a b-tree page.
    if (!pointers || a < 0 || b < 0 || a >= cells || b >= cells || a == b) return false;
    SwapPointers(bytes, pointers, a, b);
    return WriteFileBytes(dbPath, bytes);
}

bool ReverseCells(const std::string& dbPath, uint32_t page) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    const int cells = Cells(bytes, size, page);
    if (!pointers || cells < 2) return false;
    // Swapping from both ends inward; a page of fewer than two cells gives false.
    for (int i = 0, j = cells - 1; i < j; ++i, --j) SwapPointers(bytes, pointers, i, j);
    return WriteFileBytes(dbPath, bytes);
}

bool DropCell(const std::string& dbPath, uint32_t page, int cell) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    const int cells = Cells(bytes, size, page);
    // The page must keep at least one cell.
    if (!pointers || cells < 2 || cell < 0 || cell >= cells) return false;
    // The pointers after it move down one; the cell's bytes stay, unlisted.
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(pointers + 2 * size_t(cell));
    // Example: pointers p0 p1 p2 with cell 1 become p0 p2 and a count of 2; the old last pointer's
    // bytes remain past the shortened array.
    std::copy(at + 2, bytes.begin() + static_cast<std::ptrdiff_t>(pointers + 2 * size_t(cells)), at);
    const size_t head = PageHead(size, page);
    bytes[head + 3] = uint8_t((cells - 1) >> 8);
    bytes[head + 4] = uint8_t(cells - 1);
    return WriteFileBytes(dbPath, bytes);
}

bool RepeatCell(const std::string& dbPath, uint32_t page, int cell) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    const int cells = Cells(bytes, size, page);
    if (!pointers || cell < 0 || cell >= cells) return false;
    const size_t head = PageHead(size, page);
    const size_t content = size_t(bytes[head + 5]) << 8 | bytes[head + 6];
    const size_t end = pointers + 2 * size_t(cells);
    // The content area start is read as in FindIndexCell; the array may grow only into free bytes
    // before it.
    if (end + 2 > (page - 1) * size + (content ? content : 65536)) return false;  // no room for one more pointer
    // The pointers from it on move up one, so that it is listed twice in a row.
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(pointers + 2 * size_t(cell));
    // Example: pointers p0 p1 p2 with cell 1 become p0 p1 p1 p2 and a count of 4.
    std::copy_backward(at, bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin() + static_cast<std::ptrdiff_t>(end + 2));
    bytes[head + 3] = uint8_t((cells + 1) >> 8);
    bytes[head + 4] = uint8_t(cells + 1);
    return WriteFileBytes(dbPath, bytes);
}

bool BumpIndexValue(const std::string& dbPath, uint32_t page, int cell, int value) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    // Only cells of an index leaf (0x0A) are changed.
    if (!pointers || bytes[PageHead(size, page)] != 0x0A || cell < 0 || cell >= Cells(bytes, size, page)) return false;
    const size_t start = (page - 1) * size;
    size_t at = start + (size_t(bytes[pointers + 2 * size_t(cell)]) << 8 | bytes[pointers + 2 * size_t(cell) + 1]);
    if (at >= start + size) return false;
    const uint64_t payload = ReadVarint(bytes, &at);
    if (at + payload > start + size) return false;  // part of it on overflow pages
    const size_t record = at;
    const uint64_t headerBytes = ReadVarint(bytes, &at);
    size_t body = record + headerBytes;
    for (int k = 0; k <= value; ++k) {
        if (at >= record + headerBytes) return false;
        const size_t length = SerialBytes(ReadVarint(bytes, &at));
        if (k == value) {
            if (length == 0) return false;
            // Adds 1 to the value's last byte, the low byte of a big-endian integer or a text's
            // last character, e.g. 41 becomes 42 and "AB" becomes "AC"; 0xFF wraps to 0x00 with no
            // carry, and values of no bytes give false.
            ++bytes[body + length - 1];
            return WriteFileBytes(dbPath, bytes);
        }
        body += length;
    }
    return false;
}

bool LowerTableKey(const std::string& dbPath, uint32_t page, int cell, int by) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    const size_t pointers = CellPointers(bytes, size, page);
    // Table interior cells (0x05) hold a 4-byte left child number and then the key varint, read
    // here.
    if (!pointers || bytes[PageHead(size, page)] != 0x05 || cell < 0 || cell >= Cells(bytes, size, page)) return false;
    const size_t at = (page - 1) * size + (size_t(bytes[pointers + 2 * size_t(cell)]) << 8 | bytes[pointers + 2 * size_t(cell) + 1]) + 4;
    size_t end = at;
    const uint64_t key = ReadVarint(bytes, &end);
    const size_t length = end - at;
    // A 9-byte varint's last byte carries 8 bits, so only keys of at most 8 bytes are rewritten; a
    // key below by gives false.
    if (key < uint64_t(by) || length > 8) return false;
    // The lower key in as many bytes (a varint may carry leading zero groups).
    uint64_t value = key - uint64_t(by);
    for (size_t i = length; i-- > 0;) {
        // Example: 300, stored as 0x82 0x2C, lowered by 200 gives 100, written as 0x80 0x64.
        bytes[at + i] = uint8_t((value & 0x7F) | (i + 1 < length ? 0x80 : 0));
        value >>= 7;
    }
    return value == 0 && WriteFileBytes(dbPath, bytes);
}

bool RewriteSchemaSql(const std::string& dbPath, const std::string& name, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // writable_schema lets the UPDATE change sqlite_master; the new text is parsed by the next
    // connection that opens the file.
    bool done = sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "UPDATE sqlite_master SET sql = ?1 WHERE name = ?2", -1, &st, nullptr) == SQLITE_OK;
    if (done) {
        sqlite3_bind_text(st, 1, sql.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        // Exactly one schema row must carry the name.
        done = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return done;
}

bool CutShort(const std::string& path, size_t bytes) {
    std::vector<uint8_t> all = ReadFileBytes(path);
    // The file must actually get shorter.
    if (all.size() <= bytes) return false;
    all.resize(bytes);
    return WriteFileBytes(path, all);
}

// Example for 40960 bytes in 4096-byte pages: 4196, 20480, 36864 and 36964 bytes; with 9 pages
// half way rounds down to 16384.
const CutPoint kCutPoints[4] = {
    {"in its second page", [](size_t, size_t page) { return page + 100; }},
    {"half way, at a page end", [](size_t bytes, size_t page) { return bytes / page / 2 * page; }},
    {"without its last page", [](size_t bytes, size_t page) { return bytes - page; }},
    {"100 bytes into its last page", [](size_t bytes, size_t page) { return bytes - page + 100; }},
};

bool CutShortAt(const std::string& dbPath, const CutPoint& cut) {
    const size_t page = PageSize(dbPath);
    return page > 0 && CutShort(dbPath, cut.at(ReadFileBytes(dbPath).size(), page));
}

namespace {

uint32_t ReadPageNumber(const std::vector<uint8_t>& bytes, size_t at) {
    // Page numbers are four bytes, big-endian.
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

void WritePageNumber(std::vector<uint8_t>& bytes, size_t at, uint32_t page) {
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = uint8_t(page >> (24 - 8 * k));
}

}  // namespace

std::vector<uint32_t> OverflowPagesOf(const std::string& dbPath, const std::string& table, int64_t rowid) {
    const size_t size = PageSize(dbPath);
    const std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    if (size == 0 || bytes.size() < 100) return {};
    // Usable bytes per page are the page size less the reserved bytes counted in header byte 20.
    const size_t usable = size - bytes[20];
    for (const BtreePage& p : PagesOf(dbPath, table)) {
        const size_t page = (p.number - 1) * size;
        const size_t head = PageHead(size, p.number);
        if (!p.leaf || bytes.size() < page + size || bytes[head] != 0x0D) continue;
        const int cells = bytes[head + 3] << 8 | bytes[head + 4];
        for (int c = 0; c < cells; ++c) {
            size_t at = page + (size_t(bytes[head + 8 + 2 * c]) << 8 | bytes[head + 9 + 2 * c]);
            const uint64_t payload = ReadVarint(bytes, &at);
            if (static_cast<int64_t>(ReadVarint(bytes, &at)) != rowid) continue;
            // How much of the record a table leaf keeps on its own page.
            const size_t most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
            // A record that fits on its page has no overflow pages.
            if (payload <= most) return {};
            // Example: a 5000-byte payload gives k = 489 + 4511 % 4092 = 908, so 908 bytes stay on
            // the leaf and the other 4092 fill one overflow page.
            const size_t k = least + (payload - least) % (usable - 4);
            const size_t local = k <= most ? k : least;
            std::vector<uint32_t> chain;
            // The first overflow page's number follows the local bytes; each overflow page begins
            // with the next one's number and carries usable - 4 bytes.
            uint32_t next = ReadPageNumber(bytes, at + local);
            // Stops at a next number of 0, once the payload is accounted for, after 1000 pages, or
            // at a page past the file's end.
            for (size_t left = payload - local; next && left > 0 && chain.size() < 1000;
                 left -= std::min(left, usable - 4)) {
                chain.push_back(next);
                if (bytes.size() < size_t(next) * size) break;
                next = ReadPageNumber(bytes, (next - 1) * size);
            }
            return chain;
        }
    }
    return {};
}

bool SetNextPage(const std::string& dbPath, uint32_t page, uint32_t next) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    if (page == 0 || size == 0 || bytes.size() < size_t(page) * size) return false;
    // The first four bytes of a page, where an overflow page keeps the next page's number and a
    // freelist trunk page the next trunk's.
    WritePageNumber(bytes, (page - 1) * size, next);
    return WriteFileBytes(dbPath, bytes);
}

bool PointFreelistAt(const std::string& dbPath, uint32_t page) {
    std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t size = PageSize(dbPath);
    if (size == 0 || bytes.size() < 100) return false;
    // Header bytes 32-35 hold the first freelist trunk page.
    const uint32_t trunk = ReadPageNumber(bytes, 32);
    if (trunk == 0 || bytes.size() < size_t(trunk) * size) return false;
    const size_t at = (trunk - 1) * size;
    // A trunk keeps the next trunk at bytes 0-3, the count of free pages it lists at 4-7 and their
    // numbers from 8; the first listed number is replaced.
    if (ReadPageNumber(bytes, at + 4) == 0) return false;  // no free page listed on it
    WritePageNumber(bytes, at + 8, page);
    return WriteFileBytes(dbPath, bytes);
}

}  // namespace testsupport
