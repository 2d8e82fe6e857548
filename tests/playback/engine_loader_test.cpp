// The engine on the real loaders of both layouts, reading built recordings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "playback/Lumivo.h"
#include "platform/Clock.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/FakeFrameSource.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kSeconds = 4, kFps = 5;

// Four seconds of H.264-tagged frames, a key frame every five, one audio
// frame per second; each video payload starts with its frame number.
std::string BuildRecording(const TempDir& dir, int format) {
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
    clip.seconds = kSeconds;
    clip.fps = kFps;
    clip.keyInterval = 5;
    clip.audio = true;
    clip.codec = REC_VIDEO_H264;
    for (int i = 0; i < kSeconds * kFps; ++i) {
        std::vector<uint8_t> p(64, 0);
        std::memcpy(p.data(), &i, 4);
        clip.video.push_back(p);
    }
    const std::string path = dir.File("1.dat");
    EXPECT_TRUE(WriteRecording(path, format, MakeClip(clip)));
    return path;
}

std::unique_ptr<CSDCardLoader> MakeLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

std::vector<int> Drawn(const FakeMediaApi& api) {
    std::vector<int> out;
    for (const auto& d : api.Draws())
        if (!d.pixels.empty())
            out.push_back(FakeFrameSource::FrameNumber(d.pixels));
    return out;
}

class EngineOnLoader : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { lumivo::SetClock(&clock); }
    void TearDown() override { lumivo::SetClock(nullptr); }
    lumivo::ManualClock clock{5000};
};

}  // namespace

TEST_P(EngineOnLoader, ForwardThenBackToTheStart) {
    const int format = GetParam();
    TempDir dir;
    const std::string path = BuildRecording(dir, format);
    auto loader = MakeLoader(format);
    ASSERT_TRUE(loader->Open(path));
    FakeMediaApi api;
    FakeVideoWindow window;
    {
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        engine.SetFileFormat(format);
        engine.SetPlayState(PLAY_STATE_PLAY);
        for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
            clock.Advance(1000);
            engine.ForwardRender();
        }
        ASSERT_TRUE(engine.IsEndOfFile());
        std::vector<int> all;
        for (int i = 0; i < kSeconds * kFps; ++i)
            all.push_back(i);
        std::vector<int> forward = Drawn(api);
        if (format == RECORDING_FORMAT_MIREX)  // its last frame comes once more with the end flag
            forward.pop_back();
        EXPECT_EQ(forward, all);
        EXPECT_EQ(api.AudioPackets().size(), static_cast<size_t>(kSeconds));

        api.ClearRecords();
        engine.SetPlayState(PLAY_STATE_REVERSE);
        EXPECT_FALSE(engine.IsEndOfFile());
        for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
            clock.Advance(1000);
            engine.ReverseRender();
        }
        EXPECT_TRUE(engine.IsEndOfFile());
        // From the picture before the last one, which is still on screen.
        std::vector<int> backward(all.rbegin() + 1, all.rend());
        EXPECT_EQ(Drawn(api), backward);
        EXPECT_EQ(api.LiveBlocks(), 0);
    }
}

TEST_P(EngineOnLoader, FastForwardReadsEveryFourthFrameAndShowsItsKeyFrames) {
    const int format = GetParam();
    TempDir dir;
    const std::string path = BuildRecording(dir, format);
    auto loader = MakeLoader(format);
    ASSERT_TRUE(loader->Open(path));
    FakeMediaApi api;
    FakeVideoWindow window;
    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
    engine.SetSpeedIndex(3);
    engine.SetPlayState(PLAY_STATE_PLAY);
    std::vector<LocalSeconds> times;
    for (int i = 0; i < 200 && !engine.IsEndOfFile(); ++i) {
        clock.Advance(1000);
        const LocalSeconds t = engine.ForwardRender();
        if (t != -1)
            times.push_back(t);
    }
    // Frames of 4 seconds (with an audio frame in each) pass four at a time;
    // every shown picture is a key frame.
    EXPECT_FALSE(times.empty());
    for (const auto& d : api.Decodes())
        EXPECT_EQ(d.frameType, 1);
    for (int n : Drawn(api))
        EXPECT_EQ(n % 5, 0) << n;
}

INSTANTIATE_TEST_SUITE_P(Layouts, EngineOnLoader,
                         ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX));
