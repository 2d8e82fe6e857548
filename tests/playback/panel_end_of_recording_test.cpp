// The playback thread at the end of a recording, in each panel of the main
// window; and where playback starts from a spot of the index database.
#include <gtest/gtest.h>

#include <set>

#include "platform/Clock.h"
#include "playback/PlaybackDlg.h"
#include "playback/PlayState.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/PanelTestKit.h"

using namespace testsupport;

namespace {

const LocalSeconds kStart = LocalTime(2024, 3, 5, 10, 0, 0);

// The thread's 1 ms sleeps move this clock instead of waiting, so a second of
// recording plays in a moment.
class EndOfRecording : public PanelTestBase {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        PanelTestBase::SetUp();
    }
    void TearDown() override {
        PanelTestBase::TearDown();
        lumivo::SetClock(nullptr);
    }
    bool Paused() { return State() == PLAY_STATE_PAUSE; }
    // Frames of a recording that were decoded (the 300-byte layout gives its
    // last frame once more at the end).
    int DistinctFrames(int recording) {
        std::set<int> frames;
        for (const auto& d : media.Decodes())
            if (RecordingOf(d) == recording)
                frames.insert(d.data[1]);
        return static_cast<int>(frames.size());
    }

    // Recording <number>: a second of 5 pictures as a camera writes it; the
    // pictures' bytes tell the recording (RecordingOf) and their place in it.
    bool WriteCameraRecording(const std::string& path, int number, int format, LocalSeconds start) {
        return WriteRecording(path, format, MakeClip(CameraClip(number, start)));
    }

    lumivo::ManualClock clock{1000};
};

TEST_F(EndOfRecording, PlayListAndEventSearchPauseWithOneUpdate) {
    for (int mode : {VIEW_PLAYLIST, VIEW_EVENT_SEARCH}) {
        SCOPED_TRACE(mode);
        host.viewMode = mode;
        const std::string path = Recording(mode + 1, RECORDING_FORMAT_MIREX, kStart, 1, 5);
        host.playList = {path};
        host.selection = 0;
        host.files = {path};
        const SdbRecord spot = SpotAt(mode + 1);
        host.eventSpot = &spot;
        updates.seen.clear();
        media.ClearRecords();

        panel->OnStop();
        ASSERT_TRUE(panel->OnPlay());
        ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
        PumpFor(100);
        ASSERT_EQ(updates.seen.size(), 1u);
        EXPECT_EQ(updates.seen[0], PLAY_STATE_PAUSE);
        EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
        EXPECT_EQ(Speed(), 0);
        // Every frame was shown, and the end flag stays for the next Play.
        EXPECT_EQ(DistinctFrames(mode + 1), 5);
        EXPECT_TRUE(Player().IsEndOfFile());
        EXPECT_EQ(host.nextIndexCalls, 0);

        // Play again starts the recording over.
        media.ClearRecords();
        ASSERT_TRUE(panel->OnPlay());
        ASSERT_TRUE(PumpUntil([&] { return Paused() && DistinctFrames(mode + 1) == 5; }));
    }
}

