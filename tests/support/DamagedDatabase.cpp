#include "support/DamagedDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "support/TestData.h"

namespace testsupport {

namespace {

bool Overwrite(const std::string& path, size_t at, const std::vector<uint8_t>& with) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < at + with.size()) return false;
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return WriteFileBytes(path, bytes);
}

}  // namespace

bool Garble(const std::string& path, size_t at, size_t length) {
    std::vector<uint8_t> with(length);
    for (size_t i = 0; i < length; ++i) with[i] = uint8_t(0xA5 ^ i);
    return Overwrite(path, at, with);
}

size_t PageSize(const std::string& dbPath) {
    const std::vector<uint8_t> head = ReadFileBytes(dbPath);
    if (head.size() < 18) return 0;
    const size_t page = size_t(head[16]) << 8 | head[17];
    return page == 1 ? 65536 : page;
}

bool GarbleTablePage(const std::string& dbPath) {
    const size_t page = PageSize(dbPath);
    return page > 0 && Garble(dbPath, page, 64);
}

std::vector<BtreePage> PagesOf(const std::string& dbPath, const std::string& name) {
    std::vector<BtreePage> pages;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT pageno, pagetype FROM dbstat WHERE name = ?1 ORDER BY path", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (type && std::string(type) == "overflow") continue;
            pages.push_back({uint32_t(sqlite3_column_int(st, 0)), type && std::string(type) == "leaf"});
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

bool ZeroPage(const std::string& dbPath, uint32_t page) {
    const size_t size = PageSize(dbPath);
    return page > 0 && size > 0 && Overwrite(dbPath, (page - 1) * size, std::vector<uint8_t>(size, 0));
}

bool RandomBytes(const std::string& dbPath, size_t at, size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> with(count);
    for (uint8_t& b : with) b = uint8_t(gen());
    return Overwrite(dbPath, at, with);
}

size_t CellContentOffset(const std::string& dbPath, uint32_t page) {
    const size_t size = PageSize(dbPath);
    const std::vector<uint8_t> bytes = ReadFileBytes(dbPath);
    const size_t start = (page - 1) * size + (page == 1 ? 100 : 0);
    if (bytes.size() < start + 8) return 0;
    const size_t content = size_t(bytes[start + 5]) << 8 | bytes[start + 6];
    return (page - 1) * size + (content == 0 ? 65536 : content);
}

}  // namespace testsupport
