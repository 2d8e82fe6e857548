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

// ---- forward play ----

void CLumivo::CatchUpToShownPicture() {
    if (!ShownInThisRecording() || m_places.shown.sequence < m_places.next)
        return;
    // Reverse play read back past the picture on screen: go forwards to it,
    // decoding from its key frame without drawing, so that the next picture
    // has its reference.
    const FramePlace& shown = m_places.shown;
    const FramePlace& key = m_places.shownKey;
    const int64_t from = m_places.shownKeyKnown && key.recording == shown.recording &&
                                 key.sequence >= m_places.next && key.sequence <= shown.sequence
                             ? key.sequence
                             : m_places.next;
    while (m_places.next < from) {
        PlacedFrame end = ReadSource(READ_SKIP);
        if (end.rec != nullptr) {
            FreeFrameRecord(end.rec);
            return;
        }
    }
    m_nDecodeChain = CHAIN_BROKEN;
    while (m_places.next <= shown.sequence) {
        PlacedFrame read = ReadSource(READ_STEP);
        FrameRecord* rec = read.rec;
        if (rec == nullptr || rec->endOfData) {
            FreeFrameRecord(rec);
            return;
        }
        if (IsVideo(rec) && (read.groupStart || m_nDecodeChain == CHAIN_FORWARD))
            DecodeAndDraw(read, read.groupStart, false);
        else if (rec->mediaKind == MEDIA_KIND_AUDIO)
            KeepUnitSound(*rec);
        ReplaceCurrentFrame(rec);
        m_bCurrentPicture = false;
    }
    // A picture on screen that the decoder still holds back comes out in a
    // later step: the pictures before it, and it, are not shown again.
    for (const FedFrame& f : m_order.fed) {
        if (f.place.recording == shown.recording && f.place.sequence == shown.sequence) {
            m_order.hiding = true;
            m_order.hideThrough = f.tag;
        }
    }
}

LocalSeconds CLumivo::ForwardRender() {
    const int state = m_nPlayState.load();
    if (state == PLAY_STATE_PLAY) {
        // Play after reverse play goes on from the picture on screen.
        Lock lock(m_csMedia);
        if (m_pCurrentFrame != nullptr)
            CatchUpToShownPicture();
        LocalSeconds result = ForwardStep();
        // A video record without a picture's start (parameter sets, an SEI,
        // a picture's further slices) goes with the records after it up to
        // the next picture or sound: it takes no turn of its own.
        int64_t bytes = 0;
        for (int reads = 0; result != -1 && reads < kStepReadLimit && m_pCurrentFrame != nullptr &&
                            IsVideo(m_pCurrentFrame) && !m_bCurrentPicture && !m_bEndOfFile.load() &&
                            (bytes += m_pCurrentFrame->payloadSize) < kTurnRecordBytes;
             ++reads) {
            const LocalSeconds next = ForwardStep();
            if (next == -1)
                break;
            result = next;
        }
        if (result != -1)
            HandPictureSound();
        return result;
    }
    if (state != PLAY_STATE_STEP_FORWARD)
        return ForwardStep();
    m_nStepRendered = state;
    // A single step shows the next picture: the sound frames before it, and
    // inter frames with nothing to be decoded against, are read past.
    Lock lock(m_csMedia);
    if (m_pCurrentFrame == nullptr)
        return -1;
    CatchUpToShownPicture();
    LocalSeconds result = -1;
    for (int reads = 0; reads < kStepReadLimit; ++reads) {
        m_bPictureDrawn = false;
        const LocalSeconds t = ForwardStep();
        // At the end the pictures the decoder holds are shown, one a press.
        if (t == -1 && !(m_order.draining && !m_bEndOfFile.load()))
            break;
        if (t == -1)
            continue;
        result = t;
        if (m_bPictureDrawn || m_bEndOfFile.load())
            break;
    }
    return result;
}

