#pragma once
// Helpers and limits shared by the engine's forward play, reverse play and
// text lines.
#include <cstdint>
#include <string>

#include "playback/PlayState.h"
#include "platform/WinTypes.h"
#include "recording/FrameRecord.h"
#include "recording/TimeValues.h"

namespace lumivo::engine {


using Lock = std::lock_guard<std::recursive_mutex>;

constexpr COLORREF kOsdWhite = 0xFFFFFF;
constexpr int kOsdX = 7;
constexpr int kOsdTimeY = 7;
constexpr int kOsdInfoY = 27;
constexpr int kOsdWidth = 500;
constexpr int kOsdHeight = 20;
constexpr size_t kMaxFileName = 255;

constexpr double kMsPerSecond = 1000.0;
// Decoded pictures are 32-bit pixels.
constexpr int64_t kBytesPerPixel = 4;

inline bool IsForwardState(int state) { return state == PLAY_STATE_PLAY || state == PLAY_STATE_STEP_FORWARD; }
inline bool IsReverseState(int state) { return state == PLAY_STATE_REVERSE || state == PLAY_STATE_STEP_BACKWARD; }

inline bool IsVideo(const FrameRecord* r) { return r->mediaKind == MEDIA_KIND_VIDEO; }
inline bool IsKey(const FrameRecord* r) { return r->pictureType == PICTURE_TYPE_KEY; }

// The loader's "nothing further" record: no frame data and no kind.
inline bool IsEndRecord(const FrameRecord* r) { return r->endOfData && r->payload == nullptr && r->mediaKind == 0; }

// A clock reading kept as the pacing time; 0 is reserved for "at once".
inline DWORD PacingStamp(DWORD now) { return now != 0 ? now : 1; }

// A real frame, as against the empty record of a freshly opened recording.
inline bool IsFrame(const FrameRecord* r) { return r->payload != nullptr || r->mediaKind != 0; }

// Further behind its time than this, pacing starts again from now instead
// of hurrying to catch up (after a stall, or a clock moved on by a test).
constexpr int32_t kPaceLagMs = 100;
// A step of fast play moving on more than kPaceGapFactor times what was
// expected, and kPaceGapMs besides, met a gap in the recording, which is
// not waited for.
constexpr double kPaceGapFactor = 2;
constexpr double kPaceGapMs = 2000;
// The longest a single step may be paced.
constexpr double kMaxStepWallMs = 600000;
// Frames a single step reads at most in search of a picture.
constexpr int kStepReadLimit = 4096;
// Frames fed forwards whose pictures are still awaited, at most: a decoder
// holds back a few; frames that give none are forgotten past this.
constexpr size_t kMostFedFrames = 64;
// Records fast play reads on, after a key frame of parameter sets alone, in
// search of its picture's slices.
constexpr int kParameterSetReadOn = 4;
// Fast play reads in a step the frames its speed covers in this long, so
// Stop and a repaint wait for no more; or on to a key frame that lies
// within the longer while.
constexpr double kFastStepWallMs = 100;
constexpr double kFastReadOnWallMs = 1000;
// Bytes of sound a millisecond: G.711 (8 kHz, a byte a sample) and G.726
// at 32 kbit/s.
constexpr double kG711BytesPerMs = 8;
constexpr double kG726BytesPerMs = 4;
// Frames per second are measured between the first frames of two seconds
// at most this far apart; further apart, the frames between them do not
// tell the rate (a gap in the recording).
constexpr LocalSeconds kRateSpanSeconds = 16;
// The frame rate taken before anything tells it.
constexpr double kAssumedFramesPerSecond = 25;
// A frame's place within its second, in milliseconds, stays inside that second.
constexpr double kLastMsOfSecond = 999;
// A group count that is whole but for rounding is not rounded up.
constexpr double kGroupCountSlack = 1e-9;
// Groups reverse play reads back when it has nothing queued: the newest is
// drawn while the one before it is decoded.
constexpr int kGroupsReadBack = 2;
// Reads back a refill of the draw stack tries: each may find only pictures
// at or after the one on screen, which are dropped.
constexpr int kFillRounds = 4;
// Bytes of records without a picture's start that Play reads in one turn
// at most, and of records without a NAL unit that reverse play reads back:
// a long run of them (damage) goes on in the next turns.
constexpr int64_t kTurnRecordBytes = int64_t{512} << 10;
// Records read on past an open group's key picture, at most, for the
// B-pictures after it that are shown before it.
constexpr int kOpenGroupHeadReads = 64;
// Frames reverse play feeds to the decoder in one turn at most, and the
// time after which it feeds no more: a command waits for no longer.
constexpr int kTurnFeeds = 4;
constexpr int32_t kTurnFeedMs = 40;
// Frames fed to the library's run and not yet decoded, at most, while
// pictures wait to be drawn.
constexpr int kRunFramesAhead = 2;
// The running mean of the time a frame takes to feed: the weight of each
// new sample, and the longest sample taken.
constexpr double kFeedSampleWeight = 0.125;
constexpr double kFeedSampleMaxMs = 200;
// No picture is waiting to be drawn.
constexpr double kNothingDue = 1e12;
// Reverse play starts on the group before the pictures waiting while they
// still take this many times longer to show than it is likely to take to decode.
constexpr double kAheadFactor = 2;

// How far apart reverse play reads the pictures it shows at a speed: every
// frame, otherwise the key frames passed over between two.
constexpr int kEveryFrame = -1;
inline int ReverseSpacing(int speed) {
    return lumivo::ReverseKeepsInterFrames(speed) ? kEveryFrame : lumivo::ReverseKeyFramesPassed(speed);
}

// At most max bytes without cutting a UTF-8 sequence in two.
inline std::string TruncateUtf8(const std::string& s, size_t max) {
    if (s.size() <= max)
        return s;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}


}  // namespace lumivo::engine
