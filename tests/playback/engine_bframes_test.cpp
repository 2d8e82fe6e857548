// H.264 as cameras write it, through the engine on the real library: streams
// with B-frames (pictures shown in another order than their frames are
// written), and parameter sets in a record of their own ahead of the key
// picture's slices. Every picture shown is compared with libavcodec's own
// picture in display order, and the time over it is that of its own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaObject.h"
#include "playback/Lumivo.h"
#include "playback/MediaApi.h"
#include "platform/Clock.h"
#include "platform/qt/SoftDraw.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/FakeFrameSource.h"
#include "support/FakeVideoWindow.h"
#include "support/H264Reference.h"
#include "support/RecordingBuilder.h"
#include "support/SnapshotPerDrawApi.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kW = 352, kH = 240;
// Five pictures a second in groups of ten: a group spans two seconds, so a
// picture shown before or after its frame's neighbours in the file has a
// time of its own.
constexpr int kFps = 5;

using Frames = std::vector<std::vector<uint8_t>>;

// libavcodec's pictures of the stream in display order (one thread, drained
// at the end), each as the library shows it (its snapshot), with the index of
// the access unit it came from.
struct Reference {
    std::vector<std::vector<BYTE>> snapshots;
    std::vector<int> unit;
};

Reference ReferencePictures(const Frames& aus) {
    Reference ref;
    std::vector<std::vector<BYTE>> planes;
    for (const ReferencePicture& r : DecodeH264Reference(aus)) {
        // Kept as the library keeps H.264 pictures: Y, V, U.
        std::vector<BYTE> p = r.y;
        p.insert(p.end(), r.v.begin(), r.v.end());
        p.insert(p.end(), r.u.begin(), r.u.end());
        planes.push_back(std::move(p));
        ref.unit.push_back(r.unit);
    }

    FakeVideoWindow window(kW, kH);
    const HMEDIA m = MediaCreate(&window, &window);
    MediaSetDrawFromMemory(m, 1);
    MediaSetDisplayRect(m, RECT{0, 0, kW, kH});
    for (const std::vector<BYTE>& p : planes) {
        EXPECT_EQ(MediaDrawKeptVideo(m, p.data(), int(p.size()), kW, kH, VIDEO_CODEC_H264), MEDIA_OK);
        BYTE* bmp = nullptr;
        EXPECT_EQ(MediaGetSnapshot(m, &bmp), 1);
        ref.snapshots.push_back(TakeSnapshotImage(bmp));
    }
    MediaDestroy(m);
    return ref;
}

std::unique_ptr<CSDCardLoader> MakeLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

enum class Road { Play, SlowPlay, NextFrame, Reverse, PreviousFrame, FastPlay };

const char* RoadName(Road r) {
    switch (r) {
    case Road::Play: return "play 1x";
    case Road::SlowPlay: return "play 1/2x";
    case Road::NextFrame: return "Next Frame";
    case Road::Reverse: return "reverse 1x";
    case Road::PreviousFrame: return "Previous Frame";
    case Road::FastPlay: return "fast play 8x";
    }
    return "";
}

struct Shown {
    std::vector<std::vector<BYTE>> snapshots;
    std::vector<LocalSeconds> times;      // of the picture on screen after each draw
    std::vector<LocalSeconds> textTimes;  // the text line's, likewise
    std::vector<BYTE> capture;            // the snapshot taken at the end
    bool ended = false;
};