void CLumivo::HandPictureSound() {
    // The sound records right after a picture cover its time: they go to the
    // library with the picture, not a frame's time later when the next read
    // is due. The picture stays the current frame, so the pace is its own.
    // Not where access units are cut into records: the pace is taken from
    // the records of the unit being read, which reading on would change; nor
    // where pictures come out after later frames went in: the picture drawn
    // is not the one the sound follows.
    const int speed = m_nSpeedIndex.load();
    if (!m_bRecordingSound || m_units.cut || m_order.reordering || m_order.draining || !m_bCurrentPicture ||
        m_readAhead.rec != nullptr || !lumivo::PlaysSound(speed) || !lumivo::ForwardDecodesInterFrames(speed) ||
        m_bEndOfFile.load())
        return;
    // Reading ahead must not keep the loader from counting the whole second.
    CountTheWholeSecond();
    for (int reads = 0; reads < kStepReadLimit; ++reads) {
        PlacedFrame next = ReadSource(READ_NEXT);
        FrameRecord* rec = next.rec;
        if (rec == nullptr)
            return;
        if (rec->endOfData || next.again || rec->mediaKind != MEDIA_KIND_AUDIO || PacesSound(rec)) {
            m_readAhead = next;  // the next step's
            return;
        }
        NoteSecond(next);
        HandSound(*rec);
        FreeFrameRecord(rec);
    }
}

LocalSeconds CLumivo::ForwardStep() {
    const int state = m_nPlayState.load();
    if (!IsForwardState(state))
        return -1;
    Lock lock(m_csMedia);
    if (m_pCurrentFrame == nullptr)
        return -1;
    if (state == PLAY_STATE_STEP_FORWARD)
        DebugOutput("MOVE_NEXT_FRAME_\r\n");
    const ForwardPlan plan = PlanForwardStep(state);
    if (m_dwLastRender.load() == 0) {
        // Paused or stopped since: pacing starts again, and a wait before
        // then does not stand for the next picture's.
        m_pace.havePosition = false;
        m_pace.waitedForPicture = false;
    }
    if (plan.stepMs > 0 && !ForwardStepDue(plan))
        return -1;

    // Pictures queued by an earlier reverse session would otherwise be shown
    // out of order when reverse play resumes.
    if (!ReverseQueuesEmpty())
        ClearFrameQueues();
    // At the end, the pictures the decoder held back, one a step.
    if (m_order.draining) {
        if (plan.stepMs > 0)
            AdvancePacing(plan.stepMs, plan.speed);
        return DrainForwardPicture();
    }

    // Play from a picture reached through the records of its unit: the
    // sound among them first.
    if (plan.state == PLAY_STATE_PLAY && lumivo::PlaysSound(plan.speed)) {
        for (const FrameRecord* s : m_unitSound)
            HandSound(*s);
        DropUnitSound();
    }
    // Paced by the loader's count of pictures a second: a count of the whole second.
    if (plan.state == PLAY_STATE_PLAY && lumivo::ForwardDecodesInterFrames(plan.speed) && plan.skips == 0)
        CountTheWholeSecond();
    const PlacedFrame read = ReadForwardFrame(plan);
    FrameRecord* rec = read.rec;
    ReplaceCurrentFrame(rec);
    m_bCurrentPicture = false;
    if (rec == nullptr) {
        SetPlayState(PLAY_STATE_STOP);
        return -1;
    }
    // A frame handed out again stands for the end as well: decoded once
    // more, an inter frame would be drawn on top of itself. Pictures the
    // decoder holds back are shown first, a step each.
    const bool end = rec->endOfData != 0 || read.again;
    auto meetEnd = [&] {
        if (!m_order.fed.empty() && m_order.mayHold)
            m_order.draining = true;
        else
            SetEndOfFile(true, END_FORWARD);
    };
    if (!end)
        SetEndOfFile(false, END_FORWARD);
    if (IsEndRecord(rec) || read.again) {
        // Nothing to show: the time on screen stays that of the last frame.
        rec->time = m_llLastFrameTime;
        if (plan.fast)
            m_pace.endWaitMs = std::max(plan.stepMs, 0.0);  // the wait for the next recording's first key frame
        meetEnd();
        // The step was due: the first picture the decoder held comes now.
        if (m_order.draining && !plan.fast)
            return DrainForwardPicture();
        return -1;
    }
    PaceForwardFrame(read, plan);
    // A picture goes up under its own frame's time, which with B-frames is
    // not the time of the frame just read; nor is a sound record's, while
    // pictures come after their frames.
    const bool decodes = IsVideo(rec) && (read.groupStart || (lumivo::ForwardDecodesInterFrames(plan.speed) &&
                                                              m_nDecodeChain == CHAIN_FORWARD));
    const bool soundAmongPictures = rec->mediaKind == MEDIA_KIND_AUDIO && m_order.reordering && !PacesSound(rec);
    if (!decodes && !soundAmongPictures)
        NoteFrameTime(rec->time);
    m_bPictureDrawn = false;
    PresentForwardFrame(read, plan);
    // A step that drew a picture takes a frame's time, whichever record let
    // it out: records without a picture of their own (parameter sets, an
    // SEI, the further slices of one) and frames the decoder holds back
    // take none.
    m_bCurrentPicture = m_bPictureDrawn && IsVideo(rec);
    // A picture drawn with no wait for it since the one before (the first,
    // after frames that gave none) starts the pacing again.
    m_pace.waitedForPicture = m_pace.waitedForPicture || plan.stepMs > 0;
    if (m_bCurrentPicture && plan.state == PLAY_STATE_PLAY && !plan.fast) {
        if (!m_pace.waitedForPicture) {
            m_pace.carryMs = 0;
            m_dwLastRender.store(PacingStamp(TimeGetTime()));
        }
        m_pace.waitedForPicture = false;
    }
    const LocalSeconds shownTime = m_bPictureDrawn && decodes ? m_llLastFrameTime : rec->time;
    if (end)
        meetEnd();
    return shownTime;
}

