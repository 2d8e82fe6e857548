#pragma once
// Opens one of a card's index databases so that nothing on the card
// changes: no file made beside it, no byte or time of it changed.
//
// A database with no rollback journal and no write-ahead log beside it is
// read in place, as an immutable file. One that has either (the camera's
// last transaction was cut short) is copied with them into a private
// temporary folder and opened there, where SQLite rolls the journal back or
// reads the log as it would on the card; the copy goes when the connection
// is closed.
#include <memory>
#include <string>

struct sqlite3;

namespace lumivo {
class PrivateTempDir;
}

class CCardDatabase {
public:
    CCardDatabase();
    ~CCardDatabase();
    CCardDatabase(const CCardDatabase&) = delete;
    CCardDatabase& operator=(const CCardDatabase&) = delete;

    // Closes what is open, then opens the database at path (UTF-8). False
    // when it cannot be opened (a missing file included), with SQLite's
    // text or ours in *error.
    bool Open(const std::string& path, std::string* error);
    // Closes the connection and removes the private copy, if any.
    void Close();

    sqlite3* Handle() const { return m_db; }
    // Bytes of the files the connection reads (the database with its journal
    // or log): no healthy value, row or query can need more than they hold.
    long long Bytes() const { return m_bytes; }
    // True when the connection reads a private copy.
    bool ReadsCopy() const { return m_copy != nullptr; }
    // The file the connection reads: the card's own, or the private copy.
    const std::string& ReadPath() const { return m_path; }
    // Brings what a log beside the card's database holds into the private
    // copy's file (the copy is ours to write), so that the file alone holds
    // what the connection reads; false, with SQLite's text, when it cannot.
    bool SettleCopy(std::string* error);

private:
    sqlite3* m_db = nullptr;
    std::string m_path;  // the file the connection reads
    long long m_bytes = 0;
    std::unique_ptr<lumivo::PrivateTempDir> m_copy;
};
