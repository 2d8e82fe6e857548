#include "recording/SDCardLoaderTovra.h"

#include <algorithm>

#include "platform/Debug.h"

namespace {

int64_t TimeKey(int64_t mday, int64_t hour, int64_t minute, int64_t second) {
    return ((mday * 24 + hour) * 60 + minute) * 60 + second;
}

uint8_t CountByte(int n) { return uint8_t(std::clamp(n, 0, 255)); }

}  // namespace

CSDCardLoaderTovra::CSDCardLoaderTovra() : CSDCardLoader(RECORDING_FORMAT_TOVRA) {}

CSDCardLoaderTovra::~CSDCardLoaderTovra() = default;

bool CSDCardLoaderTovra::ReadHeader(TovraFrameHeader* h, int64_t* payloadBytes) {
    const int64_t start = Tell();
    const int64_t left = BytesLeft();
    uint8_t bytes[TOVRA_HEADER_SIZE];
    if (!ReadBytes(bytes, TOVRA_HEADER_SIZE)) {
        RestoreAfterFailure(start, true);
        return false;
    }
    *h = DecodeTovraFrameHeader(bytes);
    const int64_t n = TovraPayloadBytes(*h, left);
    if (n < 0) {
        // A frame longer than the file is a recording cut short: its end.
        RestoreAfterFailure(start, h->magic == FRAME_MAGIC && h->totalLength > left);
        return false;
    }
    *payloadBytes = n;
    return true;
}

bool CSDCardLoaderTovra::SkipPayload(const TovraFrameHeader& h) {
    return SeekBy(int64_t(h.totalLength) - TOVRA_HEADER_SIZE);
}

FrameRecord* CSDCardLoaderTovra::ReadRecordPayload(const TovraFrameHeader& h, int64_t payloadBytes) {
    uint8_t* payload = ReadPayload(payloadBytes);
    if (!payload)
        return nullptr;
    // Audio frames may carry bytes after their data.
    if (!SeekBy(int64_t(h.totalLength) - TOVRA_HEADER_SIZE - payloadBytes)) {
        delete[] payload;
        return nullptr;
    }
    FrameRecord* r = new FrameRecord(TovraRecordFields(h));
    r->payload = payload;
    return r;
}

FrameRecord* CSDCardLoaderTovra::ReadFrame(int mode) {
    if (!m_bOpen)
        return nullptr;
    TovraFrameHeader prev;
    if (mode == READ_PREVIOUS) {
        if (m_vecHeaders.empty()) {
            Close();
            return nullptr;
        }
        prev = m_vecHeaders.back();
        m_vecHeaders.pop_back();
        if (!SeekBy(-int64_t(prev.totalLength)))
            return NewEndRecord();
        PrefetchBehind(Tell(), Tell() + prev.totalLength);
    }
    if (m_bEof) {
        Close();
        return nullptr;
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

void CSDCardLoaderTovra::GroupAndPush(const TovraFrameHeader& h) {
    const int video = h.IsAudio() ? 0 : 1;
    if (h.secondStamp == m_nGroupKey) {
        m_nGroupVideo += video;
        ++m_nGroupSize;
    } else {
        CloseGroup();
        m_nGroupKey = h.secondStamp;
        m_nGroupVideo = video;
        m_nGroupSize = 1;
    }
    m_vecHeaders.push_back(h);
}

void CSDCardLoaderTovra::CloseGroup() {
    const size_t n = std::min(m_nGroupSize, m_vecHeaders.size());
    for (size_t i = m_vecHeaders.size() - n; i < m_vecHeaders.size(); ++i)
        m_vecHeaders[i].frameCount = CountByte(m_nGroupVideo);
    m_nGroupSize = 0;
}

void CSDCardLoaderTovra::SeekSearchTime(std::tm t) {
    if (!m_bOpen)
        return;
    const int64_t wanted = TimeKey(t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // First pass: the first key frame at or after the time; second pass,
    // when none is: the first key frame of the file.
    for (int pass = 0; pass < 2; ++pass) {
        ClearHeaders();
        m_nGroupSize = 0;
        m_nGroupKey = 0;
        m_nGroupVideo = 0;
        if (!SeekTo(0))
            return;
        for (;;) {
            TovraFrameHeader h;
            int64_t payloadBytes = 0;
            if (!ReadHeader(&h, &payloadBytes))
                break;
            if (h.IsVideoKeyFrame() && (pass == 1 || TimeKey(h.mday, h.hour, h.minute, h.second) >= wanted)) {
                SeekBy(-TOVRA_HEADER_SIZE);
                CloseGroup();
                lumivo::DebugOutput("FIND -- SeekSearchTime \r\n");
                return;
            }
            if (!SkipPayload(h))
                break;
            GroupAndPush(h);
        }
    }
    ClearHeaders();
    m_nGroupSize = 0;
}

void CSDCardLoaderTovra::ReserveFrameData() {
    if (!m_bOpen)
        return;
    if (m_bEof) {
        Close();
        return;
    }
    ClearHeaders();
    m_nGroupSize = 0;
    m_nGroupKey = 0;
    m_nGroupVideo = 0;
    for (;;) {
        TovraFrameHeader h;
        int64_t payloadBytes = 0;
        if (!ReadHeader(&h, &payloadBytes) || !SkipPayload(h))
            break;
        GroupAndPush(h);
    }
    CloseGroup();
    lumivo::DebugOutput("이럴땐 추가하면 안대\n");
}
