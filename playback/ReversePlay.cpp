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
    // The stack is in the order pictures are shown, which with B-frames is
    // not that of their frames: when the picture on screen is among them,
    // it and those after it go.
    auto same = [&](const DecodedPicture* p) {
        return p->place.recording == shown.recording && p->place.sequence == shown.sequence;
    };
    if (std::any_of(stack.begin(), stack.end(), same)) {
        while (!stack.empty()) {
            const bool last = same(stack.back());
            m_reverse.FreePicture(stack.back(), m_pool);
            stack.pop_back();
            if (last)
                return;
        }
    }
    // A picture shown before a later group's key picture, whose frame comes
    // after that key picture's, is older than a picture on screen from the
    // key picture on.
    auto atOrAfterShown = [&](const DecodedPicture* p) {
        if (p->place.recording != shown.recording)
            return false;
        return p->shownBefore != kNoSequence ? shown.sequence < p->shownBefore : p->place.sequence >= shown.sequence;
    };
    while (!stack.empty() && atOrAfterShown(stack.back())) {
        m_reverse.FreePicture(stack.back(), m_pool);
        stack.pop_back();
    }
}

bool CLumivo::RereadBackFromShownPicture() {
    // The queued pictures are older than the one on screen and the loader
    // stands before them all: it goes forwards to the picture on screen, so
    // that reading back starts with the frame before it. The frames keep the
    // camera's own count of their second (a skip would count only the rest of
    // the second it starts in), by which reverse play paces them.
    if (!ShownInThisRecording() || m_places.shown.sequence < m_places.next)
        return false;
    ClearFrameQueues();
    bool end = false;
    while (!end && m_places.next < m_places.shown.sequence) {
        FrameRecord* rec = ReadSource(READ_STEP).rec;
        end = rec == nullptr || rec->endOfData;
        FreeFrameRecord(rec);
    }
    // The key picture of an open group on screen: the B-pictures after it
    // in the file are shown before it, so reading back starts after them.
    // The record read beyond them is read back too; its picture, after the
    // one on screen, is dropped.
    for (int reads = 0; !end && m_places.shownIsKey && reads < kOpenGroupHeadReads; ++reads) {
        const PlacedFrame read = ReadSource(READ_STEP);
        end = read.rec == nullptr || read.rec->endOfData;
        const bool slices = !end && IsVideo(read.rec) && (read.unit & MEDIA_UNIT_PICTURE) != 0;
            FreeFrameRecord(read.rec);
        if (reads == 0) {
            if (!slices || (read.unit & MEDIA_UNIT_IDR))
                break;
        } else if (slices && read.unitStart && !(read.unit & MEDIA_UNIT_B)) {
            break;
        }
    }
    m_nDecodeChain = CHAIN_BROKEN;
    return true;
}

bool CLumivo::KeyUnitBeforeShown(const std::list<PlacedFrame>& unit) const {
    const FramePlace& shown = m_places.shown;
    const FramePlace& front = unit.front().place;
    const FramePlace& back = unit.back().place;
    if (!ShownInThisRecording() || front.recording != shown.recording)
        return true;
    auto holds = [&](const FramePlace& p) {
        return p.recording == front.recording && p.sequence >= front.sequence && p.sequence <= back.sequence;
    };
    if (holds(shown))
        return false;  // the picture on screen itself
    // Key pictures come in the order of their frames: the one of the
    // picture on screen's group and those before it. The pictures an open
    // group shows before its key picture are decoded from the group before.
    const FramePlace& key = m_places.shownKey;
    if (!m_places.shownKeyKnown || key.recording != shown.recording)
        return back.sequence < shown.sequence;
    return front.sequence < key.sequence || holds(key);
}

int64_t CLumivo::PictureBytes(int width, int height) {
    // Decoded into the display's format: 4 bytes a pixel hold any. A size no
    // decoder takes gets no buffer.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return 0;
    return int64_t{width} * int64_t{height} * kBytesPerPixel;
}

void CLumivo::MarkReverseStart() {
    DebugOutput("End of File!!\n");
    m_reverse.atStart = true;
}

