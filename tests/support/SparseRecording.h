#pragma once
// Recordings of gigabytes as cameras write them, made cheap: every picture's
// payload is a hole in a sparse file but for a mark at its start that names
// the picture; a sound record follows every picture. For tests and tools
// that enter recordings past 2 and 4 GiB.
#include <cstdint>
#include <string>
#include <vector>

#include "recording/FrameRecord.h"
#include "support/CardBuilder.h"
#include "support/RecordingBuilder.h"

namespace testsupport {

struct SparseClip {
    int format = RECORDING_FORMAT_MIREX;
    int recording = 1;  // named by every picture's mark
    LocalSeconds start = 0;
    int seconds = 10;
    int fps = 25;
    int groupSeconds = 2;  // a key picture opens every groupSeconds-th second
    int width = 1920;
    int height = 1080;
    int codec = REC_VIDEO_H264;
    int64_t pictureBytes = 300000;  // a picture's payload, at least 4
    int rowSeconds = 10;            // index rows
    // The camera's clock may stand still: from the real second stillFrom
    // on for stillSeconds seconds every frame carries that second; then it
    // goes on from there.
    int stillFrom = -1;
    int stillSeconds = 0;
    // The camera's time of real second s.
    LocalSeconds SecondTime(int s) const {
        if (stillFrom < 0 || s < stillFrom)
            return start + s;
        return start + (s < stillFrom + stillSeconds ? stillFrom : s - stillSeconds + 1);
    }
    // A run of junk (zeros, as a failed erase block leaves) of junkBytes
    // before the first picture of real second junkBefore.
    int junkBefore = -1;
    int64_t junkBytes = 0;
    // Byte offsets at which index rows must begin: each becomes the start
    // of the first row that can reach it, the pictures of the row before
    // it growing to put it there (as a busier scene makes them).
    std::vector<int64_t> rowsAt;
};

struct SparseRecording {
    std::string path;
    int64_t size = 0;
    std::vector<int64_t> pictureAt;  // where each picture's frame begins
    std::vector<int64_t> secondAt;   // where each second's first picture begins
    // The time of picture i.
    LocalSeconds PictureTime(const SparseClip& c, size_t i) const { return c.SecondTime(int(i) / c.fps); }
};

// Writes the recording to path; false when it cannot be written or a row
// cannot be put where rowsAt asks.
bool WriteSparseRecording(const std::string& path, const SparseClip& clip, SparseRecording* out);

// Adds the recording's index rows to a card: a stretch every rowSeconds
// seconds (dbindex fileNumber * 1000 + row) with a time spot at the first
// picture of each of its seconds, as cameras write them.
void IndexSparseRecording(CardBuilder& card, int fileNumber, const SparseClip& clip, const SparseRecording& rec);

// The mark at the start of a picture's bytes (a drawn or decoded
// picture of the fake media carries them); false for other bytes.
bool ReadSparseMark(const std::vector<uint8_t>& bytes, MarkedPicture* mark);

}  // namespace testsupport
