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
//   static constexpr bool kCountSkipped;  // a skipped frame's count is looked ahead too
//   static int64_t CountKey(const Header&);  // the look-ahead count's runs share it
//   // What the look-ahead count gives the `size` frames of a run from
//   // `first` on, when `videoAfter` video frames follow the first up to
//   // and with the next run's first frame:
//   static void CountRun(Header* first, size_t size, int videoAfter);
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Debug.h"
#include "recording/SDCardLoader.h"
#include "recording/TimeValues.h"

template <class L>
bool CSDCardLoader::ReadLayoutHeader(typename L::Header* h, int64_t* payloadBytes) {
    const int64_t start = Tell();
    uint8_t bytes[L::kHeaderSize];
    if (!ReadBytes(bytes, L::kHeaderSize)) {
        RestoreAfterFailure(start, true);
        return false;
    }
    *h = L::Decode(bytes);
    h->offset = start;
    if (HeaderSound<L>(*h)) {
        *payloadBytes = L::PayloadBytes(*h, m_nFileSize - start);
        return true;
    }
    // Damage: go on at the next sound frame, when there is one.
    const typename L::Header bad = *h;
    const int64_t next = FindNextLayoutHeader<L>(start + 1);
    if (next >= 0 && SeekTo(next) && ReadBytes(bytes, L::kHeaderSize)) {
        *h = L::Decode(bytes);
        h->offset = next;
        *payloadBytes = L::PayloadBytes(*h, m_nFileSize - next);
        if (*payloadBytes >= 0)
            return true;
    }
    // A frame longer than the file is a recording cut short: its end.
    RestoreAfterFailure(start, bad.magic == FRAME_MAGIC && int64_t(bad.totalLength) > m_nFileSize - start);
    *h = bad;
    return false;
}

template <class L>
bool CSDCardLoader::HeaderFieldsValid(const typename L::Header& h, int64_t at) const {
    return h.magic == FRAME_MAGIC && L::FixedFieldsValid(h) && L::PayloadBytes(h, m_nFileSize - at) >= 0;
}

template <class L>
int64_t CSDCardLoader::NextValidHeader(int64_t from, int64_t last) {
    last = std::min(last, m_nFileSize - L::kHeaderSize);
    // Pieces of the window at a time; each candidate begins with the magic.
    const int64_t piece = std::max<int64_t>(PeekLimit() / 2, L::kHeaderSize);
    for (int64_t base = std::max<int64_t>(from, 0); base <= last;) {
        const int64_t starts = std::min(piece, last - base + 1);
        const uint8_t* p = PeekBytes(base, starts + 3);
        if (p == nullptr)
            return -1;
        const int64_t i = FindFrameMagic(p, starts + 3);
        if (i < 0) {
            base += starts;
            continue;
        }
        const int64_t at = base + i;
        const uint8_t* hb = PeekBytes(at, L::kHeaderSize);
        if (hb == nullptr)
            return -1;
        if (HeaderFieldsValid<L>(L::Decode(hb), at))
            return at;
        base = at + 1;
    }
    return -1;
}

template <class L>
bool CSDCardLoader::HeaderSound(const typename L::Header& h) {
    if (!HeaderFieldsValid<L>(h, h.offset))
        return false;
    SoundFrame& seen = m_soundFrames[size_t(h.offset / 16) % kSoundFrames];
    if (seen.offset == h.offset && seen.length == h.totalLength)
        return true;
    // A length that runs over the next frame's header ends inside some
    // frame: a valid header begins before it does.
    if (NextValidHeader<L>(h.offset + 1, h.offset + h.totalLength - 1) >= 0)
        return false;
    seen = SoundFrame{h.offset, h.totalLength};
    return true;
}

