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
        if (key.rec == nullptr)
            return false;
        m_lstRawFrames.push_front(key);
    }
    return true;
}

bool CLumivo::ReadAheadGroup(int speed) {
    // The key frames of the groups the speed passes over are dropped; a step
    // that meets the start of the recording lands on its first key frame.
    PlacedFrame passedOver;
    for (int passed = lumivo::ReverseKeyFramesPassed(speed);; --passed) {
        const PlacedFrame key = ReadBackToKeyFrame(speed);
        if (key.rec == nullptr) {
            if (passedOver.rec != nullptr)
                m_lstRawFrames.push_front(passedOver);
            return false;
        }
        if (passed <= 0) {
            FreeFrameRecord(passedOver.rec);
            m_lstRawFrames.push_front(key);
            return true;
        }
        FreeFrameRecord(passedOver.rec);
        passedOver = key;
    }
}

// ---- the group being decoded ----
// A group can only be decoded forwards from its key frame. Of a group whose
// pictures do not fit a span, the newest span is kept; the frames before it
// are decoded again from the key frame for the span before, so every picture
// is shown whatever the picture size and group length.

void CLumivo::BeginPass() {
    auto key = m_lstRawFrames.end();
    for (auto it = m_lstRawFrames.end(); it != m_lstRawFrames.begin();) {
        --it;
        if (IsKey(it->rec)) {
            key = it;
            break;
        }
    }
    if (key == m_lstRawFrames.end()) {
        // Frames before the recording's first key frame: nothing to decode
        // them against.
        for (const PlacedFrame& raw : m_lstRawFrames)
            FreeFrameRecord(raw.rec);
        m_lstRawFrames.clear();
        return;
    }
    ReverseQueueState& q = m_reverse;
    q.passKey = key->place;
    const int64_t bytes = PictureBytes(key->rec->width, key->rec->height);
    q.pass.splice(q.pass.end(), m_lstRawFrames, key, m_lstRawFrames.end());
    q.passNext = q.pass.begin();
    q.passDone = 0;
    const size_t span =
        bytes > 0 ? static_cast<size_t>(std::max<int64_t>(1, kReverseSpanBytes / bytes)) : q.pass.size();
    q.passKeepFrom = q.pass.size() > span ? q.pass.size() - span : 0;
}

int64_t CLumivo::PassNextBytes() const {
    const ReverseQueueState& q = m_reverse;
    const FrameRecord* rec = q.passNext->rec;
    const int64_t bytes = PictureBytes(rec->width, rec->height);
    return q.scratch != nullptr && q.scratchBytes == bytes ? 0 : bytes;
}

void CLumivo::DecodePassFrame() {
    ReverseQueueState& q = m_reverse;
    const PlacedFrame raw = *q.passNext++;
    const bool keep = q.passDone++ >= q.passKeepFrom;
    const FrameRecord* rec = raw.rec;
    const bool key = IsKey(rec);
    if (key || m_nDecodeChain == CHAIN_REVERSE) {
        if (key)
            m_nFrameIndex = 0;
        else
            ++m_nFrameIndex;
        const int codec = VideoCodecFlag(*rec);
        const int64_t bytes = PictureBytes(rec->width, rec->height);
        // The media library writes the picture straight into the buffer it
        // is kept and drawn from; the frames before the span all go into the
        // one buffer the first picture kept then takes.
        BYTE* buffer = q.scratch;
        q.scratch = nullptr;
        if (buffer != nullptr && q.scratchBytes != bytes) {
            q.queuedBytes -= q.scratchBytes;
            m_pool.GiveBack(buffer, q.scratchBytes);
            buffer = nullptr;
        }
        if (buffer == nullptr && bytes > 0 && bytes <= INT32_MAX) {
            buffer = m_pool.Take(bytes);
            if (buffer)
                q.queuedBytes += bytes;
        }
        int size = 0;
        m_api.MediaDecodeVideoInto(m_hMedia.load(), rec->payload, rec->payloadSize, rec->width, rec->height,
                                   key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, codec, m_nFrameIndex, buffer,
                                   buffer ? static_cast<int>(bytes) : 0, &size);
        if (key)
            m_nDecodeChain = CHAIN_REVERSE;
        const bool filled = buffer && size > 0 && size <= bytes;
        if (filled)
            m_pool.NoteFill(size);
        if (!keep) {
            q.scratch = buffer;
            q.scratchBytes = bytes;
        } else {
            auto* pic = new DecodedPicture{};
            if (filled) {
                pic->pixels = buffer;
                pic->size = size;
            } else if (buffer) {
                q.queuedBytes -= bytes;
                m_pool.GiveBack(buffer, bytes);
            }
            pic->width = rec->width;
            pic->height = rec->height;
            pic->keyFlag = key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER;
            pic->time = rec->time;
            pic->codecFlag = codec;
            pic->frameRate = rec->frameRate;
            pic->place = raw.place;
            pic->key = q.passKey;
            m_lstDecoded.push_back(pic);
        }
    }
    // Otherwise there is no reference to decode against: the frame gives no picture.
    if (q.passDone == q.pass.size())
        FinishPass();
}

