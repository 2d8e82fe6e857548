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


int VideoCodecFlag(const FrameRecord& rec) {
    switch (rec.codec) {
    case REC_VIDEO_MJPEG: return VIDEO_CODEC_MJPEG;
    case REC_VIDEO_MPEG4: return VIDEO_CODEC_MPEG4;
    case REC_VIDEO_H264: return VIDEO_CODEC_H264;
    default: return 0;
    }
}

int AudioCodecFlag(const FrameRecord& rec) {
    switch (rec.codec) {
    case REC_AUDIO_G711:
    case REC_AUDIO_G711_ALT: return AUDIO_CODEC_G711_CAM;
    case REC_AUDIO_G726: return AUDIO_CODEC_G726_KESH;
    default: return 0;
    }
}

CLumivo::CLumivo(HWND hVideoWnd, FrameSource source) : m_api(lumivo::RealMediaApi()) { Init(hVideoWnd, source); }

CLumivo::CLumivo(HWND hVideoWnd, FrameSource source, lumivo::IMediaApi& api) : m_api(api) {
    Init(hVideoWnd, source);
}

void CLumivo::Init(HWND hVideoWnd, FrameSource source) {
    m_frameSource = source;
    m_dwLastRender.store(TimeGetTime());
    m_nPlayState.store(PLAY_STATE_STOP);
    CreateMediaObject(hVideoWnd);
    m_bEndOfFile.store(false);
    m_pPlaybackDlg.store(nullptr);
}

CLumivo::~CLumivo() {
    Lock lock(m_csMedia);
    ClearFrameQueues();
    FreeFrameRecord(m_readAhead.rec);
    m_readAhead = PlacedFrame{};
    DropUnitSound();
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = nullptr;
    ReleaseMedia();
}

void CLumivo::CreateMediaObject(HWND hVideoWnd) {
    Lock lock(m_csMedia);
    const HMEDIA h = m_api.MediaCreate(hVideoWnd, hVideoWnd);
    m_hMedia.store(h);
    if (h != 0)
        m_api.MediaSetDrawFromMemory(h, 1);
    RECT rc;
    if (!GetClientRect(hVideoWnd, &rc))
        rc = RECT{};
    m_api.MediaSetDisplayRect(h, rc);
    m_nFrameIndex = 0;
    m_nDecodeChain = CHAIN_BROKEN;
    m_bSoundFollows = false;
    m_nSpeedIndex.store(0);
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = new FrameRecord{};
}

void CLumivo::ReleaseMedia() {
    // The playback thread may still be between steps when the main window
    // closes, so the ids and the handle change under the lock.
    Lock lock(m_csMedia);
    RemoveOsdTexts();
    CancelPass();  // the library writes into none of the engine's buffers after this
    if (const HMEDIA h = m_hMedia.load())
        m_api.MediaDestroy(h);
    m_hMedia.store(0);
    ReleaseBufferPool();
}

// ---- states and speeds ----

void CLumivo::SetPlayState(int state) {
    {
        // Under the engine's lock: the thread may take the new state, run on
        // and meet the other end before the old end is looked at, and that
        // end must not be the one cleared.
        Lock lock(m_csMedia);
        // Sound queued or written ahead would play on past the picture; at
        // the end of the recording the last picture's sound plays out.
        if (state != PLAY_STATE_PLAY)
            BreakSound(!(m_bEndOfFile.load() && m_nEndDirection.load() == END_FORWARD));
        m_nPlayState.store(state);
        // An end met in one direction does not hold in the other.
        if (m_bEndOfFile.load()) {
            const int dir = m_nEndDirection.load();
            if ((IsForwardState(state) && dir == END_REVERSE) || (IsReverseState(state) && dir == END_FORWARD))
                ClearEndOfFile();
        }
    }
    if (state == PLAY_STATE_STOP || state == PLAY_STATE_PAUSE) {
        m_nSpeedIndex.store(0);
        m_dwLastRender.store(0);
    }
    if (state == PLAY_STATE_STOP) {
        {
            Lock lock(m_csMedia);
            ReleaseBufferPool();
        }
        if (IPlayerOwner* owner = m_pPlaybackDlg.load())
            owner->OnPlayerStopped();
    }
}

void CLumivo::FinishStep() {
    int state = m_nStepRendered;
    m_nStepRendered = 0;
    if (state == PLAY_STATE_STEP_FORWARD || state == PLAY_STATE_STEP_BACKWARD)
        m_nPlayState.compare_exchange_strong(state, PLAY_STATE_PAUSE);
}

void CLumivo::StepSpeed(bool slow) {
    int index = m_nSpeedIndex.load();
    if (slow) {
        if (m_nPlayState.load() == PLAY_STATE_PAUSE)
            index = 7;
        index = index >= 13 ? 7 : index + 1;
    } else {
        index = index >= 6 ? 0 : index + 1;
    }
    if (index != m_nSpeedIndex.load())
        BreakSound(true);
    m_nSpeedIndex.store(index);
}

