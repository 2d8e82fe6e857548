#include "playback/Lumivo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/MediaTypes.h"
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

namespace {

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

bool IsForwardState(int state) { return state == PLAY_STATE_PLAY || state == PLAY_STATE_STEP_FORWARD; }
bool IsReverseState(int state) { return state == PLAY_STATE_REVERSE || state == PLAY_STATE_STEP_BACKWARD; }

bool IsVideo(const FrameRecord* r) { return r->mediaKind == MEDIA_KIND_VIDEO; }
bool IsKey(const FrameRecord* r) { return r->pictureType == PICTURE_TYPE_KEY; }

// The loader's "nothing further" record: no frame data and no kind.
bool IsEndRecord(const FrameRecord* r) { return r->endOfData && r->payload == nullptr && r->mediaKind == 0; }

// A clock reading kept as the pacing time; 0 is reserved for "at once".
DWORD PacingStamp(DWORD now) { return now != 0 ? now : 1; }

// A real frame, as against the empty record of a freshly opened recording.
bool IsFrame(const FrameRecord* r) { return r->payload != nullptr || r->mediaKind != 0; }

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
// Refills a reverse step tries: each may find only pictures at or after the
// one on screen, which are dropped.
constexpr int kFillRounds = 4;

// How far apart reverse play reads the pictures it shows at a speed: every
// frame, otherwise the key frames passed over between two.
constexpr int kEveryFrame = -1;
int ReverseSpacing(int speed) {
    return lumivo::ReverseKeepsInterFrames(speed) ? kEveryFrame : lumivo::ReverseKeyFramesPassed(speed);
}

// At most max bytes without cutting a UTF-8 sequence in two.
std::string TruncateUtf8(const std::string& s, size_t max) {
    if (s.size() <= max)
        return s;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

}  // namespace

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
    m_nSpeedIndex.store(0);
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = new FrameRecord{};
}

void CLumivo::ReleaseMedia() {
    // The playback thread may still be between steps when the main window
    // closes, so the ids and the handle change under the lock.
    Lock lock(m_csMedia);
    RemoveOsdTexts();
    if (const HMEDIA h = m_hMedia.load())
        m_api.MediaDestroy(h);
    m_hMedia.store(0);
    ReleaseBufferPool();
}

// ---- states and speeds ----

void CLumivo::SetPlayState(int state) {
    m_nPlayState.store(state);
    // An end met in one direction does not hold in the other.
    if (m_bEndOfFile.load()) {
        const int dir = m_nEndDirection.load();
        if ((IsForwardState(state) && dir == END_REVERSE) || (IsReverseState(state) && dir == END_FORWARD))
            ClearEndOfFile();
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
    int state = PLAY_STATE_STEP_FORWARD;
    if (!m_nPlayState.compare_exchange_strong(state, PLAY_STATE_PAUSE)) {
        state = PLAY_STATE_STEP_BACKWARD;
        m_nPlayState.compare_exchange_strong(state, PLAY_STATE_PAUSE);
    }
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
    m_nSpeedIndex.store(index);
}

void CLumivo::SetSpeedIndex(int index) {
    if (lumivo::IsValidSpeedIndex(index))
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
    // The lines go on from the frame read last, as the render steps left them.
    if (m_bHaveFrameTime && m_llLastFrameTime != m_llDrawnTime)
        UpdateOsd(m_llLastFrameTime);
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
    while (!m_vecDrawStack.empty()) {
        FreePicture(m_vecDrawStack.back());
        m_vecDrawStack.pop_back();
    }
    for (DecodedPicture* pic : m_lstDecoded)
        FreePicture(pic);
    m_lstDecoded.clear();
    for (const PlacedFrame& raw : m_lstRawFrames)
        FreeFrameRecord(raw.rec);
    m_lstRawFrames.clear();
    m_reverse.queuedBytes = 0;
    m_reverse.atStart = false;
    m_reverse.spacing = kNothingQueued;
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

void CLumivo::ForgetPlaces() {
    ++m_places.recording;
    m_places.next = 0;
    m_places.shownKnown = false;
    // The recording goes on from its first frame (the pacing position, by
    // frame time, holds on across it).
    m_places.readFromStart = true;
    m_forward.videoSinceKeyKnown = false;
    m_pace.haveSecond = false;
    m_pace.framesPerSecond = 0;
    m_reverse.readBack = FrameMix{};
}

void CLumivo::SetRecordingAudioCodec(int recAudioCodec) {
    FrameRecord audio{};
    audio.codec = recAudioCodec;
    Lock lock(m_csMedia);
    m_szAudioCodec = recAudioCodec < 0 ? "" : lumivo::AudioCodecName(AudioCodecFlag(audio));
}

void CLumivo::ResetCurrentFrame() {
    Lock lock(m_csMedia);
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = new FrameRecord{};
    m_bHaveFrameTime = false;
    m_llLastFrameTime = 0;
    m_llDrawnTime = -1;
    m_nDecodeChain = CHAIN_BROKEN;
    ForgetPlaces();
    // Another recording: pacing starts again, and its groups are its own.
    m_pace.havePosition = false;
    m_forward.read = FrameMix{};
    m_forward.keyInterval = 0;
    m_forward.framesPerSecond = 0;
}

CLumivo::PlacedFrame CLumivo::ReadSource(int mode) {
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
        }
    } else if (!IsEndRecord(rec)) {
        if (mode == READ_PREVIOUS) {
            read.place.sequence = --m_places.next;
            ++m_reverse.readBack.frames;
            if (IsVideo(rec))
                ++m_reverse.readBack.video;
            m_forward.videoSinceKeyKnown = false;
        } else {
            // The 300-byte layout gives its last frame again at the end and
            // stands before it.
            read.place.sequence = rec->endOfData ? --m_places.next : m_places.next++;
            if (mode != READ_SKIP && !rec->endOfData)
                NoteForwardRead(rec);
        }
    }
    m_places.readFromStart = false;
    return read;
}