TEST_F(EndOfRecording, TimeSearchGoesOnWithTheNextRecordingsAtTheSameSpeed) {
    host.viewMode = VIEW_TIME_SEARCH;
    // Layouts differ from one recording to the next; the first spot carries a
    // time offset that the next recordings must not inherit.
    host.files = {Recording(1, RECORDING_FORMAT_MIREX, kStart), Recording(2, RECORDING_FORMAT_TOVRA, kStart + 1),
                  Recording(3, RECORDING_FORMAT_MIREX, kStart + 2)};
    const SdbRecord spot = SpotAt(1, 0, 3600);
    host.timelineSpot = &spot;
    std::vector<std::pair<int, int>> atSwitch;  // state and speed at each end
    host.onFileIndex = [&] { atSwitch.push_back({Player().GetPlayState(), Player().GetSpeedIndex()}); };

    ASSERT_TRUE(panel->OnPlay());
    {
        std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
        panel->OnSlowForward();  // 1/2 x
        ASSERT_EQ(Speed(), 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
    PumpFor(100);

    EXPECT_EQ(DecodedRecordings(), (std::vector<int>{1, 2, 3}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(DistinctFrames(n), 5) << n;
    ASSERT_EQ(atSwitch.size(), 3u);
    for (const auto& [state, speed] : atSwitch) {
        EXPECT_EQ(state, PLAY_STATE_PLAY);
        EXPECT_EQ(speed, 1);
    }
    EXPECT_EQ(host.nextIndexCalls, 3);
    ASSERT_EQ(updates.seen.size(), 1u);
    EXPECT_EQ(updates.seen[0], PLAY_STATE_PAUSE);
    EXPECT_EQ(panel->Loader()->m_nFormat, RECORDING_FORMAT_MIREX);
    // The timeline followed, up to the last recording's own time.
    ASSERT_FALSE(host.timelinePositions.empty());
    EXPECT_EQ(host.timelinePositions.back(), static_cast<int>(kStart + 2));
}

// Fast play in Time Search goes on into the next recordings and shows their
// key frames too, with a sound block after every picture as cameras write.
TEST_F(EndOfRecording, TimeSearchFastPlayShowsTheKeyFramesOfEveryRecording) {
    host.viewMode = VIEW_TIME_SEARCH;
    int number = 10;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (int presses : {2, 3}) {  // x4, x8
            SCOPED_TRACE(std::to_string(format) + " x" + std::to_string(1 << presses));
            // Three seconds at 10 pictures a second in groups of ten.
            std::vector<int> numbers;
            host.files.clear();
            for (int file = 0; file < 3; ++file, ++number) {
                ClipSpec clip;
                clip.start = kStart + 3 * file;
                clip.seconds = 3;
                clip.fps = 10;
                clip.keyInterval = 10;
                clip.audio = true;
                clip.audioPerSecond = 10;
                clip.codec = REC_VIDEO_H264;
                clip.video = NumberedPictures(number, 30);
                host.files.push_back(dir.File(std::to_string(number) + ".dat"));
                ASSERT_TRUE(WriteRecording(host.files.back(), format, MakeClip(clip)));
                numbers.push_back(number);
            }
            const SdbRecord spot = SpotAt(numbers[0]);
            host.timelineSpot = &spot;
            panel->OnStop();
            media.ClearRecords();
            {
                std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
                ASSERT_TRUE(panel->OnPlay());
                for (int i = 0; i < presses; ++i)
                    panel->OnFastForward();
            }
            ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
            WaitForTheStepUnderWay(*panel);
            for (int n : numbers)
                EXPECT_EQ(DistinctFrames(n), 3) << "recording " << n;  // pictures 0, 10 and 20
        }
    }
}

TEST_F(EndOfRecording, TimeSearchBackwardsGoesOnFromTheEndOfThePreviousRecording) {
    host.viewMode = VIEW_TIME_SEARCH;
    host.files = {Recording(1, RECORDING_FORMAT_TOVRA, kStart), Recording(2, RECORDING_FORMAT_MIREX, kStart + 1),
                  Recording(3, RECORDING_FORMAT_TOVRA, kStart + 2)};
    const SdbRecord spot = SpotAt(3);
    host.timelineSpot = &spot;
    {
        std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
        ASSERT_TRUE(panel->OnPlay());
        panel->OnFastBackward();  // reverse at x1 from the start of recording 3
    }
    ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
    PumpFor(100);

    const std::vector<int> order = DecodedRecordings();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[order.size() - 2], 2);
    EXPECT_EQ(order.back(), 1);
    EXPECT_EQ(host.prevIndexCalls, 3);  // 3 -> 2, 2 -> 1, then the start of the list
    EXPECT_EQ(host.curFile, 0);
    ASSERT_EQ(updates.seen.size(), 1u);
    // Every frame of the first two recordings was shown backwards.
    EXPECT_EQ(DistinctFrames(1), 5);
    EXPECT_EQ(DistinctFrames(2), 5);
}

// Recordings of the list that do not read (empty, or not frames at all) are
// passed over in either direction; with none left to play, playback pauses
// at the end of the recording that ended, which stays open and current, and
// the user is told once.
TEST_F(EndOfRecording, TimeSearchPassesOverRecordingsThatDoNotRead) {
    host.viewMode = VIEW_TIME_SEARCH;
    struct Case {
        const char* name;
        std::vector<bool> good;  // the list: a readable recording or a bad file
        int spot;                // play starts from this recording's first spot
        bool reverse;            // after forward play ended, reverse play
        std::vector<int> order;  // recordings shown, in order
        int endsOn;              // the current recording at the end (1-based)
        bool told;               // message 1361
    };
    const Case cases[] = {
        {"forwards over a bad one", {true, false, true}, 1, false, {1, 3}, 3, false},
        {"backwards over a bad one", {true, false, true}, 3, true, {3, 1}, 1, false},
        {"forwards, the bad one last", {true, false}, 1, false, {1}, 1, true},
        {"backwards, the bad one first", {false, true}, 2, true, {2}, 2, true},
        {"forwards over two, none left", {true, false, false}, 1, false, {1}, 1, true},
    };
    for (const std::string& junk : {std::string(), std::string(5000, 'j')}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (junk.empty() ? ", empty file" : ", junk file"));
            const TempDir folder;
            host.files.clear();
            for (size_t i = 0; i < c.good.size(); ++i) {
                const int n = int(i) + 1;
                const std::string path = folder.File(std::to_string(n) + ".dat");
                if (c.good[i])
                    ASSERT_TRUE(WriteCameraRecording(path, n, n % 2 ? RECORDING_FORMAT_TOVRA : RECORDING_FORMAT_MIREX,
                                                     kStart + 10 * n));
                else
                    ASSERT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(junk.begin(), junk.end())));
                host.files.push_back(path);
            }
            const SdbRecord spot = SpotAt(c.spot);
            host.timelineSpot = &spot;
            panel->OnStop();
            media.ClearRecords();
            notifier.Clear();

            ASSERT_TRUE(panel->OnPlay());
            ASSERT_TRUE(PumpUntil([&] { return Paused() && Player().IsEndOfFile(); }));
            if (c.reverse) {
                panel->OnFastBackward();
                ASSERT_TRUE(PumpUntil([&] {
                    return Paused() && Player().IsEndOfFile() && DecodedRecordings().back() == c.order.back() &&
                           DistinctFrames(c.order.back()) == 5;
                })) << "state " << State() << ", end " << Player().IsEndOfFile() << ", last recording decoded "
                    << DecodedRecordings().back() << ", its frames " << DistinctFrames(c.order.back())
                    << ", pictures drawn " << media.Draws().size();
            }
            PumpFor(50);
            EXPECT_EQ(DecodedRecordings(), c.order);
            EXPECT_EQ(host.curFile, c.endsOn - 1);
            EXPECT_EQ(panel->FilePath(), host.files[size_t(c.endsOn - 1)]);
            ASSERT_EQ(notifier.shown.size(), c.told ? 1u : 0u);
            if (c.told) {
                EXPECT_EQ(notifier.shown[0].text, Text(1361));
                EXPECT_EQ(notifier.shown[0].caption, Text(1370));
            }
            // It stays where it stands: a step the other way shows the
            // neighbouring picture of that recording.
            ASSERT_TRUE(panel->Loader() && panel->Loader()->m_bOpen);
            media.ClearRecords();
            if (c.reverse)
                panel->OnNextFrame();
            else
                panel->OnPreviousFrame();
            ASSERT_TRUE(PumpUntil([&] { return Paused() && !media.Draws().empty(); }));
            const std::vector<uint8_t> drawn = media.Draws().back().pixels;
            ASSERT_EQ(drawn.size(), 200u);
            EXPECT_EQ(drawn[0] - 0xA0, c.endsOn);
            EXPECT_EQ(drawn[1], c.reverse ? 1 : 3);
        }
    }
}

