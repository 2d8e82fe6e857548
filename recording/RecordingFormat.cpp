#include "recording/RecordingFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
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

// The piece of a file that the detection reads at a time.
constexpr int64_t kDetectPiece = 1 << 20;
// The bytes from a place where a frame could begin that its checks look at:
// a whole header of the longer layout.
constexpr int64_t kCandidateSpan = MIREX_HEADER_SIZE;
// The read at each place where chains that wait for a header beyond the
// piece in memory are settled.
constexpr int64_t kSettlePiece = 64 << 10;
// Chains waiting at once beyond this many (a run of made-up headers) are
// settled straight away, which bounds the memory they take.
constexpr size_t kMaxWaiting = 1 << 18;

bool TovraLinkValid(const TovraFrameHeader& h, bool timesValid) {
    return h.magic == FRAME_MAGIC && h.totalLength >= TOVRA_HEADER_SIZE && (!timesValid || TovraTimeFieldsValid(h));
}

// A little-endian i32 in 0-59 at p: a header of either layout has a second
// field like it (offset 4 of the 176-byte one, 180 of the 300-byte one).
bool SecondsField(const uint8_t* p) { return p[0] < 60 && p[1] == 0 && p[2] == 0 && p[3] == 0; }

#if defined(__SSE2__)
__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit k: FRAME_MAGIC begins at p + k.
unsigned MarkerMask(const uint8_t* p) {
    const __m128i m = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(Load16(p), _mm_set1_epi8(char(FRAME_MAGIC & 0xFF))),
                      _mm_cmpeq_epi8(Load16(p + 1), _mm_set1_epi8(char(FRAME_MAGIC >> 8 & 0xFF)))),
        _mm_and_si128(_mm_cmpeq_epi8(Load16(p + 2), _mm_set1_epi8(char(FRAME_MAGIC >> 16 & 0xFF))),
                      _mm_cmpeq_epi8(Load16(p + 3), _mm_set1_epi8(char(FRAME_MAGIC >> 24)))));
    return unsigned(_mm_movemask_epi8(m));
}

// Bit k: SecondsField(p + k).
unsigned SecondsMask(const uint8_t* p) {
    const __m128i v = Load16(p), zero = _mm_setzero_si128();
    const __m128i small = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(59)), v);
    const __m128i zeros =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(Load16(p + 1), zero), _mm_cmpeq_epi8(Load16(p + 2), zero)),
                      _mm_cmpeq_epi8(Load16(p + 3), zero));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(small, zeros)));
}
#endif