CLumivo::ForwardPlan CLumivo::PlanForwardStep(int state) const {
    ForwardPlan plan;
    plan.state = state;
    plan.readMode = state == PLAY_STATE_STEP_FORWARD ? READ_STEP : READ_NEXT;
    plan.speed = m_nSpeedIndex.load();
    // From x4 up only key frames are shown: each step lands on one.
    plan.fast = state == PLAY_STATE_PLAY && !lumivo::ForwardDecodesInterFrames(plan.speed);
    // A single step shows the next frame: nothing is passed over; nor is
    // the first frame of a recording just opened or moved on to.
    plan.skips =
        state == PLAY_STATE_STEP_FORWARD || m_places.readFromStart ? 0 : lumivo::ForwardSkipCount(plan.speed);
    // A fast step that stopped short of a key frame is read on from there.
    const bool readOn = plan.fast && m_forward.seekingKey && IsFrame(m_pCurrentFrame);
    if (readOn)
        plan.skips = 0;
    plan.readLimit = plan.fast ? FastReadLimit(plan.speed, plan.skips) : 1;
    // Pacing, not for single steps. A step may take the recording time it is
    // expected to move on, divided by the speed factor: one video frame's
    // time after a video frame, or in fast play the time to the key frame
    // it lands on. The first frame of a recording moved on to is read at once:
    // the step that met the end of the one before waited for it. A sound
    // record with no picture near it takes its own time.
    if (state == PLAY_STATE_PLAY) {
        if (plan.fast)
            plan.stepMs = (plan.skips > 0 || readOn) && IsFrame(m_pCurrentFrame)
                              ? FastStepMs(plan.skips + 1, plan.readLimit)
                              : 0;
        else if (IsVideo(m_pCurrentFrame) && m_pCurrentFrame->frameRate > 0 && m_bCurrentPicture)
            plan.stepMs = kMsPerSecond / PicturesPerSecond(m_pCurrentFrame);
        else if (IsVideo(m_pCurrentFrame) && m_pCurrentFrame->frameRate > 0)
            plan.stepMs = -1;  // a record without a picture's start costs no step
        else if (m_order.draining)
            plan.stepMs = kMsPerSecond / std::max(1, m_forward.framesPerSecond);
        else if (PacesSound(m_pCurrentFrame))
            plan.stepMs = SoundRecordMs(*m_pCurrentFrame);
    }
    return plan;
}

bool CLumivo::ForwardStepDue(const ForwardPlan& plan) const {
    if (!PaceDue(plan.stepMs / lumivo::SpeedFactor(plan.speed)))
        return false;
    DebugPrintf("Forward Render Time :%d ms\n", static_cast<int>(TimeGetTime() - m_dwLastRender.load()));
    return true;
}

