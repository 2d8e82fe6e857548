/*
 * Writes a camera-style recording with pwrite at offsets computed ahead of time, so every payload
 * byte never written stays a hole that reads as zeros; only each picture's header and a four-byte
 * mark naming the picture reach the disk. WriteSparseRecording fills the offsets of the
 * SparseRecording, which IndexSparseRecording then turns into index rows, so it must run first for
 * the same clip. ReadSparseMark decodes the mark written here.
 */
#include "support/SparseRecording.h"

#include <fcntl.h>
#include <algorithm>
#include <unistd.h>

#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"

namespace testsupport {

namespace {

constexpr uint8_t kSparseMark = 0xD3;

}  // namespace

bool WriteSparseRecording(const std::string& path, const SparseClip& c, SparseRecording* out) {
    // The mark needs four payload bytes, and fps, groupSeconds and rowSeconds are divisors or
    // moduli below.
    if (c.pictureBytes < 4 || c.fps <= 0 || c.seconds <= 0 || c.groupSeconds <= 0 || c.rowSeconds <= 0)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool tovra = c.format == RECORDING_FORMAT_TOVRA;
    const int64_t header = tovra ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE;
    const auto build = [&](const RecFrame& f) { return tovra ? BuildTovraFrame(f) : BuildMirexFrame(f); };
    *out = SparseRecording{};
    out->path = path;

    RecFrame sound;
    sound.audio = true;
    sound.codec = REC_AUDIO_G711;
    sound.payload = DummyPayload(800, uint32_t(c.recording));
    // Every sound record is taken to have this size, so picture offsets can be computed before
    // anything is written.
    const int64_t soundBytes = int64_t(build(sound).size());
    // The stride of an ungrown picture together with its sound record.
    const int64_t perPicture = header + c.pictureBytes + soundBytes;
    const int64_t rowPictures = int64_t(c.rowSeconds) * c.fps;

    bool ok = true;
    int64_t at = 0;
    size_t nextRow = 0;  // of c.rowsAt
    int64_t extra = 0;   // grown into the pictures of the row being written
    const auto put = [&](const std::vector<uint8_t>& b, int64_t where) {
        ok = ok && ::pwrite(fd, b.data(), b.size(), off_t(where)) == ssize_t(b.size());
    };
    for (int s = 0; s < c.seconds && ok; ++s) {
        if (s % c.rowSeconds == 0) {
            extra = 0;
            if (nextRow < c.rowsAt.size()) {
                const int64_t want = c.rowsAt[nextRow];
                const int64_t natural = at + rowPictures * perPicture;  // where the next row begins
                // With P = 1000 and R = 250 pictures a row starting at 0, natural is 250000. A
                // wanted offset of 0 starts this row. One between 0 and 250000 cannot be reached.
                // One at 260100 grows this row by 10100. One at or beyond 500000 waits for a later
                // row.
                if (want < at || (want < natural && want != at)) {
                    ok = false;  // too late to reach it
                } else if (want == at) {
                    ++nextRow;
                } else if (want < natural + rowPictures * perPicture && s + c.rowSeconds < c.seconds) {
                    extra = want - natural;  // this row grows, the next begins there
                    ++nextRow;
                }
            }
        }
        // The junk comes before the offset of this second is recorded, so the second's index spot
        // points past it.
        if (s == c.junkBefore)
            at += c.junkBytes;  // a hole reads as zeros
        out->secondAt.push_back(at);
        for (int p = 0; p < c.fps && ok; ++p) {
            const size_t n = out->pictureAt.size();
            const int64_t inRow = int64_t(s % c.rowSeconds) * c.fps + p;
            // The extra bytes are spread evenly over the row. For 10100 extra over 250 pictures,
            // the first 100 pictures grow by 41 and the rest by 40, which totals 10100.
            const int64_t grow = extra / rowPictures + (inRow < extra % rowPictures ? 1 : 0);
            const int64_t payload = c.pictureBytes + grow;
            RecFrame f;
            f.time = c.SecondTime(s);
            f.codec = c.codec;
            f.width = c.width;
            f.height = c.height;
            f.key = p == 0 && s % c.groupSeconds == 0;
            f.frameCount = c.fps;
            f.keyFrameInterval = c.fps * c.groupSeconds;
            // A frame's totalLength is a 32-bit field, so a grown picture past INT32_MAX fails the
            // write.
            if (header + payload > INT32_MAX) {
                ok = false;
                break;
            }
            f.totalLength = int32_t(header + payload);
            std::vector<uint8_t> b = build(f);
            // The built frame is cut to its header and only the mark follows: the marker byte, the
            // picture index in two little-endian bytes (its low 16 bits only), and the recording
            // number.
            b.resize(size_t(header));
            b.push_back(kSparseMark);
            b.push_back(uint8_t(n & 0xFF));
            b.push_back(uint8_t((n >> 8) & 0xFF));
            b.push_back(uint8_t(c.recording));
            out->pictureAt.push_back(at);
            put(b, at);
            at += header + payload;
            sound.time = f.time;
            sound.width = c.width;
            sound.height = c.height;
            sound.frameCount = c.fps;
            put(build(sound), at);
            at += soundBytes;
        }
    }
    // The write fails when some requested row offset was never reached.
    ok = ok && nextRow == c.rowsAt.size() && ::ftruncate(fd, off_t(at)) == 0;
    ::close(fd);
    // The size is set even when the write failed.
    out->size = at;
    return ok;
}

void IndexSparseRecording(CardBuilder& card, int fileNumber, const SparseClip& c, const SparseRecording& rec) {
    const bool sqlt = card.Layout() == DB_LAYOUT_SQLT3;
    // The last row is shorter when seconds is not a multiple of rowSeconds.
    for (int row = 0; row * c.rowSeconds < c.seconds; ++row) {
        const int first = row * c.rowSeconds;
        const int last = std::min(c.seconds, first + c.rowSeconds);
        PdbRow stretch;
        stretch.fileNumber = fileNumber;
        stretch.dbIndex = fileNumber * 1000 + row;
        stretch.startTime = DbTime(c.SecondTime(first));
        // The end is one past the time of the row's last second.
        stretch.endTime = DbTime(c.SecondTime(last - 1) + 1);
        // The SQLT3 layout stores events as numbers, and the other layout as text.
        stretch.event = sqlt ? DbValue(0) : DbValue("TS");
        card.AddStretch(stretch);
        for (int s = first; s < last; ++s) {
            SdbRow spot;
            spot.fileNumber = fileNumber;
            // secondAt is indexed by real second, so rec must come from writing this same clip.
            spot.fileOffset = rec.secondAt[size_t(s)];
            spot.dbIndex = stretch.dbIndex;
            spot.spotTime = DbTime(c.SecondTime(s));
            spot.event = sqlt ? DbValue(static_cast<int>(EVENT_CR)) : DbValue("NORMAL");
            card.AddSpot(spot);
        }
    }
}

bool ReadSparseMark(const std::vector<uint8_t>& bytes, MarkedPicture* mark) {
    if (bytes.size() < 4 || bytes[0] != kSparseMark)
        return false;
    *mark = MarkedPicture{bytes[3], bytes[1] | bytes[2] << 8};
    return true;
}

}  // namespace testsupport
