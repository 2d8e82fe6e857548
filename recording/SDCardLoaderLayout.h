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
#include <algorithm>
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
    const int64_t n = L::PayloadBytes(*h, left);
    if (n < 0) {
        // A frame longer than the file is a recording cut short: its end.
        RestoreAfterFailure(start, h->magic == FRAME_MAGIC && h->totalLength > left);
        return false;
    }
    *payloadBytes = n;
    return true;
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
    // when none is: the first key frame of the file.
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
            if (h.IsVideoKeyFrame() && (pass == 1 || L::Time(h, m_nTimeOffset) >= wanted)) {
                SeekBy(-L::kHeaderSize);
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
    if (m_bEof) {
        Close();
        return;
    }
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