bool CLumivo::ReadBackAccessUnit(std::list<PlacedFrame>* unit, bool* key) {
    // Read backwards, an access unit ends (in file order) with its slices
    // and begins with the units ahead of them; a record of slices read after
    // its picture's first one, or after units ahead of a later picture,
    // belongs to the unit before and waits for the next call.
    unit->clear();
    *key = false;
    // secondField: the slices read are a frame's second field, whose
    // picture began with the first: the units ahead of them do not begin it.
    bool slices = false, begun = false, secondField = false;
    for (;;) {
        PlacedFrame read = m_reverse.lookBehind;
        m_reverse.lookBehind = PlacedFrame{};
        const bool fresh = read.rec == nullptr;
        if (fresh)
            read = ReadSource(READ_PREVIOUS);
        FrameRecord* rec = read.rec;
        if (rec == nullptr || rec->endOfData) {
            FreeFrameRecord(rec);
            if (unit->empty())
                return false;
            break;
        }
        if (!IsVideo(rec)) {
            FreeFrameRecord(rec);
            continue;
        }
        if (!(read.unit & MEDIA_UNIT_NAL)) {
            // A record holding no NAL unit (damage) is part of no access
            // unit: a unit of its own, as a damaged picture.
            if (fresh)
                m_turn.damagedBytes += rec->payloadSize;
            if (!unit->empty()) {
                m_reverse.lookBehind = read;
                break;
            }
            unit->push_front(read);
            break;
        }
        if (read.unit & MEDIA_UNIT_PICTURE) {
            if (begun || (!slices && !unit->empty())) {
                m_reverse.lookBehind = read;
                break;
            }
            secondField = (read.unit & MEDIA_UNIT_SECOND_FIELD) != 0;
            slices = true;
            begun = (read.unit & MEDIA_UNIT_PICTURE_START) != 0;
        } else if (slices && !secondField) {
            begun = true;  // units ahead of the slices: the unit's beginning
        }
        *key = *key || IsKey(rec);
        unit->push_front(read);
    }
    // A unit without slices holds no key picture.
    *key = *key && slices;
    unit->front().unitStart = true;
    for (PlacedFrame& f : *unit) {
        f.picture = (f.unit & MEDIA_UNIT_PICTURE) && slices;
        slices = slices && !(f.unit & MEDIA_UNIT_PICTURE);
    }
    if (*key) {
        unit->front().groupStart = true;
        for (PlacedFrame& f : *unit)
            f.keyUnit = true;
    }
    return true;
}

bool CLumivo::ReadBackToKeyFrame(int speed, std::list<PlacedFrame>* keyUnit) {
    m_reverse.spacing = std::max(m_reverse.spacing, ReverseSpacing(speed));
    std::list<PlacedFrame>& unkeyed = m_reverse.unkeyed;
    std::list<PlacedFrame>& raw = m_reverse.m_lstRawFrames;
    for (;;) {
        // A long run of damaged records goes on in the next turns, whatever
        // their key marks made the loader prepare: the units read so far
        // wait for their group's key picture.
        if (m_turn.damagedBytes >= kTurnRecordBytes)
            return false;
        bool key = false;
        if (!ReadBackAccessUnit(keyUnit, &key)) {
            raw.splice(raw.begin(), unkeyed);
            MarkReverseStart();
            return false;
        }
        if (key) {
            raw.splice(raw.begin(), unkeyed);
            return true;
        }
        if (lumivo::ReverseKeepsInterFrames(speed)) {
            unkeyed.splice(unkeyed.begin(), *keyUnit);
        } else {
            lumivo::FreeFrames(*keyUnit);
        }
    }
}