TEST_F(EndOfRecording, TimeSearchWithoutStretchesPauses) {
    host.viewMode = VIEW_TIME_SEARCH;
    host.files = {Recording(1, RECORDING_FORMAT_MIREX, kStart), Recording(2, RECORDING_FORMAT_MIREX, kStart + 1)};
    host.hasStretches = false;
    const SdbRecord spot = SpotAt(1);
    host.timelineSpot = &spot;
    ASSERT_TRUE(panel->OnPlay());
    ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
    PumpFor(50);
    EXPECT_EQ(host.postedNoData, 1);
    EXPECT_EQ(DecodedRecordings(), (std::vector<int>{1}));
    EXPECT_EQ(updates.seen.size(), 1u);
}

TEST_F(EndOfRecording, NextFrameShowsOneFrameAndPausesWithoutAnUpdate) {
    host.playList = {Recording(1, RECORDING_FORMAT_TOVRA, kStart, 2, 5)};
    host.selection = 0;
    ASSERT_TRUE(panel->OnPlay());
    panel->OnPause();
    ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
    WaitForTheStepUnderWay(*panel);
    const int before = media.VideoDecodeCalls();
    updates.seen.clear();
    panel->OnNextFrame();
    ASSERT_TRUE(PumpUntil([&] { return Paused(); }));
    PumpFor(50);
    EXPECT_EQ(media.VideoDecodeCalls(), before + 1);
    EXPECT_TRUE(updates.seen.empty());
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
}