void CLumivo::SetSpeedIndex(int index) {
    if (!lumivo::IsValidSpeedIndex(index))
        return;
    if (index != m_nSpeedIndex.load())
        BreakSound(true);
    m_nSpeedIndex.store(index);
}

void CLumivo::UpdateSpeedText() {
    Lock lock(m_csMedia);
    const std::string text = lumivo::SpeedText(m_nSpeedIndex.load());
    if (text == m_strSpeed)
        return;
    m_strSpeed = text;
    // The text is drawn with the pictures: at slow speeds the next one may be
    // seconds away, so the picture on screen is drawn again with the new speed.
    const int state = m_nPlayState.load();
    const HMEDIA h = m_hMedia.load();
    if (h == 0 || !m_bOsd.load() || m_nOsdInfoId == 0 || m_llDrawnTime < 0 || state == PLAY_STATE_STOP ||
        state == PLAY_STATE_IDLE)
        return;
    UpdateOsd(m_llDrawnTime);
    m_api.MediaShowLastVideo(h);
}

void CLumivo::SetSpeedText(const std::string& text) {
    Lock lock(m_csMedia);
    m_strSpeed = text;
}

std::string CLumivo::GetSpeedText() const {
    Lock lock(m_csMedia);
    return m_strSpeed;
}

// ---- frames and queues ----

void CLumivo::ClearFrameQueues() {
    Lock lock(m_csMedia);
    if (m_pCurrentFrame == nullptr) {
        // The stand-in keeps the time last shown, so a refresh of the text
        // lines from it does not show an empty time.
        m_pCurrentFrame = new FrameRecord{};
        m_pCurrentFrame->time = m_llLastFrameTime;
    }
    CancelPass();
    m_reverse.Clear(m_pool);
}

void CLumivo::ClearEndOfFile() {
    Lock lock(m_csMedia);
    m_bEndOfFile.store(false);
    m_nEndDirection.store(0);
    m_reverse.atStart = false;
    if (m_pCurrentFrame)
        m_pCurrentFrame->endOfData = 0;
}

void CLumivo::SetEndOfFile(bool on, int direction) {
    m_nEndDirection.store(on ? direction : 0);
    m_bEndOfFile.store(on);
}

void CLumivo::SetFrameSource(FrameSource source) {
    Lock lock(m_csMedia);
    m_frameSource = source;
}

void CLumivo::SetOpenRecording(const std::string& path) {
    const size_t slash = path.rfind('/');
    Lock lock(m_csMedia);
    m_szOpenFileName = TruncateUtf8(slash == std::string::npos ? path : path.substr(slash + 1), kMaxFileName);
    ForgetPlaces();
}

void CLumivo::KeepUnitSound(const FrameRecord& rec) {
    // Only sound among the records ahead of a unit's slices.
    constexpr size_t kMostUnitSound = 64;
    if (m_units.afterSlices || m_unitSound.size() >= kMostUnitSound || rec.payloadSize < 0)
        return;
    m_unitSound.push_back(CopyFrameRecord(rec));
}

void CLumivo::HandSound(const FrameRecord& rec) {
    Lock lock(m_csMedia);
    m_api.MediaDecodeAudio(m_hMedia.load(), rec.payload, rec.payloadSize, AudioCodecFlag(rec));
    m_bSoundFollows = true;
}

void CLumivo::BreakSound(bool silence) {
    Lock lock(m_csMedia);
    if (!m_bSoundFollows)
        return;
    m_bSoundFollows = false;
    m_api.MediaResetAudio(m_hMedia.load(), silence ? TRUE : FALSE);
}

void CLumivo::DropUnitSound() {
    for (FrameRecord* r : m_unitSound)
        FreeFrameRecord(r);
    m_unitSound.clear();
}

void CLumivo::ForgetPlaces() {
    // What was read ahead belongs to the recording read before.
    FreeFrameRecord(m_readAhead.rec);
    m_readAhead = PlacedFrame{};
    DropUnitSound();
    BreakSound(false);
    m_units = UnitReading{};
    m_bCurrentPicture = false;
    m_bRecordingSound = false;
    m_places.countedWhole = false;  // the loader counts afresh
    ++m_places.recording;
    m_places.next = 0;
    m_places.shownKnown = false;
    m_places.handedKnown = false;
    // The recording goes on from its first frame (the pacing position, by
    // frame time, holds on across it).
    m_places.readFromStart = true;
    m_forward.videoSinceKeyKnown = false;
    m_forward.framesSinceKeyKnown = false;
    m_pace.haveSecond = false;
    m_pace.framesPerSecond = 0;
    m_reverse.readBack = FrameMix{};
    m_reverse.readBackCounted = false;
    m_reverse.ForgetSeconds();
}

