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
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

constexpr int kFps = 10;
constexpr int kSeconds = 60;
constexpr int kPictures = kFps * kSeconds;
constexpr int kRowSeconds = 10;

LocalSeconds Start(int recording) { return LocalTime(2013, 3, 4, 10, 0, 0) + (recording - 1) * kSeconds; }

// A drawn picture: its recording and its number there.
using Shown = MarkedPicture;

enum class WayIn {
    PlayedInto,        // played on into it from the recording before
    EndThenPlay,       // 8x to the end of the day, then Play: its last row's spot
    StopThenPlay,      // paused in it, Stop, Play: a row's spot
    TimelineClick,     // a time clicked on the timeline
    EventDoubleClick,  // an event row of it double-clicked
    PlayList,          // double-clicked in the play list: its start
};

enum class Back { Reverse1x, PreviousFrame, Reverse2x, Reverse8x };

struct Case {
    int format;
    WayIn way;
    Back back;
};

class ReverseFromEveryWayIn : public HeldClockWindowFixture<>, public ::testing::WithParamInterface<Case> {
protected:
    // The card: the 300-byte layout with the SQLT_3 index, the 176-byte one
    // with the numbered index, as cameras write them.
    std::string Card() {
        const int format = GetParam().format;
        const int layout = format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED;
        CardBuilder b(dir.File("card"), layout);
        const DbValue alarm(0);  // an event of the first kind; "TS" in the numbered layout
        for (int number : {1, 2}) {
            const ClipSpec clip = MarkedClip(Start(number), kSeconds, kFps, kFps, number);
            paths_[number] =
                b.AddIndexedClip(number, format, clip, kRowSeconds, layout == DB_LAYOUT_SQLT3 ? &alarm : nullptr);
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
    // Lets the held clock run in steps of stepMs until cond holds.
    bool Run(const std::function<bool()>& cond, uint32_t stepMs = 150) {
        return PumpUntil([&] {
            clock.now += stepMs;
            return cond();
        }, 60000);
    }
    bool Paused() { return Player().GetPlayState() == PLAY_STATE_PAUSE; }
    bool PausedAtAnEnd() { return Paused() && Player().IsEndOfFile(); }
    // The picture on screen once the playback thread's step under way is over.
    Shown Settled() {
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        QCoreApplication::processEvents();
        return Drawn().back();
    }
    bool Showing(int recording, int atLeast) {
        const std::vector<Shown> d = Drawn();
        return !d.empty() && d.back().recording == recording && d.back().picture >= atLeast;
    }

    void LoadCard(int panel) {
        services.folder = Card();
        dlg->SwitchTab(panel);
        LoadFolder(panel);
    }
    // Time Search of the day: the first picture shows, paused.
    void SearchTheDay() {
        ASSERT_NO_FATAL_FAILURE(LoadCard(VIEW_TIME_SEARCH));
        PickDay(QDate(2013, 3, 4));
        dlg->OnTimeSearch();
        ASSERT_TRUE(Run([&] { return Paused() && !Drawn().empty(); }));
    }
    // Plays at 8x from the picture on screen until picture p of recording 2.
    void FastPlayTo(int p) {
        for (int i = 0; i < 3; ++i)
            Press(CPlaybackDlg::IDC_FAST_FORWARD);
        ASSERT_EQ(Player().GetSpeedIndex(), 3);
        ASSERT_TRUE(Run([&] { return Showing(2, p); }, 40));
    }
    // Playing, picture p of recording 2 reached, then Pause and Stop.
    void PlayPauseAndStopAt(int p) {
        Press(CPlaybackDlg::IDC_PLAY);
        ASSERT_NO_FATAL_FAILURE(FastPlayTo(p));
        Press(CPlaybackDlg::IDC_PAUSE);
        Settled();
        ASSERT_TRUE(DeliverPostedEvents());  // the timeline stands at the picture on screen
        Press(CPlaybackDlg::IDC_STOP);
    }
    // After Play reopened recording 2: the pictures it drew from there.
    void PlayFromASpot() {
        const size_t before = Drawn().size();
        Press(CPlaybackDlg::IDC_PLAY);
        ASSERT_TRUE(Run([&] { return Drawn().size() >= before + 3; }, 100));
        const Shown reopened = Drawn()[before];
        ASSERT_EQ(reopened.recording, 2);
        // A row's spot inside the recording: the road the fault took.
        ASSERT_GT(reopened.picture, 0);
        ASSERT_EQ(reopened.picture % (kRowSeconds * kFps), 0) << reopened;
    }

    // Enters recording 2 the case's way; it plays or shows a picture well
    // inside it.
    void EnterRecording2() {
        switch (GetParam().way) {
        case WayIn::PlayedInto:
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            Press(CPlaybackDlg::IDC_PLAY);
            ASSERT_NO_FATAL_FAILURE(FastPlayTo(350));
            break;
        case WayIn::EndThenPlay:
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            Press(CPlaybackDlg::IDC_PLAY);
            for (int i = 0; i < 3; ++i)
                Press(CPlaybackDlg::IDC_FAST_FORWARD);
            ASSERT_EQ(Player().GetSpeedIndex(), 3);  // 8x
            ASSERT_TRUE(Run([&] { return PausedAtAnEnd(); }, 40));
            ASSERT_EQ(Settled().recording, 2);
            ASSERT_TRUE(DeliverPostedEvents());
            ASSERT_NO_FATAL_FAILURE(PlayFromASpot());
            break;
        case WayIn::StopThenPlay:
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            ASSERT_NO_FATAL_FAILURE(PlayPauseAndStopAt(GetParam().back == Back::PreviousFrame ? 120 : 350));
            ASSERT_NO_FATAL_FAILURE(PlayFromASpot());
            break;
        case WayIn::TimelineClick: {
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            CTimeline* tl = dlg->Timeline();
            const LocalSeconds want = Start(2) + 35;
            const int x = ZoomedTimelineX(tl, Start(2), want);
            ASSERT_EQ(tl->XToTime(x), want);
            tl->OnLButtonDown(x, 20);
            tl->OnLButtonUp(x, 20);
            ASSERT_TRUE(Run([&] { return Paused() && Showing(2, 350); }));
            break;
        }
        case WayIn::EventDoubleClick: {
            ASSERT_NO_FATAL_FAILURE(LoadCard(VIEW_EVENT_SEARCH));
            SetRange(D::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
            SetRange(D::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
            qobject_cast<QComboBox*>(dlg->Control(D::IDC_EVENT_KIND))->setCurrentIndex(0);
            dlg->OnEventSearch();
            auto* rows = qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS));
            ASSERT_EQ(rows->GetCount(), 2 * kSeconds / kRowSeconds);
            // The row of 10:01:30.
            int row = -1;
            for (int i = 0; i < rows->GetCount(); ++i) {
                rows->SetCurSel(i);
                const SdbRecord* spot = dlg->GetSelectEventSearchData();
                if (spot && spot->spotTime == DbTime(Start(2) + 30))
                    row = i;
            }
            ASSERT_GE(row, 0);
            rows->SetCurSel(row);
            const size_t before = Drawn().size();
            dlg->OnEventResultDblClk();
            ASSERT_TRUE(Run([&] { return Drawn().size() >= before + 3; }, 100));
            ASSERT_EQ(Drawn()[before], (Shown{2, 300}));
            break;
        }
        case WayIn::PlayList:
            ASSERT_NO_FATAL_FAILURE(LoadCard(VIEW_TIME_SEARCH));
            dlg->SwitchTab(VIEW_PLAYLIST);
            dlg->OnDropFiles({paths_[2]});
            dlg->SelectPlayListRow(0);
            dlg->OnPlayListDblClk();
            ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
            ASSERT_NO_FATAL_FAILURE(FastPlayTo(350));
            break;
        }
    }

    std::string paths_[3];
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
    static const char* const ways[] = {"PlayedInto", "EndThenPlay", "StopThenPlay",
                                       "TimelineClick", "EventDoubleClick", "PlayList"};
    static const char* const backs[] = {"Reverse1x", "PreviousFrame", "Reverse2x", "Reverse8x"};
    const Case& c = info.param;
    return std::string(c.format == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300") +
           ways[static_cast<int>(c.way)] + backs[static_cast<int>(c.back)];
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseFromEveryWayIn, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
