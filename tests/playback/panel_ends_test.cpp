// The panel's commands at either end of a recording: whatever reached the
// end, every command towards the other end goes on from the picture on
// screen, in both header layouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "support/PanelTestKit.h"

using namespace testsupport;

namespace {

const LocalSeconds kStart = LocalTime(2024, 3, 5, 10, 0, 0);
constexpr int kPictures = 10;  // two seconds at 5 a second, a key frame every 5
constexpr int kLast = kPictures - 1;
// The thread's sleeps move the test's clock: the whole recording plays in a moment.
constexpr int kWaitMs = 20000;

class PanelEnds : public PanelTestBase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        PanelTestBase::SetUp();
        const std::string path = dir.File("7.dat");
        ASSERT_TRUE(WriteRecording(path, GetParam(), MakeClip(CameraClip(7, kStart, 2))));
        host.playList = {path};
        host.selection = 0;
    }
    void TearDown() override {
        PanelTestBase::TearDown();
        lumivo::SetClock(nullptr);
    }

    bool Paused() { return State() == PLAY_STATE_PAUSE; }
    // The picture on screen: the index of the last picture drawn, -1 for none.
    int Shown() {
        const auto draws = media.Draws();
        for (auto it = draws.rbegin(); it != draws.rend(); ++it)
            if (RecordingOfPicture(it->pixels) == 7)
                return it->pixels[1];
        return -1;
    }
    // Opens the recording and pauses before its first picture.
    void OpenPaused() {
        std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
        ASSERT_TRUE(panel->OnPlay());
        panel->OnPause();
    }
    // One press of a frame step, shown and paused.
    int Step(void (CPlaybackDlg::*command)()) {
        (panel.get()->*command)();
        EXPECT_TRUE(PumpUntil([&] { return Paused(); }, kWaitMs));
        WaitForTheStepUnderWay(*panel);
        return Shown();
    }
    // Plays to the end (forwards) or the start (backwards) and waits for the pause there.
    void PlayToTheEnd(bool forwards) {
        if (forwards) {
            ASSERT_TRUE(panel->OnPlay());
        } else {
            panel->OnFastBackward();
        }
        ASSERT_TRUE(PumpUntil([&] { return Paused() && Player().IsEndOfFile(); }, kWaitMs));
        WaitForTheStepUnderWay(*panel);
        ASSERT_EQ(Shown(), forwards ? kLast : 0);
    }
    // Waits for the pictures drawn after the first `from` draws to take in
    // want; with `first`, the first of them is the first picture drawn.
    bool DrawnSince(size_t from, const std::vector<int>& want, bool first) {
        return PumpUntil([&] {
            const auto draws = media.Draws();
            size_t k = 0;
            for (size_t i = from; i < draws.size() && k < want.size(); ++i) {
                if (draws[i].pixels.size() != 200)
                    continue;
                if (draws[i].pixels[1] == want[k])
                    ++k;
                else if (first && k == 0)
                    return false;
            }
            return k == want.size();
        }, kWaitMs);
    }

    lumivo::ManualClock clock{1000};
};

// Each press of a frame step shows the neighbouring picture; a press at an
// end shows nothing new, and the next press the other way the neighbour.
TEST_P(PanelEnds, FrameStepsWalkThroughBothEndsAndBack) {
    OpenPaused();
    std::vector<int> shown;
    for (int i = 0; i <= kLast + 2; ++i)
        shown.push_back(Step(&CPlaybackDlg::OnNextFrame));
    for (int i = 0; i <= kLast + 2; ++i)
        shown.push_back(Step(&CPlaybackDlg::OnPreviousFrame));
    for (int i = 0; i < 2; ++i)
        shown.push_back(Step(&CPlaybackDlg::OnNextFrame));

    std::vector<int> want;
    for (int i = 0; i <= kLast; ++i)
        want.push_back(i);
    want.insert(want.end(), {kLast, kLast});
    for (int i = kLast - 1; i >= 0; --i)
        want.push_back(i);
    want.insert(want.end(), {0, 0, 0, 1, 2});
    EXPECT_EQ(shown, want);
    EXPECT_TRUE(panel->Loader()->m_bOpen);
}

struct Command {
    const char* name;
    std::function<void(CPlaybackDlg&)> press;
    std::vector<int> then;  // pictures drawn next, in this order
    // The command goes on from the picture on screen in the recording as
    // the loader holds it: the first picture drawn is then's first. (Play,
    // and slow forward from a pause, open the recording again at its end.)
    bool fromTheLoader = true;
};

// Forward play reached the last picture: every command backwards goes on
// from it at once, also after a further press forwards.
TEST_P(PanelEnds, AtTheEndEveryBackwardCommandWorks) {
    const Command commands[] = {
        {"previous frame", [](CPlaybackDlg& p) { p.OnPreviousFrame(); }, {kLast - 1}},
        {"reverse", [](CPlaybackDlg& p) { p.OnFastBackward(); }, {kLast - 1, 5, 0}},
        {"slow backward", [](CPlaybackDlg& p) { p.OnSlowBackward(); }, {kLast - 1, kLast - 2}},
    };
    for (bool nextFirst : {false, true}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (nextFirst ? " after a next frame" : ""));
            panel->OnStop();
            PlayToTheEnd(true);
            if (nextFirst) {
                ASSERT_EQ(Step(&CPlaybackDlg::OnNextFrame), kLast);
            }
            EXPECT_TRUE(panel->Loader()->m_bOpen);
            const size_t from = media.Draws().size();
            c.press(*panel);
            EXPECT_TRUE(DrawnSince(from, c.then, c.fromTheLoader));
            panel->OnPause();
        }
    }
}

// Reverse play reached the first picture: every command forwards goes on
// from it at once, also after a further press backwards.
TEST_P(PanelEnds, AtTheStartEveryForwardCommandWorks) {
    const Command commands[] = {
        {"next frame", [](CPlaybackDlg& p) { p.OnNextFrame(); }, {1}},
        {"play", [](CPlaybackDlg& p) { p.OnPlay(); }, {1, 5, kLast}},
        {"fast forward", [](CPlaybackDlg& p) { p.OnFastForward(); }, {1, 5, kLast}},
        {"slow forward", [](CPlaybackDlg& p) { p.OnSlowForward(); }, {1, 2}},
    };
    for (bool previousFirst : {false, true}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (previousFirst ? " after a previous frame" : ""));
            panel->OnStop();
            PlayToTheEnd(true);
            PlayToTheEnd(false);
            if (previousFirst) {
                ASSERT_EQ(Step(&CPlaybackDlg::OnPreviousFrame), 0);
            }
            EXPECT_TRUE(panel->Loader()->m_bOpen);
            const size_t from = media.Draws().size();
            c.press(*panel);
            EXPECT_TRUE(DrawnSince(from, c.then, c.fromTheLoader));
            panel->OnPause();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PanelEnds, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300");
                         });

}  // namespace
