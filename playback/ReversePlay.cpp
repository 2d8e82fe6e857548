#include "playback/Lumivo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/MediaTypes.h"
#include "playback/LumivoInternal.h"
#include "playback/MediaApi.h"
#include "playback/OsdText.h"
#include "playback/VideoLayout.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/PictureMemory.h"
#include "platform/VideoWindow.h"

using lumivo::DebugOutput;
using lumivo::DebugPrintf;
using lumivo::TimeGetTime;

using namespace lumivo::engine;

// ---- reverse play ----

void CLumivo::DropPicturesFromShown() {
    if (!ShownInThisRecording())
        return;
    // Read back from after the picture on screen: it and what forward play
    // read after it are not shown again.
    const FramePlace& shown = m_places.shown;
    while (!m_vecDrawStack.empty() && m_vecDrawStack.back()->place.recording == shown.recording &&
           m_vecDrawStack.back()->place.sequence >= shown.sequence) {
        FreePicture(m_vecDrawStack.back());
        m_vecDrawStack.pop_back();
    }
}

void CLumivo::RereadBackFromShownPicture() {
    // The queued pictures are older than the one on screen and the loader
    // stands before them all: it goes forwards to the picture on screen, so
    // that reading back starts with the frame before it. The frames keep the
    // camera's own count of their second (a skip would count only the rest of
    // the second it starts in), by which reverse play paces them.
    if (!ShownInThisRecording() || m_places.shown.sequence < m_places.next)
        return;
    ClearFrameQueues();
    while (m_places.next < m_places.shown.sequence) {
        FrameRecord* rec = ReadSource(READ_STEP).rec;
        const bool end = rec == nullptr || rec->endOfData;
        FreeFrameRecord(rec);
        if (end)
            break;
    }
    m_nDecodeChain = CHAIN_BROKEN;
}

int64_t CLumivo::PictureBytes(int width, int height) {
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<int64_t>(width) * height * kBytesPerPixel;
}

void CLumivo::FreePicture(DecodedPicture* pic) {
    if (pic == nullptr)
        return;
    if (pic->pixels) {
        const int64_t bytes = PictureBytes(pic->width, pic->height);
        m_reverse.queuedBytes -= bytes;
        m_pool.GiveBack(pic->pixels, bytes);
    }
    delete pic;
}


void CLumivo::MarkReverseStart() {
    DebugOutput("End of File!!\n");
    m_reverse.atStart = true;
    // Frames left before the first key frame of the recording have nothing to
    // be decoded against.
    if (!m_lstRawFrames.empty() && !IsKey(m_lstRawFrames.front().rec))
        m_nDecodeChain = CHAIN_BROKEN;
}

CLumivo::PlacedFrame CLumivo::ReadBackToKeyFrame(int speed) {
    m_reverse.spacing = std::max(m_reverse.spacing, ReverseSpacing(speed));
    for (;;) {
        const PlacedFrame read = ReadSource(READ_PREVIOUS);
        FrameRecord* rec = read.rec;
        if (rec == nullptr || rec->endOfData) {
            FreeFrameRecord(rec);
            MarkReverseStart();
            return PlacedFrame{};
        }
        if (!IsVideo(rec)) {
            FreeFrameRecord(rec);
            continue;
        }
        if (IsKey(rec))
            return read;
        if (lumivo::ReverseKeepsInterFrames(speed))
            m_lstRawFrames.push_front(read);
        else
            FreeFrameRecord(rec);
    }
}

bool CLumivo::ReadGroupsBackward() {
    const int speed = m_nSpeedIndex.load();
    for (int keys = 0; keys < kGroupsReadBack; ++keys) {
        const PlacedFrame key = ReadBackToKeyFrame(speed);
        if (key.rec == nullptr) {
            TrimGroupsToCap();
            return false;
        }
        m_lstRawFrames.push_front(key);
    }
    TrimGroupsToCap();
    return true;
}

bool CLumivo::ReadAheadGroup(int speed) {
    // The key frames of the groups the speed passes over are dropped.
    for (int passed = lumivo::ReverseKeyFramesPassed(speed);; --passed) {
        const PlacedFrame key = ReadBackToKeyFrame(speed);
        if (key.rec == nullptr) {
            TrimGroupsToCap();
            return false;
        }
        if (passed <= 0) {
            m_lstRawFrames.push_front(key);
            break;
        }
        FreeFrameRecord(key.rec);
    }
    TrimGroupsToCap();
    return true;
}