void CLumivo::NoteForwardRead(const FrameRecord* rec) {
    ++m_forward.read.frames;
    if (!IsVideo(rec))
        return;
    ++m_forward.read.video;
    if (rec->frameRate > 0)
        m_forward.framesPerSecond = rec->frameRate;
    if (!IsKey(rec)) {
        if (m_forward.videoSinceKeyKnown)
            ++m_forward.videoSinceKey;
        return;
    }
    // Counted from the key frame before, else as the camera wrote it.
    if (m_forward.videoSinceKeyKnown)
        m_forward.keyInterval = m_forward.videoSinceKey + 1;
    else if (m_forward.keyInterval <= 0)
        m_forward.keyInterval = rec->keyFrameInterval;
    m_forward.videoSinceKey = 0;
    m_forward.videoSinceKeyKnown = true;
}

double CLumivo::FastStepMs(int records) const {
    const ForwardGroups& g = m_forward;
    if (g.videoSinceKeyKnown && g.keyInterval > 0 && g.framesPerSecond > 0) {
        const double reached = g.videoSinceKey + records / g.read.FramesPerPicture();
        const double groups = std::max(1.0, std::ceil(reached / g.keyInterval - kGroupCountSlack));
        return (groups * g.keyInterval - g.videoSinceKey) * kMsPerSecond / g.framesPerSecond;
    }
    return records * kMsPerSecond / FramesPerSecond();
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
    if (m_pace.haveSecond && time > m_pace.second && place > m_pace.secondStart) {
        const LocalSeconds seconds = time - m_pace.second;
        if (seconds <= kRateSpanSeconds)
            m_pace.framesPerSecond = static_cast<double>(place - m_pace.secondStart) / static_cast<double>(seconds);
    } else if (m_pace.haveSecond && time == m_pace.second && place >= m_pace.secondStart) {
        return;
    }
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
        return m_pCurrentFrame->frameRate * m_forward.read.FramesPerPicture();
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
    if (m_bOsd.load() && (time != m_llLastFrameTime || !m_bHaveFrameTime)) {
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
}

bool CLumivo::ShownInThisRecording() const {
    return m_places.shownKnown && m_places.shown.recording == m_places.recording;
}

bool CLumivo::HasPictureOnScreen() const {
    Lock lock(m_csMedia);
    return ShownInThisRecording();
}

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
        if (IsVideo(rec) && (IsKey(rec) || m_nDecodeChain == CHAIN_FORWARD))
            DecodeAndDraw(*rec, read.place, IsKey(rec), false);
        ReplaceCurrentFrame(rec);
    }
}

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

