// Forward play: pacing, what is read at each speed, decoding and drawing,
// sound, the end of a recording and single steps.
#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>

#include "engine_harness.h"
#include "playback/PlayState.h"
#include "platform/PictureMemory.h"

using testsupport::FakeFrameSource;

namespace {

// A video frame every step, with an audio frame after each video frame.
std::vector<FakeFrameSource::Frame> WithAudio(int groups, int groupLength) {
    std::vector<FakeFrameSource::Frame> out;
    for (const auto& v : FakeFrameSource::Groups(groups, groupLength)) {
        out.push_back(v);
        FakeFrameSource::Frame a;
        a.mediaKind = MEDIA_KIND_AUDIO;
        a.codec = REC_AUDIO_G726;
        a.time = v.time;
        a.payloadSize = 800;
        out.push_back(a);
    }
    return out;
}

}  // namespace

TEST(ForwardRender, FirstFrameAtOnceThenStrictPacing) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 10, 25);
    h.engine->SetPlayState(PLAY_STATE_PLAY);
    EXPECT_NE(h.engine->ForwardRender(), -1);  // the empty record of a new engine is not paced
    const size_t reads = h.src.modes.size();
    EXPECT_EQ(h.engine->ForwardRender(), -1);  // after a video frame: paced from the engine's start
    h.clock.Advance(40);
    EXPECT_EQ(h.engine->ForwardRender(), -1);  // exactly the interval still waits
    EXPECT_EQ(h.src.modes.size(), reads);      // and nothing is read while waiting
    h.clock.Advance(1);
    EXPECT_NE(h.engine->ForwardRender(), -1);
    // The next frame is due 40 ms after this one was due, not after it was
    // read: the millisecond the read came late is not added on.
    h.clock.Advance(39);
    EXPECT_EQ(h.engine->ForwardRender(), -1);
    h.clock.Advance(1);
    EXPECT_NE(h.engine->ForwardRender(), -1);
    EXPECT_EQ(h.src.modes.size(), reads + 2);
    EXPECT_EQ(h.Drawn(), (std::vector<int>{0, 1, 2}));
}

TEST(ForwardRender, SpeedChangesTheInterval) {
    struct Case {
        int index;
        uint32_t interval;
        int group;
    } cases[] = {
        {0, 40, 200}, {1, 20, 200}, {8, 80, 200}, {13, 2560, 200},
        {2, 20, 2},  // x4 goes on to the next key frame: two frames on
        {3, 40, 8},  // x8 likewise, eight frames on
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(200 / c.group, c.group, 25);
        h.engine->SetPlayState(PLAY_STATE_PLAY);
        h.engine->SetSpeedIndex(c.index);
        ASSERT_NE(h.engine->ForwardRender(), -1);
        for (int i = 0; i < 2; ++i) {
            // Read at 1 ms past each due time: 0 + interval, then 0 + 2 intervals.
            h.clock.Advance(i == 0 ? c.interval : c.interval - 1);
            EXPECT_EQ(h.engine->ForwardRender(), -1) << c.index;
            h.clock.Advance(1);
            EXPECT_NE(h.engine->ForwardRender(), -1) << c.index;
        }
    }
}

TEST(ForwardRender, NoPacingAfterAudioOrWithoutFrameRate) {
    EngineHarness h;
    h.src.frames = WithAudio(1, 4);
    h.src.frames[0].frameRate = 0;
    h.engine->SetPlayState(PLAY_STATE_PLAY);
    EXPECT_NE(h.engine->ForwardRender(), -1);  // video without a frame rate
    EXPECT_NE(h.engine->ForwardRender(), -1);  // audio: read at once
    EXPECT_NE(h.engine->ForwardRender(), -1);  // video at 25: read at once after audio
    EXPECT_EQ(h.engine->ForwardRender(), -1);  // now the pace holds
}

TEST(ForwardRender, ReadPatternAtEightTimes) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(4, 4, 25);  // keys at 0, 4, 8, 12
    h.Run(PLAY_STATE_PLAY, 1);                         // frame 0
    h.engine->SetSpeedIndex(3);
    h.src.modes.clear();
    h.Run(PLAY_STATE_PLAY, 3);
    const std::vector<int> step = {READ_SKIP, READ_SKIP, READ_SKIP, READ_NEXT};
    std::vector<int> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), step.begin(), step.end());
    EXPECT_EQ(h.src.modes, expected);
    // Frames 4, 8, 12 are the keys: all drawn; nothing else was decoded.
    EXPECT_EQ(h.Drawn(), (std::vector<int>{0, 4, 8, 12}));
}