bool CLumivo::ReadGroupsBackward() {
    const int speed = m_nSpeedIndex.load();
    if (m_reverse.fromShown && lumivo::ReverseKeyFramesPassed(speed) > 0 && ShownInThisRecording()) {
        // Each group a whole step back, the first from the picture on
        // screen; a read stopped for the turn goes on where it stood.
        for (int keys = 0; keys < kGroupsReadBack; ++keys) {
            if (!ReadAheadGroup(speed))
                return false;
            m_reverse.fromShown = false;
        }
        return true;
    }
    m_reverse.fromShown = false;
    // Nothing queued: a read ahead stopped while passing key pictures over
    // gives way to the groups right before the position.
    m_reverse.FreePassedOver();
    for (int keys = 0; keys < kGroupsReadBack; ++keys) {
        std::list<PlacedFrame> key;
        if (!ReadBackToKeyFrame(speed, &key))
            return false;
        m_reverse.m_lstRawFrames.splice(m_reverse.m_lstRawFrames.begin(), key);
    }
    return true;
}

bool CLumivo::ReadAheadGroup(int speed) {
    // The key frames of the groups the speed passes over are dropped; a step
    // that meets the start of the recording lands on its first key frame.
    // A read stopped for a turn goes on where it stood.
    std::list<PlacedFrame>& passedOver = m_reverse.passedOver;
    const int left = m_reverse.passLeft;
    m_reverse.passLeft = -1;
    for (int passed = left >= 0 ? left : lumivo::ReverseKeyFramesPassed(speed);; --passed) {
        std::list<PlacedFrame> key;
        bool read = ReadBackToKeyFrame(speed, &key);
        // Read back again from the picture on screen: it and what follows it count for no step.
        while (read && m_reverse.fromShown && !KeyUnitBeforeShown(key)) {
            lumivo::FreeFrames(key);
            read = ReadBackToKeyFrame(speed, &key);
        }
        if (!read) {
            if (!m_reverse.atStart) {
                m_reverse.passLeft = passed;
                return false;
            }
            m_reverse.m_lstRawFrames.splice(m_reverse.m_lstRawFrames.begin(), passedOver);
            return false;
        }
        lumivo::FreeFrames(passedOver);
        if (passed <= 0) {
            m_reverse.m_lstRawFrames.splice(m_reverse.m_lstRawFrames.begin(), key);
            return true;
        }
        passedOver.swap(key);
    }
}

// A group can only be decoded forwards from its key frame. Of a group whose
// pictures do not fit a span, the newest span is kept; the frames before it
// are decoded again from the key frame for the span before, so every picture
// is shown whatever the picture size and group length. The library decodes
// a pass as one run, several frames at once where it can: a kept picture is
// written into its buffer during a later feed or when the run finishes.
void CLumivo::FeedPassFrame() {
    lumivo::ReverseQueues& q = m_reverse;
    const PlacedFrame& raw = q.PassNext();
    const FrameRecord* rec = raw.rec;
    // A group's decoding starts at the first record of its key picture's
    // unit; the unit's further records, key-marked or not, follow it.
    const bool key = raw.groupStart;
    const DWORD started = TimeGetTime();
    if (key || m_nDecodeChain == CHAIN_REVERSE) {
        if (key)
            m_nFrameIndex = 0;
        else
            ++m_nFrameIndex;
        const int codec = VideoCodecFlag(*rec);
        const int type = key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER;
        const HMEDIA h = m_hMedia.load();
        if (q.PassKeepsNext()) {
            const int64_t bytes = lumivo::ReverseQueues::PictureBytes(codec, rec->width, rec->height);
            auto* pic = new DecodedPicture{};
            pic->pixels = q.TakeBuffer(bytes, m_reverseCapBytes, m_pool);
            pic->width = rec->width;
            pic->height = rec->height;
            pic->keyFlag = type;
            pic->time = rec->time;
            pic->codecFlag = codec;
            pic->frameRate = rec->frameRate;
            pic->place = raw.place;
            pic->keyPicture = raw.keyUnit;
            pic->shownBefore = raw.shownBefore;
            pic->key = q.PassKey();
            q.m_lstDecoded.push_back(pic);
            // The picture is written straight into the buffer it is kept and drawn from.
            pic->shown = static_cast<int32_t>(q.m_lstDecoded.size());
            m_api.MediaRunDecodeVideoShown(h, rec->payload, rec->payloadSize, rec->width, rec->height, type, codec,
                                           m_nFrameIndex, pic->pixels, pic->pixels ? static_cast<int>(bytes) : 0,
                                           pic->pixels ? &pic->size : nullptr, &pic->shown);
        } else {
            m_api.MediaRunDecodeVideo(h, rec->payload, rec->payloadSize, rec->width, rec->height, type, codec,
                                      m_nFrameIndex, nullptr, 0, nullptr);
        }
        if (key)
            m_nDecodeChain = CHAIN_REVERSE;
        ++m_turn.feeds;
    }
    // Otherwise there is no reference to decode against: the frame gives no picture.
    // With pictures waiting, the pass is finished where their pace allows.
    if (q.PassMoveOn() && q.m_vecDrawStack.empty())
        FinishDecodedPass(0);
    NoteFeedTime(TimeGetTime() - started);
}

