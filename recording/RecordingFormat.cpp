#include "recording/RecordingFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }

}  // namespace

TovraFrameHeader DecodeTovraFrameHeader(const uint8_t* b) {
    TovraFrameHeader h;
    h.magic = U32(b + 0);
    h.second = I32(b + 4);
    h.minute = I32(b + 8);
    h.hour = I32(b + 12);
    h.mday = I32(b + 16);
    h.month = I32(b + 20);
    h.year = I32(b + 24);
    h.width = I32(b + 96);
    h.height = I32(b + 100);
    h.totalLength = I32(b + 124);
    h.secondStamp = U32(b + 132);
    h.flags = b[136];
    h.frameCount = b[137];
    h.videoCodec = b[139];
    h.keyFrameInterval = b[144];
    return h;
}

MirexFrameHeader DecodeMirexFrameHeader(const uint8_t* b) {
    MirexFrameHeader h;
    h.magic = U32(b + 0);
    h.mediaKind = I32(b + 48);
    h.codec = I32(b + 52);
    h.width = I32(b + 56);
    h.height = I32(b + 60);
    h.frameCount = I32(b + 68);
    h.keyFrameInterval = I32(b + 92);
    h.pictureType = I32(b + 100);
    h.second = I32(b + 180);
    h.minute = I32(b + 184);
    h.hour = I32(b + 188);
    h.mday = I32(b + 192);
    h.timeWord = I32(b + 224);
    h.totalLength = I32(b + 252);
    h.audioLength = I32(b + 260);
    return h;
}

int64_t TovraPayloadBytes(const TovraFrameHeader& h, int64_t bytesLeft) {
    if (h.magic != FRAME_MAGIC || h.totalLength < TOVRA_HEADER_SIZE || h.totalLength > bytesLeft)
        return -1;
    if (h.IsAudio())
        return h.totalLength >= TOVRA_HEADER_SIZE + TOVRA_AUDIO_BYTES ? TOVRA_AUDIO_BYTES : -1;
    return int64_t(h.totalLength) - TOVRA_HEADER_SIZE;
}

int64_t MirexPayloadBytes(const MirexFrameHeader& h, int64_t bytesLeft) {
    if (h.magic != FRAME_MAGIC || h.totalLength < MIREX_HEADER_SIZE || h.totalLength > bytesLeft)
        return -1;
    const int64_t room = int64_t(h.totalLength) - MIREX_HEADER_SIZE;
    if (h.IsVideo())
        return room;
    const int64_t audio = int64_t(h.audioLength) - 4;
    return audio >= 0 && audio <= room ? audio : -1;
}

int64_t FindFrameMagic(const uint8_t* b, int64_t n) {
    const uint8_t m0 = uint8_t(FRAME_MAGIC), m1 = uint8_t(FRAME_MAGIC >> 8);
    int64_t i = 0;
#if defined(__SSE2__)
    // Pairs of the magic's first two bytes, sixteen places at a time; they
    // are rare in picture data, so the full test seldom runs.
    const __m128i v0 = _mm_set1_epi8(char(m0)), v1 = _mm_set1_epi8(char(m1));
    const auto pairs = [&](int64_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(a, v0), _mm_cmpeq_epi8(c, v1));
    };
    for (; i + 65 <= n; i += 64) {
        const __m128i p0 = pairs(i), p1 = pairs(i + 16), p2 = pairs(i + 32), p3 = pairs(i + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3))) == 0)
            continue;
        uint64_t mask = uint64_t(unsigned(_mm_movemask_epi8(p0))) | uint64_t(unsigned(_mm_movemask_epi8(p1))) << 16 |
                        uint64_t(unsigned(_mm_movemask_epi8(p2))) << 32 | uint64_t(unsigned(_mm_movemask_epi8(p3))) << 48;
        while (mask != 0) {
            const int64_t at = i + __builtin_ctzll(mask);
            if (at + 4 <= n && U32(b + at) == FRAME_MAGIC)
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + 4 <= n; ++i)
        if (b[i] == m0 && b[i + 1] == m1 && U32(b + i) == FRAME_MAGIC)
            return i;
    return -1;
}

LocalSeconds TovraFrameTime(const TovraFrameHeader& h) {
    return FieldsToLocalSeconds(h.year, h.month, h.mday, h.hour, h.minute, h.second);
}

LocalSeconds MirexFrameTime(const MirexFrameHeader& h, int32_t timeOffset) {
    // The camera's time word and the index's offset add in 32 bits.
    return int32_t(uint32_t(h.timeWord) + uint32_t(timeOffset));
}

