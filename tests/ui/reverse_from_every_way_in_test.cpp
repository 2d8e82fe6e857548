// Reverse play through the main window from every way a user enters a
// recording: a card of two one-minute recordings, ten numbered pictures a
// second with a sound record after each, indexed in 10-s rows with a time
// spot a second. Reverse play, single steps back and fast reverse go down to
// the recording's first picture wherever it was entered, then on into the
// recording before (Time Search) or to a pause there (Event Search, Play
// List).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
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
#include "support/WayInWindow.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;

namespace {

enum class Back { Reverse1x, PreviousFrame, Reverse2x, Reverse8x };

struct Case {
    int format;
    WayIn way;
    Back back;
};

class ReverseFromEveryWayIn : public WayInWindow<>, public ::testing::WithParamInterface<Case> {
protected:
    void EnterRecording2() {
        const Case& c = GetParam();
        WayInWindow<>::EnterRecording2(c.format, c.way, c.back == Back::PreviousFrame ? 120 : 350);
    }
};

TEST_P(ReverseFromEveryWayIn, ReachesTheRecordingsFirstPictureThenTheRecordingBefore) {
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(EnterRecording2());
    const bool timeSearch = c.way != WayIn::EventDoubleClick && c.way != WayIn::PlayList;
    // Where the road ends: in the Time Search a few pictures into recording
    // 1; elsewhere a pause at recording 2's first picture.
    const auto roadEnded = [&](size_t from) {
        const std::vector<Shown> d = Drawn();
        if (!timeSearch)
            return PausedAtAnEnd();
        return std::count_if(d.begin() + long(std::min(from, d.size())), d.end(),
                             [](const Shown& s) { return s.recording == 1; }) >= 3;
    };

    if (c.back == Back::PreviousFrame) {
        Press(CPlaybackDlg::IDC_PAUSE);
        Shown last = Settled();
        // One picture a press, each the one before, over recording 2's first.
        for (int press = 0; press < kPictures + 5 && !(timeSearch ? last.recording == 1 : last.picture == 0); ++press) {
            const size_t drawn = Drawn().size();
            Press(CPlaybackDlg::IDC_PREVIOUS_FRAME);
            ASSERT_TRUE(Run([&] { return Drawn().size() > drawn && Paused(); })) << "press " << press << " from " << last;
            const Shown now = Settled();
            const Shown want = last.picture > 0 ? Shown{last.recording, last.picture - 1} : Shown{1, kPictures - 1};
            ASSERT_EQ(now, want) << "press " << press;
            last = now;
        }
        EXPECT_EQ(last, timeSearch ? (Shown{1, kPictures - 1}) : (Shown{2, 0}));
        EXPECT_TRUE(services.messages.empty());
        return;
    }

    // Pressed between two of the playback thread's turns, so the picture
    // on screen is the one taken here.
    const int speed = c.back == Back::Reverse2x ? 1 : c.back == Back::Reverse8x ? 3 : 0;
    Shown onScreen;
    size_t before;
    {
        std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
        onScreen = Drawn().back();
        before = Drawn().size();
        for (int i = 0; i <= speed; ++i)
            Press(CPlaybackDlg::IDC_FAST_BACKWARD);
    }
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_REVERSE);
    ASSERT_EQ(Player().GetSpeedIndex(), speed);
    const bool ended = Run([&] { return roadEnded(before); });
    Press(CPlaybackDlg::IDC_PAUSE);
    Settled();
    const std::vector<Shown> all = Drawn();
    const std::vector<Shown> after(all.begin() + long(before), all.end());
    size_t ofRecording2 = 0;
    for (const Shown& s : after)
        ofRecording2 += s.recording == 2 ? 1 : 0;
    ASSERT_TRUE(ended) << "from " << onScreen << ": " << ofRecording2 << " pictures of recording 2 drawn, the last "
                       << (after.empty() ? Shown{0, 0} : after.back());

    if (speed == 0) {
        // Every picture, newest first: recording 2 from the one before the
        // picture on screen down to its first, then recording 1 from its last.
        std::vector<Shown> want;
        for (int p = onScreen.picture - 1; p >= 0; --p)
            want.push_back({2, p});
        for (int p = kPictures - 1; want.size() < after.size(); --p)
            want.push_back({1, p});
        const auto miss = std::mismatch(after.begin(), after.end(), want.begin());
        ASSERT_TRUE(after == want) << "from " << onScreen << ": " << ofRecording2 << " of the " << onScreen.picture
                                   << " pictures of recording 2 before it drawn; first wrong: "
                                   << (miss.first == after.end() ? Shown{0, 0} : *miss.first) << " for "
                                   << *miss.second;
    } else {
        // Key pictures only, newest first, down to recording 2's first.
        std::vector<Shown> ofTwo;
        for (const Shown& s : after) {
            if (s.recording != 2)
                break;
            ofTwo.push_back(s);
        }
        ASSERT_FALSE(ofTwo.empty());
        for (size_t i = 0; i < ofTwo.size(); ++i) {
            EXPECT_EQ(ofTwo[i].picture % kFps, 0) << ofTwo[i];
            EXPECT_LT(ofTwo[i].picture, i == 0 ? onScreen.picture : ofTwo[i - 1].picture) << ofTwo[i];
            if (speed == 1 && i > 0) {
                EXPECT_EQ(ofTwo[i].picture, ofTwo[i - 1].picture - kFps) << "2x shows every key picture";
            }
        }
        EXPECT_EQ(ofTwo.back(), (Shown{2, 0})) << "from " << onScreen << ": " << ofTwo.size() << " key pictures";
        if (timeSearch) {
            ASSERT_GT(after.size(), ofTwo.size());
            EXPECT_EQ(after[ofTwo.size()].recording, 1);
        }
    }
    EXPECT_TRUE(services.messages.empty());
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (WayIn way : {WayIn::PlayedInto, WayIn::EndThenPlay, WayIn::StopThenPlay, WayIn::TimelineClick,
                          WayIn::EventDoubleClick, WayIn::PlayList})
            cases.push_back({format, way, Back::Reverse1x});
        cases.push_back({format, WayIn::StopThenPlay, Back::PreviousFrame});
        cases.push_back({format, WayIn::EventDoubleClick, Back::PreviousFrame});
        cases.push_back({format, WayIn::StopThenPlay, Back::Reverse2x});
        cases.push_back({format, WayIn::EndThenPlay, Back::Reverse8x});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const backs[] = {"Reverse1x", "PreviousFrame", "Reverse2x", "Reverse8x"};
    const Case& c = info.param;
    return std::string(c.format == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300") +
           WayInName(c.way) + backs[static_cast<int>(c.back)];
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseFromEveryWayIn, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
