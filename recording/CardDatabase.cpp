#include "recording/CardDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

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

bool CCardDatabase::SettleCopy(std::string* error) {
    if (m_copy && m_db &&
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}
