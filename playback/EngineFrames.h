#pragma once
// What the playback engine keeps of the frames it reads and the pictures it
// decodes.
#include <algorithm>
#include <cstdint>

#include "platform/WinTypes.h"
#include "recording/FrameRecord.h"
#include "recording/TimeValues.h"

// Places are counted from where the loader stood, so they may be negative:
// "no place" is this.
constexpr int64_t kNoSequence = INT64_MIN;

// Where the engine read a frame: the recording it had open then (counted
// from the engine's first), and the frame's place in that recording, in
// frames from where the loader stood when the recording was opened. Places
// of different recordings are never compared.
struct FramePlace {
    int64_t recording = 0;
    int64_t sequence = 0;
};

// One decoded picture kept for reverse play; the engine frees its pixels.
struct DecodedPicture {
    BYTE* pixels = nullptr;
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t keyFlag = 0;  // MEDIA_FRAME_KEY or MEDIA_FRAME_INTER
    LocalSeconds time = 0;
    int32_t codecFlag = 0;  // media library video codec id
    int32_t frameRate = 0;
    FramePlace place;  // of the frame it was decoded from
    FramePlace key;    // of the key frame its decoding started from
    bool keyPicture = false;  // of a key picture's access unit
    // Its place among the pictures of its pass in the order they are shown
    // (H.264 with B-frames shows them in another order than their frames).
    int32_t shown = -1;
    // Of a picture of an open group shown before its key picture, decoded
    // with the group before: the sequence of that key picture's first record.
    int64_t shownBefore = kNoSequence;
};

// A frame record as the engine read it, with its place. The record is
// owned by whoever holds it (freed with FreeFrameRecord).
struct PlacedFrame {
    FrameRecord* rec = nullptr;
    FramePlace place;
    // The frame read forwards last, handed out once more: the loader
    // stands at the end of the recording.
    bool again = false;
    // Of a video frame: what it holds (MEDIA_UNIT_* flags of the media
    // library); recorders may cut an H.264 access unit into several records.
    int unit = 0;
    bool unitStart = false;   // the first record of its access unit
    bool groupStart = false;  // the first record of a key picture's unit: decoding starts here
    bool keyUnit = false;     // a record of a key picture's access unit
    bool picture = false;     // its access unit's first record of slices: the picture carries its tag
    bool referenceOnly = false;  // reverse play: decoded for the pictures after it, its own not kept
    int64_t shownBefore = kNoSequence;  // reverse play: as DecodedPicture::shownBefore
};

// Frames read, and the video frames among them.
struct FrameMix {
    int64_t frames = 0;
    int64_t video = 0;  // pictures
    // Frames read per picture (the sound frames between pictures count), at least 1.
    double FramesPerPicture() const {
        return video > 0 ? std::max(1.0, static_cast<double>(frames) / static_cast<double>(video)) : 1.0;
    }
};
