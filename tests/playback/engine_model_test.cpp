// The engine's model: speeds and their texts, states, codec mapping, skip
// tables, file name, volume and the media object's set-up.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "playback/PlayState.h"

using namespace lumivo;

// Indices 0 to 6 double from 1 x to 64 x and 7 to 13 halve from 1/1 x to 1/64 x; an index just
// outside either end, -1 or 14, gives an empty text instead of reading past the table.
TEST(SpeedTable, TextsForEveryIndex) {
    const char* expected[kSpeedCount] = {"1 x",   "2 x",   "4 x",   "8 x",    "16 x",   "32 x",   "64 x",
                                         "1/1 x", "1/2 x", "1/4 x", "1/8 x", "1/16 x", "1/32 x", "1/64 x"};
    for (int i = 0; i < kSpeedCount; ++i)
        EXPECT_EQ(SpeedText(i), expected[i]) << i;
    EXPECT_EQ(SpeedText(-1), "");
    EXPECT_EQ(SpeedText(14), "");
}

// The cases trace StepSpeed: without slow it counts up through the fast speeds and wraps 6 to 0,
// and from a slow index such as 9 or 13 it goes back to 0; with slow while playing it also counts
// up, crossing 6 to 7, and wraps 13 back to 7; while paused, slow jumps to 8 from 0 and from 12.
TEST(SpeedTable, StepSpeedTransitions) {
    struct Case {
        int state, from;
        bool slow;
        int to;
    } cases[] = {
        {PLAY_STATE_PLAY, 5, false, 6},   {PLAY_STATE_PLAY, 6, false, 0},  {PLAY_STATE_PLAY, 9, false, 0},
        {PLAY_STATE_PLAY, 0, false, 1},   {PLAY_STATE_PLAY, 0, true, 1},   {PLAY_STATE_PLAY, 6, true, 7},
        {PLAY_STATE_PLAY, 12, true, 13},  {PLAY_STATE_PLAY, 13, true, 7},  {PLAY_STATE_REVERSE, 3, true, 4},
        {PLAY_STATE_PAUSE, 0, true, 8},   {PLAY_STATE_PAUSE, 12, true, 8}, {PLAY_STATE_REVERSE, 13, false, 0},
    };
    // One engine serves every case, so each case sets both the state and the index it starts from.
    EngineHarness h;
    for (const Case& c : cases) {
        // The state is set before the index because entering PAUSE clears the speed index to 0,
        // which would overwrite c.from if the order were swapped.
        h.engine->SetPlayState(c.state);
        h.engine->SetSpeedIndex(c.from);
        h.engine->StepSpeed(c.slow);
        EXPECT_EQ(h.engine->GetSpeedIndex(), c.to) << "state " << c.state << " from " << c.from << " slow " << c.slow;
    }
}

// Only PAUSE and STOP clear both the speed index and the last render time to 0; play, reverse, a
// forward step and idle leave them as they were.
TEST(SpeedTable, PauseAndStopResetSpeedAndPacing) {
    EngineHarness h;
    for (int state : {PLAY_STATE_PLAY, PLAY_STATE_REVERSE, PLAY_STATE_STEP_FORWARD, PLAY_STATE_IDLE}) {
        h.engine->SetSpeedIndex(4);
        h.engine->SetLastRender(1234);
        h.engine->SetPlayState(state);
        EXPECT_EQ(h.engine->GetSpeedIndex(), 4) << state;
        EXPECT_EQ(h.engine->GetLastRender(), 1234u) << state;
    }
    for (int state : {PLAY_STATE_PAUSE, PLAY_STATE_STOP}) {
        h.engine->SetSpeedIndex(4);
        h.engine->SetLastRender(1234);
        h.engine->SetPlayState(state);
        EXPECT_EQ(h.engine->GetSpeedIndex(), 0) << state;
        EXPECT_EQ(h.engine->GetLastRender(), 0u) << state;
    }
}

// The engine starts in STOP, so the test pauses first to make the STOP a change; a single counted
// call shows that PAUSE tells the owner nothing and STOP tells it once.
TEST(SpeedTable, StopTellsTheOwner) {
    struct Owner : IPlayerOwner {
        int stops = 0;
        void OnPlayerStopped() override { ++stops; }
    } owner;
    EngineHarness h;
    h.engine->SetOwner(&owner);
    h.engine->SetPlayState(PLAY_STATE_PAUSE);
    h.engine->SetPlayState(PLAY_STATE_STOP);
    EXPECT_EQ(owner.stops, 1);
}

