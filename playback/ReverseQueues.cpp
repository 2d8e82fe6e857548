#include "playback/ReverseQueues.h"

#include <algorithm>
#include <iterator>

#include "media/Media.h"
#include "playback/LumivoInternal.h"

int VideoCodecFlag(const FrameRecord& rec);

namespace lumivo {

int64_t ReverseQueues::PictureBytes(int codec, int width, int height) {
    // The library's count, 0 for a size no decoder takes.
    return MediaKeptPictureBytes(codec, width, height);
}

void FreeFrames(std::list<PlacedFrame>& frames) {
    for (const PlacedFrame& f : frames)
        FreeFrameRecord(f.rec);
    frames.clear();
}

bool ReverseQueues::Empty() const {
    return m_vecDrawStack.empty() && m_lstDecoded.empty() && m_lstRawFrames.empty() && m_pass.empty() &&
           lookBehind.rec == nullptr && unkeyed.empty() && passedOver.empty();
}

void ReverseQueues::FreePicture(DecodedPicture* pic, PicturePool& pool) {
    if (pic == nullptr)
        return;
    if (pic->pixels)
        GiveBack(pic->pixels, PictureBytes(pic->codecFlag, pic->width, pic->height), pool);
    delete pic;
}

void ReverseQueues::GiveBack(BYTE* buffer, int64_t bytes, PicturePool& pool) {
    queuedBytes -= bytes;
    pool.GiveBack(buffer, bytes);
}

void ReverseQueues::Clear(PicturePool& pool) {
    while (!m_vecDrawStack.empty()) {
        FreePicture(m_vecDrawStack.back(), pool);
        m_vecDrawStack.pop_back();
    }
    for (DecodedPicture* pic : m_lstDecoded)
        FreePicture(pic, pool);
    m_lstDecoded.clear();
    for (const PlacedFrame& raw : m_lstRawFrames)
        FreeFrameRecord(raw.rec);
    m_lstRawFrames.clear();
    ClearPass(pool);
    for (const PlacedFrame& raw : m_openGroupHead)
        FreeFrameRecord(raw.rec);
    m_openGroupHead.clear();
    FreeFrameRecord(lookBehind.rec);
    lookBehind = PlacedFrame{};
    FreeUnkeyed();
    fromShown = false;
    queuedBytes = 0;
    lastPassPictures = 0;
    longestPass = 0;
    atStart = false;
    spacing = kNothingQueued;
}

void ReverseQueues::NoteReadBack(LocalSeconds second, int64_t sequence, bool video, bool pictureStart) {
    // Kept across a clearing of the queues: reading back again after a
    // speed change starts inside a second whose records after that point
    // were read before.
    m_seconds[second][sequence] = pictureStart ? kRecordPicture : video ? kRecordVideo : kRecordOther;
    // The seconds long since drawn are not asked for again.
    constexpr LocalSeconds kSecondsKept = 64;
    m_seconds.erase(m_seconds.upper_bound(second + kSecondsKept), m_seconds.end());
}

double ReverseQueues::PicturesInSecond(LocalSeconds second, int videoRecords) const {
    const auto it = m_seconds.find(second);
    if (videoRecords <= 0 || it == m_seconds.end() || it->second.empty())
        return videoRecords;  // a count of 0 gives no waiting
    const std::map<int64_t, uint8_t>& records = it->second;
    int64_t pictures = 0, video = 0;
    for (const auto& r : records) {
        pictures += r.second == kRecordPicture;
        video += r.second != kRecordOther;
    }
    // Whole: every record from its first to its last read, and the records
    // just before and after it, of the seconds around it.
    const int64_t first = records.begin()->first, last = records.rbegin()->first;
    auto holds = [](const std::map<int64_t, uint8_t>& rs, int64_t sequence) { return rs.count(sequence) > 0; };
    const bool whole = static_cast<int64_t>(records.size()) == last - first + 1 && it != m_seconds.begin() &&
                       holds(std::prev(it)->second, first - 1) && std::next(it) != m_seconds.end() &&
                       holds(std::next(it)->second, last + 1);
    if (whole && pictures > 0)
        return static_cast<double>(pictures);
    if (pictures <= 0 || video <= 0)
        return videoRecords;
    return videoRecords * std::min(1.0, static_cast<double>(pictures) / static_cast<double>(video));
}

void ReverseQueues::FreeUnkeyed() {
    FreeFrames(unkeyed);
    FreePassedOver();
}

void ReverseQueues::FreePassedOver() {
    FreeFrames(passedOver);
    passLeft = -1;
}

void ReverseQueues::KeepKeyPictures(PicturePool& pool) {
    FreeUnkeyed();
    // The pass given up: its pictures go, its frames go back before none of
    // the raw frames (they are newer than all of them), but for the copies
    // of the next group's head it ends with.
    for (DecodedPicture* pic : m_lstDecoded)
        FreePicture(pic, pool);
    m_lstDecoded.clear();
    bool firstUnit = true;
    for (auto it = m_pass.begin(); it != m_pass.end();) {
        if (it != m_pass.begin() && it->unitStart)
            firstUnit = false;
        if (!firstUnit && it->keyUnit && it->unitStart) {
            for (auto f = it; f != m_pass.end(); ++f)
                FreeFrameRecord(f->rec);
            m_pass.erase(it, m_pass.end());
            break;
        }
        ++it;
    }
    m_lstRawFrames.splice(m_lstRawFrames.end(), m_pass);
    ClearPass(pool);
    for (const PlacedFrame& raw : m_openGroupHead)
        FreeFrameRecord(raw.rec);
    m_openGroupHead.clear();
    for (auto it = m_lstRawFrames.begin(); it != m_lstRawFrames.end();) {
        if (it->keyUnit) {
            it->referenceOnly = false;
            ++it;
            continue;
        }
        FreeFrameRecord(it->rec);
        it = m_lstRawFrames.erase(it);
    }
    for (auto it = m_vecDrawStack.begin(); it != m_vecDrawStack.end();) {
        if ((*it)->keyPicture) {
            ++it;
            continue;
        }
        FreePicture(*it, pool);
        it = m_vecDrawStack.erase(it);
    }
    lastPassPictures = std::min(lastPassPictures, m_vecDrawStack.size());
}

void ReverseQueues::KeepOpenGroupHead() {
    for (const PlacedFrame& raw : m_openGroupHead)
        FreeFrameRecord(raw.rec);
    m_openGroupHead.clear();
    auto it = m_pass.begin();
    // The key picture's unit.
    do {
        m_openGroupHead.push_back(*it);
        m_openGroupHead.back().referenceOnly = true;
        ++it;
    } while (it != m_pass.end() && !it->unitStart);
    // The units of B-pictures right after it: each decoded here only as a
    // reference, its picture kept by the pass before.
    while (it != m_pass.end()) {
        auto unitEnd = std::next(it);
        bool bPicture = false, slices = false;
        for (auto f = it;; ++f) {
            if (f->unit & MEDIA_UNIT_PICTURE) {
                slices = true;
                bPicture = (f->unit & MEDIA_UNIT_B) != 0;
            }
            unitEnd = std::next(f);
            if (unitEnd == m_pass.end() || unitEnd->unitStart)
                break;
        }
        if (!slices || !bPicture)
            break;
        for (; it != unitEnd; ++it) {
            m_openGroupHead.push_back(*it);
            it->referenceOnly = true;
        }
    }
    const int64_t keySequence = m_openGroupHead.front().place.sequence;
    for (PlacedFrame& raw : m_openGroupHead) {
        raw.rec = CopyFrameRecord(*raw.rec);
        if (!raw.referenceOnly)
            raw.shownBefore = keySequence;
    }
    m_openGroupHead.front().groupStart = false;  // decoded on from the group before
}

void ReverseQueues::BeginPass(int64_t spanBytes, bool everyFrame) {
    auto key = m_lstRawFrames.end();
    for (auto it = m_lstRawFrames.end(); it != m_lstRawFrames.begin();) {
        --it;
        if (it->groupStart) {
            key = it;
            break;
        }
    }
    if (key == m_lstRawFrames.end()) {
        // Frames before the recording's first key frame: nothing to decode
        // them against.
        for (const PlacedFrame& raw : m_lstRawFrames)
            FreeFrameRecord(raw.rec);
        m_lstRawFrames.clear();
        return;
    }
    m_passKey = key->place;
    m_pass.splice(m_pass.end(), m_lstRawFrames, key, m_lstRawFrames.end());
    // The head of the open group after this one, whose pictures shown
    // before its key picture refer to this group's: decoded at this pass's end.
    if (!m_openGroupHead.empty()) {
        const FramePlace& last = m_pass.back().place;
        const FramePlace& head = m_openGroupHead.front().place;
            if (everyFrame && head.recording == last.recording && head.sequence > last.sequence)
            m_pass.splice(m_pass.end(), m_openGroupHead);
        for (const PlacedFrame& raw : m_openGroupHead)
            FreeFrameRecord(raw.rec);
        m_openGroupHead.clear();
    }
    const bool idr = std::any_of(m_pass.begin(), m_pass.end(), [](const PlacedFrame& f) {
        return (f.unit & MEDIA_UNIT_IDR) != 0 || f.rec->codec != REC_VIDEO_H264;
    });
    if (everyFrame && !idr)
        KeepOpenGroupHead();
    m_passNext = m_pass.begin();
    m_passDone = 0;
    longestPass = std::max(longestPass, m_pass.size());
    // The span is counted picture by picture from the newest, each frame by
    // the size its own header gives: the key frame's says nothing of the
    // frames after it. It begins at an access unit of a picture that is not
    // a B-picture: the B-pictures after a reference picture are shown before
    // it, so a span cut anywhere else would hold pictures shown on both sides
    // of pictures it does not hold. The newest such unit with the pictures
    // after it is always kept (no picture a decoder takes is larger than a span).
    int64_t bytes = 0;
    size_t index = m_pass.size();
    size_t keepFrom = 0;
    bool found = false, bUnit = false;
    for (auto it = m_pass.end(); it != m_pass.begin();) {
        --it;
        --index;
        if (it->picture && !it->referenceOnly)
            bytes += PictureBytes(VideoCodecFlag(*it->rec), it->rec->width, it->rec->height);
        if (it->unit & MEDIA_UNIT_PICTURE)
            bUnit = bUnit || (it->unit & MEDIA_UNIT_B) != 0;
        if (!it->unitStart && index > 0)
            continue;
        if (!bUnit || index == 0) {
            if (found && bytes > spanBytes)
                break;
            keepFrom = index;
            found = true;
        }
        bUnit = false;
    }
    m_passKeepFrom = keepFrom;
}

bool ReverseQueues::PassMoveOn() {
    ++m_passNext;
    return ++m_passDone == m_pass.size();
}

int64_t ReverseQueues::PassNextBytes() const {
    if (!PassKeepsNext())
        return 0;
    const FrameRecord* rec = m_passNext->rec;
    return PictureBytes(VideoCodecFlag(*rec), rec->width, rec->height);
}

BYTE* ReverseQueues::TakeBuffer(int64_t bytes, int64_t capBytes, PicturePool& pool) {
    // Nothing beyond the bound, whatever the span planned.
    if (bytes <= 0 || bytes > INT32_MAX || queuedBytes + bytes > capBytes)
        return nullptr;
    BYTE* buffer = pool.Take(bytes);
    if (buffer)
        queuedBytes += bytes;
    return buffer;
}

void ReverseQueues::FinishPass(PicturePool& pool) {
    // A frame whose decode gave no picture (parameter sets alone, damage)
    // shows nothing: the pictures before and after it follow each other.
    for (auto it = m_lstDecoded.begin(); it != m_lstDecoded.end();) {
        DecodedPicture* pic = *it;
        if (pic->pixels != nullptr && pic->size > 0) {
            pool.NoteFill(pic->size);
        } else if (pic->pixels != nullptr) {
            FreePicture(pic, pool);
            it = m_lstDecoded.erase(it);
            continue;
        }
        ++it;
    }
    // In the order they are shown.
    m_lstDecoded.sort([](const DecodedPicture* a, const DecodedPicture* b) { return a->shown < b->shown; });
    // The span shown is done with; the frames before it wait for the span
    // before it.
    const auto kept = std::next(m_pass.begin(), static_cast<long>(m_passKeepFrom));
    for (auto it = kept; it != m_pass.end(); ++it)
        FreeFrameRecord(it->rec);
    m_pass.erase(kept, m_pass.end());
    m_lstRawFrames.splice(m_lstRawFrames.end(), m_pass);
    m_passDone = 0;
    m_passKeepFrom = 0;
    lastPassPictures = m_lstDecoded.size();
    m_vecDrawStack.insert(m_vecDrawStack.begin(), m_lstDecoded.begin(), m_lstDecoded.end());
    m_lstDecoded.clear();
}

void ReverseQueues::ClearPass(PicturePool&) {
    for (const PlacedFrame& raw : m_pass)
        FreeFrameRecord(raw.rec);
    m_pass.clear();
    m_passDone = 0;
    m_passKeepFrom = 0;
}

}  // namespace lumivo