// Tells the layout of an open file from the pieces of it in memory: each
// byte is read about once, however many places in it begin with the magic.
class LayoutDetector {
public:
    LayoutDetector(int fd, int64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    int Detect() {
        if (TovraChainAtStart())
            return RECORDING_FORMAT_TOVRA;
        if (MirexFrameAtStart())
            return RECORDING_FORMAT_MIREX;
        return TovraChainAfterDamage() ? RECORDING_FORMAT_TOVRA : RECORDING_FORMAT_MIREX;
    }
    int64_t BytesRead() const { return bytesRead_; }

private:
    enum class Chain { kBroken, kWhole, kWaiting };
    // A chain of 176-byte frames whose next header lies beyond the piece in memory.
    struct Waiting {
        int64_t at;  // where that header should begin
        int left;    // headers still to check, that one included
        bool operator>(const Waiting& o) const { return at > o.at; }
    };

    bool ReadAt(int64_t pos, uint8_t* dst, int64_t n) {
        while (n > 0) {
            const ssize_t got = pread(fd_, dst, size_t(n), off_t(pos));
            if (got <= 0)
                return false;
            bytesRead_ += got;
            dst += got;
            pos += got;
            n -= got;
        }
        return true;
    }

    bool Load(int64_t base, int64_t n) {
        if (piece_.empty())
            piece_.resize(size_t(std::min(fileSize_, kDetectPiece + kCandidateSpan - 1)));
        len_ = 0;
        if (n > int64_t(piece_.size()) || !ReadAt(base, piece_.data(), n))
            return false;
        base_ = base;
        len_ = n;
        return true;
    }

    // Three chained 176-byte headers from the file's first byte, their
    // calendar fields unchecked. The third frame's length is not checked
    // against the file.
    bool TovraChainAtStart() {
        uint8_t bytes[TOVRA_HEADER_SIZE];
        int64_t at = 0;
        for (int i = 0; i < 3; ++i) {
            if (at > fileSize_ - TOVRA_HEADER_SIZE || !ReadAt(at, bytes, TOVRA_HEADER_SIZE))
                return false;
            const TovraFrameHeader h = DecodeTovraFrameHeader(bytes);
            if (!TovraLinkValid(h, false))
                return false;
            at += h.totalLength;
        }
        return true;
    }

    // A 300-byte-layout frame that fits the file at its first byte.
    bool MirexFrameAtStart() {
        uint8_t bytes[MIREX_HEADER_SIZE];
        return fileSize_ >= MIREX_HEADER_SIZE && ReadAt(0, bytes, MIREX_HEADER_SIZE) && MirexFrameIn(bytes, fileSize_);
    }

    static bool MirexFrameIn(const uint8_t* bytes, int64_t bytesLeft) {
        const MirexFrameHeader h = DecodeMirexFrameHeader(bytes);
        return MirexTimeFieldsValid(h) && MirexPayloadBytes(h, bytesLeft) >= 0;
    }

    // Follows a chain of 176-byte frames with valid calendar fields from
    // the header at `at`, `left` headers long, as far as the piece in
    // memory holds it; past it, the chain waits for a piece that does.
    Chain Follow(int64_t at, int left) {
        for (;;) {
            if (at > fileSize_ - TOVRA_HEADER_SIZE)
                return Chain::kBroken;
            uint8_t bytes[TOVRA_HEADER_SIZE];
            const uint8_t* p = nullptr;
            if (at >= base_ && at + TOVRA_HEADER_SIZE <= base_ + len_) {
                p = piece_.data() + (at - base_);
            } else if (at >= base_) {
                waiting_.push(Waiting{at, left});
                return Chain::kWaiting;
            } else {
                // Behind the piece: chains only point forwards, so this
                // does not happen; read it on its own all the same.
                if (!ReadAt(at, bytes, TOVRA_HEADER_SIZE))
                    return Chain::kBroken;
                p = bytes;
            }
            const TovraFrameHeader h = DecodeTovraFrameHeader(p);
            if (!TovraLinkValid(h, true))
                return Chain::kBroken;
            if (--left == 0)
                return Chain::kWhole;
            at += h.totalLength;
        }
    }

    // Follows the waiting chains whose next header the piece holds; true
    // when one is whole.
    bool SettleLoaded() {
        while (!waiting_.empty() && waiting_.top().at + TOVRA_HEADER_SIZE <= base_ + len_) {
            const Waiting w = waiting_.top();
            waiting_.pop();
            if (Follow(w.at, w.left) == Chain::kWhole)
                return true;
        }
        return false;
    }

    // Every waiting chain followed to its end, in file order, reading a
    // small piece at the first header still wanted each time; true when one
    // is whole.
    bool SettleWaiting() {
        while (!waiting_.empty()) {
            const int64_t at = waiting_.top().at;
            if (!Load(at, std::min(kSettlePiece, fileSize_ - at)))
                return false;
            if (SettleLoaded())
                return true;
        }
        return false;
    }

    // The first place from i on, before starts, in the piece where the magic
    // begins and a header of either layout could: its second field in range.
    // -1 when none is.
    int64_t NextCandidate(int64_t i, int64_t starts) const {
        const uint8_t* b = piece_.data();
        const auto seconds = [&](int64_t at) {
            return (at + 8 <= len_ && SecondsField(b + at + 4)) ||
                   (at + MIREX_HEADER_SIZE <= len_ && SecondsField(b + at + 180));
        };
#if defined(__SSE2__)
        // Sixty-four places at a time while the bytes up to a 300-byte
        // header's second field are in the piece. The magic's first two
        // bytes side by side are rare in junk and in pictures; where they are
        // many (a run of the magic), rarely does a second field follow, whose
        // upper bytes are zero.
        const __m128i m0 = _mm_set1_epi8(char(FRAME_MAGIC & 0xFF)), m1 = _mm_set1_epi8(char(FRAME_MAGIC >> 8 & 0xFF));
        const __m128i zero = _mm_setzero_si128();
        const auto pairs = [&](int64_t at) {
            return _mm_and_si128(_mm_cmpeq_epi8(Load16(b + at), m0), _mm_cmpeq_epi8(Load16(b + at + 1), m1));
        };
        const auto upperZero = [&](int64_t at) {
            return _mm_and_si128(_mm_cmpeq_epi8(Load16(b + at), zero), _mm_cmpeq_epi8(Load16(b + at + 1), zero));
        };
        for (; i + 64 <= starts && i + 64 + 183 <= len_; i += 64) {
            const __m128i p[4] = {pairs(i), pairs(i + 16), pairs(i + 32), pairs(i + 48)};
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(p[0], p[1]), _mm_or_si128(p[2], p[3]))) == 0)
                continue;
            for (int64_t k = 0; k < 64; k += 16) {
                const int64_t at = i + k;
                const __m128i upper = _mm_or_si128(upperZero(at + 6), upperZero(at + 182));
                if (_mm_movemask_epi8(_mm_and_si128(p[k / 16], upper)) == 0)
                    continue;
                const unsigned m = MarkerMask(b + at) & (SecondsMask(b + at + 4) | SecondsMask(b + at + 180));
                if (m != 0)
                    return at + __builtin_ctz(m);
            }
        }
