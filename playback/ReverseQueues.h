#pragma once
// Reverse play's queues. Compressed video decodes only forwards from a key
// frame, so frames are read backwards a group at a time, decoded from the
// group's key frame, and the pictures drawn newest first. In time order:
// the raw frames, the group being decoded, the pictures decoded ahead, then
// the draw stack, whose back is drawn next.
#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "playback/EngineFrames.h"
#include "playback/PicturePool.h"

namespace lumivo {

// Frees the records of the frames and empties the list.
void FreeFrames(std::list<PlacedFrame>& frames);

class ReverseQueues {
public:
    // Spacing when no picture is queued.
    static constexpr int kNothingQueued = -2;

    ReverseQueues() = default;
    ReverseQueues(const ReverseQueues&) = delete;
    ReverseQueues& operator=(const ReverseQueues&) = delete;

    // Bytes of a picture of the codec (media library id) and size as it is
    // kept; 0 for a size no decoder takes.
    static int64_t PictureBytes(int codec, int width, int height);

    bool Empty() const;
    // Pictures decoded and not yet drawn.
    size_t PictureCount() const { return m_vecDrawStack.size() + m_lstDecoded.size(); }
    // Frees every frame and picture; the pictures' buffers go back to the
    // pool. The media library must not write into them any more.
    void Clear(PicturePool& pool);
    void FreePicture(DecodedPicture* pic, PicturePool& pool);

    // The group being decoded: the newest group of the raw frames, from its
    // key frame on. Of a group whose pictures do not fit spanBytes only the
    // newest span is kept (counted by each frame's own size); the frames
    // before it are decoded only as the references of the span, and go back
    // to the raw frames, to be decoded again from the key frame for the span
    // before.
    bool PassActive() const { return !m_pass.empty(); }
    // Frames of the pass are still to be fed; once all are, the pass waits
    // for the library to decode them.
    bool PassFeeding() const { return PassActive() && m_passDone < m_pass.size(); }
    bool PassFed() const { return PassActive() && m_passDone == m_pass.size(); }
    // everyFrame: every picture of the group is shown (not the key pictures
    // alone): an open group's pictures shown before its key picture are
    // decoded at the end of the pass of the group before, whose pictures
    // they refer to, as forward play decodes them.
    void BeginPass(int64_t spanBytes, bool everyFrame = true);
    // The frame the pass feeds next, and whether its picture is kept.
    const PlacedFrame& PassNext() const { return *m_passNext; }
    bool PassKeepsNext() const {
        return m_passDone >= m_passKeepFrom && m_passNext->picture && !m_passNext->referenceOnly;
    }
    const FramePlace& PassKey() const { return m_passKey; }
    size_t PassFramesLeft() const { return m_pass.size() - m_passDone; }
    // The next frame was fed: true when every frame of the pass has been.
    bool PassMoveOn();
    // Bytes the next frame of the pass adds to what is held.
    int64_t PassNextBytes() const;
    // A buffer for a kept picture, counted as held; none for a size no
    // decoder takes, nor where the held bytes would pass capBytes.
    BYTE* TakeBuffer(int64_t bytes, int64_t capBytes, PicturePool& pool);
    void GiveBack(BYTE* buffer, int64_t bytes, PicturePool& pool);
    // Every picture of the pass has been written (or never will be): the
    // pictures go onto the draw stack before those waiting (they are older
    // than all of them), those without one give their buffers back; the
    // frames before the span wait among the raw frames.
    void FinishPass(PicturePool& pool);

    std::vector<DecodedPicture*> m_vecDrawStack;  // waiting to be drawn, oldest first
    std::list<DecodedPicture*> m_lstDecoded;      // kept by the pass so far, in file order
    std::list<PlacedFrame> m_lstRawFrames;        // read backwards, not yet decoded, in file order

    int64_t queuedBytes = 0;  // buffers the queued pictures and the pass hold
    size_t lastPassPictures = 0;  // pictures the last pass put on the draw stack
    size_t longestPass = 0;       // frames of the longest pass since the queues were cleared
    // How far apart the queued pictures lie at most: every frame (-1),
    // otherwise the key frames passed over between two.
    int spacing = kNothingQueued;
    // Reading backwards met the start of the recording: what is queued is
    // still shown, then the end flag is set.
    bool atStart = false;
    FrameMix readBack;  // frames read backwards: the share of video among them
    // The records counted in readBack, by sequence: a record read back
    // again (reading back starts again from the picture on screen) counts once.
    bool readBackCounted = false;
    int64_t readBackFirst = 0;
    int64_t readBackLast = 0;
    bool CountReadBack(int64_t sequence) {
        if (readBackCounted && sequence >= readBackFirst && sequence <= readBackLast)
            return false;
        readBackFirst = readBackCounted ? std::min(readBackFirst, sequence) : sequence;
        readBackLast = readBackCounted ? std::max(readBackLast, sequence) : sequence;
        readBackCounted = true;
        return true;
    }
    // A record read backwards beyond the access unit read: the next unit
    // read back ends with it.
    PlacedFrame lookBehind;
    // Reading a group back stopped for the turn before its key picture was
    // found: the units read back so far (file order), and of a read ahead
    // at a fast speed, the key pictures still to pass over and the last
    // one passed over.
    std::list<PlacedFrame> unkeyed;
    int passLeft = -1;
    std::list<PlacedFrame> passedOver;
    // Reading back starts again at the picture on screen after a change of
    // speed: the key pictures the speed passes over are counted from it, so
    // the first picture shown is already a whole step back.
    bool fromShown = false;
    // A record read backwards (its sequence), in its second: whether it is
    // video and starts a picture. A record read back again counts once.
    void NoteReadBack(LocalSeconds second, int64_t sequence, bool video, bool pictureStart);
    // Another recording: its records are counted afresh.
    void ForgetSeconds() { m_seconds.clear(); }
    // The speed now shows key pictures alone: the queued pictures and frames
    // of other pictures go, so the next picture drawn is one the speed shows.
    // The pass being decoded is given up (its frames go back to the raw
    // frames); the library must have forgotten its run.
    void KeepKeyPictures(PicturePool& pool);
    // A group's reading back given up: what it read goes.
    void FreeUnkeyed();
    // A read ahead's passing over given up.
    void FreePassedOver();
    // Pictures of the second: counted when it was read back whole; otherwise
    // from the count of its frames' header (videoRecords), of which an access
    // unit may have several, by the share of pictures among the video records
    // read back. The header's count is not always of records: a frame read
    // forwards keeps the camera's own, which may count pictures.
    double PicturesInSecond(LocalSeconds second, int videoRecords) const;

private:
    void ClearPass(PicturePool& pool);
    // Of a pass of a group whose key picture is no IDR one: its key
    // picture's unit and the units after it of pictures shown before it
    // (B-pictures that refer to the group before), which this pass decodes
    // only as references; copies of them wait for the pass of the group
    // before.
    void KeepOpenGroupHead();

    std::list<PlacedFrame> m_pass;
    std::list<PlacedFrame>::iterator m_passNext;
    size_t m_passDone = 0;
    size_t m_passKeepFrom = 0;
    FramePlace m_passKey;
    std::list<PlacedFrame> m_openGroupHead;
    // Of each second, its records read back by sequence: kRecordOther,
    // kRecordVideo or kRecordPicture (a video record that starts a picture).
    enum : uint8_t { kRecordOther = 0, kRecordVideo = 1, kRecordPicture = 2 };
    std::map<LocalSeconds, std::map<int64_t, uint8_t>> m_seconds;
};

}  // namespace lumivo