void CLumivo::SetRecordingAudioCodec(int recAudioCodec) {
    FrameRecord audio{};
    audio.codec = recAudioCodec;
    const int flag = AudioCodecFlag(audio);
    Lock lock(m_csMedia);
    m_szAudioCodec = recAudioCodec < 0 ? "" : lumivo::AudioCodecName(flag);
    m_bRecordingSound = m_bRecordingSound || recAudioCodec >= 0;
    // The output runs from the open on: a device takes a while to start
    // (a sound server's may take seconds), and Play should not wait for it.
    if (recAudioCodec >= 0 && flag != 0)
        m_api.MediaOpenAudio(m_hMedia.load(), flag);
}

void CLumivo::ResetCurrentFrame() {
    Lock lock(m_csMedia);
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = new FrameRecord{};
    m_bHaveFrameTime = false;
    m_llLastFrameTime = 0;
    m_llDrawnTime = -1;
    m_nDecodeChain = CHAIN_BROKEN;
    // What the decoder holds of the recording before is dropped at the next key frame.
    m_order.fed.clear();
    m_order.draining = false;
    m_order.hiding = false;
    ForgetPlaces();
    // Another recording: pacing starts again, and its groups are its own.
    m_pace.havePosition = false;
    m_forward.read = FrameMix{};
    m_forward.keyInterval = 0;
    m_forward.framesPerSecond = 0;
    m_forward.haveVideoTime = false;
    m_forward.seekingKey = false;
}

bool CLumivo::BackStepsReady(int keyFrames) {
    return m_frameSource.prepareBack == nullptr || m_frameSource.prepareBack(m_frameSource.object, keyFrames);
}

CLumivo::PlacedFrame CLumivo::ReadSource(int mode) {
    if (m_readAhead.rec != nullptr) {
        // Read before, counted then: handed out now.
        PlacedFrame ahead = m_readAhead;
        m_readAhead = PlacedFrame{};
        if (mode != READ_PREVIOUS) {
            if (mode == READ_SKIP && !ahead.rec->endOfData) {
                FreeFrameRecord(ahead.rec);
                return PlacedFrame{};
            }
            return ahead;
        }
        // The loader stands after it: read back, it comes again.
        FreeFrameRecord(ahead.rec);
    }
    PlacedFrame read;
    if (m_frameSource.invoker == nullptr)
        return read;
    FrameRecord* rec = m_frameSource.invoker(&m_frameSource, mode);
    read.rec = rec;
    read.place.recording = m_places.recording;
    // Where the loader stands, so that a picture is found again in the
    // other direction.
    ++m_pace.readsSincePosition;
    if (rec == nullptr) {
        if (mode == READ_SKIP) {
            ++m_places.next;  // passed over one frame
            m_forward.videoSinceKeyKnown = false;
            ++m_forward.framesSinceKey;
        }
    } else if (!IsEndRecord(rec)) {
        if (mode == READ_PREVIOUS) {
            read.place.sequence = --m_places.next;
            const bool count = m_reverse.CountReadBack(read.place.sequence);
            m_reverse.readBack.frames += count;
            if (IsVideo(rec))
                read.unit = m_api.MediaVideoFrameUnit(VideoCodecFlag(*rec), rec->payload, rec->payloadSize);
            m_reverse.NoteReadBack(rec->time, read.place.sequence, IsVideo(rec),
                                   (read.unit & MEDIA_UNIT_PICTURE_START) != 0);
            // Pictures count, not the records a picture is cut into.
            if (count && (read.unit & MEDIA_UNIT_PICTURE_START))
                ++m_reverse.readBack.video;
            m_forward.videoSinceKeyKnown = false;
            m_forward.framesSinceKeyKnown = false;
        } else {
            // The 300-byte layout gives its last frame again at the end and
            // stands before it, so the read after that gives it once more.
            read.place.sequence = rec->endOfData ? --m_places.next : m_places.next++;
            read.again = m_places.handedKnown && m_places.handed.recording == read.place.recording &&
                         m_places.handed.sequence == read.place.sequence;
            if (mode != READ_SKIP && !rec->endOfData && !read.again) {
                ClassifyForward(&read);
                NoteForwardRead(read);
                if (read.unitStart)
                    DropUnitSound();  // another unit: what was kept lay before it
            }
        }
    }
    if (mode == READ_PREVIOUS || mode == READ_SKIP) {
        DropUnitSound();
        BreakSound(false);  // the sound read next does not follow the last
        // Where an access unit starts is known again from a record that
        // follows slices.
        m_units.afterSlices = true;
        m_units.pairOpen = false;
        m_units.keyUnit = false;
        m_units.pictureBegun = false;
        m_units.unitRecords = 0;
        m_units.unitSliceRecords = 0;
        m_units.secondBegun = false;
        m_units.secondKnown = false;
    }
    if (mode == READ_NEXT || mode == READ_STEP) {
        if (rec != nullptr && !IsEndRecord(rec) && !read.again) {
            m_places.handed = read.place;
            m_places.handedKnown = true;
        }
    } else {
        m_places.handedKnown = false;
    }
    m_places.readFromStart = false;
    // A read but READ_NEXT leaves a second counted from where the next one begins.
    m_places.countedWhole = m_places.countedWhole && mode == READ_NEXT;
    return read;
}