// Plays the recording along the road until it ends: forwards from its first
// frame, backwards from its last (as the panel opens a recording for reverse).
Shown Follow(const std::string& path, int format, Road road, lumivo::ManualClock& clock) {
    Shown out;
    EXPECT_TRUE(ResetRenderSlotsForTest());
    auto loader = MakeLoader(format);
    EXPECT_TRUE(loader->Open(path));
    const bool backwards = road == Road::Reverse || road == Road::PreviousFrame;
    if (backwards)
        loader->ReserveFrameData();
    SnapshotPerDrawApi api;
    FakeVideoWindow window(kW, kH);
    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
    engine.SetOpenRecording(path);
    engine.SetSpeedIndex(road == Road::SlowPlay ? 8 : road == Road::FastPlay ? 3 : 0);
    for (int turn = 0; turn < 4000 && !engine.IsEndOfFile(); ++turn) {
        switch (road) {
        case Road::Play:
        case Road::SlowPlay:
        case Road::FastPlay: engine.SetPlayState(PLAY_STATE_PLAY); break;
        case Road::NextFrame: engine.SetPlayState(PLAY_STATE_STEP_FORWARD); break;
        case Road::Reverse: engine.SetPlayState(PLAY_STATE_REVERSE); break;
        case Road::PreviousFrame:
            if (engine.GetPlayState() != PLAY_STATE_STEP_BACKWARD)
                engine.SetPlayState(PLAY_STATE_STEP_BACKWARD);
            break;
        }
        clock.Advance(backwards ? 7 : 500);
        const size_t before = api.snapshots.size();
        if (backwards)
            engine.ReverseRender();
        else
            engine.ForwardRender();
        engine.FinishStep();
        for (size_t i = before; i < api.snapshots.size(); ++i) {
            out.times.push_back(engine.GetPictureTime());
            out.textTimes.push_back(engine.GetLastFrameTime());
        }
    }
    out.ended = engine.IsEndOfFile();
    out.snapshots = std::move(api.snapshots);
    BYTE* bmp = nullptr;
    if (engine.GrabPicture(nullptr, &bmp, nullptr) == 1)
        out.capture = TakeSnapshotImage(bmp);
    return out;
}

struct StreamCase {
    const char* file;
    int group;  // pictures from one key picture to the next
    bool parameterSetsApart;
};

class BFrameRoads : public ::testing::TestWithParam<StreamCase> {
protected:
    void SetUp() override { lumivo::SetClock(&clock); }
    void TearDown() override { lumivo::SetClock(nullptr); }
    lumivo::ManualClock clock{5000};
};

}  // namespace

