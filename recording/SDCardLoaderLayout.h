#pragma once
// What the header layouts' loaders do alike, for the layout's own .cpp. A
// layout L describes its headers:
//   using Header;  static constexpr int kHeaderSize;
//   static Header Decode(const uint8_t* bytes);
//   static int64_t PayloadBytes(const Header&, int64_t bytesLeft);
//   static FrameRecord Fields(const Header&, int32_t timeOffset);
//   static LocalSeconds Time(const Header&, int32_t timeOffset);  // the record's time
//   static int64_t GroupKey(const Header&);  // frames of one second share it
//   static bool CountsAsVideo(const Header&);
//   static void SetFrameCount(Header*, int videoFrames);
//   static bool FixedFieldsValid(const Header&);  // calendar fields in range
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Debug.h"
#include "recording/SDCardLoader.h"
#include "recording/TimeValues.h"

template <class L>
bool CSDCardLoader::ReadLayoutHeader(typename L::Header* h, int64_t* payloadBytes) {
    const int64_t start = Tell();
    const int64_t left = BytesLeft();
    uint8_t bytes[L::kHeaderSize];
    if (!ReadBytes(bytes, L::kHeaderSize)) {
        RestoreAfterFailure(start, true);
        return false;
    }
    *h = L::Decode(bytes);
    h->offset = start;
    int64_t n = L::PayloadBytes(*h, left);
    if (n < 0) {
        // Damage in the middle of a recording: go on at the next frame that
        // reads, when there is one close enough.
        const int64_t next = FindNextLayoutHeader<L>(start + 1);
        if (next >= 0 && SeekTo(next) && ReadBytes(bytes, L::kHeaderSize)) {
            *h = L::Decode(bytes);
            h->offset = next;
            n = L::PayloadBytes(*h, BytesLeft() + L::kHeaderSize);
        }
    }
    if (n < 0) {
        // A frame longer than the file is a recording cut short: its end.
        RestoreAfterFailure(start, h->offset == start && h->magic == FRAME_MAGIC && h->totalLength > left);
        return false;
    }
    *payloadBytes = n;
    return true;
}

template <class L>
int64_t CSDCardLoader::FindNextLayoutHeader(int64_t from) {
    // Candidates begin with the magic's bytes; one counts when its calendar
    // fields are in range and its frame fits in the file.
    const uint8_t magic[4] = {uint8_t(FRAME_MAGIC), uint8_t(FRAME_MAGIC >> 8), uint8_t(FRAME_MAGIC >> 16),
                              uint8_t(FRAME_MAGIC >> 24)};
    const int64_t last = std::min(m_nFileSize - L::kHeaderSize, from + kResyncWindow);
    constexpr int64_t kChunk = 64 << 10;
    std::vector<uint8_t> buf;
    for (int64_t base = from; base <= last; base += kChunk) {
        const int64_t n = std::min(kChunk + 3, last + 4 - base);
        buf.resize(size_t(n));
        if (!SeekTo(base) || !ReadBytes(buf.data(), n))
            return -1;
        for (int64_t i = 0; i + 4 <= n && base + i <= last; ++i) {
            const void* hit = std::memchr(&buf[size_t(i)], magic[0], size_t(n - 3 - i));
            if (hit == nullptr)
                break;
            i = static_cast<const uint8_t*>(hit) - buf.data();
            if (base + i > last || std::memcmp(&buf[size_t(i)], magic, 4) != 0)
                continue;
            uint8_t bytes[L::kHeaderSize];
            if (!SeekTo(base + i) || !ReadBytes(bytes, L::kHeaderSize))
                return -1;
            const typename L::Header c = L::Decode(bytes);
            if (L::FixedFieldsValid(c) && L::PayloadBytes(c, m_nFileSize - (base + i)) >= 0)
                return base + i;
        }
    }
    return -1;
}

template <class L>
bool CSDCardLoader::SkipLayoutPayload(const typename L::Header& h) {
    return SeekBy(int64_t(h.totalLength) - L::kHeaderSize);
}

template <class L>
FrameRecord* CSDCardLoader::ReadLayoutRecord(const typename L::Header& h, int64_t payloadBytes) {
    uint8_t* payload = ReadPayload(payloadBytes);
    if (!payload)
        return nullptr;
    // Audio frames may carry bytes after their data.
    if (!SeekBy(int64_t(h.totalLength) - L::kHeaderSize - payloadBytes)) {
        delete[] payload;
        return nullptr;
    }
    FrameRecord* r = new FrameRecord(L::Fields(h, m_nTimeOffset));
    r->payload = payload;
    return r;
}