// Fast play with a sound frame after every picture: each step passes over
// k - 1 frames and reads on towards the next key frame, which it shows
// wherever the frames passed over end; steps that stop short of it on the
// way show the time they reached.
TEST(ForwardRender, FastPlayLandsOnEveryKeyFrameItReaches) {
    struct Case {
        int index;
        std::vector<int> drawn;  // frames in the recording (a picture every other frame)
    } cases[] = {
        {2, {0, 8, 16, 24, 32, 40}},  // x4 to x16: every key frame
        {3, {0, 8, 16, 24, 32, 40}},
        {4, {0, 8, 16, 24, 32, 40}},
        {5, {0, 16, 32}},  // x32: sixteen frames on, every other key frame
        {6, {0, 32}},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        for (const auto& v : FakeFrameSource::Groups(6, 4, 1)) {  // pictures 1 s apart
            h.src.frames.push_back(v);
            FakeFrameSource::Frame a = v;
            a.mediaKind = MEDIA_KIND_AUDIO;
            h.src.frames.push_back(a);
        }
        h.Run(PLAY_STATE_PLAY, 1);  // key frame 0 at x1
        h.engine->SetSpeedIndex(c.index);
        std::vector<LocalSeconds> times;
        for (int i = 0; i < 100 && !h.engine->IsEndOfFile(); ++i) {
            h.clock.Advance(100000);
            const LocalSeconds t = h.engine->ForwardRender();
            if (t != -1)
                times.push_back(t);
        }
        EXPECT_EQ(h.Drawn(), c.drawn) << "index " << c.index;
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "index " << c.index;
        for (size_t i = 1; i < c.drawn.size(); ++i)
            EXPECT_NE(std::find(times.begin(), times.end(), 1000 + c.drawn[i] / 2), times.end())
                << "index " << c.index << ": the time of picture " << c.drawn[i];
        for (const auto& d : h.api.Decodes())
            EXPECT_EQ(d.frameType, 1) << "index " << c.index;
    }
}

// What forward play shows at each speed, from a key frame on screen at x1:
// x2 and every slow speed show every frame; from x4 up each step passes
// over k - 1 frames (k = 2 ... 32) and shows the key frame after them.
TEST(ForwardRender, PicturesDrawnAtEverySpeed) {
    struct Case {
        int index;
        int step;         // frames from one picture to the next
        bool everyFrame;  // inter frames decoded and drawn
    } cases[] = {
        {0, 1, true},    {1, 1, true},    {2, 10, false}, {3, 10, false}, {4, 10, false},
        {5, 20, false},  {6, 40, false},  {7, 1, true},   {8, 1, true},   {9, 1, true},
        {10, 1, true},   {11, 1, true},   {12, 1, true},  {13, 1, true},
    };
    const int kGroup = 10, kLast = 160;  // key frames at 0, 10, 20, ...
    for (const Case& c : cases) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(20, kGroup, 25);
        h.Run(PLAY_STATE_PLAY, 1);  // key frame 0 at x1
        h.engine->SetSpeedIndex(c.index);
        while (h.src.pos <= kLast)
            h.Run(PLAY_STATE_PLAY, 1, 5000);
        std::vector<int> expected;
        for (int f = 0; f <= kLast; f += c.step)
            if (c.everyFrame || f % kGroup == 0)
                expected.push_back(f);
        EXPECT_EQ(h.Drawn(), expected) << "index " << c.index;
        EXPECT_TRUE(h.InterFramesFollowTheirReference()) << "index " << c.index;
        for (const auto& d : h.api.Decodes())
            EXPECT_FALSE(d.refused) << "index " << c.index;
    }
}