// Every road a user takes through a recording shows what libavcodec shows
// of its stream, in display order (backwards: newest first), each picture
// under the time of its own record; fast play shows the key pictures; the
// capture at the end is the picture on screen.
TEST_P(BFrameRoads, EveryPictureInDisplayOrderUnderItsOwnTime) {
    const StreamCase& sc = GetParam();
    const Frames aus = FixturePayloads(sc.file);
    ASSERT_EQ(aus.size() % size_t(sc.group), 0u);
    const Reference ref = ReferencePictures(aus);
    ASSERT_EQ(ref.snapshots.size(), aus.size()) << "libavcodec shows every picture";
    const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
    auto ownTime = [&](size_t picture) { return start + ref.unit[picture] / kFps; };

    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        TempDir dir;
        ClipSpec clip = H264Clip(start, int(aus.size()) / kFps, kFps, sc.group, kW, kH, aus);
        AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
        clip.parameterSetsApart = sc.parameterSetsApart;
        const std::string path = dir.File("1.dat");
        ASSERT_TRUE(WriteRecording(path, format, MakeClip(clip)));
        for (Road road : {Road::Play, Road::SlowPlay, Road::NextFrame, Road::Reverse, Road::PreviousFrame,
                          Road::FastPlay}) {
            SCOPED_TRACE(std::string(sc.file) + (sc.parameterSetsApart ? ", parameter sets apart" : "") +
                         (format == RECORDING_FORMAT_TOVRA ? ", 176-byte" : ", 300-byte") + ", " + RoadName(road));
            const Shown shown = Follow(path, format, road, clock);
            EXPECT_TRUE(shown.ended) << "the road ends at the recording's end";
            std::vector<size_t> want;
            for (size_t i = 0; i < ref.snapshots.size(); ++i)
                if (road != Road::FastPlay || ref.unit[i] % sc.group == 0)
                    want.push_back(i);
            if (road == Road::Reverse || road == Road::PreviousFrame)
                std::reverse(want.begin(), want.end());
            size_t same = 0;
            for (size_t i = 0; i < std::min(want.size(), shown.snapshots.size()); ++i)
                same += shown.snapshots[i] == ref.snapshots[want[i]];
            EXPECT_EQ(shown.snapshots.size(), want.size()) << same << " shown in their place";
            EXPECT_EQ(same, want.size()) << "pictures shown in their place";
            for (size_t i = 0; i < std::min(want.size(), shown.times.size()); ++i) {
                EXPECT_EQ(shown.times[i], ownTime(want[i])) << "picture " << want[i];
                EXPECT_EQ(shown.textTimes[i], ownTime(want[i])) << "text over picture " << want[i];
            }
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(shown.capture == ref.snapshots[want.back()]) << "the capture is the picture on screen";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, BFrameRoads,
                         ::testing::Values(StreamCase{"h264_ibbp_main_352x240.h264", 10, false},
                                           StreamCase{"h264_ibbp_high_352x240.h264", 10, false},
                                           StreamCase{"h264_pyramid_main_352x240.h264", 10, false},
                                           StreamCase{"h264_pyramid_high_352x240.h264", 10, false},
                                           StreamCase{"h264_ibbp_main_352x240.h264", 10, true},
                                           StreamCase{"h264_352x240.h264", 5, true},
                                           StreamCase{"h264_352x240.h264", 5, false}));

// A frame inside a group that gives no picture (its slices cut short, or
// gone): reverse play shows what forward play shows of that recording,
// newest first, picture for picture, each under the same time.
TEST(BFrameRoadsDamaged, ReverseShowsWhatForwardShows) {
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    struct Case {
        const char* file;
        int group;
        size_t unit;  // the damaged frame, inside the second group
        bool cut;     // its slices cut short, or the whole frame lost but its delimiter
    };
    for (const Case& c : {Case{"h264_352x240.h264", 5, 7, true}, Case{"h264_352x240.h264", 5, 7, false},
                          Case{"h264_ibbp_main_352x240.h264", 10, 14, true},
                          Case{"h264_pyramid_high_352x240.h264", 10, 11, true}}) {
        Frames aus = FixturePayloads(c.file);
        ASSERT_GT(aus.size(), c.unit);
        std::vector<uint8_t>& damaged = aus[c.unit];
        damaged.resize(c.cut ? damaged.size() / 2 : 6);
        const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            SCOPED_TRACE(std::string(c.file) + " frame " + std::to_string(c.unit) + (c.cut ? " cut short" : " lost") +
                         (format == RECORDING_FORMAT_TOVRA ? ", 176-byte" : ", 300-byte"));
            TempDir dir;
            ClipSpec clip = H264Clip(start, int(aus.size()) / kFps, kFps, c.group, kW, kH, aus);
            AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
            const std::string path = dir.File("1.dat");
            ASSERT_TRUE(WriteRecording(path, format, MakeClip(clip)));
            const Shown forward = Follow(path, format, Road::Play, clock);
            const Shown backward = Follow(path, format, Road::Reverse, clock);
            EXPECT_TRUE(forward.ended && backward.ended);
            EXPECT_GE(forward.snapshots.size(), aus.size() / 2);
            ASSERT_EQ(backward.snapshots.size(), forward.snapshots.size());
            // Concealment draws on what the decoder met before the group's
            // key frame, so the damaged group's pictures may differ in their
            // concealed parts; every other picture is the same.
            const size_t groupStart = c.unit / size_t(c.group) * size_t(c.group);
            for (size_t i = 0; i < forward.snapshots.size(); ++i) {
                const size_t j = forward.snapshots.size() - 1 - i;
                if (j < groupStart || j >= groupStart + size_t(c.group))
                    EXPECT_TRUE(backward.snapshots[i] == forward.snapshots[j]) << "picture " << j << " shown forwards";
                EXPECT_EQ(backward.times[i], forward.times[j]) << "picture " << j << " shown forwards";
            }
        }
    }
    lumivo::SetClock(nullptr);
}