CLumivo::PlacedFrame CLumivo::ReadForwardFrame(const ForwardPlan& plan) {
    auto keyOrEnd = [](const PlacedFrame& r) {
        return r.rec == nullptr || r.rec->endOfData || r.again || r.groupStart;
    };
    for (int i = 0, reads = 0; i < plan.skips && reads < kStepReadLimit; ++reads) {
        if (m_pCurrentFrame == nullptr || m_pCurrentFrame->endOfData)
            break;
        // Frames passed over leave the decoder without their references.
        m_nDecodeChain = CHAIN_BROKEN;
        if (m_units.cut) {
            // A recording that cuts access units into records passes over
            // pictures, read to tell where they start: a key picture's unit
            // is never cut in two.
            PlacedFrame passed = ReadSource(READ_NEXT);
            if (keyOrEnd(passed))
                return passed;
            i += passed.picture ? 1 : 0;
            NoteSecond(passed);
            FreeFrameRecord(passed.rec);
            continue;
        }
        ++i;
        const PlacedFrame skipped = ReadSource(READ_SKIP);
        if (skipped.rec && skipped.rec->endOfData)
            return skipped;
        FreeFrameRecord(skipped.rec);
    }
    PlacedFrame read = ReadSource(plan.readMode);
    // Fast play reads on to the next key frame (or the end), so that
    // wherever it started every step shows a picture; as far as the step's
    // limit, and the next step goes on from there.
    for (int reads = plan.skips + 1; plan.fast && !keyOrEnd(read) && reads < plan.readLimit; ++reads) {
        NoteSecond(read);
        FreeFrameRecord(read.rec);
        m_nDecodeChain = CHAIN_BROKEN;
        read = ReadSource(plan.readMode);
    }
    if (plan.fast)
        m_forward.seekingKey = !keyOrEnd(read);
    return read;
}

// The pacing time moves on by what this step moved on: at the speeds that
// pass over frames, as measured from the frame times; otherwise one video
// frame.
void CLumivo::PaceForwardFrame(const PlacedFrame& read, const ForwardPlan& plan) {
    NoteSecond(read);
    const double position = RecordingPositionMs(read);
    if (plan.stepMs >= 0) {
        double moved = plan.stepMs;
        if (plan.fast && m_pace.havePosition) {
            moved = std::max(0.0, position - m_pace.positionMs);
            // Far more than the frames read since take: a gap in the recording.
            const double expected =
                std::max(plan.stepMs, m_pace.readsSincePosition * kMsPerSecond / FramesPerSecond());
            if (moved > kPaceGapFactor * expected + kPaceGapMs)
                moved = expected;
        }
        // A fast step waited for the key frame it expected; one that came
        // sooner (the end of a recording, a shorter group) is caught up on.
        const double lateMs =
            plan.fast ? std::max(plan.stepMs, m_pace.endWaitMs) / lumivo::SpeedFactor(plan.speed) : 0;
        AdvancePacing(moved, plan.speed, lateMs);
    } else if (plan.state == PLAY_STATE_PLAY && m_dwLastRender.load() == 0 && PacesSound(read.rec)) {
        AdvancePacing(0, plan.speed);
    }
    m_pace.positionMs = position;
    m_pace.havePosition = true;
    m_pace.readsSincePosition = 0;
    m_pace.endWaitMs = plan.fast && read.rec->endOfData ? std::max(plan.stepMs, 0.0) : 0;
}

void CLumivo::PresentForwardFrame(const PlacedFrame& read, const ForwardPlan& plan) {
    const FrameRecord& rec = *read.rec;
    if (rec.mediaKind == MEDIA_KIND_VIDEO) {
        if (read.groupStart) {
            DecodeAndDraw(read, true);
            // Fast play shows the key picture at once, not when the decoder
            // would let it out: its inter frames are not decoded anyway.
            if (plan.fast && !m_bPictureDrawn) {
                DecodeRestOfKeyUnit(plan);
                if (!m_bPictureDrawn && m_order.mayHold)
                    DrainForwardPicture();
                DropHeldPictures();
                m_nDecodeChain = CHAIN_BROKEN;
            }
        } else if (!lumivo::ForwardDecodesInterFrames(plan.speed)) {
            m_nDecodeChain = CHAIN_BROKEN;  // from x4 up only key frames are shown
        } else if (m_nDecodeChain == CHAIN_FORWARD) {
            DecodeAndDraw(read, false);
        }
        // Otherwise the inter frame waits for the next key frame; the last
        // good picture stays on screen.
    } else if (rec.mediaKind == MEDIA_KIND_AUDIO) {
        if (plan.state == PLAY_STATE_PLAY && lumivo::PlaysSound(plan.speed))
            HandSound(rec);
        else
            KeepUnitSound(rec);
    }
}

