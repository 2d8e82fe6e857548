#include "recording/CardFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Debug.h"
#include "recording/SQLiteManager.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty path stays empty (it names no folder, not the root).
std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Text after the last '.' of the lower-case name; the whole name when it has none.
std::string LowerExtension(const char* name) {
    std::string lower(name);
    for (char& c : lower) c = LowerAscii(c);
    const size_t dot = lower.rfind('.');
    return dot == std::string::npos ? lower : lower.substr(dot + 1);
}

struct Entry {
    std::string name;
    bool isDir;
    bool isRegular;
};

// The folder's entries in natural order; false when it cannot be read.
// Symbolic links are neither folders nor regular files here.
bool ReadFolder(const std::string& path, std::vector<Entry>& entries, bool followLink) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    while (const dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        entries.push_back({e->d_name, type == DT_DIR, type == DT_REG});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return NaturalLess(a.name, b.name); });
    return true;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs as numbers: skip leading zeros, then the
            // longer run is larger, then digit by digit.
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (size_t k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        const char ca = LowerAscii(a[i]), cb = LowerAscii(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return a < b;  // equal but for case or leading zeros
}

int CCardFolder::CheckDatabaseLayout() {
    const std::string path = m_strFolder + "chkfile";
    // Only a regular file is a marker (and a FIFO must not block the probe).
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DB_LAYOUT_NONE;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return DB_LAYOUT_NONE;
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(line, "SQLT_3") ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED;
}

BOOL CCardFolder::OpenDatabases(const std::string& folder) {
    m_strFolder = WithSlash(folder);
    m_strPdbPath = m_strSdbPath = m_strFolder;
    m_nDbLayout = CheckDatabaseLayout();
    if (m_nDbLayout == DB_LAYOUT_NONE) return FALSE;
    if (m_nDbLayout == DB_LAYOUT_SQLT3) {
        if (m_strPdbPath.find("ch00") == std::string::npos) m_strPdbPath += "ch00/";
        if (m_strSdbPath.find("ch00") == std::string::npos) m_strSdbPath += "ch00/";
    }
    m_strPdbPath += "db/.pdb";
    m_strSdbPath += "db/.sdb";
    return CSQLiteManager::GetInstance()->Open(m_strPdbPath, m_strSdbPath);
}

void CCardFolder::ClearScanFlags() { m_bFoundDat = m_bFoundPdb = m_bFoundSdb = m_bFoundChkfile = 0; }

bool CCardFolder::ScanCardFolder(const std::string& folder, std::vector<std::string>& list) {
    ClearScanFlags();
    struct Level {
        std::string path;  // ends with '/'
        std::vector<Entry> entries;
        size_t next = 0;
    };
    // Depth-first with an explicit stack: a sub-folder's files come at the
    // sub-folder's place in its parent's order, and no depth is too deep.
    std::vector<Level> stack(1);
    stack[0].path = WithSlash(folder);
    if (!ReadFolder(stack[0].path, stack[0].entries, true)) return false;  // the chosen folder may be a link

    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& e = level.entries[level.next++];
        std::string path = level.path + e.name;
        if (e.isDir) {
            Level sub;
            sub.path = path + '/';
            if (ReadFolder(sub.path, sub.entries, false)) stack.push_back(std::move(sub));  // may move `level`
            continue;
        }
        const std::string ext = LowerExtension(e.name.c_str());
        if (ext == "dat") {
            // Only a regular file is a recording.
            if (e.isRegular) {
                m_bFoundDat = 1;
                list.push_back(path);
            }
        } else if (ext == "pdb") {
            m_bFoundPdb = 1;
        }
        if (ext.find("sdb") != std::string::npos) m_bFoundSdb = 1;
        if (ext.find("chkfile") != std::string::npos) m_bFoundChkfile = 1;
        if (lumivo::DebugEnabled()) lumivo::DebugPrintf("%s\n", path.c_str());
    }
    return m_bFoundDat && m_bFoundPdb && m_bFoundSdb && m_bFoundChkfile;
}
