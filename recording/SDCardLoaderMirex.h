#pragma once
// Loader of recordings with 300-byte frame headers.
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoader.h"

class CSDCardLoaderMirex : public CSDCardLoader {
public:
    CSDCardLoaderMirex();
    ~CSDCardLoaderMirex() override;

    FrameRecord* ReadFrame(int mode) override;
    void SeekSearchTime(std::tm time) override;
    void ReserveFrameData() override;
    bool ProbeFrames(int* audioCodec) override;
    size_t BackStepCount() const override { return m_vecHeaders.size(); }
    bool PrepareBackSteps(int keyFrames) override;
    const std::vector<MirexFrameHeader>& BackStepHeaders() const { return m_vecHeaders; }

protected:
    void ClearHeaders() override {
        m_vecHeaders.clear();
        m_backScan = {};
    }

private:
    bool ReadHeader(MirexFrameHeader* h, int64_t* payloadBytes);
    void CountAhead(MirexFrameHeader* h);
    // The look-ahead cache as counting last's run (`counted` video frames) leaves it.
    void RememberCount(const MirexFrameHeader& last, int counted);
    bool SkipPayload(const MirexFrameHeader& h);
    FrameRecord* ReadRecordPayload(const MirexFrameHeader& h, int64_t payloadBytes);
    // The last frame given once more, with endOfData 1, after a failed read
    // that began at failedAt.
    FrameRecord* RereadLastFrame(int64_t failedAt, int mode);

    std::vector<MirexFrameHeader> m_vecHeaders;  // back-step stack, oldest first
    BackScan<MirexFrameHeader> m_backScan;

    // Look-ahead cache: the second field counted last and its count.
    bool m_bCounted = false;
    int32_t m_nLastCountedSecond = 0;
    int32_t m_nCountedFrames = 0;
};