bool CLumivo::FinishDecodedPass(int waitMs, bool drew, double dueInMs) {
    // The library decodes a run on a thread of its own while this thread
    // draws: the pass joins the draw stack once every frame fed has been
    // decoded and every picture of the run written.
    lumivo::ReverseQueues& q = m_reverse;
    if (!q.PassFed() || m_api.MediaRunFramesLeft(m_hMedia.load(), waitMs) > 0)
        return false;
    const double pictures = static_cast<double>(q.m_lstDecoded.size());
    if (!drew && dueInMs < pictures * m_turn.finishMsPerPicture)
        return false;  // done right after the next picture is drawn
    const DWORD started = TimeGetTime();
    m_api.MediaRunFinish(m_hMedia.load());
    q.FinishPass(m_pool);
    if (pictures > 0) {
        const double sample = std::min(static_cast<double>(TimeGetTime() - started), kFeedSampleMaxMs) / pictures;
        double& mean = m_turn.finishMsPerPicture;
        mean = mean > 0 ? mean + (sample - mean) * kFeedSampleWeight : sample;
    }
    return true;
}

void CLumivo::NoteFeedTime(DWORD ms) {
    // A clock moved on by a test or a stall says nothing of the decoder.
    const double sample = std::min(static_cast<double>(ms), kFeedSampleMaxMs);
    m_turn.feedMs += (sample - m_turn.feedMs) * kFeedSampleWeight;
}

bool CLumivo::TurnMayFeed(double dueInMs) const {
    if (m_turn.feeds >= kTurnFeeds)
        return false;
    if (m_turn.feeds > 0 && static_cast<int32_t>(TimeGetTime() - m_turn.start) >= kTurnFeedMs)
        return false;
    // A picture due before the next frame would be fed waits for no decoding.
    return dueInMs >= m_turn.feedMs;
}

void CLumivo::CancelPass() {
    // The library forgets the buffers of the run before they go back.
    if (m_reverse.PassActive())
        m_api.MediaRunCancel(m_hMedia.load());
}

void CLumivo::SetReverseBound(int64_t bytes) {
    Lock lock(m_csMedia);
    m_reverseCapBytes = bytes > 0 ? std::min(bytes, kReverseCapBytes) : kReverseCapBytes;
    m_reverseSpanBytes = bytes > 0 ? std::min(bytes, kReverseSpanBytes) : kReverseSpanBytes;
}

bool CLumivo::ReverseQueuesEmpty() const {
    return m_reverse.Empty();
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
    m_turn.feeds = 0;
    m_turn.start = TimeGetTime();
    m_turn.damagedBytes = 0;
    // A single step ends with the turn that draws its picture, or that finds
    // none left; the turns that decode its group first leave it be.
    if (!FillDrawStack()) {
        if (m_reverse.atStart && ReverseQueuesEmpty()) {
            SetEndOfFile(true, END_REVERSE);
            if (state == PLAY_STATE_STEP_BACKWARD)
                m_nStepRendered = state;
        }
        return -1;
    }
    if (state == PLAY_STATE_STEP_BACKWARD)
        m_nStepRendered = state;
    if (!PaceReversePicture(*m_reverse.m_vecDrawStack.back(), state, speed)) {
        DecodeAhead(speed, state, false);  // in the time until the picture is due
        return -1;
    }
    const LocalSeconds result = DrawStackPicture();
    DecodeAhead(speed, state, true);
    return result;
}

