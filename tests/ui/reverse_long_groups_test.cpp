// Reverse play through the main window on a card of full-HD recordings in
// two-second groups, a sound record after every picture, as a user drives
// it: Time Search, a day, Search, fast play to the end of the stretch, Play,
// then reverse play and single steps back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/CardBuilder.h"
#include "support/HeldClock.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;

namespace {

constexpr int kFps = 25;
constexpr int kGroup = 50;
constexpr int kSeconds = 12;
constexpr int kPictures = kFps * kSeconds;

// A drawn picture: its recording and its number there.
using Shown = MarkedPicture;

class ReverseLongGroupsTest : public HeldClockWindowFixture<>, public ::testing::WithParamInterface<int> {
protected:
    // Two recordings one after the other, 1920x1080 pictures numbered in
    // their payloads.
    std::string Card(int format) {
        CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
        for (int number : {1, 2}) {
            const ClipSpec clip =
                MarkedClip(LocalTime(2013, 3, 4, 10, 0, 0) + (number - 1) * kSeconds, kSeconds, kFps, kGroup, number);
            b.AddClip(number, format, clip);
        }
        b.Finish();
        return b.Folder();
    }

    void Press(int id) { dlg->PlaybackPanel()->Button(id)->click(); }
    std::vector<Shown> Drawn() {
        std::vector<Shown> out;
        Shown mark;
        for (const auto& d : media.Draws())
            if (ReadMark(d.pixels, &mark))
                out.push_back(mark);
        return out;
    }
    bool Run(const std::function<bool()>& cond) {
        return RunTurnByTurn(cond, 20);
    }

};

TEST_P(ReverseLongGroupsTest, ReverseAfterFastPlayToTheEndShowsEveryPictureBeforeTheOneOnScreen) {
    services.folder = Card(GetParam());
    dlg->SwitchTab(VIEW_TIME_SEARCH);
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    services.messages.clear();
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !Drawn().empty(); }));

    // 8x to the end of the stretch.
    Press(CPlaybackDlg::IDC_PLAY);
    for (int i = 0; i < 3; ++i)
        Press(CPlaybackDlg::IDC_FAST_FORWARD);
    ASSERT_EQ(Player().GetSpeedIndex(), 3);
    ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
    ASSERT_EQ(Drawn().back().recording, 2);

    // Play, then reverse play at 1x.
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
    WaitForTheStepUnderWay(*dlg->PlaybackPanel());
    QCoreApplication::processEvents();
    const std::vector<Shown> atPress = Drawn();
    const size_t before = atPress.size();
    const Shown onScreen = atPress.back();
    Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_REVERSE);
    ASSERT_EQ(Player().GetSpeedIndex(), 0);
    ASSERT_GE(onScreen.picture, 2 * kGroup) << "fast play did not reach the end";
    // Over two group starts, for twice the recording time they take.
    constexpr int kMore = 2 * kGroup + 10;
    const uint32_t until = clock.now + 2 * kMore * 1000 / kFps;
    Run([&] { return Drawn().size() >= before + kMore || clock.now > until; });
    Press(CPlaybackDlg::IDC_PAUSE);
    WaitForTheStepUnderWay(*dlg->PlaybackPanel());
    QCoreApplication::processEvents();
    const std::vector<Shown> all = Drawn();
    const std::vector<Shown> after(all.begin() + long(before), all.begin() + long(std::min(all.size(), before + kMore)));
    std::vector<Shown> expected;
    for (int i = 1; i <= kMore; ++i)
        expected.push_back({onScreen.recording, onScreen.picture - i});
    std::string road;
    for (size_t i = before > 12 ? before - 12 : 0; i < before; ++i)
        road += std::to_string(all[i].recording) + ":" + std::to_string(all[i].picture) + " ";
    ASSERT_EQ(after, expected) << "from " << onScreen << " after " << road;

    // Previous Frame goes on from the picture on screen, over a group start.
    Shown last = all.back();
    for (int press = 0; press < kGroup + 5; ++press) {
        Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
        ASSERT_TRUE(Run([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        QCoreApplication::processEvents();
        const Shown now = Drawn().back();
        ASSERT_EQ(now, (Shown{last.recording, last.picture - 1})) << "press " << press;
        last = now;
    }
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReverseLongGroupsTest,
                         ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300");
                         });

}  // namespace
