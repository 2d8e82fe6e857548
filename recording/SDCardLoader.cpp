/*
 * Provides the byte stream under the frame loaders: a file read with pread into a reusable window
 * buffer, at a position m_nPos of the loader's own. ReadBytes copies from the window when it
 * covers the range, refills it through FillForward, or sends a large read mostly straight to its
 * destination; PeekBytes reads without moving. PrefetchBehind places the window for reading
 * backwards. Every fill is sized by FillBytes against the read limit, and ReadAt counts each byte
 * read in m_nBytesRead. Open must succeed before any read; Close keeps the window buffer for the
 * next file.
 */
#include "recording/SDCardLoader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <new>

CSDCardLoader::CSDCardLoader(int format) : m_nFormat(format) {}

CSDCardLoader::~CSDCardLoader() {
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CSDCardLoader::Open(const std::string& path) {
    if (m_pFile)
        Close();
    ClearHeaders();
    m_bEof = false;
    m_nFileSize = 0;
    m_nPos = 0;
    m_nWinStart = 0;
    m_nWinLen = 0;
    for (SoundFrame& f : m_soundFrames)
        f = SoundFrame{};
    m_nResyncFrom = -1;
    m_nResyncFound = -1;
    m_nNothingBefore = 0;
    m_nStackFloor = 0;
    m_nPlacedAt = 0;
    m_pFile = std::fopen(path.c_str(), "rb");
    if (!m_pFile)
        return false;
    struct stat st;
    if (fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_nFileSize = st.st_size;
    // The window fits the file within fixed bounds: a 1000-byte file gets 4096 bytes, a 10 MiB
    // file gets 1 MiB.
    const int64_t cap = std::clamp<int64_t>(m_nFileSize, kMinWindow, kWindow);
    // The buffer is only replaced when too small, so a smaller file reuses a larger one.
    if (!m_pWindow || m_nWinCap < cap) {
        m_pWindow.reset(new (std::nothrow) uint8_t[size_t(cap)]);
        m_nWinCap = m_pWindow ? cap : 0;
        if (!m_pWindow) {
            Close();
            return false;
        }
    }
    m_bOpen = true;
    return true;
}

void CSDCardLoader::Close() {
    m_bOpen = false;
    m_nWinLen = 0;
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CSDCardLoader::ReadAt(int64_t pos, void* dst, int64_t n) {
    const int fd = fileno(m_pFile);
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // pread takes an absolute offset and does not move the FILE's own position; a short read
        // loops, and end of file or an error fails. Bytes got before a failure stay counted.
        const ssize_t got = pread(fd, p, size_t(n), off_t(pos));
        if (got <= 0)
            return false;
        m_nBytesRead += got;
        p += got;
        pos += got;
        n -= got;
    }
    return true;
}

int64_t CSDCardLoader::FillBytes(int64_t needed, int64_t wanted) const {
    // With a limit already spent, allowed is zero or negative and the result falls back to needed.
    // Example: needed 64, wanted 1 MiB, 100 bytes left under the limit gives 100.
    const int64_t allowed = m_nReadLimit == INT64_MAX ? wanted : m_nReadLimit - m_nBytesRead;
    return std::max(needed, std::min(wanted, allowed));
}

bool CSDCardLoader::FillForward(int64_t from, int64_t to) {
    // Keep a quarter of the window before `from`: the look-ahead count comes
    // back to it.
    const int64_t winEnd = m_nWinStart + m_nWinLen;
    int64_t start = from;
    // With a 1 MiB window and from inside it, up to 256 KiB before from are kept, but not before
    // the window's start.
    if (m_nWinLen > 0 && from >= m_nWinStart && from <= winEnd)
        start = std::max(m_nWinStart, from - m_nWinCap / 4);
    // A range too long to fit with that margin starts at from instead.
    if (to - start > m_nWinCap)
        start = from;
    int64_t keep = 0;
    if (m_nWinLen > 0 && start >= m_nWinStart && start < winEnd) {
        keep = winEnd - start;
        std::memmove(m_pWindow.get(), m_pWindow.get() + (start - m_nWinStart), size_t(keep));
    }
    // The fill reaches at least to, and at most the window's capacity or the file's end.
    const int64_t len = keep + FillBytes(to - start - keep, std::min(m_nWinCap, m_nFileSize - start) - keep);
    m_nWinStart = start;
    m_nWinLen = keep;
    if (len > keep) {
        if (!ReadAt(start + keep, m_pWindow.get() + keep, len - keep))
            return false;
        m_nWinLen = len;
    }
    return to <= m_nWinStart + m_nWinLen;
}

void CSDCardLoader::PrefetchBehind(int64_t from, int64_t to) {
    if (!m_pFile || from < 0 || to > m_nFileSize || to - from > m_nWinCap / 2)
        return;
    if (from >= m_nWinStart && to <= m_nWinStart + m_nWinLen)
        return;
    // A little of what follows comes along too, for a turn to forwards.
    const int64_t cap = FillBytes((to - from) * 16 / 15 + 16, m_nWinCap);
    const int64_t start = std::max<int64_t>(0, to + cap / 16 - cap);
    const int64_t len = std::min(cap, m_nFileSize - start);
    // Emptied first so that a failed read leaves no stale bytes counted as present.
    m_nWinLen = 0;
    if (ReadAt(start, m_pWindow.get(), len)) {
        m_nWinStart = start;
        m_nWinLen = len;
    }
}

const uint8_t* CSDCardLoader::PeekBytes(int64_t pos, int64_t n) {
    // n may be at most half the window, so FillForward's quarter margin still fits.
    if (!m_pFile || pos < 0 || n < 0 || n > PeekLimit() || n > m_nFileSize - pos)
        return nullptr;
    if (pos < m_nWinStart || pos + n > m_nWinStart + m_nWinLen) {
        if (!FillForward(pos, pos + n)) {
            m_nWinLen = 0;
            return nullptr;
        }
    }
    return m_pWindow.get() + (pos - m_nWinStart);
}

bool CSDCardLoader::ReadBytes(void* dst, int64_t n) {
    if (n < 0 || !m_pFile)
        return false;
    if (n == 0)
        return true;
    const int64_t end = m_nPos + n;
    if (m_nPos < 0 || n > m_nFileSize - m_nPos) {
        // Runs past the end: what is left is used up.
        m_nPos = std::max(m_nPos, m_nFileSize);
        m_bEof = true;
        return false;
    }
    bool ok;
    if (m_nPos >= m_nWinStart && end <= m_nWinStart + m_nWinLen) {
        std::memcpy(dst, m_pWindow.get() + (m_nPos - m_nWinStart), size_t(n));
        ok = true;
    } else if (n > m_nWinCap / 2) {
        // A large payload goes straight to its array, but for what the
        // window already holds of it (its start after its header was read,
        // its end when reading backwards).
        auto* out = static_cast<uint8_t*>(dst);
        const int64_t from = std::max(m_nPos, m_nWinStart), to = std::min(end, m_nWinStart + m_nWinLen);
        if (m_nWinLen > 0 && from < to) {
            std::memcpy(out + (from - m_nPos), m_pWindow.get() + (from - m_nWinStart), size_t(to - from));
            // Only the bytes before and after the overlap with the window are read from the file.
            ok = (from == m_nPos || ReadAt(m_nPos, out, from - m_nPos)) && (to == end || ReadAt(to, out + (to - m_nPos), end - to));
        } else {
            ok = ReadAt(m_nPos, dst, n);
        }
    } else {
        ok = FillForward(m_nPos, end);
        if (ok)
            std::memcpy(dst, m_pWindow.get() + (m_nPos - m_nWinStart), size_t(n));
    }
    if (!ok) {
        // The file shrank or cannot be read: treated as its end.
        m_nWinLen = 0;
        m_nPos = m_nFileSize;
        m_bEof = true;
        return false;
    }
    m_nPos = end;
    return true;
}

bool CSDCardLoader::SeekTo(int64_t pos) {
    // Cleared before the check, so a rejected negative position clears it too.
    m_bEof = false;
    if (pos < 0)
        return false;
    m_nPos = pos;
    return true;
}

bool CSDCardLoader::SetFilePosition(int64_t offset) {
    if (!m_bOpen || offset < 0 || offset > m_nFileSize)
        return false;
    ClearHeaders();
    m_nStackFloor = offset;
    m_nPlacedAt = offset;
    return SeekTo(offset);
}

bool CSDCardLoader::SeekBy(int64_t delta) {
    m_bEof = false;
    if (m_nPos + delta < 0)
        return false;
    m_nPos += delta;
    return true;
}

void CSDCardLoader::RestoreAfterFailure(int64_t start, bool ranOut) {
    SeekTo(start);
    m_bEof = ranOut;
}

uint8_t* CSDCardLoader::ReadPayload(int64_t n) {
    // The caller owns the array and frees it with delete[].
    if (n < 0 || n > BytesLeft())
        return nullptr;
    uint8_t* p = new (std::nothrow) uint8_t[size_t(n) + FRAME_PAYLOAD_PADDING];
    if (!p)
        return nullptr;
    if (!ReadBytes(p, n)) {
        delete[] p;
        return nullptr;
    }
    // The padding after the data is zeroed so that readers running past n meet zeros.
    std::memset(p + n, 0, FRAME_PAYLOAD_PADDING);
    return p;
}
