#pragma once
// Loader of recordings with 176-byte frame headers.
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoader.h"

class CSDCardLoaderTovra : public CSDCardLoader {
public:
    CSDCardLoaderTovra();
    ~CSDCardLoaderTovra() override;

    FrameRecord* ReadFrame(int mode) override;
    void SeekSearchTime(std::tm time) override;
    void ReserveFrameData() override;
    bool ProbeFrames(int* audioCodec) override;
    size_t BackStepCount() const override { return m_vecHeaders.size(); }
    bool PrepareBackSteps(int keyFrames) override;
    const std::vector<TovraFrameHeader>& BackStepHeaders() const { return m_vecHeaders; }

protected:
    void ClearHeaders() override {
        m_vecHeaders.clear();
        m_backScan = {};
    }

private:
    // Reads and checks one header at the current position; on failure the
    // position stays where the read began and *payloadBytes is untouched.
    bool ReadHeader(TovraFrameHeader* h, int64_t* payloadBytes);
    // Counts the video frames that follow h in its second by looking ahead.
    void CountAhead(TovraFrameHeader* h);
    // The look-ahead cache as counting last's run leaves it.
    void RememberCount(const TovraFrameHeader& last);
    bool SkipPayload(const TovraFrameHeader& h);

    std::vector<TovraFrameHeader> m_vecHeaders;  // back-step stack, oldest first
    BackScan<TovraFrameHeader> m_backScan;

    // Look-ahead cache: the stamp of the second counted last and its count.
    bool m_bCounted = false;
    uint32_t m_nCountedStamp = 0;
    uint8_t m_nCountedFrames = 0;
};
