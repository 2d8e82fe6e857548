#pragma once
// One frame as a loader hands it out, and the constants that describe it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "recording/TimeValues.h"

// Every frame header of a recording file begins with this word (little-endian).
constexpr uint32_t FRAME_MAGIC = 0x20711004;

// Header layouts of a recording file.
enum {
    RECORDING_FORMAT_NONE = 0,   // the file could not be opened
    RECORDING_FORMAT_TOVRA = 1,  // 176-byte frame headers
    RECORDING_FORMAT_MIREX = 2,  // 300-byte frame headers
};

// Modes of CSDCardLoader::ReadFrame.
enum {
    READ_NEXT = 1,      // next frame, counted, kept for stepping back
    READ_PREVIOUS = 2,  // frame before the current position
    READ_STEP = 4,      // next frame with the camera's own count, kept for stepping back
    READ_SKIP = 11,     // pass over the next frame (kept for stepping back); no record
};

enum {
    PICTURE_TYPE_KEY = 21,
    PICTURE_TYPE_INTER = 22,
};

enum {
    MEDIA_KIND_VIDEO = 2,
    MEDIA_KIND_AUDIO = 3,
};

// Codec field of a FrameRecord.
enum {
    REC_VIDEO_MJPEG = 0,
    REC_VIDEO_MPEG4 = 1,
    REC_VIDEO_H264 = 2,
};
enum {
    REC_AUDIO_G711 = 0,
    REC_AUDIO_G726 = 1,
    REC_AUDIO_G711_ALT = 2,  // written by some cameras; the same mu-law as 0
};

// Zero bytes that follow every payload (not counted in payloadSize), so
// bitstream readers may look a little past the end safely.
constexpr int FRAME_PAYLOAD_PADDING = 64;

// Made on the heap by a loader; the receiver owns the record and its payload
// (payload is a new[] byte array, the record a plain new): free both with
// FreeFrameRecord or hold them in a FrameRecordPtr.
struct FrameRecord {
    uint8_t* payload = nullptr;  // null in an end record
    int32_t width = 0;
    int32_t height = 0;
    int32_t pictureType = 0;  // PICTURE_TYPE_* for video
    int32_t frameRate = 0;    // video frames counted in this frame's second
    int32_t payloadSize = 0;  // bytes at payload
    int32_t mediaKind = 0;    // MEDIA_KIND_*; 0 in an end record
    int32_t codec = 0;        // REC_VIDEO_* or REC_AUDIO_*
    LocalSeconds time = 0;
    int32_t keyFrameInterval = 0;
    uint8_t endOfData = 0;  // 1: no further frame in this direction
};

// A record with every field zero and endOfData 1.
inline FrameRecord* NewEndRecord() {
    FrameRecord* r = new FrameRecord{};
    r->endOfData = 1;
    return r;
}

inline void FreeFrameRecord(FrameRecord* r) {
    if (r) {
        delete[] r->payload;
        delete r;
    }
}

// A copy of a record and its payload (padded as a loader pads it), owned by
// the caller.
inline FrameRecord* CopyFrameRecord(const FrameRecord& rec) {
    auto* copy = new FrameRecord(rec);
    copy->payload = nullptr;
    if (rec.payload != nullptr && rec.payloadSize > 0) {
        copy->payload = new uint8_t[size_t(rec.payloadSize) + FRAME_PAYLOAD_PADDING]();
        std::memcpy(copy->payload, rec.payload, size_t(rec.payloadSize));
    }
    return copy;
}

struct FrameRecordDeleter {
    void operator()(FrameRecord* r) const { FreeFrameRecord(r); }
};
using FrameRecordPtr = std::unique_ptr<FrameRecord, FrameRecordDeleter>;