template <class L>
int64_t CSDCardLoader::FindNextLayoutHeader(int64_t from) {
    // A run of junk is met again by the count look-ahead, by the read after
    // it and at the end of the data on every further read: search it once.
    if (from == m_nResyncFrom)
        return m_nResyncFound;
    // On to the file's end, whatever the run's length: a failed erase block
    // is megabytes, and every frame after it must still be read.
    const int64_t last = m_nFileSize;
    int64_t at = NextValidHeader<L>(from, last);
    while (at >= 0) {
        const uint8_t* hb = PeekBytes(at, L::kHeaderSize);
        if (hb == nullptr)
            return -1;  // a read error, not an answer to remember
        typename L::Header c = L::Decode(hb);
        c.offset = at;
        if (HeaderSound<L>(c))
            break;
        // The first valid header inside c's frame is the next candidate.
        at = NextValidHeader<L>(at + 1, last);
    }
    m_nResyncFrom = from;
    m_nResyncFound = at;
    return at;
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

template <class L, class AtEnd, class CountAhead, class Remember>
FrameRecord* CSDCardLoader::ReadLayoutFrame(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan,
                                            int mode, AtEnd atEnd, CountAhead countAhead, Remember remember) {
    if (!m_bOpen)
        return nullptr;
    typename L::Header prev;
    if (mode == READ_PREVIOUS) {
        // Entered past the file's start (a time spot, a seek): what lies
        // just behind is put back.
        if (stack->empty())
            ExtendBackSteps<L>(stack, scan, remember, INT64_MAX);
        // At the first frame: nothing further back, and the file stays open
        // where it stands for a read forwards.
        if (stack->empty())
            return NewEndRecord();
        prev = stack->back();
        stack->pop_back();
        // Back to where the frame was read: damage skipped going forwards
        // lies between it and the frame after it.
        if (!SeekTo(prev.offset))
            return NewEndRecord();
        PrefetchBehind(Tell(), Tell() + prev.totalLength);
    }
    const int64_t start = Tell();
    typename L::Header h;
    int64_t payloadBytes = 0;
    if (mode == READ_PREVIOUS) {
        // The header popped is the frame's own, found sound when it went
        // on the stack: only its payload is read (of a large frame, what
        // the window holds of its end and the rest straight).
        h = prev;
        payloadBytes = L::PayloadBytes(h, m_nFileSize - start);
        if (payloadBytes < 0 || !SeekTo(start + L::kHeaderSize))
            return atEnd(start, mode);
    } else if (!ReadLayoutHeader<L>(&h, &payloadBytes)) {
        return atEnd(start, mode);
    }

    if (mode == READ_SKIP) {
        if (!SkipLayoutPayload<L>(h)) {
            RestoreAfterFailure(start, false);
            return atEnd(start, mode);
        }
        stack->push_back(h);
        if constexpr (L::kCountSkipped)
            countAhead(&stack->back());
        return nullptr;
    }

    if (mode == READ_PREVIOUS)
        h.frameCount = prev.frameCount;
    FrameRecord* r = ReadLayoutRecord<L>(h, payloadBytes);
    if (!r) {
        RestoreAfterFailure(start, true);
        return atEnd(start, mode);
    }
    if (mode == READ_PREVIOUS) {
        SeekTo(start);
        return r;
    }
    // READ_NEXT, READ_STEP and any other forward mode keep the header so
    // that a step back finds this frame.
    stack->push_back(h);
    if (mode == READ_NEXT) {
        countAhead(&stack->back());
        r->frameRate = stack->back().frameCount;
    }
    return r;
}

template <class L>
bool CSDCardLoader::ScanBackWindow(BackScan<typename L::Header>* scan, int64_t first) {
    using Header = typename L::Header;
    BackScan<Header>& sc = *scan;
    const int64_t hi = sc.low;
    PrefetchBehind(hi - 1, std::min(m_nFileSize, hi + L::kHeaderSize + 3));
    const int64_t lo = std::max(first, m_nWinStart);
    if (m_nWinLen == 0 || lo >= hi)
        return false;  // the bytes cannot be read: nothing further back
    if (sc.validAbove < 0 && hi == sc.target) {
        // A frame that begins at the target ends every frame below it
        // there; what lies after it need not be read to know.
        const uint8_t* tb = PeekBytes(hi, L::kHeaderSize);
        if (tb != nullptr && HeaderFieldsValid<L>(L::Decode(tb), hi))
            sc.validAbove = hi;
    }
    std::vector<Header> valid;
    for (int64_t at = NextValidHeader<L>(lo, hi - 1); at >= 0; at = NextValidHeader<L>(at + 1, hi - 1)) {
        const uint8_t* hb = PeekBytes(at, L::kHeaderSize);
        if (hb == nullptr)
            break;
        valid.push_back(L::Decode(hb));
        valid.back().offset = at;
    }
    for (size_t i = valid.size(); i-- > 0;) {
        const Header& v = valid[i];
        // The lowest valid header above v ends it or lies inside it.
        const bool sound = sc.validAbove >= 0 ? sc.validAbove - v.offset >= int64_t(v.totalLength) : HeaderSound<L>(v);
        sc.validAbove = v.offset;
        if (!sound)
            continue;
        if (!sc.found.empty() && L::CountKey(sc.found.back()) != L::CountKey(v))
            sc.anchor = sc.found.size() - 1;
        sc.found.push_back(v);
    }
    sc.low = lo;
    return true;
}

template <class L>
int CSDCardLoader::NextFrameWithin(int64_t* at, bool* searching, typename L::Header* h, int64_t readBefore,
                                   int64_t budget, bool mustProgress) {
    // Whether `bytes` more may be read now: within the budget, or the one
    // check a call that has read nothing must make.
    const auto mayRead = [&](int64_t bytes) {
        const int64_t spent = m_nBytesRead - readBefore;
        return spent + bytes <= budget || (spent == 0 && mustProgress);
    };
    // A frame begins at `where` when its header is valid and no valid
    // header begins inside it (its bytes are read to know).
    const auto frameAt = [&](int64_t where, bool* wait) {
        *wait = false;
        if (!mayRead(L::kHeaderSize)) {
            *wait = true;
            return false;
        }
        const uint8_t* hb = PeekBytes(where, L::kHeaderSize);
        if (hb == nullptr)
            return false;
        *h = L::Decode(hb);
        h->offset = where;
        if (!HeaderFieldsValid<L>(*h, where))
            return false;
        if (!mayRead(int64_t(h->totalLength) + L::kHeaderSize)) {
            *wait = true;
            return false;
        }
        return HeaderSound<L>(*h);
    };
    bool wait = false;
    if (!*searching) {
        if (frameAt(*at, &wait))
            return 1;
        if (wait)
            return -1;
        // Damage: the next frame after it, however far on, as forward
        // reading goes on.
        *searching = true;
        *at += 1;
    }
    const int64_t piece = std::max<int64_t>(PeekLimit() / 2, L::kHeaderSize);
    while (*at <= m_nFileSize - L::kHeaderSize) {
        if (!mayRead(piece + L::kHeaderSize + 3))
            return -1;
        const int64_t last = std::min(*at + piece - 1, m_nFileSize - L::kHeaderSize);
        const int64_t v = NextValidHeader<L>(*at, last);
        if (v < 0) {
            *at = last + 1;
            continue;
        }
        *at = v;
        if (frameAt(v, &wait)) {
            *searching = false;
            return 1;
        }
        if (wait)
            return -1;
        *at = v + 1;
    }
    return 0;
}

template <class L>
bool CSDCardLoader::CountNewestRun(const std::vector<typename L::Header>& stack, BackScan<typename L::Header>* scan,
                                   int64_t pos, int64_t readBefore, int64_t budget, bool mustProgress) {
    using Header = typename L::Header;
    BackScan<Header>& sc = *scan;
    const int64_t key = L::CountKey(sc.found[0]);
    if (!sc.tailStarted) {
        // The video frames after the run's first one, up to and with the
        // next run's first frame: those found, then the stack's, then the
        // frames after the position.
        sc.tailStarted = true;
        size_t first = 0;
        while (first + 1 < sc.found.size() && first < sc.anchor && L::CountKey(sc.found[first + 1]) == key)
            ++first;
        for (size_t i = 0; i < first; ++i)
            sc.tailVideo += L::CountsAsVideo(sc.found[i]) ? 1 : 0;
        for (const Header& s : stack) {
            sc.tailVideo += L::CountsAsVideo(s) ? 1 : 0;
            if (L::CountKey(s) != key) {
                sc.tailDone = true;
                break;
            }
        }
        sc.tailCursor = pos;
        sc.tailSearching = false;
    }
    while (!sc.tailDone) {
        Header h;
        const int got = NextFrameWithin<L>(&sc.tailCursor, &sc.tailSearching, &h, readBefore, budget, mustProgress);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        sc.tailVideo += L::CountsAsVideo(h) ? 1 : 0;
        if (L::CountKey(h) != key)
            break;
        sc.tailCursor = h.offset + h.totalLength;
    }
    sc.tailDone = true;
    return true;
}

template <class L, class Remember>
bool CSDCardLoader::ExtendBackSteps(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan,
                                    Remember remember, int64_t budget, bool mustProgress) {
    using Header = typename L::Header;
    const bool refill = stack->empty();
    if (refill)
        m_nStackFloor = Tell();
    const int64_t target = m_nStackFloor;
    if (target <= m_nNothingBefore)
        return true;
    const int64_t pos = Tell();
    const bool eof = m_bEof;
    const int64_t readBefore = m_nBytesRead;
    ReadLimit limit(this, budget == INT64_MAX ? INT64_MAX : readBefore + budget);
    const auto suspend = [&] {
        SeekTo(pos);
        m_bEof = eof;
        return false;
    };
    BackScan<Header>& sc = *scan;
    if (sc.target != target) {
        sc = BackScan<Header>{};
        sc.target = target;
        sc.low = target;
    }
    // Which frames lie before the floor is read from the bytes there alone:
    // a frame is a valid header with no other valid header inside it, and
    // forward reading meets every such frame in turn. Each frame's count
    // depends on its second's run only, so the stack is put back from a
    // run's first frame on. The bytes are read backwards a window at a time.
    const int64_t first = std::max<int64_t>(m_nNothingBefore, 0);
    bool atFirst = sc.low <= first;
    while (sc.anchor == SIZE_MAX && !atFirst) {
        const int64_t spent = m_nBytesRead - readBefore;
        if ((spent > 0 || !mustProgress) && budget - spent < kMinBackPiece)
            return suspend();
        if (!ScanBackWindow<L>(&sc, first)) {
            atFirst = true;
            break;
        }
        atFirst = sc.low <= first;
    }
    if (atFirst) {
        // Down to the file's first frame, which begins a run of its own.
        m_nNothingBefore = std::max(m_nNothingBefore, sc.found.empty() ? target : sc.found.back().offset);
        if (!sc.found.empty())
            sc.anchor = sc.found.size() - 1;
    }
    if (sc.anchor == SIZE_MAX) {
        sc = BackScan<Header>{};
        SeekTo(pos);
        m_bEof = eof;
        return true;
    }
    // The newest run's count may need the frames after the position: a
    // second whose frames run far on is read on in the next calls.
    if (!CountNewestRun<L>(*stack, &sc, pos, readBefore, budget, mustProgress))
        return suspend();

    // The frames from the anchor up, in file order, their runs counted; the
    // newest run's count was found above.
    const size_t n = sc.anchor + 1;
    std::vector<Header> seq(sc.found.rend() - std::ptrdiff_t(n), sc.found.rend());
    for (size_t i = 0; i < n;) {
        const int64_t key = L::CountKey(seq[i]);
        int videoAfter = 0;
        size_t j = i + 1;
        for (; j < n; ++j) {
            if (L::CountsAsVideo(seq[j]))
                ++videoAfter;
            if (L::CountKey(seq[j]) != key)
                break;
        }
        if (j >= n)
            videoAfter = sc.tailVideo;
        L::CountRun(&seq[i], std::min(j, n) - i, videoAfter);
        if (refill && j >= n)
            remember(seq[n - 1], videoAfter);
        i = j;
    }
    stack->insert(stack->begin(), seq.begin(), seq.end());
    m_nStackFloor = seq.front().offset;

    // What was found below the anchor serves the next floor.
    sc.found.erase(sc.found.begin(), sc.found.begin() + std::ptrdiff_t(n));
    sc.target = m_nStackFloor;
    sc.anchor = SIZE_MAX;
    sc.tailStarted = false;
    sc.tailDone = false;
    sc.tailVideo = 0;
    sc.tailCursor = -1;
    sc.tailSearching = false;
    for (size_t i = 0; i + 1 < sc.found.size(); ++i)
        if (L::CountKey(sc.found[i]) != L::CountKey(sc.found[i + 1]))
            sc.anchor = i;
    if (sc.low <= first && !sc.found.empty())
        sc.anchor = sc.found.size() - 1;
    SeekTo(pos);
    m_bEof = eof;
    return true;
}

template <class L, class Remember>
bool CSDCardLoader::PrepareBackStepsIn(std::vector<typename L::Header>* stack, BackScan<typename L::Header>* scan,
                                       Remember remember, int keyFrames) {
    // Down to the file's first frame, or keyFrames key pictures from the top
    // and the video frame below the oldest of them: read backwards, a key
    // picture's records are known to be all read only once the frame before
    // them is. Key-marked video records next to one another in one second
    // count as one key picture (recorders that cut a picture into records
    // may mark each of them key).
    const auto whole = [&] { return (stack->empty() ? Tell() : m_nStackFloor) <= m_nNothingBefore; };
    struct Count {
        int keys = 0;
        bool inKey = false;  // the frame above was a key-marked video record
        int64_t keySecond = 0;
        bool done = false;
    } count;
    const auto countFrom = [&](size_t from) {
        for (size_t i = from; i-- > 0 && !count.done;) {
            const typename L::Header& h = (*stack)[i];
            if (!L::CountsAsVideo(h)) {
                count.inKey = false;
                continue;
            }
            const bool key = h.IsVideoKeyFrame();
            if (key && count.inKey && L::GroupKey(h) == count.keySecond)
                continue;
            if (count.keys >= keyFrames) {
                count.done = true;
                break;
            }
            count.inKey = key;
            if (key) {
                ++count.keys;
                count.keySecond = L::GroupKey(h);
            }
        }
    };
    if (!m_bOpen || whole())
        return true;
    countFrom(stack->size());
    const int64_t readBefore = m_nBytesRead;
    while (!count.done && !whole()) {
        const size_t had = stack->size();
        const int64_t spent = m_nBytesRead - readBefore;
        if (spent > 0 && kBackStepPiece - spent < kMinBackPiece)
            return false;
        if (!ExtendBackSteps<L>(stack, scan, remember, kBackStepPiece - spent, spent == 0))
            return false;
        countFrom(stack->size() - had);
    }
    return true;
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
int64_t CSDCardLoader::SearchFromSpot(LocalSeconds wanted) {
    using Header = typename L::Header;
    const auto time = [&](const Header& h) { return L::Time(h, m_nTimeOffset); };
    const int64_t first = std::max<int64_t>(m_nNothingBefore, 0);
    // The frames from the spot on, as forward reading from there meets them.
    Header spot;
    int64_t payloadBytes = 0;
    const bool haveSpot = SeekTo(m_nPlacedAt) && ReadLayoutHeader<L>(&spot, &payloadBytes);
    BackScan<Header> sc;
    sc.target = haveSpot ? spot.offset : m_nPlacedAt;
    sc.low = sc.target;
    size_t looked = 0;  // frames of sc.found looked at
    bool scanEnded = sc.low <= first;
    int64_t lowestFrame = sc.target;  // where the last frame looked at begins
    // The frames below the spot, newest first; false when none is left.
    // nearby: none lies further below the last one than a piece of bytes
    // (a long run of junk ends the looking, not the file's start).
    const auto nextBelow = [&](Header* f, bool nearby) {
        while (looked >= sc.found.size() && !scanEnded) {
            if (nearby && lowestFrame - sc.low >= kBackStepPiece)
                return false;
            scanEnded = !ScanBackWindow<L>(&sc, first) || sc.low <= first;
        }
        if (looked >= sc.found.size())
            return false;
        *f = sc.found[looked++];
        lowestFrame = f->offset;
        return true;
    };
    int64_t found = -1;
    if (!haveSpot || time(spot) >= wanted) {
        // Frames before the spot may be at or after the time too: back to
        // the newest one before it. The first key frame of those after it
        // is the frame wanted.
        Header f;
        while (nextBelow(&f, true)) {
            if (time(f) < wanted) {
                --looked;  // a candidate for the fall-back below
                break;
            }
            if (f.IsVideoKeyFrame())
                found = f.offset;
        }
    }
    int64_t lastKey = -1;  // the last key frame whose time reads, from the spot on
    if (found < 0 && haveSpot) {
        Header h = spot;
        for (bool more = true; more;) {
            if (h.IsVideoKeyFrame()) {
                const LocalSeconds kt = time(h);
                if (kt >= wanted) {
                    found = h.offset;
                    break;
                }
                if (kt >= 0)
                    lastKey = h.offset;
            }
            more = SkipLayoutPayload<L>(h) && ReadLayoutHeader<L>(&h, &payloadBytes);
        }
    }
    if (found < 0)
        found = lastKey;
    if (found < 0) {
        // Nothing at or after the time from the spot on: the last key frame
        // whose time reads lies before it.
        Header f;
        while (nextBelow(&f, false)) {
            if (f.IsVideoKeyFrame() && time(f) >= 0) {
                found = f.offset;
                break;
            }
        }
    }
    if (scanEnded)
        m_nNothingBefore = std::max(m_nNothingBefore, sc.found.empty() ? sc.target : sc.found.back().offset);
    return found;
}

template <class L>
void CSDCardLoader::SeekSearchTimeIn(std::vector<typename L::Header>* stack, std::tm t) {
    if (!m_bOpen)
        return;
    // The whole date counts: a recording may run into the next month or year.
    const LocalSeconds wanted = FieldsToLocalSeconds(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    if (m_nPlacedAt > 0) {
        const int64_t found = SearchFromSpot<L>(wanted);
        if (found >= 0) {
            // The frames behind it are put back when reading backwards asks.
            ClearHeaders();
            ResetGroup();
            m_nStackFloor = found;
            SeekTo(found);
            lumivo::DebugOutput("FIND -- SeekSearchTime \r\n");
            return;
        }
        // No key frame whose time reads: the first key frame of the file.
    }
    // First pass: the first key frame at or after the time; second pass,
    // when none is: the last key frame whose time reads (a time after the
    // recording shows its end), else the first key frame of the file.
    int64_t lastKey = -1;
    for (int pass = 0; pass < 2; ++pass) {
        ClearHeaders();
        ResetGroup();
        m_nStackFloor = 0;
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
    m_nStackFloor = Tell();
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