void CLumivo::MatchQueuesToSpeed(int speed) {
    const int spacing = ReverseSpacing(speed);
    // Queued for another step than the speed's: reading back starts again
    // from the picture on screen, and a speed that passes key pictures over
    // counts them from it. Made faster from every picture to every key
    // picture, the key pictures queued are the ones it shows.
    const bool reread = spacing != m_reverse.spacing && !ReverseQueuesEmpty() &&
                        (spacing < m_reverse.spacing || spacing > 0);
    if (reread && RereadBackFromShownPicture())
        m_reverse.fromShown = spacing > 0;
    // Faster than the queues were read for: the next picture drawn is the
    // next key picture, not the rest of a group decoded for the speed before.
    if (spacing > m_reverse.spacing && m_reverse.spacing == kEveryFrame && !ReverseQueuesEmpty()) {
        CancelPass();
        m_reverse.KeepKeyPictures(m_pool);
        m_reverse.spacing = spacing;
    }
    if (ReverseQueuesEmpty())
        m_reverse.spacing = lumivo::ReverseQueues::kNothingQueued;
    m_pool.DropForward();  // reverse play's decodes may take it
}

bool CLumivo::FillDrawStack() {
    // Pictures at or after the one on screen are dropped (DropPicturesFromShown);
    // the spans before them are taken then. A turn feeds a few frames at
    // most: the pass goes on in the next turns, so a command waits for no
    // more than that.
    lumivo::ReverseQueues& q = m_reverse;
    // Read back from the picture on screen, the groups lie a step apart:
    // that picture's own key picture may come again first.
    const int keys = q.fromShown ? (lumivo::ReverseKeyFramesPassed(m_nSpeedIndex.load()) + 1) * kGroupsReadBack + 1
                                 : kGroupsReadBack;
    int reads = 0;
    while (q.m_vecDrawStack.empty()) {
        if (!q.PassActive() && q.m_lstRawFrames.empty()) {
            if (q.atStart || reads++ == kFillRounds || m_turn.damagedBytes >= kTurnRecordBytes ||
                !BackStepsReady(keys))
                break;
            ReadGroupsBackward();
        }
        if (!q.PassActive() && !q.m_lstRawFrames.empty())
            q.BeginPass(m_reverseSpanBytes, q.spacing == kEveryFrame);
        while (q.PassFeeding() && TurnMayFeed(kNothingDue))
            FeedPassFrame();
        // Nothing to draw until the pass is decoded: the turn waits for the
        // library a while, no longer than a turn may feed.
        FinishDecodedPass(kTurnFeedMs);
        if (q.PassActive())
            break;
        DropPicturesFromShown();
    }
    return !q.m_vecDrawStack.empty();
}

double CLumivo::ReverseStepMs(const DecodedPicture& pic) const {
    // A picture takes the recording time from it to the picture shown before
    // it (the video frames between, passed over or not), divided by the
    // speed factor.
    // When every frame is shown that is one frame: with B-frames the frames
    // of consecutive pictures lie apart in the file by more than that.
    double frames = 1;
    const FramePlace& shown = m_places.shown;
    const FrameMix& back = m_reverse.readBack;
    if (m_reverse.spacing != kEveryFrame && ShownInThisRecording() && pic.place.recording == shown.recording &&
        shown.sequence > pic.place.sequence && back.frames > 0)
        frames = static_cast<double>(shown.sequence - pic.place.sequence) * static_cast<double>(back.video) /
                 static_cast<double>(back.frames);
    const double pictures = m_reverse.PicturesInSecond(pic.time, pic.frameRate);

    return pictures > 0 ? frames * kMsPerSecond / pictures : 0;
}