void CLumivo::CountTheWholeSecond() {
    if (m_places.countedWhole || m_frameSource.invoker == nullptr || m_readAhead.rec != nullptr)
        return;
    m_places.countedWhole = true;
    auto read = [&](int mode) { return m_frameSource.invoker(&m_frameSource, mode); };
    auto isFrame = [](const FrameRecord* r) { return r != nullptr && !r->endOfData && !IsEndRecord(r); };
    // Back over the frames of the second before the position; the frame of
    // the second before that is read again, then those frames, so that the
    // position is where it was and the loader counted from the first.
    // Where the frames behind are not known yet (a place entered past its
    // start), the loader puts them back a bounded piece at a time: when a
    // piece does not reach them (a long run of junk), the second is counted
    // from the position on rather than the turn reading back without end.
    if (!BackStepsReady(0))
        return;
    FrameRecord* last = read(READ_PREVIOUS);
    if (!isFrame(last)) {
        FreeFrameRecord(last);
        return;  // the recording's start: nothing lies before
    }
    const LocalSeconds second = last->time;
    FreeFrameRecord(last);
    int back = 1;
    for (; back < kStepReadLimit && BackStepsReady(0); ++back) {
        FrameRecord* r = read(READ_PREVIOUS);
        const bool same = isFrame(r) && r->time == second;
        const bool other = isFrame(r) && !same;
        FreeFrameRecord(r);
        if (other)
            FreeFrameRecord(read(READ_NEXT));
        if (!same)
            break;
    }
    for (int i = 0; i < back; ++i)
        FreeFrameRecord(read(READ_NEXT));
}

void CLumivo::ClassifyForward(PlacedFrame* read) {
    const FrameRecord* rec = read->rec;
    if (!IsVideo(rec))
        return;
    UnitReading& u = m_units;
    read->unit = m_api.MediaVideoFrameUnit(VideoCodecFlag(*rec), rec->payload, rec->payloadSize);
    const bool slices = (read->unit & MEDIA_UNIT_PICTURE) != 0;
    const bool starts = (read->unit & MEDIA_UNIT_PICTURE_START) != 0;
    // Units ahead of a picture, or a picture's first slice, after slices:
    // the next picture. More slices of the same picture are not, nor the
    // units ahead of a first field's second: a frame's two fields are one
    // picture whatever records their delimiters come in.
    read->unitStart = slices ? (u.afterSlices || u.pairOpen) && starts : u.afterSlices && !u.pairOpen;
    if (read->unitStart) {
        if (u.unitRecords > 0) {
            if (u.keyUnit) {
                u.keyUnitRecords = u.unitRecords;
                u.keySliceRecords = u.unitSliceRecords;
            } else {
                u.recordsPerPicture = u.recordsPerPictureKnown ? (u.recordsPerPicture + u.unitRecords) / 2
                                                               : u.unitRecords;
                u.recordsPerPictureKnown = true;
            }
        }
        u.unitRecords = 0;
        u.unitSliceRecords = 0;
        u.keyUnit = false;
        u.pictureBegun = false;
    }
    // A group starts at the first record of a key picture's unit, whether
    // it or every record of the unit is marked as a key frame.
    read->groupStart = IsKey(rec) && !u.keyUnit;
    u.keyUnit = u.keyUnit || read->groupStart;

    read->picture = slices && !u.pictureBegun;
    u.pictureBegun = u.pictureBegun || slices;
    ++u.unitRecords;
    // With the slices count the records every picture has too: a delimiter
    // apart, the units ahead of a second field.
    const bool delimiter = (read->unit & (MEDIA_UNIT_DELIMITER | MEDIA_UNIT_PARAMETER_SETS)) == MEDIA_UNIT_DELIMITER;
    u.unitSliceRecords += slices || u.pairOpen || delimiter ? 1 : 0;
    if (!slices || !starts)
        u.cut = true;
    u.afterSlices = slices;
    if (slices)
        u.pairOpen = (read->unit & MEDIA_UNIT_FIRST_FIELD) != 0;
    if (!u.secondBegun || rec->time != u.second) {
        // A second read whole: the count of its pictures tells the rate.
        u.lastSecondPictures = u.secondBegun && u.secondKnown ? u.secondPictures : 0;
        u.secondFirstIndex = read->groupStart                                     ? 0
                             : u.secondBegun && m_forward.videoSinceKeyKnown ? m_forward.videoSinceKey + 1
                                                                             : -1;
        u.secondKnown = u.secondBegun;
        u.secondBegun = true;
        u.second = rec->time;
        u.secondPictures = 0;
        u.secondKeyUnit = false;
    }
    u.secondPictures += read->picture ? 1 : 0;
    u.secondKeyUnit = u.secondKeyUnit || read->groupStart;
}