void CLumivo::ReplaceCurrentFrame(FrameRecord* rec) {
    if (rec == m_pCurrentFrame)
        return;
    FreeFrameRecord(m_pCurrentFrame);
    m_pCurrentFrame = rec;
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

// Fresh memory for every reverse picture costs more than the decode itself
// (page faults on each new block), so the buffers go round from group to group.
BYTE* CLumivo::PicturePool::Take(int64_t bytes) {
    if (bytes != m_llBufferBytes)
        Release();  // another picture size: the pool's buffers do not fit
    m_llBufferBytes = bytes;
    if (!m_buffers.empty()) {
        BYTE* b = m_buffers.back();
        m_buffers.pop_back();
        return b;
    }
    // Until a picture has shown how much of its buffer it fills, the whole.
    const int64_t fill = m_llPictureFill > 0 ? m_llPictureFill : bytes;
    return lumivo::AllocatePictureMemory(static_cast<size_t>(bytes), static_cast<size_t>(fill));
}

void CLumivo::PicturePool::GiveBack(BYTE* block, int64_t bytes) {
    if (bytes != m_llBufferBytes) {
        lumivo::FreePictureMemory(block, static_cast<size_t>(bytes));
        return;
    }
    m_buffers.push_back(block);
}

void CLumivo::PicturePool::Release() {
    DropForward();
    for (BYTE* b : m_buffers)
        lumivo::FreePictureMemory(b, static_cast<size_t>(m_llBufferBytes));
    m_buffers.clear();
    m_llBufferBytes = 0;
    m_llPictureFill = 0;
}

BYTE* CLumivo::PicturePool::Forward(int64_t bytes) {
    if (m_pForward == nullptr || m_llForwardBytes != bytes) {
        DropForward();
        m_pForward = Take(bytes);
        m_llForwardBytes = m_pForward ? bytes : 0;
    }
    return m_pForward;
}

void CLumivo::PicturePool::DropForward() {
    BYTE* block = m_pForward;
    m_pForward = nullptr;
    if (block)
        GiveBack(block, m_llForwardBytes);
    m_llForwardBytes = 0;
}

// ---- forward play ----

LocalSeconds CLumivo::ForwardRender() {
    const int state = m_nPlayState.load();
    if (state == PLAY_STATE_PLAY) {
        // Play after reverse play goes on from the picture on screen.
        Lock lock(m_csMedia);
        if (m_pCurrentFrame != nullptr)
            CatchUpToShownPicture();
        return ForwardStep();
    }
    if (state != PLAY_STATE_STEP_FORWARD)
        return ForwardStep();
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
        if (t == -1)
            break;
        result = t;
        if (m_bPictureDrawn || m_bEndOfFile.load())
            break;
    }
    return result;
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
    if (m_dwLastRender.load() == 0)
        m_pace.havePosition = false;  // paused or stopped since: pacing starts again
    if (plan.stepMs > 0 && !ForwardStepDue(plan))
        return -1;

    // Pictures queued by an earlier reverse session would otherwise be shown
    // out of order when reverse play resumes.
    if (!ReverseQueuesEmpty())
        ClearFrameQueues();

    const PlacedFrame read = ReadForwardFrame(plan);
    FrameRecord* rec = read.rec;
    ReplaceCurrentFrame(rec);
    if (rec == nullptr) {
        SetPlayState(PLAY_STATE_STOP);
        return -1;
    }
    SetEndOfFile(rec->endOfData != 0, END_FORWARD);
    if (IsEndRecord(rec)) {
        // Nothing to show: the time on screen stays that of the last frame.
        rec->time = m_llLastFrameTime;
        if (plan.fast)
            m_pace.endWaitMs = std::max(plan.stepMs, 0.0);  // the wait for the next recording's first key frame
        return -1;
    }
    PaceForwardFrame(read, plan);
    NoteFrameTime(rec->time);
    PresentForwardFrame(read, plan);
    return rec->time;
}