void CLumivo::FinishPass() {
    ReverseQueueState& q = m_reverse;
    if (q.scratch != nullptr) {
        q.queuedBytes -= q.scratchBytes;
        m_pool.GiveBack(q.scratch, q.scratchBytes);
        q.scratch = nullptr;
    }
    // The span shown is done with; the frames before it wait for the span
    // before it.
    const auto kept = std::next(q.pass.begin(), static_cast<long>(q.passKeepFrom));
    for (auto it = kept; it != q.pass.end(); ++it)
        FreeFrameRecord(it->rec);
    q.pass.erase(kept, q.pass.end());
    m_lstRawFrames.splice(m_lstRawFrames.end(), q.pass);
    q.passDone = 0;
    q.passKeepFrom = 0;
    StackDecodedPictures();
}

void CLumivo::ClearPass() {
    ReverseQueueState& q = m_reverse;
    if (q.scratch != nullptr) {
        q.queuedBytes -= q.scratchBytes;
        m_pool.GiveBack(q.scratch, q.scratchBytes);
        q.scratch = nullptr;
    }
    for (const PlacedFrame& raw : q.pass)
        FreeFrameRecord(raw.rec);
    q.pass.clear();
    q.passDone = 0;
    q.passKeepFrom = 0;
}

bool CLumivo::ReverseQueuesEmpty() const {
    return m_vecDrawStack.empty() && m_lstDecoded.empty() && m_lstRawFrames.empty() && m_reverse.pass.empty();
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
    // the spans before them are taken then.
    int reads = 0;
    while (m_vecDrawStack.empty()) {
        if (!PassActive() && m_lstRawFrames.empty()) {
            if (m_reverse.atStart || reads++ == kFillRounds)
                break;
            ReadGroupsBackward();
        }
        if (!PassActive() && !m_lstRawFrames.empty())
            BeginPass();
        while (PassActive())
            DecodePassFrame();
        DropPicturesFromShown();
    }
    return !m_vecDrawStack.empty();
}

void CLumivo::StackDecodedPictures() {
    if (m_lstDecoded.empty())
        return;
    m_vecDrawStack.insert(m_vecDrawStack.begin(), m_lstDecoded.begin(), m_lstDecoded.end());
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
    NoteShown(pic->place, pic->key, true);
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
    ReverseQueueState& q = m_reverse;
    if (!PassActive() && m_lstRawFrames.empty() && !q.atStart)
        ReadAheadGroup(speed);
    if (!PassActive() && !m_lstRawFrames.empty())
        BeginPass();
    if (PassActive()) {
        // Spread over the pictures still to draw, so that the pass ends by
        // the time they are drawn; a picture is kept only within the bound.
        const size_t left = q.pass.size() - q.passDone;
        const size_t waiting = m_vecDrawStack.size();
        size_t n = waiting == 0 ? left : (left + waiting - 1) / waiting;
        while (n-- > 0 && PassActive() && q.queuedBytes + PassNextBytes() <= kReverseCapBytes)
            DecodePassFrame();
    }
    if (q.atStart && ReverseQueuesEmpty())
        SetEndOfFile(true, END_REVERSE);  // the first picture of the recording was just shown
}
