#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Folder of the committed fixture streams (tests/data).
std::string DataDir();
// Whole file, or an empty vector when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A fresh empty folder under the system's temporary folder, removed by the caller's TempDir.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Payloads of the fixture streams, one entry per coded frame / audio block.
// Name is a file under tests/data, e.g. "mjpeg_176x144.mjpeg".
std::vector<std::vector<uint8_t>> SplitJpegFrames(const std::vector<uint8_t>& stream);
// Splits an Annex B H.264 stream at access unit delimiters (the generator turns them on).
std::vector<std::vector<uint8_t>> SplitH264AccessUnits(const std::vector<uint8_t>& stream);
// Splits an MPEG-4 Part 2 elementary stream before each VOP start code; the
// headers before the first VOP stay with the first frame.
std::vector<std::vector<uint8_t>> SplitMpeg4Vops(const std::vector<uint8_t>& stream);
// Splits raw bytes into blocks of the given size (the last one may be short).
std::vector<std::vector<uint8_t>> SplitBlocks(const std::vector<uint8_t>& data, size_t blockSize);

}  // namespace testsupport