// A group whose pictures would not fit the cap is kept by its key frame only.
void CLumivo::TrimGroupsToCap() {
    auto groupStart = m_lstRawFrames.begin();
    while (groupStart != m_lstRawFrames.end()) {
        auto groupEnd = std::next(groupStart);
        while (groupEnd != m_lstRawFrames.end() && !IsKey(groupEnd->rec))
            ++groupEnd;
        int64_t bytes = 0;
        for (auto it = groupStart; it != groupEnd; ++it)
            bytes += PictureBytes(it->rec->width, it->rec->height);
        if (bytes > kReverseGroupCapBytes) {
            for (auto it = groupStart; it != groupEnd;) {
                if (!IsKey(it->rec)) {
                    FreeFrameRecord(it->rec);
                    it = m_lstRawFrames.erase(it);
                } else {
                    ++it;
                }
            }
        }
        groupStart = groupEnd;
    }
}

void CLumivo::DecodeFrontRaw() {
    const PlacedFrame raw = m_lstRawFrames.front();
    m_lstRawFrames.pop_front();
    const FrameRecord* rec = raw.rec;
    const bool key = IsKey(rec);
    if (!key && (m_nDecodeChain != CHAIN_REVERSE ||
                 m_reverse.queuedBytes + PictureBytes(rec->width, rec->height) > kReverseCapBytes)) {
        // No reference to decode against, or no room left: the rest of this
        // group is skipped up to the next key frame.
        m_nDecodeChain = CHAIN_BROKEN;
        FreeFrameRecord(raw.rec);
        return;
    }
    auto* pic = new DecodedPicture{};
    if (key)
        m_nFrameIndex = 0;
    else
        ++m_nFrameIndex;
    pic->codecFlag = VideoCodecFlag(*rec);
    // The media library writes the picture straight into the buffer it is
    // kept and drawn from.
    const int64_t bytes = PictureBytes(rec->width, rec->height);
    BYTE* buffer = bytes > 0 && bytes <= INT32_MAX ? m_pool.Take(bytes) : nullptr;
    int size = 0;
    m_api.MediaDecodeVideoInto(m_hMedia.load(), rec->payload, rec->payloadSize, rec->width, rec->height,
                               key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, pic->codecFlag, m_nFrameIndex, buffer,
                               buffer ? static_cast<int>(bytes) : 0, &size);
    if (buffer && size > 0 && size <= bytes) {
        pic->pixels = buffer;
        pic->size = size;
        m_pool.NoteFill(size);
    } else if (buffer) {
        m_pool.GiveBack(buffer, bytes);
    }
    if (key)
        m_nDecodeChain = CHAIN_REVERSE;
    pic->width = rec->width;
    pic->height = rec->height;
    pic->keyFlag = key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER;
    pic->time = rec->time;
    pic->frameRate = rec->frameRate;
    pic->place = raw.place;
    if (pic->pixels)
        m_reverse.queuedBytes += PictureBytes(pic->width, pic->height);
    m_lstDecoded.push_back(pic);
    FreeFrameRecord(raw.rec);
}

bool CLumivo::ReverseQueuesEmpty() const {
    return m_vecDrawStack.empty() && m_lstDecoded.empty() && m_lstRawFrames.empty();
}

LocalSeconds CLumivo::ReverseRender() {
    const int state = m_nPlayState.load();
    if (!IsReverseState(state))
        return -1;
    Lock lock(m_csMedia);
    if (m_bEndOfFile.load()) {
        if (m_nEndDirection.load() != END_FORWARD)
            return -1;
        ClearEndOfFile();  // the forward end does not hold backwards
    }
    const int speed = m_nSpeedIndex.load();
    MatchQueuesToSpeed(speed);
    if (!FillDrawStack()) {
        if (m_reverse.atStart)
            SetEndOfFile(true, END_REVERSE);
        return -1;
    }
    if (!PaceReversePicture(*m_vecDrawStack.back(), state, speed))
        return -1;
    const LocalSeconds result = DrawStackPicture();
    DecodeAhead(speed);
    return result;
}

void CLumivo::MatchQueuesToSpeed(int speed) {
    if (ReverseSpacing(speed) < m_reverse.spacing && !ReverseQueuesEmpty())
        RereadBackFromShownPicture();
    if (ReverseQueuesEmpty())
        m_reverse.spacing = kNothingQueued;
    m_pool.DropForward();  // reverse play's decodes may take it
}

bool CLumivo::FillDrawStack() {
    // Pictures at or after the one on screen are dropped (DropPicturesFromShown);
    // the groups before them are taken then.
    for (int round = 0; round < kFillRounds && m_vecDrawStack.empty(); ++round) {
        if (m_lstRawFrames.empty() && !m_lstDecoded.empty())
            StackDecodedPictures(false);
        else
            StackNewestGroup();
        DropPicturesFromShown();
    }
    return !m_vecDrawStack.empty();
}

