#pragma once
// A camera card's folder: the marker-file probe that tells how its index
// databases are laid out, their paths, and the walk that lists its
// recording files.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

enum {
    DB_LAYOUT_NONE = 0,      // no marker file: not a card
    DB_LAYOUT_NUMBERED = 1,  // db/.pdb, one db/.sdb_<nnnnn> per recording file
    DB_LAYOUT_SQLT3 = 2,     // ch00/db/.pdb and one ch00/db/.sdb
};

class CCardFolder {
public:
    // Probes m_strFolder + "chkfile": DB_LAYOUT_NONE when it cannot be read,
    // DB_LAYOUT_SQLT3 when the first 31 characters of its first line hold
    // "SQLT_3", otherwise DB_LAYOUT_NUMBERED.
    int CheckDatabaseLayout();

    // Takes the folder (a '/' is added when missing), sets the database
    // paths and the layout, and opens the .pdb database through the
    // process-wide CSQLiteManager. FALSE for a folder without a marker file
    // (nothing is opened) or when the .pdb database cannot be opened.
    BOOL OpenDatabases(const std::string& folder);

    // Walks the folder and all its sub-folders (entries in natural order,
    // sub-folders where they fall in that order, dot-files included,
    // symbolic links not followed, unreadable folders skipped), appends the
    // path of every regular "*.dat" file to the list and sets the four scan
    // flags. True when all four kinds of card file were met.
    bool ScanCardFolder(const std::string& folder, std::vector<std::string>& list);

    void ClearScanFlags();

    std::string m_strFolder;  // ends with '/'
    std::string m_strPdbPath;
    std::string m_strSdbPath;
    int m_nDbLayout = DB_LAYOUT_NONE;
    std::vector<std::string> m_arrFiles;

    // Kinds of file met by the scan.
    BYTE m_bFoundDat = 0;      // extension "dat"
    BYTE m_bFoundPdb = 0;      // extension "pdb"
    BYTE m_bFoundSdb = 0;      // extension containing "sdb"
    BYTE m_bFoundChkfile = 0;  // extension containing "chkfile"
};

// Natural order of file names: runs of digits compare as numbers, other
// characters without regard to ASCII case; ties fall back to byte order.
bool NaturalLess(const std::string& a, const std::string& b);
