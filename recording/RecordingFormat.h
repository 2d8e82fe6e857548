#pragma once
// The two frame-header layouts of a recording file, decoded field by field
// from their little-endian bytes, and the test that tells them apart.
#include <cstdint>
#include <string>

#include "recording/FrameRecord.h"

constexpr int TOVRA_HEADER_SIZE = 176;
constexpr int MIREX_HEADER_SIZE = 300;
// Audio bytes at the start of a 176-byte-layout audio frame's payload.
constexpr int TOVRA_AUDIO_BYTES = 800;

// The fields of a 176-byte header that the player uses.
struct TovraFrameHeader {
    uint32_t magic = 0;
    int32_t second = 0;  // as stored
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t mday = 0;
    int32_t month = 0;  // 0-11
    int32_t year = 0;   // since 1900
    int32_t width = 0;
    int32_t height = 0;
    int32_t totalLength = 0;   // header + payload
    uint32_t secondStamp = 0;  // shared by every frame of one second
    uint8_t flags = 0;
    uint8_t frameCount = 0;  // video frames of this second
    uint8_t videoCodec = 0;
    uint8_t keyFrameInterval = 0;
    int64_t offset = 0;  // where the frame starts in its file (set by the loader)

    bool IsAudio() const { return ((flags >> 2) & 3) == 1; }
    bool IsVideoKeyFrame() const { return !IsAudio() && (flags & 3) == 0; }
};

// The fields of a 300-byte header that the player uses.
struct MirexFrameHeader {
    uint32_t magic = 0;
    int32_t mediaKind = 0;  // 2 video, anything else audio
    int32_t codec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    int32_t keyFrameInterval = 0;
    int32_t pictureType = 0;
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t mday = 0;
    int32_t timeWord = 0;
    int32_t totalLength = 0;
    int32_t audioLength = 0;  // audio data + 4
    int64_t offset = 0;       // where the frame starts in its file (set by the loader)

    bool IsVideo() const { return mediaKind == MEDIA_KIND_VIDEO; }
    bool IsVideoKeyFrame() const { return IsVideo() && pictureType == PICTURE_TYPE_KEY; }
};

// bytes holds TOVRA_HEADER_SIZE / MIREX_HEADER_SIZE bytes.
TovraFrameHeader DecodeTovraFrameHeader(const uint8_t* bytes);
MirexFrameHeader DecodeMirexFrameHeader(const uint8_t* bytes);

// Bytes of the payload that a frame hands out, or -1 when the header does not
// describe a frame that fits in bytesLeft bytes (counted from the header's
// first byte): wrong magic, total length below the header size or beyond
// bytesLeft, an audio frame too short for its data.
int64_t TovraPayloadBytes(const TovraFrameHeader& h, int64_t bytesLeft);
int64_t MirexPayloadBytes(const MirexFrameHeader& h, int64_t bytesLeft);

// Whether the calendar fields a header carries are in range.
bool TovraTimeFieldsValid(const TovraFrameHeader& h);
bool MirexTimeFieldsValid(const MirexFrameHeader& h);

// Index of the first place in bytes[0, n) where FRAME_MAGIC's four bytes
// begin (all four inside), or -1.
int64_t FindFrameMagic(const uint8_t* bytes, int64_t n);

// A frame's time as its record carries it: the stored date and time of a
// 176-byte header; the time word plus the index's offset of a 300-byte one.
LocalSeconds TovraFrameTime(const TovraFrameHeader& h);
LocalSeconds MirexFrameTime(const MirexFrameHeader& h, int32_t timeOffset);

// Record fields from a header, without payload; endOfData 0.
FrameRecord TovraRecordFields(const TovraFrameHeader& h);
FrameRecord MirexRecordFields(const MirexFrameHeader& h, int32_t timeOffset);

// RECORDING_FORMAT_TOVRA when the file begins with three chained 176-byte
// headers, RECORDING_FORMAT_NONE when it cannot be opened, otherwise
// RECORDING_FORMAT_MIREX (checked only at the first read). A file whose first
// frame reads in neither layout is looked into further, however long the
// damage: when the first frame after it begins three chained 176-byte
// frames, the file is RECORDING_FORMAT_TOVRA too, so a damaged start does not
// cost the whole recording. Each byte of the file is read about once,
// whatever it holds; *bytesRead, when asked for, is how many were. path is
// UTF-8.
int DetectFileFormat(const std::string& path, int64_t* bytesRead = nullptr);