int64_t CLumivo::HeldPictureBytes(int64_t atLeast) const {
    int64_t bytes = atLeast;
    for (const FedFrame& f : m_order.fed)
        bytes = std::max(bytes, PictureBytes(f.width, f.height));
    return bytes;
}

void CLumivo::DecodeAndDraw(const PlacedFrame& read, bool key, bool draw) {
    const FrameRecord& rec = *read.rec;
    const FramePlace place = read.place;
    if (key)
        m_nFrameIndex = 0;
    else
        ++m_nFrameIndex;
    const int codec = VideoCodecFlag(rec);
    // Decoding starts again here: what the decoder held of before is not
    // this stretch's.
    if (key && m_nDecodeChain != CHAIN_FORWARD)
        DropHeldPictures();
    // Every picture is decoded into the same buffer and drawn from there: a
    // new block and its copies per picture cost as much as the conversion.
    // The renderer keeps what was drawn, so the buffer may be written again.
    // The picture that comes out may be any held one's, of its own size.
    const int64_t bytes = HeldPictureBytes(PictureBytes(rec.width, rec.height));
    BYTE* buffer = bytes > 0 && bytes <= INT32_MAX ? m_pool.Forward(bytes) : nullptr;
    int size = 0;
    const uint32_t tag = m_order.nextTag++;
    const FramePlace keyPlace = key ? place : m_places.forwardKey;
    // Only a record that begins a picture names one: the others give none
    // of their own (parameter sets, an SEI, the further slices of one).
    if (read.picture) {
        m_order.fed.push_back(FedFrame{tag, rec.time, place, keyPlace, key || m_nDecodeChain == CHAIN_FORWARD,
                                       rec.width, rec.height, codec});
        if (m_order.fed.size() > kMostFedFrames)
            m_order.fed.pop_front();
    }
    uint32_t pictureTag = tag;
    BOOL held = FALSE;
    m_api.MediaDecodeVideoTagged(m_hMedia.load(), rec.payload, rec.payloadSize, rec.width, rec.height,
                                 key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, codec, m_nFrameIndex, tag, buffer,
                                 buffer ? static_cast<int>(bytes) : 0, &size, &pictureTag, &held);
    m_order.mayHold = true;
    BYTE* pixels = buffer && size > 0 && size <= bytes ? buffer : nullptr;
    if (key) {
        m_nDecodeChain = CHAIN_FORWARD;
        m_places.forwardKey = place;
    }
    if (pixels != nullptr) {
        if (pictureTag != tag)
            m_order.reordering = true;
        if (draw) {
            ShowFedPicture(pixels, size, pictureTag);
        } else {
            // Catching up: the picture is only the reference of those after it.
            auto it = std::find_if(m_order.fed.begin(), m_order.fed.end(),
                                   [&](const FedFrame& f) { return f.tag == pictureTag; });
            if (it != m_order.fed.end())
                m_order.fed.erase(it);
        }
        return;
    }
    if (held)
        return;  // its picture, or an earlier frame's, comes in a later step
    // The frame failed: it gives no picture now or later.
    if (!m_order.fed.empty() && m_order.fed.back().tag == tag)
        m_order.fed.pop_back();
    if (!draw || !read.picture)
        return;
    NotePictureSize(rec.width, rec.height);
    DebugOutput("Decoded data is null.\r\n");
    NoteFrameTime(rec.time);
    DrawPicture(nullptr, 0, rec.width, rec.height, codec, rec.time);
    NoteShown(place, m_places.forwardKey, m_nDecodeChain == CHAIN_FORWARD);
    m_bPictureDrawn = true;
}