TEST_F(EndOfRecording, EventSpotPositionsTheLoaderAndItsTimeOffset) {
    host.viewMode = VIEW_EVENT_SEARCH;
    ClipSpec clip;
    clip.start = kStart;
    clip.seconds = 2;
    clip.fps = 5;
    clip.keyInterval = 1;
    const std::vector<RecFrame> frames = MakeClip(clip);
    const std::string path = dir.File("4.dat");
    ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, frames));
    host.files = {path};
    const std::vector<int64_t> offsets = FrameOffsets(RECORDING_FORMAT_MIREX, frames);

    struct Case {
        int64_t offset;
        int firstFrame;  // index of the first frame shown
    };
    const Case cases[] = {{offsets[7], 7}, {0, 0}, {-300, 0}, {offsets.back() + 100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const SdbRecord spot = SpotAt(4, static_cast<int>(c.offset), 3600);
        host.eventSpot = &spot;
        host.timelineSpot = &spot;  // frame steps look for timeline data in this panel too
        media.ClearRecords();
        panel->OnStop();
        {
            std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
            ASSERT_TRUE(panel->OnPlay());
            panel->OnPause();
            panel->OnNextFrame();
        }
        ASSERT_TRUE(PumpUntil([&] { return Paused() && media.VideoDecodeCalls() == 1; }));
        EXPECT_EQ(Player().GetCurrentFrameTime(), frames[size_t(c.firstFrame)].time + 3600);
    }
}

TEST_F(EndOfRecording, TimelineClickKeepsAPlayingStateAndShowsOneFrameWhenPaused) {
    host.viewMode = VIEW_TIME_SEARCH;
    host.files = {Recording(5, RECORDING_FORMAT_TOVRA, kStart, 10, 5)};
    const SdbRecord spot = SpotAt(5);
    host.timeSpot = &spot;
    host.timelineSpot = &spot;

    // Paused: the first key frame at or after the time is shown, and it stays paused.
    panel->OnPlayUsingTimelineSeekbar(kStart + 4);
    ASSERT_TRUE(PumpUntil([&] { return Paused() && media.VideoDecodeCalls() == 1; }));
    EXPECT_EQ(Player().GetCurrentFrameTime(), kStart + 4);
    ASSERT_EQ(host.timeSearches.size(), 1u);
    EXPECT_EQ(host.timeSearches[0], kStart + 4);

    // Playing backwards at x4: goes on backwards at x4 from the new place.
    {
        std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
        Player().SetPlayState(PLAY_STATE_REVERSE);
        Player().SetSpeedIndex(2);
        panel->OnPlayUsingTimelineSeekbar(kStart + 7);
        EXPECT_EQ(State(), PLAY_STATE_REVERSE);
        EXPECT_EQ(Speed(), 2);
        EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_PLAYING);
    }
    panel->OnStop();

    // No data for the time: 1360, and nothing moves.
    host.timeSpot = nullptr;
    panel->OnPlayUsingTimelineSeekbar(kStart + 2);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].text, Text(1360));
    EXPECT_EQ(State(), PLAY_STATE_STOP);
}

TEST_F(EndOfRecording, FailedOpenLeavesNothingToReadFrom) {
    host.playList = {Recording(6, RECORDING_FORMAT_MIREX, kStart, 5, 5), dir.path()};
    host.selection = 0;
    ASSERT_TRUE(panel->OnPlay());
    ASSERT_TRUE(PumpUntil([&] { return media.VideoDecodeCalls() > 0; }));
    panel->OnStop();
    host.selection = 1;
    EXPECT_FALSE(panel->OnPlay());
    EXPECT_EQ(panel->Loader(), nullptr);
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    EXPECT_FALSE(Player().IsEndOfFile());
    EXPECT_EQ(Player().QueuedPictureCount(), 0u);
    // Commands that need an open recording do nothing now.
    panel->OnNextFrame();
    panel->OnSlowBackward();
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    // The engine forced to play finds nothing to read and stops.
    Player().SetPlayState(PLAY_STATE_PLAY);
    EXPECT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_STOP; }));
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
}

}  // namespace