// A 10-frame group played at x2 shows its 10 pictures; going back to x1
// goes on with the next frame, not the next key frame.
TEST(ForwardRender, TwoTimesShowsEveryFrameAndBackToOneGoesOn) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 10, 25);
    h.engine->SetSpeedIndex(1);
    h.Run(PLAY_STATE_PLAY, 10);
    EXPECT_EQ(h.Drawn(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    EngineHarness g;
    g.src.frames = FakeFrameSource::Groups(2, 10, 25);
    g.Run(PLAY_STATE_PLAY, 3);  // 0, 1, 2 at x1
    g.engine->SetSpeedIndex(1);
    g.Run(PLAY_STATE_PLAY, 3);  // 3, 4, 5 at x2
    g.engine->SetSpeedIndex(0);
    g.Run(PLAY_STATE_PLAY, 2);  // 6, 7 at x1 again
    EXPECT_EQ(g.Drawn(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(g.InterFramesFollowTheirReference());
}

TEST(ForwardRender, SoundOnlyAtOwnPace) {
    for (int index = 0; index < lumivo::kSpeedCount; ++index) {
        for (int state : {PLAY_STATE_PLAY, PLAY_STATE_STEP_FORWARD}) {
            EngineHarness h;
            h.src.frames = WithAudio(1, 2);
            h.engine->SetPlayState(state);
            h.engine->SetSpeedIndex(index);
            for (int i = 0; i < 4; ++i) {
                h.clock.Advance(100000);
                h.engine->ForwardRender();
            }
            const bool heard = !h.api.AudioPackets().empty();
            EXPECT_EQ(heard, state == PLAY_STATE_PLAY && (index == 0 || index == 7))
                << "index " << index << " state " << state;
            if (heard) {
                EXPECT_EQ(h.api.AudioPackets()[0].codec, AUDIO_CODEC_G726_KESH);
            }
        }
    }
}

TEST(ForwardRender, StepReadsWithStepModeAtOnceAfterPause) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 10, 25);
    h.Run(PLAY_STATE_PLAY, 2);
    h.engine->SetPlayState(PLAY_STATE_PAUSE);
    h.src.modes.clear();
    h.engine->SetPlayState(PLAY_STATE_STEP_FORWARD);
    EXPECT_NE(h.engine->ForwardRender(), -1);  // at once: the pause restarted the pacing
    h.engine->FinishStep();
    EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_PAUSE);
    EXPECT_EQ(h.src.modes, std::vector<int>{READ_STEP});
    // A second step right after it shows the next frame too, and pauses again.
    h.engine->SetPlayState(PLAY_STATE_STEP_FORWARD);
    EXPECT_NE(h.engine->ForwardRender(), -1);
    h.engine->FinishStep();
    EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_PAUSE);
    EXPECT_EQ(h.Drawn(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(ForwardRender, KeyAndInterFramesGoToTheLibraryInSequence) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 3, 25);
    h.src.frames[0].codec = REC_VIDEO_MPEG4;
    h.Run(PLAY_STATE_PLAY, 6);
    const auto decodes = h.api.Decodes();
    ASSERT_EQ(decodes.size(), 6u);
    const int types[] = {1, 2, 2, 1, 2, 2};
    const int indexes[] = {0, 1, 2, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(decodes[i].frameType, types[i]) << i;
        EXPECT_EQ(decodes[i].frameIndex, indexes[i]) << i;
        EXPECT_EQ(decodes[i].codec, i == 0 ? VIDEO_CODEC_MPEG4 : VIDEO_CODEC_H264) << i;
    }
    EXPECT_EQ(h.api.LiveBlocks(), 0);  // forward pictures live only for their step
}

TEST(ForwardRender, FailedDecodeStillAttemptsTheDraw) {
    EngineHarness h;
    h.api.failDecodes = true;
    h.src.frames = FakeFrameSource::Groups(1, 2, 25);
    h.Run(PLAY_STATE_PLAY, 2);
    const auto draws = h.api.Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[0].pixels.empty());
}

TEST(ForwardRender, NoRecordStopsPlayback) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 2, 25);
    h.src.nullPastEnd = true;
    h.Run(PLAY_STATE_PLAY, 3);
    EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_STOP);
    EXPECT_EQ(h.engine->ForwardRender(), -1);
}

// After fast play passed over inter frames, an inter frame must not be
// decoded against the stale picture: it waits for the next key frame.
TEST(ForwardRender, FastPlayLeavesInterFramesUndecodedUntilTheNextKeyFrame) {
    struct Case {
        int fastIndex;
        int fastSteps;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {2, 2}};
    for (const Case& c : cases) {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(4, 10, 25);
        h.Run(PLAY_STATE_PLAY, 2);  // frames 0, 1
        h.engine->SetSpeedIndex(c.fastIndex);
        h.Run(PLAY_STATE_PLAY, c.fastSteps == 0 ? 3 : c.fastSteps);
        h.engine->SetSpeedIndex(0);
        h.Run(PLAY_STATE_PLAY, 25);
        EXPECT_TRUE(h.InterFramesFollowTheirReference()) << "index " << c.fastIndex;
        const auto drawn = h.Drawn();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back(), static_cast<int>(h.src.pos) - 1) << "playback goes on after the next key frame";
    }
}