double CLumivo::PicturesPerSecond(const FrameRecord* rec) const {
    if (rec == nullptr || rec->frameRate <= 0)
        return 0;
    const UnitReading& u = m_units;
    if (!u.cut)
        return rec->frameRate;
    // The pictures of the second before, read whole; else the loader's
    // count of the second's records: as many as its pictures' units have,
    // and as many more as its key pictures' units have beyond them.
    if (u.lastSecondPictures > 0)
        return u.lastSecondPictures;
    // Until a whole unit of a picture that is no key picture was read, a
    // key picture's records of slices and of delimiters alone (its slices
    // apart, a frame's two fields apart, the delimiter before each) tell
    // how many a picture has at least, and the one being read, as far as
    // it went.
    const double perPicture = std::max(
        1.0, u.recordsPerPictureKnown ? u.recordsPerPicture
             : u.keyUnit              ? static_cast<double>(u.unitSliceRecords)
                                      : static_cast<double>(std::max(u.unitRecords, u.keySliceRecords)));
    const int group = std::max(1, m_forward.keyInterval > 0 ? m_forward.keyInterval : rec->keyFrameInterval);
    const int keyRecords = u.keyUnit ? std::max(u.unitRecords, u.keyUnitRecords) : u.keyUnitRecords;
    const double extra = std::max(0.0, keyRecords - perPicture);
    double pictures = rec->frameRate / perPicture;
    if (u.secondFirstIndex >= 0) {
        // The key pictures among the second's pictures, counted from the
        // last one before it (at place 0); settled in a few rounds.
        auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
        for (int round = 0; round < 3; ++round) {
            const int last = u.secondFirstIndex + std::max(0, static_cast<int>(std::lround(pictures)) - 1);
            const int keys = floorDiv(last, group) - floorDiv(u.secondFirstIndex - 1, group);
            pictures = (rec->frameRate - keys * extra) / perPicture;
        }
    } else if (u.secondKeyUnit) {
        pictures = (rec->frameRate - extra) / perPicture;  // the one read, in a second entered inside
    } else {
        pictures = rec->frameRate / (perPicture + extra / group);
    }
    return std::max(1.0, pictures);
}

void CLumivo::NoteForwardRead(const PlacedFrame& read) {
    const FrameRecord* rec = read.rec;
    ++m_forward.read.frames;
    ++m_forward.framesSinceKey;
    if (rec->mediaKind == MEDIA_KIND_AUDIO)
        m_bRecordingSound = true;
    if (!IsVideo(rec))
        return;
    // Pictures count, not the records a picture is cut into.
    if (read.picture)
        ++m_forward.read.video;
    m_forward.haveVideoTime = true;
    m_forward.videoTime = rec->time;
    if (rec->frameRate > 0)
        m_forward.framesPerSecond = static_cast<int>(std::lround(PicturesPerSecond(rec)));
    if (!read.groupStart) {
        if (m_forward.videoSinceKeyKnown && read.picture)
            ++m_forward.videoSinceKey;
        return;
    }
    // Counted from the key frame before, else as the camera wrote it.
    if (m_forward.videoSinceKeyKnown)
        m_forward.keyInterval = m_forward.videoSinceKey + 1;
    else if (m_forward.keyInterval <= 0)
        m_forward.keyInterval = rec->keyFrameInterval;
    // The key picture's own slices may come in a record after this one.
    m_forward.videoSinceKey = read.picture ? 0 : -1;
    m_forward.videoSinceKeyKnown = true;
    m_forward.framesSinceKey = 0;
    m_forward.framesSinceKeyKnown = true;
}

double CLumivo::FastStepMs(int records, int limit) const {
    const ForwardGroups& g = m_forward;
    const double frameMs = kMsPerSecond / FramesPerSecond();
    const double limitMs = limit * frameMs;
    if (g.videoSinceKeyKnown && g.keyInterval > 0 && g.framesPerSecond > 0) {
        const double reached = g.videoSinceKey + records / g.read.FramesPerPicture();
        const double groups = std::max(1.0, std::ceil(reached / g.keyInterval - kGroupCountSlack));
        return std::min(limitMs, (groups * g.keyInterval - g.videoSinceKey) * kMsPerSecond / g.framesPerSecond);
    }
    // Frames passed over since the key frame: its group's length in frames tells where the next one lies.
    if (g.framesSinceKeyKnown && g.keyInterval > 0 && g.read.video > 0) {
        const double interval = g.keyInterval * g.read.FramesPerPicture();
        const double reached = static_cast<double>(g.framesSinceKey) + records;
        const double groups = std::max(1.0, std::ceil(reached / interval - kGroupCountSlack));
        return std::min(limitMs, (groups * interval - static_cast<double>(g.framesSinceKey)) * frameMs);
    }
    return std::min(limitMs, records * frameMs);
}

