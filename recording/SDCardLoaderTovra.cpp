#include "recording/SDCardLoaderTovra.h"

#include <algorithm>

#include "recording/SDCardLoaderLayout.h"

namespace {

uint8_t CountByte(int n) { return uint8_t(std::clamp(n, 0, 255)); }

struct TovraLayout {
    using Header = TovraFrameHeader;
    static constexpr int kHeaderSize = TOVRA_HEADER_SIZE;
    static Header Decode(const uint8_t* bytes) { return DecodeTovraFrameHeader(bytes); }
    static int64_t PayloadBytes(const Header& h, int64_t bytesLeft) { return TovraPayloadBytes(h, bytesLeft); }
    static FrameRecord Fields(const Header& h, int32_t) { return TovraRecordFields(h); }
    static LocalSeconds Time(const Header& h, int32_t) { return TovraFrameTime(h); }
    static int64_t GroupKey(const Header& h) { return h.secondStamp; }
    static bool CountsAsVideo(const Header& h) { return !h.IsAudio(); }
    static void SetFrameCount(Header* h, int videoFrames) { h->frameCount = CountByte(videoFrames); }
    static bool FixedFieldsValid(const Header& h) { return TovraTimeFieldsValid(h); }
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

FrameRecord* CSDCardLoaderTovra::ReadRecordPayload(const TovraFrameHeader& h, int64_t payloadBytes) {
    return ReadLayoutRecord<TovraLayout>(h, payloadBytes);
}

FrameRecord* CSDCardLoaderTovra::ReadFrame(int mode) {
    if (!m_bOpen)
        return nullptr;
    TovraFrameHeader prev;
    if (mode == READ_PREVIOUS) {
        // At the first frame: nothing further back, and the file stays open
        // where it stands for a read forwards.
        if (m_vecHeaders.empty())
            return NewEndRecord();
        prev = m_vecHeaders.back();
        m_vecHeaders.pop_back();
        // Back to where the frame was read: damage skipped going forwards
        // lies between it and the frame after it.
        if (!SeekTo(prev.offset))
            return NewEndRecord();
        PrefetchBehind(Tell(), Tell() + prev.totalLength);
    }
    const int64_t start = Tell();
    TovraFrameHeader h;
    int64_t payloadBytes = 0;
    if (!ReadHeader(&h, &payloadBytes))
        return NewEndRecord();

    if (mode == READ_SKIP) {
        if (!SkipPayload(h)) {
            RestoreAfterFailure(start, false);
            return NewEndRecord();
        }
        m_vecHeaders.push_back(h);
        CountAhead(&m_vecHeaders.back());
        return nullptr;
    }

    if (mode == READ_PREVIOUS)
        h.frameCount = prev.frameCount;
    FrameRecord* r = ReadRecordPayload(h, payloadBytes);
    if (!r) {
        RestoreAfterFailure(start, true);
        return NewEndRecord();
    }
    if (mode == READ_PREVIOUS) {
        SeekTo(start);
        return r;
    }
    // READ_NEXT, READ_STEP and any other forward mode keep the header so
    // that a step back finds this frame.
    m_vecHeaders.push_back(h);
    if (mode == READ_NEXT) {
        CountAhead(&m_vecHeaders.back());
        r->frameRate = m_vecHeaders.back().frameCount;
    }
    return r;
}

void CSDCardLoaderTovra::CountAhead(TovraFrameHeader* c) {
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
        if (!ReadHeader(&next, &payloadBytes) || !SkipPayload(next))
            break;
        if (!next.IsAudio())
            ++n;
        if (next.secondStamp != c->secondStamp)
            break;
    }
    SeekTo(pos);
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