template <class L>
void CSDCardLoader::GroupAndPush(std::vector<typename L::Header>* stack, const typename L::Header& h) {
    const int video = L::CountsAsVideo(h) ? 1 : 0;
    if (L::GroupKey(h) == m_nGroupKey) {
        m_nGroupVideo += video;
        ++m_nGroupSize;
    } else {
        CloseGroup<L>(stack);
        m_nGroupKey = L::GroupKey(h);
        m_nGroupVideo = video;
        m_nGroupSize = 1;
    }
    stack->push_back(h);
}

template <class L>
void CSDCardLoader::CloseGroup(std::vector<typename L::Header>* stack) {
    const size_t n = std::min(m_nGroupSize, stack->size());
    for (size_t i = stack->size() - n; i < stack->size(); ++i)
        L::SetFrameCount(&(*stack)[i], m_nGroupVideo);
    m_nGroupSize = 0;
}

template <class L>
void CSDCardLoader::SeekSearchTimeIn(std::vector<typename L::Header>* stack, std::tm t) {
    if (!m_bOpen)
        return;
    // The whole date counts: a recording may run into the next month or year.
    const LocalSeconds wanted = FieldsToLocalSeconds(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // First pass: the first key frame at or after the time; second pass,
    // when none is: the last key frame whose time reads (a time after the
    // recording shows its end), else the first key frame of the file.
    int64_t lastKey = -1;
    for (int pass = 0; pass < 2; ++pass) {
        ClearHeaders();
        ResetGroup();
        if (!SeekTo(0))
            return;
        for (;;) {
            typename L::Header h;
            int64_t payloadBytes = 0;
            if (!ReadLayoutHeader<L>(&h, &payloadBytes))
                break;
            bool found = false;
            if (h.IsVideoKeyFrame()) {
                const LocalSeconds kt = L::Time(h, m_nTimeOffset);
                if (pass == 0) {
                    found = kt >= wanted;
                    if (kt >= 0)
                        lastKey = h.offset;
                } else {
                    found = lastKey < 0 || h.offset == lastKey;
                }
            }
            if (found) {
                SeekTo(h.offset);
                CloseGroup<L>(stack);
                lumivo::DebugOutput("FIND -- SeekSearchTime \r\n");
                return;
            }
            if (!SkipLayoutPayload<L>(h))
                break;
            GroupAndPush<L>(stack, h);
        }
    }
    ClearHeaders();
    m_nGroupSize = 0;
}

template <class L>
void CSDCardLoader::ReserveFrameDataIn(std::vector<typename L::Header>* stack) {
    if (!m_bOpen)
        return;
    if (m_bEof)
        return;  // nothing lies ahead; what lies behind stays
    ClearHeaders();
    ResetGroup();
    for (;;) {
        typename L::Header h;
        int64_t payloadBytes = 0;
        if (!ReadLayoutHeader<L>(&h, &payloadBytes) || !SkipLayoutPayload<L>(h))
            break;
        GroupAndPush<L>(stack, h);
    }
    CloseGroup<L>(stack);
    lumivo::DebugOutput("이럴땐 추가하면 안대\n");
}

template <class L>
bool CSDCardLoader::ProbeFramesIn(int* audioCodec) {
    // Enough frames for the first seconds of a recording, where its sound starts.
    constexpr int kProbeFrames = 512;
    *audioCodec = -1;
    if (!m_bOpen)
        return false;
    const int64_t pos = Tell();
    const bool eof = m_bEof;
    bool readable = false;
    if (SeekTo(0)) {
        for (int i = 0; i < kProbeFrames; ++i) {
            typename L::Header h;
            int64_t payloadBytes = 0;
            if (!ReadLayoutHeader<L>(&h, &payloadBytes))
                break;
            readable = true;
            const FrameRecord f = L::Fields(h, m_nTimeOffset);
            if (f.mediaKind != MEDIA_KIND_VIDEO) {
                *audioCodec = f.codec;
                break;
            }
            if (!SkipLayoutPayload<L>(h))
                break;
        }
    }
    SeekTo(pos);
    m_bEof = eof;
    return readable;
}