// The playback thread's turn: reverse, then forward render, then the step
// ends. A step pressed after the renders read the state is the next turn's.
TEST(SpeedTable, FinishStepPausesOnlyAStepTheRenderActedOn) {
    EngineHarness h;
    h.src.frames = testsupport::FakeFrameSource::Groups(2, 5);
    // The position starts at 7 and each round steps back once, so the two rounds draw 6 and then
    // 5.
    h.src.pos = 7;
    h.engine->SetPlayState(PLAY_STATE_PAUSE);
    // Set after the pause, which would clear it; a non-zero index lets the checks below show that
    // FinishStep's pause keeps the speed and the last render time, unlike SetPlayState(PAUSE).
    h.engine->SetSpeedIndex(9);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // While paused neither render acts and both return -1, so the step pressed next has not
        // been served.
        EXPECT_EQ(h.engine->ReverseRender(), -1);
        EXPECT_EQ(h.engine->ForwardRender(), -1);
        h.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);  // pressed now
        // No render has read this step yet, so FinishStep must leave it for the next turn instead
        // of turning it into a pause.
        h.engine->FinishStep();
        EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_STEP_BACKWARD);
        h.clock.Advance(100);
        // This reverse render serves the pressed step, and only after it does FinishStep end the
        // step.
        EXPECT_NE(h.engine->ReverseRender(), -1);
        h.engine->SetLastRender(555);
        h.engine->FinishStep();
        EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_PAUSE);
        EXPECT_EQ(h.engine->GetSpeedIndex(), 9);
        EXPECT_EQ(h.engine->GetLastRender(), 555u);
    }
    EXPECT_EQ(h.Drawn(), (std::vector<int>{6, 5}));
    // Another command came between the step and its end.
    h.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);
    h.clock.Advance(100);
    EXPECT_NE(h.engine->ReverseRender(), -1);
    // A new command replaces the step after its render and before FinishStep; FinishStep only
    // pauses a step still in place, so PLAY stays.
    h.engine->SetPlayState(PLAY_STATE_PLAY);
    h.engine->FinishStep();
    EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_PLAY);
}

// Record codecs 0 and 2 share the G.711 audio id and differ in video, 1 pairs MPEG4 with G.726,
// and any other value, such as 3 or -1, maps to 0 for both.
TEST(CodecMapping, RecordFieldsToLibraryIds) {
    struct Case {
        int codec, video, audio;
    } cases[] = {
        {0, VIDEO_CODEC_MJPEG, AUDIO_CODEC_G711_CAM},  {1, VIDEO_CODEC_MPEG4, AUDIO_CODEC_G726_KESH},
        {2, VIDEO_CODEC_H264, AUDIO_CODEC_G711_CAM},   {3, 0, 0},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        FrameRecord r;
        r.codec = c.codec;
        EXPECT_EQ(VideoCodecFlag(r), c.video) << c.codec;
        EXPECT_EQ(AudioCodecFlag(r), c.audio) << c.codec;
    }
}

// For indices 2 to 6 (4 x to 64 x), forward play skips half the factor less one and reverse passes
// half the factor: at 8 x, index 3, that is 3 skipped and 4 key frames passed. 1 x, 2 x and every
// slow speed give 0, and sound plays only at 1 x and 1/1 x.
TEST(Pacing, SkipAndKeyFrameTables) {
    const int forwardSkips[kSpeedCount] = {0, 0, 1, 3, 7, 15, 31, 0, 0, 0, 0, 0, 0, 0};
    const int reversePassed[kSpeedCount] = {0, 0, 2, 4, 8, 16, 32, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kSpeedCount; ++i) {
        EXPECT_EQ(ForwardSkipCount(i), forwardSkips[i]) << i;
        EXPECT_EQ(ReverseKeyFramesPassed(i), reversePassed[i]) << i;
        EXPECT_EQ(PlaysSound(i), i == 0 || i == 7) << i;
    }
}

TEST(EngineModel, ConstructionSetsUpTheMediaObject) {
    EngineHarness h;
    const auto calls = h.api.Calls();
    // ASSERT rather than EXPECT, so the test stops before it indexes calls that are not there.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "MediaCreate");
    EXPECT_EQ(calls[1], "MediaSetDrawFromMemory");
    EXPECT_EQ(calls[2], "MediaSetDisplayRect");
    // The rectangle sent at creation is 720 by 576.
    const RECT rc = h.api.DisplayRect();
    EXPECT_EQ(rc.right, 720);
    EXPECT_EQ(rc.bottom, 576);
    EXPECT_EQ(h.engine->GetPlayState(), PLAY_STATE_STOP);
    EXPECT_EQ(h.engine->GetMedia(), 7u);
    EXPECT_FALSE(h.engine->IsEndOfFile());
}