FrameRecord TovraRecordFields(const TovraFrameHeader& h) {
    FrameRecord r{};
    r.width = h.width;
    r.height = h.height;
    r.frameRate = h.frameCount;
    r.keyFrameInterval = h.keyFrameInterval;
    r.time = TovraFrameTime(h);
    if (h.IsAudio()) {
        r.mediaKind = MEDIA_KIND_AUDIO;
        r.pictureType = 0;
        r.codec = REC_AUDIO_G711;
        r.payloadSize = TOVRA_AUDIO_BYTES;
    } else {
        r.mediaKind = MEDIA_KIND_VIDEO;
        r.pictureType = (h.flags & 3) == 0 ? PICTURE_TYPE_KEY : PICTURE_TYPE_INTER;
        r.codec = (h.videoCodec & 0x0F) == 3 ? REC_VIDEO_H264 : REC_VIDEO_MJPEG;
        r.payloadSize = h.totalLength - TOVRA_HEADER_SIZE;
    }
    return r;
}

FrameRecord MirexRecordFields(const MirexFrameHeader& h, int32_t timeOffset) {
    FrameRecord r{};
    r.width = h.width;
    r.height = h.height;
    r.pictureType = h.pictureType;
    r.frameRate = h.frameCount;
    r.mediaKind = h.mediaKind;
    r.codec = h.codec;
    r.keyFrameInterval = h.keyFrameInterval;
    r.time = MirexFrameTime(h, timeOffset);
    r.payloadSize = h.IsVideo() ? h.totalLength - MIREX_HEADER_SIZE : h.audioLength - 4;
    return r;
}

bool TovraTimeFieldsValid(const TovraFrameHeader& h) {
    return h.second >= 0 && h.second <= 59 && h.minute >= 0 && h.minute <= 59 && h.hour >= 0 && h.hour <= 23 &&
           h.mday >= 1 && h.mday <= 31 && h.month >= 0 && h.month <= 11;
}

bool MirexTimeFieldsValid(const MirexFrameHeader& h) {
    return h.second >= 0 && h.second <= 59 && h.minute >= 0 && h.minute <= 59 && h.hour >= 0 && h.hour <= 23 &&
           h.mday >= 1 && h.mday <= 31;
}

namespace {

// The piece of a file with a damaged start that the detection looks
// through at a time.
constexpr int64_t kDetectPiece = 1 << 20;

// Three chained 176-byte frames from at: each header has the magic and a
// length of at least its own size; with timesValid, in-range calendar
// fields too. The third frame's length is not checked against the file.
bool TovraChainAt(FILE* f, int64_t at, bool timesValid) {
    if (fseeko(f, off_t(at), SEEK_SET) != 0)
        return false;
    uint8_t bytes[TOVRA_HEADER_SIZE];
    for (int i = 0; i < 3; ++i) {
        if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
            return false;
        const TovraFrameHeader h = DecodeTovraFrameHeader(bytes);
        if (h.magic != FRAME_MAGIC || h.totalLength < TOVRA_HEADER_SIZE || (timesValid && !TovraTimeFieldsValid(h)) ||
            fseeko(f, off_t(h.totalLength) - TOVRA_HEADER_SIZE, SEEK_CUR) != 0)
            return false;
    }
    return true;
}

// Whether a 300-byte-layout frame that fits the file begins at at.
bool MirexFrameAt(FILE* f, int64_t at, int64_t fileSize) {
    uint8_t bytes[MIREX_HEADER_SIZE];
    if (fseeko(f, off_t(at), SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return false;
    const MirexFrameHeader h = DecodeMirexFrameHeader(bytes);
    return MirexTimeFieldsValid(h) && MirexPayloadBytes(h, fileSize - at) >= 0;
}

// After damage at the file's start: true when the first frame that reads
// after it, in either layout, begins a chain of 176-byte frames. The search
// goes on to the file's end, as the loaders' does, but stops at that first
// frame, so it costs the length of the damage and no more.
bool TovraChainAfterDamage(FILE* f, int64_t fileSize) {
    std::vector<uint8_t> piece(size_t(std::min(fileSize, kDetectPiece)));
    for (int64_t base = 1; base + 4 <= fileSize;) {
        // Pieces overlap by three bytes, so a marker across their seam is found.
        const int64_t n = std::min<int64_t>(int64_t(piece.size()), fileSize - base);
        if (fseeko(f, off_t(base), SEEK_SET) != 0 || std::fread(piece.data(), 1, size_t(n), f) != size_t(n))
            return false;
        int64_t from = 0;
        for (;;) {
            const int64_t i = FindFrameMagic(piece.data() + from, n - from);
            if (i < 0)
                break;
            const int64_t at = base + from + i;
            if (TovraChainAt(f, at, true))
                return true;
            if (MirexFrameAt(f, at, fileSize))
                return false;
            from += i + 1;
        }
        base += n - 3;
    }
    return false;
}

}  // namespace

int DetectFileFormat(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return RECORDING_FORMAT_NONE;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return RECORDING_FORMAT_NONE;
    }
    int result = RECORDING_FORMAT_MIREX;
    if (TovraChainAt(f, 0, false) ||
        (!MirexFrameAt(f, 0, int64_t(st.st_size)) && TovraChainAfterDamage(f, int64_t(st.st_size))))
        result = RECORDING_FORMAT_TOVRA;
    std::fclose(f);
    return result;
}