CLumivo::ForwardPlan CLumivo::PlanForwardStep(int state) const {
    ForwardPlan plan;
    plan.state = state;
    plan.speed = m_nSpeedIndex.load();
    // From x4 up only key frames are shown: each step lands on one.
    plan.fast = state == PLAY_STATE_PLAY && !lumivo::ForwardDecodesInterFrames(plan.speed);
    // A single step shows the next frame: nothing is passed over; nor is
    // the first frame of a recording just opened or moved on to.
    plan.skips =
        state == PLAY_STATE_STEP_FORWARD || m_places.readFromStart ? 0 : lumivo::ForwardSkipCount(plan.speed);
    // Pacing, not for single steps. A step may take the recording time it is
    // expected to move on, divided by the speed factor: one video frame's
    // time after a video frame, or in fast play the time to the key frame
    // it lands on. The first frame of a recording moved on to is read at once:
    // the step that met the end of the one before waited for it.
    if (state == PLAY_STATE_PLAY) {
        if (plan.fast)
            plan.stepMs = plan.skips > 0 && IsFrame(m_pCurrentFrame) ? FastStepMs(plan.skips + 1) : 0;
        else if (IsVideo(m_pCurrentFrame) && m_pCurrentFrame->frameRate > 0)
            plan.stepMs = kMsPerSecond / m_pCurrentFrame->frameRate;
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
    for (int i = 0; i < plan.skips; ++i) {
        if (m_pCurrentFrame == nullptr || m_pCurrentFrame->endOfData)
            break;
        const PlacedFrame skipped = ReadSource(READ_SKIP);
        // Frames passed over leave the decoder without their references.
        m_nDecodeChain = CHAIN_BROKEN;
        if (skipped.rec && skipped.rec->endOfData)
            return skipped;
        FreeFrameRecord(skipped.rec);
    }
    PlacedFrame read = ReadSource(plan.state);
    // Fast play reads on to the next key frame (or the end), so that
    // wherever it started every step shows a picture.
    for (int reads = plan.skips + 1; plan.fast && read.rec != nullptr && !read.rec->endOfData &&
                                     !(IsVideo(read.rec) && IsKey(read.rec)) && reads < kStepReadLimit;
         ++reads) {
        NoteSecond(read);
        FreeFrameRecord(read.rec);
        m_nDecodeChain = CHAIN_BROKEN;
        read = ReadSource(plan.state);
    }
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
    } else if (plan.state == PLAY_STATE_PLAY && m_dwLastRender.load() == 0 && IsVideo(read.rec)) {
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
        if (IsKey(&rec)) {
            DecodeAndDraw(rec, read.place, true);
        } else if (!lumivo::ForwardDecodesInterFrames(plan.speed)) {
            m_nDecodeChain = CHAIN_BROKEN;  // from x4 up only key frames are shown
        } else if (m_nDecodeChain == CHAIN_FORWARD) {
            DecodeAndDraw(rec, read.place, false);
        }
        // Otherwise the inter frame waits for the next key frame; the last
        // good picture stays on screen.
    } else if (rec.mediaKind == MEDIA_KIND_AUDIO) {
        if (plan.state == PLAY_STATE_PLAY && lumivo::PlaysSound(plan.speed))
            m_api.MediaDecodeAudio(m_hMedia.load(), rec.payload, rec.payloadSize, AudioCodecFlag(rec));
    }
}

void CLumivo::DecodeAndDraw(const FrameRecord& rec, FramePlace place, bool key, bool draw) {
    if (key)
        m_nFrameIndex = 0;
    else
        ++m_nFrameIndex;
    const int codec = VideoCodecFlag(rec);
    // Every picture is decoded into the same buffer and drawn from there: a
    // new block and its copies per picture cost as much as the conversion.
    // The renderer keeps what was drawn, so the buffer may be written again.
    const int64_t bytes = PictureBytes(rec.width, rec.height);
    BYTE* buffer = bytes > 0 && bytes <= INT32_MAX ? m_pool.Forward(bytes) : nullptr;
    int size = 0;
    m_api.MediaDecodeVideoInto(m_hMedia.load(), rec.payload, rec.payloadSize, rec.width, rec.height,
                               key ? MEDIA_FRAME_KEY : MEDIA_FRAME_INTER, codec, m_nFrameIndex, buffer,
                               buffer ? static_cast<int>(bytes) : 0, &size);
    BYTE* pixels = buffer && size > 0 && size <= bytes ? buffer : nullptr;
    if (key) {
        m_nDecodeChain = CHAIN_FORWARD;
        m_places.forwardKey = place;
    }
    if (!draw)
        return;
    NotePictureSize(rec.width, rec.height);
    if (pixels == nullptr) {
        DebugOutput("Decoded data is null.\r\n");
        size = 0;
    }
    DrawPicture(pixels, size, rec.width, rec.height, codec, rec.time);
    NoteShown(place, m_places.forwardKey, m_nDecodeChain == CHAIN_FORWARD);
    m_bPictureDrawn = true;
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

void CLumivo::DrawPicture(BYTE* pixels, int size, int width, int height, int codec, LocalSeconds time) {
    const HMEDIA h = m_hMedia.load();
    // A draw after the video area changed size only makes the library's
    // surface at the new size and shows nothing; a paused picture would stay
    // unseen, so it is drawn again from what the library keeps.
    if (m_api.MediaDrawDecodedVideo(h, pixels, size, width, height, codec) == MEDIA_ERR_VIDEO_DRAW && pixels)
        m_api.MediaShowLastVideo(h);
    if (pixels)
        m_llDrawnTime = time;
}

// ---- reverse play ----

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
    pic->keyFrameInterval = rec->keyFrameInterval;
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

void CLumivo::GetPictureSize(int* width, int* height) const {
    Lock lock(m_csMedia);
    if (width)
        *width = m_nPictureWidth;
    if (height)
        *height = m_nPictureHeight;
}

size_t CLumivo::QueuedPictureCount() const {
    Lock lock(m_csMedia);
    return m_vecDrawStack.size() + m_lstDecoded.size();
}

int64_t CLumivo::QueuedPictureBytes() const {
    Lock lock(m_csMedia);
    return m_reverse.queuedBytes;
}