// A create result of 0 means there is no media object: the engine skips the draw-from-memory
// set-up, later layouts send no rectangle, and a picture grab returns 0.
TEST(EngineModel, FailedCreateLeavesNoHandle) {
    lumivo::ManualClock clock(1);
    SetClock(&clock);
    testsupport::FakeMediaApi api;
    api.createResult = 0;
    testsupport::FakeVideoWindow window;
    {
        CLumivo engine(&window, FrameSource{}, api);
        EXPECT_EQ(api.CountCalls("MediaSetDrawFromMemory"), 0);
        engine.LayoutVideoWindow();
        EXPECT_EQ(api.CountCalls("MediaSetDisplayRect"), 1);  // only the one at creation
        std::string name;
        BYTE* bmp = nullptr;
        LocalSeconds t = 0;
        EXPECT_EQ(engine.GrabPicture(&name, &bmp, &t), 0);
    }
    SetClock(nullptr);
}

// Only '/' splits the path, so a trailing slash leaves an empty name and backslashes stay in it.
TEST(EngineModel, SetFileNameKeepsThePartAfterTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/media/card/ch00/12.dat", "12.dat"}, {"12.dat", "12.dat"}, {"/card/", ""}, {"", ""},
        {"a\\b\\c.dat", "a\\b\\c.dat"},  // a backslash is part of a Linux file name
    };
    EngineHarness h;
    for (const Case& c : cases) {
        h.engine->SetFileName(c.path);
        EXPECT_EQ(h.engine->GetFileName(), c.name) << c.path;
    }
    // A 300-byte name is cut to the 255-byte limit.
    h.engine->SetFileName("/x/" + std::string(300, 'a'));
    EXPECT_EQ(h.engine->GetFileName().size(), 255u);
    // A name cut at the limit never ends in half a character.
    h.engine->SetFileName("/x/" + std::string(254, 'a') + "\xC3\xA9");
    // 254 bytes of 'a' plus the two bytes of one character make 256; a cut at 255 would keep half
    // of that character, so the whole character goes and 254 bytes remain.
    EXPECT_EQ(h.engine->GetFileName(), std::string(254, 'a'));
}

// Unmuting restores the volume that was read when muting, which is 64 in the first half of the
// test.
TEST(EngineModel, MuteKeepsTheVolume) {
    EngineHarness h;
    h.api.MediaSetVolume(7, 64);
    h.engine->Mute(TRUE);
    EXPECT_EQ(h.api.Volume(), 0);
    h.engine->Mute(FALSE);
    EXPECT_EQ(h.api.Volume(), 64);

    h.api.hasAudioOutput = false;  // no audio output: kept volume 0
    h.engine->Mute(TRUE);
    h.api.hasAudioOutput = true;
    h.engine->Mute(FALSE);
    // The mute without output kept 0, so unmuting after output returns still gives 0 and not the
    // earlier 64.
    EXPECT_EQ(h.api.Volume(), 0);
}

// ReleaseMedia deletes both OSD items, destroys the object and zeroes the handle, and the
// destructor run by reset adds no second MediaDestroy.
TEST(EngineModel, ReleaseMediaRemovesTextsAndDestroysOnce) {
    EngineHarness h;
    // UpdateOsd creates the two text items that ReleaseMedia must then remove.
    h.engine->UpdateOsd(0);
    ASSERT_EQ(h.api.OsdItems().size(), 2u);
    h.engine->ReleaseMedia();
    EXPECT_TRUE(h.api.OsdItems().empty());
    EXPECT_EQ(h.api.CountCalls("MediaDestroy"), 1);
    EXPECT_EQ(h.engine->GetMedia(), 0u);
    h.engine.reset();
    EXPECT_EQ(h.api.CountCalls("MediaDestroy"), 1);
}

TEST(EngineModel, ClearVideoAndResizeReachTheMediaObject) {
    EngineHarness h;
    // The set-up calls are cleared, so the list holds only what these two methods send: a fill for
    // ClearVideo, then a rectangle and a redraw for ResizeVideo.
    h.api.ClearRecords();
    h.engine->ClearVideo();
    h.engine->ResizeVideo(RECT{1, 2, 30, 40});
    EXPECT_EQ(h.api.Calls(),
              (std::vector<std::string>{"MediaFillVideo", "MediaSetDisplayRect", "MediaShowLastVideo"}));
    // The rectangle is passed on as given, in corner coordinates, so its bottom is 40.
    EXPECT_EQ(h.api.DisplayRect().bottom, 40);
}

// ShowLastVideo calls the library only while a media object exists; after ReleaseMedia zeroes the
// handle it sends nothing.
TEST(EngineModel, ShowLastVideoRedrawsOnlyWithAMediaObject) {
    EngineHarness h;
    h.api.ClearRecords();
    h.engine->ShowLastVideo();
    EXPECT_EQ(h.api.Calls(), (std::vector<std::string>{"MediaShowLastVideo"}));
    h.engine->ReleaseMedia();
    h.api.ClearRecords();
    h.engine->ShowLastVideo();
    EXPECT_EQ(h.api.CountCalls("MediaShowLastVideo"), 0);
}