int CLumivo::FastReadLimit(int speed, int skips) const {
    // Frames the speed covers in a given wall time: a recording whose key
    // frames are far apart, or that has none, still moves on at the speed
    // in small steps, and a step never holds the locks for long.
    const double perMs = FramesPerSecond() * lumivo::SpeedFactor(speed) / kMsPerSecond;
    const double shortStep = std::ceil(perMs * kFastStepWallMs);
    double limit = shortStep;
    // Where key frames come within a longer while (a key interval beyond
    // the frames passed over), a step reads on to the next one.
    const ForwardGroups& g = m_forward;
    const double longStep = std::ceil(perMs * kFastReadOnWallMs);
    if (g.keyInterval > 0 && g.read.video > 0 &&
        std::ceil(g.keyInterval * g.read.FramesPerPicture()) + skips + 1 <= longStep)
        limit = std::max(limit, longStep);
    return std::max(skips + 1, static_cast<int>(std::min(limit, static_cast<double>(kStepReadLimit))));
}

bool CLumivo::PacesSound(const FrameRecord* rec) const {
    if (rec == nullptr || rec->mediaKind != MEDIA_KIND_AUDIO)
        return false;
    // Sound records between pictures go with the pictures' pace.
    return !m_forward.haveVideoTime || rec->time > m_forward.videoTime + 1;
}

double CLumivo::SoundRecordMs(const FrameRecord& rec) const {
    if (m_pace.framesPerSecond >= 1)
        return kMsPerSecond / m_pace.framesPerSecond;
    // Before a whole second was read: the record's own length of sound.
    if (rec.payloadSize > 0) {
        switch (AudioCodecFlag(rec)) {
        case AUDIO_CODEC_G711_CAM: return rec.payloadSize / kG711BytesPerMs;
        case AUDIO_CODEC_G726_KESH: return rec.payloadSize / kG726BytesPerMs;
        default: break;
        }
    }
    return kMsPerSecond / kAssumedFramesPerSecond;
}

// ---- pacing ----

bool CLumivo::PaceDue(double wallMs) const {
    const DWORD last = m_dwLastRender.load();
    if (last == 0)
        return true;
    return static_cast<int32_t>(TimeGetTime() - last) > wallMs;
}

// The pacing time moves on by the recording time shown, at the speed's
// factor, from the time the last frame was due rather than from when it
// was read: the thread's turns then add no drift.
void CLumivo::AdvancePacing(double recordingMs, int speed, double lateMs) {
    const DWORD now = TimeGetTime();
    const DWORD last = m_dwLastRender.load();
    if (last == 0) {
        m_pace.carryMs = 0;
        m_dwLastRender.store(PacingStamp(now));
        return;
    }
    const double wall = std::min(recordingMs / lumivo::SpeedFactor(speed), kMaxStepWallMs) + m_pace.carryMs;
    const double whole = std::floor(std::max(wall, 0.0));
    m_pace.carryMs = std::max(wall, 0.0) - whole;
    DWORD due = last + static_cast<DWORD>(whole);
    if (static_cast<int32_t>(now - due) > kPaceLagMs + lateMs) {
        due = now;
        m_pace.carryMs = 0;
    }
    m_dwLastRender.store(PacingStamp(due));
}

// Frames per second are measured from frame times: the frames read from the
// first frame of one second to that of a later one.
void CLumivo::NoteSecond(const PlacedFrame& read) {
    const LocalSeconds time = read.rec->time;
    const int64_t place = read.place.sequence;
    // The second reading started in may have begun before it: its frames
    // do not tell the rate.
    bool sinceStart = true;
    if (m_pace.haveSecond && time > m_pace.second && place > m_pace.secondStart) {
        const LocalSeconds seconds = time - m_pace.second;
        if (seconds <= kRateSpanSeconds && !m_pace.secondFromStart)
            m_pace.framesPerSecond = static_cast<double>(place - m_pace.secondStart) / static_cast<double>(seconds);
        sinceStart = false;
    } else if (m_pace.haveSecond && time == m_pace.second && place >= m_pace.secondStart) {
        return;
    }
    m_pace.secondFromStart = sinceStart;
    m_pace.haveSecond = true;
    m_pace.second = time;
    m_pace.secondStart = place;
}

double CLumivo::FramesPerSecond() const {
    if (m_pace.framesPerSecond >= 1)
        return m_pace.framesPerSecond;
    // Before a whole second was read: the camera's count of pictures, and
    // the frames read per picture (the sound frames between them).
    if (m_pCurrentFrame && IsVideo(m_pCurrentFrame) && m_pCurrentFrame->frameRate > 0)
        return PicturesPerSecond(m_pCurrentFrame) * m_forward.read.FramesPerPicture();
    if (PacesSound(m_pCurrentFrame))
        return kMsPerSecond / SoundRecordMs(*m_pCurrentFrame);
    // After a sound record between pictures: the pictures' count.
    if (m_forward.framesPerSecond > 0 && m_forward.read.video > 0)
        return m_forward.framesPerSecond * m_forward.read.FramesPerPicture();
    return kAssumedFramesPerSecond;
}