double CLumivo::ReverseDueInMs(int state, int speed) const {
    const std::vector<DecodedPicture*>& stack = m_reverse.m_vecDrawStack;
    if (state != PLAY_STATE_REVERSE || stack.empty())
        return kNothingDue;
    const DWORD last = m_dwLastRender.load();
    if (last == 0)
        return 0;
    const double waitMs = ReverseStepMs(*stack.back()) / lumivo::SpeedFactor(speed);
    return waitMs - static_cast<int32_t>(TimeGetTime() - last);
}

bool CLumivo::PaceReversePicture(const DecodedPicture& pic, int state, int speed) {
    if (state != PLAY_STATE_REVERSE) {
        m_dwLastRender.store(PacingStamp(TimeGetTime()));  // a single step is shown at once
        return true;
    }
    const double stepMs = ReverseStepMs(pic);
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
    m_places.shownIsKey = pic->keyPicture;
    m_pace.havePosition = false;  // forward play after this paces from its own first frame

    NotePictureSize(pic->width, pic->height);
    // The text lines first: the picture is drawn with its own time.
    NoteFrameTime(pic->time);
    DrawPicture(pic->pixels, pic->size, pic->width, pic->height, pic->codecFlag, pic->time, true);
    const LocalSeconds time = pic->time;
    m_reverse.m_vecDrawStack.pop_back();
    m_reverse.FreePicture(pic, m_pool);
    return time;
}

void CLumivo::DecodeAhead(int speed, int state, bool drew) {
    // The group before the pictures waiting is decoded in the turns before
    // they are drawn, as far as the bound allows, in the time left until the
    // next picture is due: once only the last group decoded is waiting, or
    // sooner when the pictures waiting take less time to show than the next
    // pass is likely to take to decode (a long group).
    lumivo::ReverseQueues& q = m_reverse;
    const std::vector<DecodedPicture*>& stack = q.m_vecDrawStack;
    const bool onlyLastPass = stack.size() <= q.lastPassPictures;
    const double nextPassFrames =
        static_cast<double>(q.m_lstRawFrames.empty() ? q.longestPass : q.m_lstRawFrames.size());
    const bool longPass = !stack.empty() && state == PLAY_STATE_REVERSE &&
                          static_cast<double>(stack.size()) * ReverseStepMs(*stack.back()) /
                                  lumivo::SpeedFactor(speed) <
                              nextPassFrames * m_turn.feedMs * kAheadFactor;
    if (!q.PassActive() && (onlyLastPass || longPass)) {
        if (q.m_lstRawFrames.empty() && !q.atStart && TurnMayFeed(ReverseDueInMs(state, speed)) &&
            BackStepsReady(lumivo::ReverseKeyFramesPassed(speed) + 1))
            ReadAheadGroup(speed);
        if (!q.m_lstRawFrames.empty())
            q.BeginPass(m_reverseSpanBytes, q.spacing == kEveryFrame);
    }
    // A pass that would not be decoded before the pictures waiting are shown
    // may make the next picture late by up to a frame: the pacing catches up
    // on it, where a pass not done stops the pictures at the group's start.
    const double stepMs = stack.empty() || state != PLAY_STATE_REVERSE
                              ? 0
                              : ReverseStepMs(*stack.back()) / lumivo::SpeedFactor(speed);
    auto lateMs = [&] {
        const bool behind = static_cast<double>(stack.size()) * stepMs <
                            static_cast<double>(q.PassFramesLeft()) * m_turn.feedMs * kAheadFactor;
        return behind ? stepMs : 0.0;
    };
    // A frame at a time ahead of the library's decoding: a picture's buffer
    // is taken no sooner than its frame is decoded, while those drawn
    // meanwhile give theirs back.
    while (q.PassFeeding() && q.queuedBytes + q.PassNextBytes() <= m_reverseCapBytes &&
           TurnMayFeed(ReverseDueInMs(state, speed) + lateMs()) &&
           m_api.MediaRunFramesLeft(m_hMedia.load(), 0) < kRunFramesAhead)
        FeedPassFrame();
    FinishDecodedPass(0, drew || q.m_vecDrawStack.empty(), ReverseDueInMs(state, speed));
    if (q.atStart && q.Empty())
        SetEndOfFile(true, END_REVERSE);  // the first picture of the recording was just shown
}