TEST(ForwardRender, EndRecordSetsTheFlagButShowsNoTime) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 3, 25, 1709649005);  // 2024-03-05 14:30:05
    h.engine->SetFileName("/card/12.dat");
    h.Run(PLAY_STATE_PLAY, 3);
    EXPECT_FALSE(h.engine->IsEndOfFile());
    h.clock.Advance(1000);
    EXPECT_EQ(h.engine->ForwardRender(), -1);
    EXPECT_TRUE(h.engine->IsEndOfFile());
    EXPECT_EQ(h.engine->GetLastFrameTime(), 1709649005);
    EXPECT_EQ(h.engine->GetCurrentFrameTime(), 1709649005);
    // The panel refreshes the text from the current frame after the end.
    h.engine->UpdateOsd(h.engine->GetCurrentFrameTime());
    const auto osd = h.api.OsdItems();
    ASSERT_FALSE(osd.empty());
    EXPECT_EQ(osd.begin()->second.text, "2024.03.05 TUE PM 02:30:05 12.dat");
}

TEST(ForwardRender, ReverseCommandAfterTheForwardEndWorks) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(2, 3, 25);
    h.Run(PLAY_STATE_PLAY, 7);  // six frames and the end
    ASSERT_TRUE(h.engine->IsEndOfFile());
    h.api.ClearRecords();
    h.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);
    EXPECT_FALSE(h.engine->IsEndOfFile());
    h.clock.Advance(1000);
    EXPECT_NE(h.engine->ReverseRender(), -1);
    EXPECT_EQ(h.Drawn(), std::vector<int>{4});  // the picture before the one on screen
    // And the other way round: forward play clears an end met backwards.
    h.Run(PLAY_STATE_REVERSE, 20);
    ASSERT_TRUE(h.engine->IsEndOfFile());
    h.engine->SetPlayState(PLAY_STATE_PLAY);
    EXPECT_FALSE(h.engine->IsEndOfFile());
}

TEST(ForwardRender, SkipMeetingTheEndBecomesTheCurrentFrame) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(1, 2, 25);
    h.engine->SetSpeedIndex(3);  // three skips per read
    h.engine->SetPlayState(PLAY_STATE_PLAY);
    h.clock.Advance(1000);
    EXPECT_EQ(h.engine->ForwardRender(), -1);
    EXPECT_TRUE(h.engine->IsEndOfFile());
    EXPECT_EQ(h.src.modes, (std::vector<int>{READ_SKIP, READ_SKIP, READ_SKIP}));
    h.clock.Advance(1000);
    h.engine->ForwardRender();  // the end stops further skipping
    EXPECT_EQ(h.src.modes.back(), READ_NEXT);
}

TEST(ForwardRender, FirstForwardReadClearsReverseQueues) {
    EngineHarness h;
    h.src.frames = FakeFrameSource::Groups(4, 5, 25);
    h.src.pos = 15;
    h.RunPictures(PLAY_STATE_REVERSE, 2);  // draws 14, 13; 10..12 and 5..9 wait
    ASSERT_GT(h.engine->QueuedPictureCount(), 0u);
    h.api.ClearRecords();
    h.Run(PLAY_STATE_PLAY, 3);
    EXPECT_EQ(h.engine->QueuedPictureCount(), 0u);
    EXPECT_EQ(h.api.LiveBlocks(), 0);
    // Reverse play had read back to frame 5; forward play goes on from the
    // picture on screen, and reverse play again from the one before it,
    // without the pictures left from before.
    EXPECT_EQ(h.Drawn(), (std::vector<int>{14, 15, 16}));
    h.api.ClearRecords();
    h.RunPictures(PLAY_STATE_REVERSE, 3);
    EXPECT_EQ(h.Drawn(), (std::vector<int>{15, 14, 13}));
}