bool CLumivo::ShowFedPicture(BYTE* pixels, int size, uint32_t tag) {
    auto it = std::find_if(m_order.fed.begin(), m_order.fed.end(), [&](const FedFrame& f) { return f.tag == tag; });
    if (it == m_order.fed.end())
        return false;
    const FedFrame f = *it;
    m_order.fed.erase(it);
    if (m_order.hiding) {
        const bool toCome = std::any_of(m_order.fed.begin(), m_order.fed.end(),
                                        [&](const FedFrame& g) { return g.tag == m_order.hideThrough; });
        m_order.hiding = toCome;
        if (toCome || f.tag == m_order.hideThrough)
            return false;
    }
    NotePictureSize(f.width, f.height);
    // The text lines first: the picture is drawn with its own time.
    NoteFrameTime(f.time);
    DrawPicture(pixels, size, f.width, f.height, f.codec, f.time);
    NoteShown(f.place, f.key, f.keyKnown);
    m_bPictureDrawn = true;
    return true;
}

void CLumivo::DecodeRestOfKeyUnit(const ForwardPlan& plan) {
    // The key picture's unit may go on in records after its first (its
    // parameter sets apart, each NAL unit a record): they are decoded up to
    // the record that starts the next unit, which the next step reads.
    constexpr int kKeyUnitRecords = 256;
    for (int reads = 0; reads < kKeyUnitRecords && !m_bPictureDrawn; ++reads) {
        PlacedFrame next = ReadSource(plan.readMode);
        FrameRecord* rec = next.rec;
        if (rec == nullptr)
            return;
        if (rec->endOfData || next.again || IsEndRecord(rec) || (IsVideo(rec) && next.unitStart)) {
            m_readAhead = next;
            return;
        }
        if (IsVideo(rec))
            DecodeAndDraw(next, false);
        else if (rec->mediaKind == MEDIA_KIND_AUDIO)
            KeepUnitSound(*rec);
        FreeFrameRecord(rec);
    }
}

LocalSeconds CLumivo::DrainForwardPicture() {
    while (!m_order.fed.empty()) {
        // The picture let out may be any held one's.
        const int64_t bytes = HeldPictureBytes(0);
        BYTE* buffer = bytes > 0 && bytes <= INT32_MAX ? m_pool.Forward(bytes) : nullptr;
        int size = 0;
        uint32_t tag = 0;
        if (buffer == nullptr ||
            m_api.MediaDrainVideo(m_hMedia.load(), buffer, static_cast<int>(bytes), &size, &tag) != MEDIA_OK ||
            size <= 0 || size > bytes)
            break;
        if (ShowFedPicture(buffer, size, tag))
            return m_llDrawnTime;
    }
    // All let out: decoding goes on only from a key frame.
    m_order.fed.clear();
    m_order.mayHold = false;
    m_order.hiding = false;
    m_nDecodeChain = CHAIN_BROKEN;
    if (m_order.draining) {
        m_order.draining = false;
        SetEndOfFile(true, END_FORWARD);
    }
    return -1;
}

void CLumivo::DropHeldPictures() {
    if (m_order.mayHold)
        m_api.MediaDrainVideo(m_hMedia.load(), nullptr, 0, nullptr, nullptr);
    const uint32_t nextTag = m_order.nextTag;
    m_order = ForwardOrder{};
    m_order.nextTag = nextTag;
}

void CLumivo::NotePictureSize(int width, int height) {
    m_nPictureWidth = width;
    m_nPictureHeight = height;
    if (width != m_nLayoutWidth || height != m_nLayoutHeight) {
        LayoutVideoWindow();
        m_nLayoutWidth = width;
        m_nLayoutHeight = height;
    }
}

void CLumivo::DrawPicture(BYTE* pixels, int size, int width, int height, int codec, LocalSeconds time, bool kept) {
    const HMEDIA h = m_hMedia.load();
    // A draw after the video area changed size only makes the library's
    // surface at the new size and shows nothing; a paused picture would stay
    // unseen, so it is drawn again from what the library keeps.
    const int status = kept ? m_api.MediaDrawKeptVideo(h, pixels, size, width, height, codec)
                            : m_api.MediaDrawDecodedVideo(h, pixels, size, width, height, codec);
    if (status == MEDIA_ERR_VIDEO_DRAW && pixels)
        m_api.MediaShowLastVideo(h);
    if (pixels)
        m_llDrawnTime = time;
}