// Milliseconds into the recording: the frame's second, and its place in
// that second by the frames read since the second's first one.
double CLumivo::RecordingPositionMs(const PlacedFrame& read) const {
    double ms = static_cast<double>(read.rec->time) * kMsPerSecond;
    if (m_pace.haveSecond && read.rec->time == m_pace.second)
        ms += std::min(kLastMsOfSecond, static_cast<double>(read.place.sequence - m_pace.secondStart) *
                                            kMsPerSecond / FramesPerSecond());
    return ms;
}

void CLumivo::NoteFrameTime(LocalSeconds time) {
    // Against what the lines show: a command may have set them since.
    if (m_bOsd.load() && (time != m_llOsdTime || !m_bHaveFrameTime)) {
        m_llLastFrameTime = time;
        m_bHaveFrameTime = true;
        UpdateOsd(time);
    }
    m_llLastFrameTime = time;
    m_bHaveFrameTime = true;
}

// ---- the picture on screen ----

void CLumivo::NoteShown(FramePlace shown, FramePlace key, bool keyKnown) {
    m_places.shown = shown;
    m_places.shownKey = key;
    m_places.shownKnown = true;
    m_places.shownKeyKnown = keyKnown;
    m_places.shownIsKey = false;
}

bool CLumivo::ShownInThisRecording() const {
    return m_places.shownKnown && m_places.shown.recording == m_places.recording;
}

bool CLumivo::HasPictureOnScreen() const {
    Lock lock(m_csMedia);
    return ShownInThisRecording();
}

void CLumivo::ReplaceCurrentFrame(FrameRecord* rec) {
    if (rec == m_pCurrentFrame)
        return;
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = rec;
}

// ---- text lines and layout ----

void CLumivo::UpdateOsd(LocalSeconds time) {
    Lock lock(m_csMedia);
    const HMEDIA h = m_hMedia.load();
    if (!m_bOsd.load()) {
        if (m_nOsdTimeId != 0 || m_nOsdInfoId != 0) {
            if (m_nOsdTimeId != 0)
                m_api.MediaSetOsdText(h, m_nOsdTimeId, "", FALSE, 0, 0, 0, 0, 0);
            if (m_nOsdInfoId != 0)
                m_api.MediaSetOsdText(h, m_nOsdInfoId, "", FALSE, 0, 0, 0, 0, 0);
        } else {
            m_nOsdTimeId = m_api.MediaAddOsdText(h, "", kOsdTimeY, FALSE);
            m_nOsdInfoId = m_api.MediaAddOsdText(h, "", kOsdInfoY, FALSE);
        }
        m_llOsdTime = -1;
        return;
    }
    if (m_pCurrentFrame == nullptr)
        return;
    if (m_pCurrentFrame->mediaKind == MEDIA_KIND_VIDEO) {
        m_nOsdWidth = m_pCurrentFrame->width;
        m_nOsdHeight = m_pCurrentFrame->height;
        m_szVideoCodec = lumivo::VideoCodecName(VideoCodecFlag(*m_pCurrentFrame));
    } else if (m_pCurrentFrame->mediaKind == MEDIA_KIND_AUDIO) {
        m_szAudioCodec =
            m_pCurrentFrame->payloadSize < 1 ? "" : lumivo::AudioCodecName(AudioCodecFlag(*m_pCurrentFrame));
    }
    // Before the first frame of a recording there is no time to show.
    const std::string line1 = m_bHaveFrameTime ? lumivo::FormatTimeLine(time, m_szFileName) : m_szFileName;
    m_llOsdTime = m_bHaveFrameTime ? time : -1;
    const std::string line2 =
        lumivo::FormatInfoLine(m_szVideoCodec, m_nOsdWidth, m_nOsdHeight, m_szAudioCodec, m_strSpeed);
    if (m_nOsdTimeId != 0) {
        m_api.MediaSetOsdText(h, m_nOsdTimeId, line1.c_str(), TRUE, kOsdX, kOsdTimeY, kOsdWidth, kOsdHeight,
                              kOsdWhite);
        m_api.MediaSetOsdText(h, m_nOsdInfoId, line2.c_str(), TRUE, kOsdX, kOsdInfoY, kOsdWidth, kOsdHeight,
                              kOsdWhite);
    } else {
        m_nOsdTimeId = m_api.MediaAddOsdText(h, line1.c_str(), kOsdTimeY, TRUE);
        m_nOsdInfoId = m_api.MediaAddOsdText(h, line2.c_str(), kOsdInfoY, TRUE);
    }
}

void CLumivo::LayoutVideoWindow() {
    Lock lock(m_csMedia);
    const HMEDIA h = m_hMedia.load();
    if (h == 0)
        return;
    lumivo::VideoLayoutInput in;
    in.mainClient = m_rcMainClient;
    in.pictureWidth = m_nPictureWidth;
    in.pictureHeight = m_nPictureHeight;
    in.timeSearchPanel = m_pnViewMode != nullptr && m_pnViewMode->load() == VIEW_TIME_SEARCH;
    in.actualSize = m_bFullScreen.load();
    RECT rc;
    if (!lumivo::ComputeVideoLayout(in, &rc))
        return;  // no picture size or no room: the area stays where it is
    DebugPrintf("Media : left(%d), top(%d), right(%d), bottom(%d)\n\n", static_cast<int>(rc.left),
                static_cast<int>(rc.top), static_cast<int>(rc.right), static_cast<int>(rc.bottom));
    DebugOutput("MoveWindow before-\r\n");
    if (m_pVideoWnd)
        m_pVideoWnd->MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    DebugOutput("MoveWindow after-\r\n");
    m_api.MediaSetDisplayRect(h, rc);
}