// Forward play decodes every picture straight into one buffer of the
// engine's and draws it from there: no picture block is made or copied per
// picture, and a new buffer is made only for a new picture size.
TEST(ForwardRender, PicturesAreDecodedIntoOneBufferOfTheEngines) {
    const lumivo::PictureMemoryCounts before = lumivo::GetPictureMemoryCounts();
    {
        EngineHarness h;
        h.src.frames = FakeFrameSource::Groups(4, 5, 25);
        for (size_t i = 10; i < h.src.frames.size(); ++i) {  // the last two groups are larger
            h.src.frames[i].width = 352;
            h.src.frames[i].height = 288;
        }
        // Single steps, reverse play and forward play again between the plain steps.
        h.Run(PLAY_STATE_PLAY, 8);
        h.engine->SetPlayState(PLAY_STATE_STEP_FORWARD);
        h.engine->ForwardRender();
        h.engine->FinishStep();
        h.Run(PLAY_STATE_PLAY, 11);
        std::vector<int> all;
        for (int i = 0; i < 20; ++i)
            all.push_back(i);
        ASSERT_EQ(h.Drawn(), all);
        EXPECT_EQ(h.api.CountCalls("MediaDecodeVideo"), 0) << "no picture block of the library's";
        EXPECT_EQ(h.api.CountCalls("MediaFreeBuffer"), 0);
        std::set<const BYTE*> small, large;
        const auto decodes = h.api.Decodes();
        for (size_t i = 0; i < decodes.size(); ++i)
            (decodes[i].width == 176 ? small : large).insert(decodes[i].target);
        EXPECT_EQ(small.size(), 1u);
        EXPECT_EQ(large.size(), 1u);
        EXPECT_EQ(small.count(nullptr) + large.count(nullptr), 0u);
        for (const auto& d : h.api.Draws())
            EXPECT_EQ(d.source, *(d.width == 176 ? small : large).begin()) << "drawn from where it was decoded";
        const lumivo::PictureMemoryCounts during = lumivo::GetPictureMemoryCounts();
        EXPECT_EQ(during.made - before.made, 2) << "one buffer per picture size";
        EXPECT_EQ(during.live - before.live, 1) << "the buffer of the old size is gone";
    }
    EXPECT_EQ(lumivo::GetPictureMemoryCounts().live, before.live) << "freed with the engine";
}

// Play paces from its first picture on after Stop (the recording opened
// again at its start) or Pause, whatever the step before the press waited
// for: here Play from the paused first picture took some turns, the first
// reading only the sound record after the picture, before the press.
TEST(ForwardRender, PlayAfterStopOrPausePacesFromItsFirstPicture) {
    for (int press : {PLAY_STATE_STOP, PLAY_STATE_PAUSE}) {
        for (int turnsBefore : {0, 1, 2, 5}) {
            SCOPED_TRACE(std::string(press == PLAY_STATE_STOP ? "Stop" : "Pause") + " after turns " +
                         std::to_string(turnsBefore));
            EngineHarness h;
            h.src.frames = WithAudio(2, 10);
            h.engine->SetPlayState(PLAY_STATE_STEP_FORWARD);  // the first picture, shown paused
            ASSERT_NE(h.engine->ForwardRender(), -1);
            h.engine->FinishStep();
            h.engine->SetPlayState(PLAY_STATE_PAUSE);
            ASSERT_EQ(h.Drawn(), std::vector<int>{0});
            h.engine->SetPlayState(PLAY_STATE_PLAY);
            for (int i = 0; i < turnsBefore; ++i) {
                h.engine->ForwardRender();
                h.clock.Advance(1);
            }
            if (press == PLAY_STATE_STOP) {
                h.engine->ClearFrameQueues();
                h.engine->SetPlayState(PLAY_STATE_STOP);
                // Play opens the recording again at its start.
                h.engine->SetPlayState(PLAY_STATE_IDLE);
                h.engine->ResetCurrentFrame();
                h.engine->ClearFrameQueues();
                h.src.pos = 0;
            } else {
                h.engine->SetPlayState(PLAY_STATE_PAUSE);
            }
            h.engine->SetPlayState(PLAY_STATE_PLAY);
            const size_t before = h.Drawn().size();
            std::vector<uint32_t> at;
            for (int ms = 0; ms < 200 && at.size() < 4; ++ms) {
                h.engine->ForwardRender();
                for (size_t n = h.Drawn().size(); before + at.size() < n;)
                    at.push_back(h.clock.NowMs());
                h.clock.Advance(1);
            }
            ASSERT_EQ(at.size(), 4u);
            const std::vector<int> all = h.Drawn();
            const std::vector<int> drawn(all.begin() + long(before), all.end());
            const int first = press == PLAY_STATE_STOP ? 0 : drawn[0];
            EXPECT_EQ(drawn, (std::vector<int>{first, first + 2, first + 4, first + 6}));  // sound records between
            for (size_t i = 1; i < at.size(); ++i)
                EXPECT_NEAR(double(at[i] - at[i - 1]), 40.0, 2.0) << "picture " << i;
        }
    }
}
