#include "recording/SDCardLoaderMirex.h"

#include <algorithm>

#include "platform/Debug.h"

namespace {

int64_t TimeKey(int64_t mday, int64_t hour, int64_t minute, int64_t second) {
    return ((mday * 24 + hour) * 60 + minute) * 60 + second;
}

}  // namespace

CSDCardLoaderMirex::CSDCardLoaderMirex() : CSDCardLoader(RECORDING_FORMAT_MIREX) {}

CSDCardLoaderMirex::~CSDCardLoaderMirex() = default;

bool CSDCardLoaderMirex::ReadHeader(MirexFrameHeader* h, int64_t* payloadBytes) {
    const int64_t start = Tell();
    const int64_t left = BytesLeft();
    uint8_t bytes[MIREX_HEADER_SIZE];
    if (!ReadBytes(bytes, MIREX_HEADER_SIZE)) {
        RestoreAfterFailure(start, true);
        return false;
    }
    *h = DecodeMirexFrameHeader(bytes);
    const int64_t n = MirexPayloadBytes(*h, left);
    if (n < 0) {
        RestoreAfterFailure(start, h->magic == FRAME_MAGIC && h->totalLength > left);
        return false;
    }
    *payloadBytes = n;
    return true;
}

bool CSDCardLoaderMirex::SkipPayload(const MirexFrameHeader& h) {
    return SeekBy(int64_t(h.totalLength) - MIREX_HEADER_SIZE);
}

FrameRecord* CSDCardLoaderMirex::ReadRecordPayload(const MirexFrameHeader& h, int64_t payloadBytes) {
    uint8_t* payload = ReadPayload(payloadBytes);
    if (!payload)
        return nullptr;
    if (!SeekBy(int64_t(h.totalLength) - MIREX_HEADER_SIZE - payloadBytes)) {
        delete[] payload;
        return nullptr;
    }
    FrameRecord* r = new FrameRecord(MirexRecordFields(h, m_nTimeOffset));
    r->payload = payload;
    return r;
}

FrameRecord* CSDCardLoaderMirex::RereadLastFrame(int64_t failedAt, int mode) {
    if (m_vecHeaders.empty())
        return NewEndRecord();
    const MirexFrameHeader last = m_vecHeaders.back();
    m_vecHeaders.pop_back();
    // The last good frame ends where the failed read began.
    const int64_t start = failedAt - last.totalLength;
    if (start < 0 || !SeekTo(start + MIREX_HEADER_SIZE)) {
        RestoreAfterFailure(failedAt, false);
        return NewEndRecord();
    }
    FrameRecord* r;
    if (mode == READ_SKIP) {
        r = new FrameRecord(MirexRecordFields(last, m_nTimeOffset));
        r->payloadSize = 0;  // no payload comes with a skip
    } else {
        const int64_t payloadBytes = MirexPayloadBytes(last, int64_t(last.totalLength));
        r = ReadRecordPayload(last, payloadBytes);
        if (!r) {
            RestoreAfterFailure(failedAt, false);
            return NewEndRecord();
        }
    }
    SeekTo(start);
    r->endOfData = 1;
    return r;
}

FrameRecord* CSDCardLoaderMirex::ReadFrame(int mode) {
    if (!m_bOpen)
        return nullptr;
    MirexFrameHeader prev;
    if (mode == READ_PREVIOUS) {
        if (m_vecHeaders.empty()) {
            Close();
            return NewEndRecord();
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
    MirexFrameHeader h;
    int64_t payloadBytes = 0;
    if (!ReadHeader(&h, &payloadBytes))
        return RereadLastFrame(start, mode);

    if (mode == READ_SKIP) {
        if (!SkipPayload(h)) {
            RestoreAfterFailure(start, false);
            return RereadLastFrame(start, mode);
        }
        m_vecHeaders.push_back(h);
        return nullptr;
    }

    if (mode == READ_PREVIOUS)
        h.frameCount = prev.frameCount;
    FrameRecord* r = ReadRecordPayload(h, payloadBytes);
    if (!r) {
        RestoreAfterFailure(start, true);
        return RereadLastFrame(start, mode);
    }
    if (mode == READ_PREVIOUS) {
        SeekTo(start);
        return r;
    }
    m_vecHeaders.push_back(h);
    if (mode == READ_NEXT) {
        CountAhead(&m_vecHeaders.back());
        r->frameRate = m_vecHeaders.back().frameCount;
    }
    return r;
}

void CSDCardLoaderMirex::CountAhead(MirexFrameHeader* c) {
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
        SeekTo(pos);
        m_bCounted = true;
        m_nLastCountedSecond = c->second;
    }
    if (m_nCountedFrames != 0)
        c->frameCount = m_nCountedFrames;
}

void CSDCardLoaderMirex::GroupAndPush(const MirexFrameHeader& h) {
    const int video = h.IsVideo() ? 1 : 0;
    if (h.timeWord == m_nGroupKey) {
        m_nGroupVideo += video;
        ++m_nGroupSize;
    } else {
        CloseGroup();
        m_nGroupKey = h.timeWord;
        m_nGroupVideo = video;
        m_nGroupSize = 1;
    }
    m_vecHeaders.push_back(h);
}

void CSDCardLoaderMirex::CloseGroup() {
    const size_t n = std::min(m_nGroupSize, m_vecHeaders.size());
    for (size_t i = m_vecHeaders.size() - n; i < m_vecHeaders.size(); ++i)
        m_vecHeaders[i].frameCount = m_nGroupVideo;
    m_nGroupSize = 0;
}

void CSDCardLoaderMirex::SeekSearchTime(std::tm t) {
    if (!m_bOpen)
        return;
    const int64_t wanted = TimeKey(t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    for (int pass = 0; pass < 2; ++pass) {
        ClearHeaders();
        m_nGroupSize = 0;
        m_nGroupKey = 0;
        m_nGroupVideo = 0;
        if (!SeekTo(0))
            return;
        for (;;) {
            MirexFrameHeader h;
            int64_t payloadBytes = 0;
            if (!ReadHeader(&h, &payloadBytes))
                break;
            if (h.IsVideoKeyFrame() && (pass == 1 || TimeKey(h.mday, h.hour, h.minute, h.second) >= wanted)) {
                SeekBy(-MIREX_HEADER_SIZE);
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

void CSDCardLoaderMirex::ReserveFrameData() {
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
        MirexFrameHeader h;
        int64_t payloadBytes = 0;
        if (!ReadHeader(&h, &payloadBytes) || !SkipPayload(h))
            break;
        GroupAndPush(h);
    }
    CloseGroup();
    lumivo::DebugOutput("이럴땐 추가하면 안대\n");
}
