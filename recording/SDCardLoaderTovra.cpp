/*
 * Reads frames from a recording file through TovraLayout, a set of static hooks over the frame
 * header, passed to the shared layout templates. Frame counts are kept in a uint8_t header field,
 * and each run shares one count. A look-ahead cache keyed by secondStamp lets CountAhead scan each
 * second only once. RememberCount then refreshes that cache from the last header of a counted run.
 */
#include "recording/SDCardLoaderTovra.h"

#include <algorithm>

#include "recording/SDCardLoaderLayout.h"

namespace {

// Clamps a count to fit the uint8_t frameCount: 300 becomes 255, and a negative count becomes 0.
uint8_t CountByte(int n) { return uint8_t(std::clamp(n, 0, 255)); }

struct TovraLayout {
    using Header = TovraFrameHeader;
    static constexpr int kHeaderSize = TOVRA_HEADER_SIZE;
    static Header Decode(const uint8_t* bytes) { return DecodeTovraFrameHeader(bytes); }
    static int64_t PayloadBytes(const Header& h, int64_t bytesLeft) { return TovraPayloadBytes(h, bytesLeft); }
    // Fields and Time ignore the time offset the templates pass.
    static FrameRecord Fields(const Header& h, int32_t) { return TovraRecordFields(h); }
    static LocalSeconds Time(const Header& h, int32_t) { return TovraFrameTime(h); }
    static int64_t GroupKey(const Header& h) { return h.secondStamp; }
    static bool CountsAsVideo(const Header& h) { return !h.IsAudio(); }
    static void SetFrameCount(Header* h, int videoFrames) { h->frameCount = CountByte(videoFrames); }
    static bool FixedFieldsValid(const Header& h) { return TovraTimeFieldsValid(h); }
    static constexpr bool kCountSkipped = true;
    static int64_t CountKey(const Header& h) { return h.secondStamp; }
    // The first frame's count, or its camera's when none follows, serves
    // the whole run (CountAhead).
    static void CountRun(Header* first, size_t size, int videoAfter) {
        // When no count follows the run, the first frame's frameCount, as CountAhead set it, is
        // copied to the whole run.
        const uint8_t count = videoAfter != 0 ? CountByte(videoAfter) : first->frameCount;
        for (size_t i = 0; i < size; ++i)
            first[i].frameCount = count;
    }
};

}  // namespace

CSDCardLoaderTovra::CSDCardLoaderTovra() : CSDCardLoader(RECORDING_FORMAT_TOVRA) {}

CSDCardLoaderTovra::~CSDCardLoaderTovra() = default;

bool CSDCardLoaderTovra::ReadHeader(TovraFrameHeader* h, int64_t* payloadBytes) {
    return ReadLayoutHeader<TovraLayout>(h, payloadBytes);
}

bool CSDCardLoaderTovra::SkipPayload(const TovraFrameHeader& h) {
    return SkipLayoutPayload<TovraLayout>(h);
}

FrameRecord* CSDCardLoaderTovra::ReadFrame(int mode) {
    return ReadLayoutFrame<TovraLayout>(
        &m_vecHeaders, &m_backScan, mode, [](int64_t, int) { return NewEndRecord(); },
        [this](TovraFrameHeader* h) { CountAhead(h); },
        [this](const TovraFrameHeader& last, int) { RememberCount(last); });
}

bool CSDCardLoaderTovra::PrepareBackSteps(int keyFrames) {
    return PrepareBackStepsIn<TovraLayout>(
        &m_vecHeaders, &m_backScan, [this](const TovraFrameHeader& last, int) { RememberCount(last); }, keyFrames);
}

void CSDCardLoaderTovra::RememberCount(const TovraFrameHeader& last) {
    m_bCounted = true;
    m_nCountedStamp = last.secondStamp;
    m_nCountedFrames = last.frameCount;
}

void CSDCardLoaderTovra::CountAhead(TovraFrameHeader* c) {
    // A cache hit copies the count, so every frame of a second carries the same value as the
    // first.
    if (m_bCounted && c->secondStamp == m_nCountedStamp) {
        c->frameCount = m_nCountedFrames;
        return;
    }
    const int64_t pos = Tell();
    // The video frames after c in its second, plus the next second's first
    // frame when that is video.
    int n = 0;
    for (;;) {
        TovraFrameHeader next;
        int64_t payloadBytes = 0;
        // A frame whose header or payload cannot be read ends the scan without being counted.
        if (!ReadHeader(&next, &payloadBytes) || !SkipPayload(next))
            break;
        if (!next.IsAudio())
            ++n;
        // For example, c in stamp 9 followed by video(9), audio(9), video(10) gives n = 2, because
        // the next second's first frame is counted before the loop stops.
        if (next.secondStamp != c->secondStamp)
            break;
    }
    SeekTo(pos);
    // When n is zero, c keeps its own count, and that count is what gets cached for its second.
    if (n != 0)
        c->frameCount = CountByte(n);
    m_bCounted = true;
    m_nCountedStamp = c->secondStamp;
    m_nCountedFrames = c->frameCount;
}

void CSDCardLoaderTovra::SeekSearchTime(std::tm t) {
    SeekSearchTimeIn<TovraLayout>(&m_vecHeaders, t);
}

void CSDCardLoaderTovra::ReserveFrameData() {
    ReserveFrameDataIn<TovraLayout>(&m_vecHeaders);
}

bool CSDCardLoaderTovra::ProbeFrames(int* audioCodec) {
    return ProbeFramesIn<TovraLayout>(audioCodec);
}
