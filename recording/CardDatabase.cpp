#include "recording/CardDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/PrivateTempDir.h"

namespace {

// No connection lock: only the GUI thread runs queries.
const int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// The private copy is ours to write (rolling a journal back, checkpointing a
// log); it is never created here.
const int kCopyFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// A file beside the database that a normal open would read: a rollback
// journal or a write-ahead log with something in it. An empty one holds
// nothing to recover.
bool HasContent(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

long long FileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<long long>(st.st_size) : 0;
}

// "file:" URI of a path, every byte but the plain ones escaped, so that no
// character of a card's path is read as part of the URI.
std::string FileUri(const std::string& path, const char* query) {
    std::string uri = path.size() > 0 && path[0] == '/' ? "file://" : "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri + "?" + query;
}

}  // namespace

CCardDatabase::CCardDatabase() = default;

CCardDatabase::~CCardDatabase() { Close(); }

void CCardDatabase::Close() {
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    m_path.clear();
    m_bytes = 0;
    m_copy.reset();
}

bool CCardDatabase::Open(const std::string& path, std::string* error) {
    Close();
    const std::string journal = path + "-journal";
    const std::string wal = path + "-wal";
    const bool hasJournal = HasContent(journal);
    const bool hasWal = HasContent(wal);

    sqlite3* db = nullptr;
    int rc;
    std::string read = path;
    if (!hasJournal && !hasWal) {
        // Immutable: no locks, no journal or log files looked for or made.
        rc = sqlite3_open_v2(FileUri(path, "mode=ro&immutable=1").c_str(), &db, kReadFlags, nullptr);
    } else {
        auto copy = std::make_unique<lumivo::PrivateTempDir>("lumivo-db-");
        if (!copy->ok()) {
            *error = "cannot make a private temporary folder";
            return false;
        }
        std::error_code ec;
        const std::string name = copy->File("index.db");
        std::filesystem::copy_file(path, name, ec);
        if (!ec && hasJournal)
            std::filesystem::copy_file(journal, name + "-journal", ec);
        if (!ec && hasWal)
            std::filesystem::copy_file(wal, name + "-wal", ec);
        // The copy is ours to write even when the card's file is write-protected.
        for (const char* tail : {"", "-journal", "-wal"})
            if (!ec && std::filesystem::exists(name + tail))
                std::filesystem::permissions(name + tail, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::replace, ec);
        if (ec) {
            *error = "cannot copy " + path + ": " + ec.message();
            return false;
        }
        rc = sqlite3_open_v2(name.c_str(), &db, kCopyFlags, nullptr);
        m_copy = std::move(copy);
        read = name;
    }
    if (rc != SQLITE_OK) {
        *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        m_copy.reset();
        return false;
    }
    m_db = db;
    m_path = read;
    m_bytes = FileBytes(path) + (hasJournal ? FileBytes(journal) : 0) + (hasWal ? FileBytes(wal) : 0);
    return true;
}

namespace {

// A b-tree varint at bytes[*at], not past end; false when it runs past.
bool Varint(const std::vector<uint8_t>& bytes, size_t end, size_t* at, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (*at >= end) return false;
        const uint8_t b = bytes[(*at)++];
        if (i == 8) {
            *value = (v << 8) | b;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    *value = v;
    return true;
}

// The row ids a subtree may hold: above `low` and up to `high`.
struct RowidBounds {
    bool hasLow = false, hasHigh = false;
    int64_t low = 0, high = 0;
    bool Holds(int64_t id) const { return (!hasLow || id > low) && (!hasHigh || id <= high); }
};

}  // namespace

bool CCardDatabase::RowidTreeSearchable(long long root, std::string* error) {
    // A log beside a card's database is in the private copy's file only
    // once it is copied back into it (the copy is ours to write).
    if (m_copy && m_db &&
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(m_db);
        return false;
    }
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + m_path;
        return false;
    }
    struct stat st;
    uint8_t head[100];
    bool ok = fstat(fd, &st) == 0 && pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    size_t pageSize = ok ? (size_t(head[16]) << 8 | head[17]) : 0;
    if (pageSize == 1) pageSize = 65536;
    const size_t usable = pageSize > head[20] ? pageSize - head[20] : 0;
    const uint64_t pages = pageSize ? uint64_t(st.st_size) / pageSize : 0;
    ok = ok && pageSize >= 512 && !(pageSize & (pageSize - 1)) && usable >= 480 && root >= 1 && uint64_t(root) <= pages;
    if (!ok) *error = "the table's tree does not read";

    // Depth first, children in order, each page once.
    struct Visit {
        uint64_t page;
        RowidBounds bounds;
    };
    std::vector<Visit> stack;
    if (ok) stack.push_back({uint64_t(root), {}});
    std::vector<bool> seen(ok ? pages + 1 : 0);
    std::vector<uint8_t> bytes(pageSize);
    bool anyRow = false;
    int64_t lastRow = 0;
    while (ok && !stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const size_t at = v.page == 1 ? 100 : 0;
        ok = v.page >= 1 && v.page <= pages && !seen[v.page] &&
             pread(fd, bytes.data(), pageSize, off_t((v.page - 1) * pageSize)) == ssize_t(pageSize) &&
             (bytes[at] == 0x0D || bytes[at] == 0x05);
        if (!ok) break;
        seen[v.page] = true;
        const bool leaf = bytes[at] == 0x0D;
        const size_t cells = size_t(bytes[at + 3]) << 8 | bytes[at + 4];
        const size_t pointers = at + (leaf ? 8 : 12);
        ok = pointers + 2 * cells <= usable;
        std::vector<Visit> children;
        RowidBounds child = v.bounds;
        for (size_t i = 0; ok && i < cells; ++i) {
            size_t cell = size_t(bytes[pointers + 2 * i]) << 8 | bytes[pointers + 2 * i + 1];
            uint64_t value = 0, key = 0;
            ok = cell >= pointers + 2 * cells && cell < usable;
            if (ok && leaf) {
                ok = Varint(bytes, usable, &cell, &value) && Varint(bytes, usable, &cell, &key);
                const int64_t id = int64_t(key);
                ok = ok && v.bounds.Holds(id) && (!anyRow || id > lastRow);
                anyRow = true;
                lastRow = id;
            } else if (ok) {
                const uint64_t page = cell + 4 <= usable ? (uint64_t(bytes[cell]) << 24 | uint64_t(bytes[cell + 1]) << 16 |
                                                            uint64_t(bytes[cell + 2]) << 8 | bytes[cell + 3])
                                                         : 0;
                cell += 4;
                ok = page && Varint(bytes, usable, &cell, &key);
                const int64_t id = int64_t(key);
                // Keys ascend and stay within the page's own bounds.
                ok = ok && v.bounds.Holds(id) && (!child.hasLow || id > child.low);
                child.hasHigh = true;
                child.high = id;
                children.push_back({page, child});
                child.hasLow = true;
                child.low = id;
            }
        }
        if (ok && !leaf) {
            const uint64_t right = uint64_t(bytes[at + 8]) << 24 | uint64_t(bytes[at + 9]) << 16 |
                                   uint64_t(bytes[at + 10]) << 8 | bytes[at + 11];
            child.hasHigh = v.bounds.hasHigh;
            child.high = v.bounds.high;
            children.push_back({right, child});
            // The first child is visited next: rows are met in their order.
            stack.insert(stack.end(), children.rbegin(), children.rend());
        }
    }
    ::close(fd);
    if (!ok) *error = "the table's tree does not read in order of its row ids";
    return ok;
}