#endif
        for (; i < starts; ++i)
            if (i + 4 <= len_ && U32(b + i) == FRAME_MAGIC && seconds(i))
                return i;
        return -1;
    }

    // After damage at the file's start: true when the first frame that reads
    // after it, in either layout, begins a chain of 176-byte frames. The
    // search goes on to the file's end, as the loaders' does, and stops at
    // that first frame.
    bool TovraChainAfterDamage() {
        for (int64_t base = 1; base <= fileSize_ - 4;) {
            const int64_t n = std::min(kDetectPiece + kCandidateSpan - 1, fileSize_ - base);
            if (!Load(base, n))
                return false;
            if (SettleLoaded())
                return true;
            // Pieces overlap so that each place checked has its whole span in memory.
            const int64_t starts = base + n == fileSize_ ? n : n - (kCandidateSpan - 1);
            for (int64_t i = NextCandidate(0, starts); i >= 0; i = NextCandidate(i + 1, starts)) {
                const uint8_t* p = piece_.data() + i;
                const int64_t at = base + i, left = fileSize_ - at;
                if (left >= TOVRA_HEADER_SIZE) {
                    const TovraFrameHeader h = DecodeTovraFrameHeader(p);
                    if (TovraLinkValid(h, true) && Follow(at + h.totalLength, 2) == Chain::kWhole)
                        return true;
                }
                // A 300-byte frame here ends the search, unless a chain from
                // before it turns out whole.
                if (left >= MIREX_HEADER_SIZE && MirexFrameIn(p, left))
                    return SettleWaiting();
            }
            if (waiting_.size() > kMaxWaiting && SettleWaiting())
                return true;
            base += starts;
        }
        return SettleWaiting();
    }

    int fd_;
    int64_t fileSize_;
    int64_t bytesRead_ = 0;
    std::vector<uint8_t> piece_;
    int64_t base_ = 0;  // where the piece in memory begins in the file
    int64_t len_ = 0;   // its bytes
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> waiting_;
};

}  // namespace

int DetectFileFormat(const std::string& path, int64_t* bytesRead) {
    if (bytesRead)
        *bytesRead = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return RECORDING_FORMAT_NONE;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return RECORDING_FORMAT_NONE;
    }
    LayoutDetector detector(fileno(f), int64_t(st.st_size));
    const int result = detector.Detect();
    if (bytesRead)
        *bytesRead = detector.BytesRead();
    std::fclose(f);
    return result;
}
