#pragma once
// A scripted recording for engine tests: a list of frames read forwards and
// backwards like a loader reads a file, each payload carrying the frame's
// number so decodes and draws can be traced back to it.
#include <cstdint>
#include <vector>

#include "playback/FrameSource.h"

namespace testsupport {

class FakeFrameSource {
public:
    struct Frame {
        int mediaKind = MEDIA_KIND_VIDEO;
        bool key = false;
        LocalSeconds time = 0;
        int frameRate = 25;
        int keyFrameInterval = 10;
        int width = 176;
        int height = 144;
        int codec = REC_VIDEO_H264;
        int payloadSize = 16;  // at least 4: the frame number comes first
    };

    // groups x groupLength video frames (a key frame, then inter frames) at
    // frameRate, times counting whole seconds from start.
    static std::vector<Frame> Groups(int groups, int groupLength, int frameRate = 25, LocalSeconds start = 1000);

    std::vector<Frame> frames;
    size_t pos = 0;                  // index of the next frame forwards
    bool nullPastEnd = false;        // forward reads past the end: null instead of an end record
    bool nullBeforeStart = false;    // backward reads at the start: null instead of an end record

    FrameSource Source();
    FrameRecord* Read(int mode);

    // Modes of every read, in order.
    std::vector<int> modes;

    // The frame number carried by a payload or a fake decoded picture; -1 when too short.
    static int FrameNumber(const std::vector<uint8_t>& bytes);
    static int FrameNumber(const FrameRecord& rec);

private:
    FrameRecord* Make(size_t index) const;
};

}  // namespace testsupport
