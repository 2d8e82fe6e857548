/*
 * Reads frames from a recording file by handing MirexLayout, a set of static hooks over the frame
 * header, to the shared layout templates that read, step back, search and probe. The loader keeps
 * two kinds of state across calls. m_vecHeaders is the back-step stack. A look-ahead cache
 * (m_bCounted, m_nLastCountedSecond, m_nCountedFrames) is filled by CountAhead and overwritten by
 * RememberCount. ReadFrame gives the template three callbacks: RereadLastFrame for a failed read,
 * CountAhead to set a header's frame count, and RememberCount to store a run's count.
 */
#include "recording/SDCardLoaderMirex.h"

#include "recording/SDCardLoaderLayout.h"

namespace {

struct MirexLayout {
    using Header = MirexFrameHeader;
    static constexpr int kHeaderSize = MIREX_HEADER_SIZE;
    static Header Decode(const uint8_t* bytes) { return DecodeMirexFrameHeader(bytes); }
    static int64_t PayloadBytes(const Header& h, int64_t bytesLeft) { return MirexPayloadBytes(h, bytesLeft); }
    static FrameRecord Fields(const Header& h, int32_t timeOffset) { return MirexRecordFields(h, timeOffset); }
    static LocalSeconds Time(const Header& h, int32_t timeOffset) { return MirexFrameTime(h, timeOffset); }
    static int64_t GroupKey(const Header& h) { return h.timeWord; }
    static bool CountsAsVideo(const Header& h) { return h.IsVideo(); }
    static void SetFrameCount(Header* h, int videoFrames) { h->frameCount = videoFrames; }
    static bool FixedFieldsValid(const Header& h) { return MirexTimeFieldsValid(h); }
    static constexpr bool kCountSkipped = false;
    static int64_t CountKey(const Header& h) { return h.second; }
    // Each frame of the run takes the count, or keeps its camera's when none
    // follows (CountAhead).
    static void CountRun(Header* first, size_t size, int videoAfter) {
        // A zero count leaves each frame's own frameCount, as CountAhead set it, untouched.
        if (videoAfter != 0)
            for (size_t i = 0; i < size; ++i)
                first[i].frameCount = videoAfter;
    }
};

}  // namespace

CSDCardLoaderMirex::CSDCardLoaderMirex() : CSDCardLoader(RECORDING_FORMAT_MIREX) {}

CSDCardLoaderMirex::~CSDCardLoaderMirex() = default;

bool CSDCardLoaderMirex::ReadHeader(MirexFrameHeader* h, int64_t* payloadBytes) {
    return ReadLayoutHeader<MirexLayout>(h, payloadBytes);
}

bool CSDCardLoaderMirex::SkipPayload(const MirexFrameHeader& h) {
    return SkipLayoutPayload<MirexLayout>(h);
}

FrameRecord* CSDCardLoaderMirex::ReadRecordPayload(const MirexFrameHeader& h, int64_t payloadBytes) {
    return ReadLayoutRecord<MirexLayout>(h, payloadBytes);
}

FrameRecord* CSDCardLoaderMirex::RereadLastFrame(int64_t failedAt, int mode) {
    if (m_vecHeaders.empty())
        return NewEndRecord();
    // Copied before pop_back, since a reference to back() would not outlive the pop.
    const MirexFrameHeader last = m_vecHeaders.back();
    m_vecHeaders.pop_back();
    const int64_t start = last.offset;
    // A negative offset or a failed seek cannot reach the payload, so the read state goes back to
    // failedAt and only the end record is returned.
    if (start < 0 || !SeekTo(start + MIREX_HEADER_SIZE)) {
        RestoreAfterFailure(failedAt, false);
        return NewEndRecord();
    }
    FrameRecord* r;
    if (mode == READ_SKIP) {
        r = new FrameRecord(MirexRecordFields(last, m_nTimeOffset));
        r->payloadSize = 0;  // no payload comes with a skip
    } else {
        // The frame's own totalLength is passed as the bytes left, so the payload size depends on
        // the header alone.
        const int64_t payloadBytes = MirexPayloadBytes(last, int64_t(last.totalLength));
        r = ReadRecordPayload(last, payloadBytes);
        if (!r) {
            RestoreAfterFailure(failedAt, false);
            return NewEndRecord();
        }
    }
    // Seeking back to the header's start makes the next read begin with this same frame, while
    // endOfData 1 marks it as the last one given.
    SeekTo(start);
    r->endOfData = 1;
    return r;
}

FrameRecord* CSDCardLoaderMirex::ReadFrame(int mode) {
    return ReadLayoutFrame<MirexLayout>(
        &m_vecHeaders, &m_backScan, mode, [this](int64_t failedAt, int m) { return RereadLastFrame(failedAt, m); },
        [this](MirexFrameHeader* h) { CountAhead(h); },
        [this](const MirexFrameHeader& last, int counted) { RememberCount(last, counted); });
}

bool CSDCardLoaderMirex::PrepareBackSteps(int keyFrames) {
    return PrepareBackStepsIn<MirexLayout>(
        &m_vecHeaders, &m_backScan,
        [this](const MirexFrameHeader& last, int counted) { RememberCount(last, counted); }, keyFrames);
}

void CSDCardLoaderMirex::RememberCount(const MirexFrameHeader& last, int counted) {
    m_bCounted = true;
    m_nLastCountedSecond = last.second;
    m_nCountedFrames = counted;
}

void CSDCardLoaderMirex::CountAhead(MirexFrameHeader* c) {
    // Scans once per second field, and later frames of that second take the cached count. For
    // example, with c in second 5 followed by video(5), audio(5), video(6), the count goes 1, 1,
    // 2, and then the change of second stops the loop. The next second's first frame is therefore
    // counted when it is video.
    if (!m_bCounted || c->second != m_nLastCountedSecond) {
        m_nCountedFrames = 0;
        const int64_t pos = Tell();
        for (;;) {
            MirexFrameHeader next;
            int64_t payloadBytes = 0;
            if (!ReadHeader(&next, &payloadBytes))
                break;
            if (next.IsVideo())
                ++m_nCountedFrames;
            if (next.second != c->second || !SkipPayload(next))
                break;
        }
        // The caller goes on reading from pos, so the scan must leave the file where it found it.
        SeekTo(pos);
        m_bCounted = true;
        m_nLastCountedSecond = c->second;
    }
    // A zero count keeps the header's own frameCount, and the zero stays cached for the rest of
    // the second.
    if (m_nCountedFrames != 0)
        c->frameCount = m_nCountedFrames;
}

void CSDCardLoaderMirex::SeekSearchTime(std::tm t) {
    SeekSearchTimeIn<MirexLayout>(&m_vecHeaders, t);
}

void CSDCardLoaderMirex::ReserveFrameData() {
    ReserveFrameDataIn<MirexLayout>(&m_vecHeaders);
}

bool CSDCardLoaderMirex::ProbeFrames(int* audioCodec) {
    return ProbeFramesIn<MirexLayout>(audioCodec);
}
