#include "recording/SDCardLoader.h"

#include <sys/stat.h>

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
    m_pFile = std::fopen(path.c_str(), "rb");
    if (!m_pFile)
        return false;
    struct stat st;
    if (fstat(fileno(m_pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_nFileSize = st.st_size;
    // Reverse play seeks back one frame at a time: a larger buffer keeps
    // several small frames in memory.
    std::setvbuf(m_pFile, nullptr, _IOFBF, 64 * 1024);
    m_bOpen = true;
    return true;
}

void CSDCardLoader::Close() {
    m_bOpen = false;
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CSDCardLoader::ReadBytes(void* dst, int64_t n) {
    if (n < 0)
        return false;
    if (n == 0)
        return true;
    if (int64_t(std::fread(dst, 1, size_t(n), m_pFile)) == n)
        return true;
    m_bEof = true;
    return false;
}

bool CSDCardLoader::SeekTo(int64_t pos) {
    m_bEof = false;
    return pos >= 0 && fseeko(m_pFile, off_t(pos), SEEK_SET) == 0;
}

bool CSDCardLoader::SeekBy(int64_t delta) {
    m_bEof = false;
    if (delta == 0)
        return true;
    const int64_t pos = Tell();
    if (pos < 0 || pos + delta < 0)
        return false;
    return fseeko(m_pFile, off_t(delta), SEEK_CUR) == 0;
}

int64_t CSDCardLoader::Tell() const { return int64_t(ftello(m_pFile)); }

int64_t CSDCardLoader::BytesLeft() const {
    const int64_t pos = Tell();
    return pos < 0 || pos > m_nFileSize ? 0 : m_nFileSize - pos;
}

void CSDCardLoader::RestoreAfterFailure(int64_t start, bool ranOut) {
    SeekTo(start);
    m_bEof = ranOut;
}

uint8_t* CSDCardLoader::ReadPayload(int64_t n) {
    if (n < 0 || n > BytesLeft())
        return nullptr;
    uint8_t* p = new (std::nothrow) uint8_t[size_t(n) + FRAME_PAYLOAD_PADDING];
    if (!p)
        return nullptr;
    if (!ReadBytes(p, n)) {
        delete[] p;
        return nullptr;
    }
    std::memset(p + n, 0, FRAME_PAYLOAD_PADDING);
    return p;
}