// ---- the rest ----

void CLumivo::SetFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    Lock lock(m_csMedia);
    m_szFileName = TruncateUtf8(slash == std::string::npos ? path : path.substr(slash + 1), kMaxFileName);
}

std::string CLumivo::GetFileName() const {
    Lock lock(m_csMedia);
    return m_szFileName;
}

void CLumivo::RemoveOsdTexts() {
    Lock lock(m_csMedia);
    const HMEDIA h = m_hMedia.load();
    if (m_nOsdTimeId != 0)
        m_api.MediaRemoveOsd(h, m_nOsdTimeId);
    if (m_nOsdInfoId != 0)
        m_api.MediaRemoveOsd(h, m_nOsdInfoId);
    m_nOsdTimeId = m_nOsdInfoId = 0;
    m_llOsdTime = -1;
}

void CLumivo::ClearVideo() {
    Lock lock(m_csMedia);
    if (const HMEDIA h = m_hMedia.load())
        m_api.MediaFillVideo(h, 0);
}

void CLumivo::ShowLastVideo() {
    Lock lock(m_csMedia);
    if (const HMEDIA h = m_hMedia.load())
        m_api.MediaShowLastVideo(h);
}

void CLumivo::ResizeVideo(RECT rc) {
    Lock lock(m_csMedia);
    if (const HMEDIA h = m_hMedia.load()) {
        m_api.MediaSetDisplayRect(h, rc);
        m_api.MediaShowLastVideo(h);
    }
}

void CLumivo::Mute(BOOL mute) {
    const HMEDIA h = m_hMedia.load();
    if (h == 0)
        return;
    if (mute) {
        m_nSavedVolume = m_api.MediaGetVolume(h);
        m_api.MediaSetVolume(h, 0);
    } else {
        m_api.MediaSetVolume(h, m_nSavedVolume);
    }
}

void CLumivo::SetVolume(int volume) {
    const HMEDIA h = m_hMedia.load();
    if (h == 0)
        return;
    m_nSavedVolume = volume;
    m_api.MediaSetVolume(h, volume);
}

void CLumivo::SetDeinterlace(BOOL on) {
    m_api.MediaSetDeinterlace(m_hMedia.load(), on);
}

void CLumivo::FreeSnapshot(BYTE* bmp) {
    m_api.MediaFreeBuffer(bmp);
}

int CLumivo::GrabPicture(std::string* name, BYTE** bmp, LocalSeconds* time) {
    Lock lock(m_csMedia);
    const HMEDIA h = m_hMedia.load();
    if (h == 0)
        return 0;
    if (time)
        *time = m_llDrawnTime;
    if (name)
        *name = m_szOpenFileName.empty() ? m_szFileName : m_szOpenFileName;
    return m_api.MediaGetSnapshot(h, bmp);
}

void CLumivo::SetMainClientRect(RECT rc) {
    Lock lock(m_csMedia);
    m_rcMainClient = rc;
}

RECT CLumivo::GetMainClientRect() const {
    Lock lock(m_csMedia);
    return m_rcMainClient;
}

void CLumivo::SetVideoArea(lumivo::IVideoArea* area) {
    Lock lock(m_csMedia);
    m_pVideoWnd = area;
}

void CLumivo::SetViewModeSource(const std::atomic<int>* viewMode) {
    Lock lock(m_csMedia);
    m_pnViewMode = viewMode;
}

LocalSeconds CLumivo::GetLastFrameTime() const {
    Lock lock(m_csMedia);
    return m_bHaveFrameTime ? m_llLastFrameTime : -1;
}

LocalSeconds CLumivo::GetCurrentFrameTime() const {
    Lock lock(m_csMedia);
    return m_pCurrentFrame ? m_pCurrentFrame->time : -1;
}

LocalSeconds CLumivo::GetPictureTime() const {
    Lock lock(m_csMedia);
    if (m_llDrawnTime >= 0)
        return m_llDrawnTime;
    return m_pCurrentFrame ? m_pCurrentFrame->time : -1;
}

void CLumivo::GetPictureSize(int* width, int* height) const {
    Lock lock(m_csMedia);
    if (width)
        *width = m_nPictureWidth;
    if (height)
        *height = m_nPictureHeight;
}

size_t CLumivo::QueuedPictureCount() const {
    Lock lock(m_csMedia);
    return m_reverse.PictureCount();
}

int64_t CLumivo::QueuedPictureBytes() const {
    Lock lock(m_csMedia);
    return m_reverse.queuedBytes;
}