void CLumivo::StackNewestGroup() {
    std::list<PlacedFrame> older;
    if (m_lstRawFrames.empty() && !m_reverse.atStart) {
        ReadGroupsBackward();
        // Only the newest group is needed now; the group before it is
        // decoded a frame per step while this one is drawn, which keeps one
        // group of pictures in memory instead of two.
        auto newest = m_lstRawFrames.begin();
        for (auto it = m_lstRawFrames.begin(); it != m_lstRawFrames.end(); ++it)
            if (IsKey(it->rec))
                newest = it;
        older.splice(older.begin(), m_lstRawFrames, m_lstRawFrames.begin(), newest);
    }
    while (!m_lstRawFrames.empty())
        DecodeFrontRaw();
    StackDecodedPictures(false);
    if (!older.empty()) {
        m_lstRawFrames.swap(older);
        m_nDecodeChain = CHAIN_BROKEN;  // decoded out of file order
    }
}

void CLumivo::StackDecodedPictures(bool afterWaiting) {
    if (m_lstDecoded.empty())
        return;
    const auto at = afterWaiting ? m_vecDrawStack.begin() : m_vecDrawStack.end();
    m_vecDrawStack.insert(at, m_lstDecoded.begin(), m_lstDecoded.end());
    m_lstDecoded.clear();
}

bool CLumivo::PaceReversePicture(const DecodedPicture& pic, int state, int speed) {
    if (state != PLAY_STATE_REVERSE) {
        m_dwLastRender.store(PacingStamp(TimeGetTime()));  // a single step is shown at once
        return true;
    }
    // A picture takes the recording time from it to the picture shown before
    // it (the video frames between, passed over or not), divided by the
    // speed factor.
    double frames = 1;
    const FramePlace& shown = m_places.shown;
    const FrameMix& back = m_reverse.readBack;
    if (ShownInThisRecording() && pic.place.recording == shown.recording && shown.sequence > pic.place.sequence &&
        back.frames > 0)
        frames = static_cast<double>(shown.sequence - pic.place.sequence) * static_cast<double>(back.video) /
                 static_cast<double>(back.frames);
    const double stepMs = pic.frameRate > 0 ? frames * kMsPerSecond / pic.frameRate : 0;
    const double waitMs = stepMs / lumivo::SpeedFactor(speed);
    if (!PaceDue(waitMs))
        return false;
    const DWORD now = TimeGetTime();
    const DWORD last = m_dwLastRender.load();
    DebugPrintf("Reverse Render Time :curtime(%d), startTime(%d) %d ms (Delay time(%d))\n", static_cast<int>(now),
                static_cast<int>(last), static_cast<int>(now - last), static_cast<int>(waitMs));
    AdvancePacing(stepMs, speed);
    return true;
}

LocalSeconds CLumivo::DrawStackPicture() {
    DecodedPicture* pic = m_vecDrawStack.back();
    // The key frame it was decoded from: the nearest key picture at or
    // before it in the stack.
    FramePlace key;
    bool keyKnown = false;
    for (auto it = m_vecDrawStack.rbegin(); it != m_vecDrawStack.rend() && !keyKnown; ++it) {
        if ((*it)->keyFlag == MEDIA_FRAME_KEY) {
            key = (*it)->place;
            keyKnown = true;
        }
    }
    NoteShown(pic->place, key, keyKnown);
    m_pace.havePosition = false;  // forward play after this paces from its own first frame

    NotePictureSize(pic->width, pic->height);
    // The text lines first: the picture is drawn with its own time.
    NoteFrameTime(pic->time);
    DrawPicture(pic->pixels, pic->size, pic->width, pic->height, pic->codecFlag, pic->time);
    const LocalSeconds time = pic->time;
    m_vecDrawStack.pop_back();
    FreePicture(pic);
    return time;
}

void CLumivo::DecodeAhead(int speed) {
    // One frame per drawn picture, more when the group being decoded is
    // longer than what is left to draw.
    if (!m_lstRawFrames.empty()) {
        const size_t waiting = m_vecDrawStack.size();
        size_t n = waiting == 0 ? m_lstRawFrames.size() : (m_lstRawFrames.size() + waiting - 1) / waiting;
        while (n-- > 0 && !m_lstRawFrames.empty())
            DecodeFrontRaw();
        return;
    }
    StackDecodedPictures(true);
    if (!m_reverse.atStart && ReadAheadGroup(speed)) {
        if (!m_lstRawFrames.empty())
            DecodeFrontRaw();
    } else if (!m_lstRawFrames.empty()) {
        DecodeFrontRaw();  // frames read before the start was met
    }
    if (m_reverse.atStart && ReverseQueuesEmpty())
        SetEndOfFile(true, END_REVERSE);  // the first picture of the recording was just shown
}

