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
    std::vector<DecodedPicture*>& stack = m_reverse.m_vecDrawStack;
    while (!stack.empty() && stack.back()->place.recording == shown.recording &&
           stack.back()->place.sequence >= shown.sequence) {
        m_reverse.FreePicture(stack.back(), m_pool);
        stack.pop_back();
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
    return lumivo::ReverseQueues::PictureBytes(width, height);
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
            m_reverse.m_lstRawFrames.push_front(read);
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
        m_reverse.m_lstRawFrames.push_front(key);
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
                m_reverse.m_lstRawFrames.push_front(passedOver);
            return false;
        }
        if (passed <= 0) {
            FreeFrameRecord(passedOver.rec);
            m_reverse.m_lstRawFrames.push_front(key);
            return true;
        }
        FreeFrameRecord(passedOver.rec);
        passedOver = key;
    }
}

// A group can only be decoded forwards from its key frame. Of a group whose
// pictures do not fit a span, the newest span is kept; the frames before it
// are decoded again from the key frame for the span before, so every picture
// is shown whatever the picture size and group length.
void CLumivo::DecodePassFrame() {
    lumivo::ReverseQueues& q = m_reverse;
    const PlacedFrame& raw = q.PassNext();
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
        BYTE* buffer = q.TakeBuffer(bytes, kReverseCapBytes, m_pool);
        int size = 0;
        m_api.MediaDecodeVideoInto(m_hMedia.load(), rec->payload, rec->payloadSize, rec->width, rec->height,
                                   key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, codec, m_nFrameIndex, buffer,
                                   buffer ? static_cast<int>(bytes) : 0, &size);
        const bool filled = buffer && size > 0 && size <= bytes;
        // Frames after one that gave no picture have no reference: the
        // library's count of frames would take them against an older one.
        m_nDecodeChain = filled ? CHAIN_REVERSE : CHAIN_BROKEN;
        if (filled)
            m_pool.NoteFill(size);
        if (!q.PassKeepsNext()) {
            q.KeepScratch(buffer, bytes);
        } else {
            auto* pic = new DecodedPicture{};
            if (filled) {
                pic->pixels = buffer;
                pic->size = size;
            } else if (buffer) {
                q.GiveBack(buffer, bytes, m_pool);
            }
            pic->width = rec->width;
            pic->height = rec->height;
            pic->keyFlag = key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER;
            pic->time = rec->time;
            pic->codecFlag = codec;
            pic->frameRate = rec->frameRate;
            pic->place = raw.place;
            pic->key = q.PassKey();
            q.m_lstDecoded.push_back(pic);
        }
    }
    // Otherwise there is no reference to decode against: the frame gives no picture.
    if (q.PassMoveOn())
        q.FinishPass(m_pool);
}

bool CLumivo::ReverseQueuesEmpty() const {
    return m_reverse.Empty();
}

LocalSeconds CLumivo::ReverseRender() {
    const int state = m_nPlayState.load();
    if (!IsReverseState(state))
        return -1;
    if (state == PLAY_STATE_STEP_BACKWARD)
        m_nStepRendered = state;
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
    if (!PaceReversePicture(*m_reverse.m_vecDrawStack.back(), state, speed))
        return -1;
    const LocalSeconds result = DrawStackPicture();
    DecodeAhead(speed);
    return result;
}

void CLumivo::MatchQueuesToSpeed(int speed) {
    if (ReverseSpacing(speed) < m_reverse.spacing && !ReverseQueuesEmpty())
        RereadBackFromShownPicture();
    if (ReverseQueuesEmpty())
        m_reverse.spacing = lumivo::ReverseQueues::kNothingQueued;
    m_pool.DropForward();  // reverse play's decodes may take it
}

bool CLumivo::FillDrawStack() {
    // Pictures at or after the one on screen are dropped (DropPicturesFromShown);
    // the spans before them are taken then.
    lumivo::ReverseQueues& q = m_reverse;
    int reads = 0;
    while (q.m_vecDrawStack.empty()) {
        if (!q.PassActive() && q.m_lstRawFrames.empty()) {
            if (q.atStart || reads++ == kFillRounds)
                break;
            ReadGroupsBackward();
        }
        if (!q.PassActive() && !q.m_lstRawFrames.empty())
            q.BeginPass(kReverseSpanBytes);
        while (q.PassActive())
            DecodePassFrame();
        DropPicturesFromShown();
    }
    return !q.m_vecDrawStack.empty();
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
    DecodedPicture* pic = m_reverse.m_vecDrawStack.back();
    NoteShown(pic->place, pic->key, true);
    m_pace.havePosition = false;  // forward play after this paces from its own first frame

    NotePictureSize(pic->width, pic->height);
    // The text lines first: the picture is drawn with its own time.
    NoteFrameTime(pic->time);
    DrawPicture(pic->pixels, pic->size, pic->width, pic->height, pic->codecFlag, pic->time);
    const LocalSeconds time = pic->time;
    m_reverse.m_vecDrawStack.pop_back();
    m_reverse.FreePicture(pic, m_pool);
    return time;
}

void CLumivo::DecodeAhead(int speed) {
    lumivo::ReverseQueues& q = m_reverse;
    if (!q.PassActive() && q.m_lstRawFrames.empty() && !q.atStart)
        ReadAheadGroup(speed);
    if (!q.PassActive() && !q.m_lstRawFrames.empty())
        q.BeginPass(kReverseSpanBytes);
    if (q.PassActive()) {
        // Spread over the pictures still to draw, so that the pass ends by
        // the time they are drawn; a picture is kept only within the bound.
        const size_t left = q.PassFramesLeft();
        const size_t waiting = q.m_vecDrawStack.size();
        size_t n = waiting == 0 ? left : (left + waiting - 1) / waiting;
        while (n-- > 0 && q.PassActive() && q.queuedBytes + q.PassNextBytes() <= kReverseCapBytes)
            DecodePassFrame();
    }
    if (q.atStart && q.Empty())
        SetEndOfFile(true, END_REVERSE);  // the first picture of the recording was just shown
}
