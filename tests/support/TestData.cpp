/*
 * Provides test helpers: locating the fixture data, reading and writing whole files, a temporary
 * folder that removes itself, and splitters that cut fixture streams into per-frame payloads. The
 * splitters find JPEG start and end markers, H.264 access unit delimiters, MPEG-4 VOP start codes,
 * or fixed block boundaries. The H.264 and MPEG-4 splitters share SplitAt, which turns a list of
 * cut offsets into pieces.
 */
#include "support/TestData.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

std::string DataDir() {
    // A non-empty LUMIVO_TEST_DATA environment variable overrides the path that was compiled in.
    if (const char* d = std::getenv("LUMIVO_TEST_DATA"); d && *d) return d;
    return LUMIVO_TEST_DATA;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Returns true only while the stream remains good after the write.
    return static_cast<bool>(out);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumivo-test-XXXXXX").string();
    // mkdtemp replaces the trailing X's in the string in place and creates the folder.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // This uses the error_code overload so the destructor never throws; a failed removal is
    // ignored.
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::vector<uint8_t>> SplitJpegFrames(const std::vector<uint8_t>& s) {
    std::vector<std::vector<uint8_t>> out;
    size_t start = std::string::npos;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != 0xFF) continue;
        // A start marker opens a frame only when none is open. Bytes before the first start
        // marker, and any frame left unclosed at the end, are dropped.
        if (s[i + 1] == 0xD8 && start == std::string::npos) {
            start = i;
        } else if (s[i + 1] == 0xD9 && start != std::string::npos) {
            out.emplace_back(s.begin() + static_cast<long>(start), s.begin() + static_cast<long>(i + 2));
            start = std::string::npos;
            // This skips the D9 byte so it cannot be read as the start of another marker.
            ++i;
        }
    }
    return out;
}

namespace {

// Positions of 00 00 01 start codes whose next byte satisfies pred; a
// preceding zero (four-byte start code) is included.
template <typename Pred>
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s, Pred pred) {
    std::vector<size_t> pos;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && pred(s[i + 3])) {
            pos.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            // Together with the loop's increment, this resumes at the byte after the 01.
            i += 2;
        }
    }
    return pos;
}

std::vector<std::vector<uint8_t>> SplitAt(const std::vector<uint8_t>& s, std::vector<size_t> cuts) {
    std::vector<std::vector<uint8_t>> out;
    if (cuts.empty()) return out;
    cuts.front() = 0;  // headers before the first cut belong to the first piece
    for (size_t k = 0; k < cuts.size(); ++k) {
        size_t end = k + 1 < cuts.size() ? cuts[k + 1] : s.size();
        out.emplace_back(s.begin() + static_cast<long>(cuts[k]), s.begin() + static_cast<long>(end));
    }
    return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> SplitH264AccessUnits(const std::vector<uint8_t>& s) {
    // The low five bits of the byte after a start code give the NAL unit type, and type 9 is an
    // access unit delimiter.
    return SplitAt(s, StartCodes(s, [](uint8_t b) { return (b & 0x1F) == 9; }));
}

std::vector<std::vector<uint8_t>> SplitMpeg4Vops(const std::vector<uint8_t>& s) {
    // A frame starts at the first start code after the previous VOP, so that
    // headers repeated before a key frame travel with that frame.
    std::vector<size_t> cuts;
    // Starting as true makes the first start code a cut; SplitAt then moves that cut to 0.
    bool afterVop = true;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (afterVop) cuts.push_back(i);
            // 0xB6 marks a VOP, so the next start code, whatever it is, opens the following frame.
            afterVop = s[i + 3] == 0xB6;
            i += 2;
        }
    }
    return SplitAt(s, cuts);
}

std::vector<std::vector<uint8_t>> SplitBlocks(const std::vector<uint8_t>& data, size_t blockSize) {
    std::vector<std::vector<uint8_t>> out;
    // Only the last block can be shorter than blockSize.
    for (size_t i = 0; i < data.size(); i += blockSize) {
        size_t end = std::min(data.size(), i + blockSize);
        out.emplace_back(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(end));
    }
    return out;
}

}  // namespace testsupport
