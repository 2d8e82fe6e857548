// The main window on a held clock with a card of two one-minute recordings,
// ten numbered pictures a second with a sound record after each, indexed in
// 10-s rows with a time spot a second, and every way a user enters the
// second recording.
#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <functional>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/RecordingBuilder.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

namespace testsupport {

enum class WayIn {
    PlayedInto,        // played on into it from the recording before
    EndThenPlay,       // 8x to the end of the day, then Play: its last row's spot
    StopThenPlay,      // paused in it, Stop, Play: a row's spot
    TimelineClick,     // a time clicked on the timeline
    EventDoubleClick,  // an event row of it double-clicked
    PlayList,          // double-clicked in the play list: its start
};

inline const char* WayInName(WayIn way) {
    static const char* const names[] = {"PlayedInto",    "EndThenPlay",      "StopThenPlay",
                                        "TimelineClick", "EventDoubleClick", "PlayList"};
    return names[static_cast<int>(way)];
}

inline const std::vector<WayIn>& EveryWayIn() {
    static const std::vector<WayIn> ways = {WayIn::PlayedInto,    WayIn::EndThenPlay,      WayIn::StopThenPlay,
                                            WayIn::TimelineClick, WayIn::EventDoubleClick, WayIn::PlayList};
    return ways;
}

template <class Media = FakeMediaApi>
class WayInWindow : public HeldClockWindowFixture<Media> {
protected:
    static constexpr int kFps = 10;
    static constexpr int kSeconds = 60;
    static constexpr int kPictures = kFps * kSeconds;
    static constexpr int kRowSeconds = 10;

    // A drawn picture: its recording and its number there.
    using Shown = MarkedPicture;

    static LocalSeconds Start(int recording) { return LocalTime(2013, 3, 4, 10, 0, 0) + (recording - 1) * kSeconds; }

    // The card: the 300-byte layout with the SQLT_3 index, the 176-byte one
    // with the numbered index, as cameras write them; the sound in the
    // codec given (the builder's own when none).
    std::string Card(int format, int soundCodec = -1) {
        const int layout = format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED;
        CardBuilder b(this->dir.File(cardName_), layout);
        const DbValue alarm(0);  // an event of the first kind; "TS" in the numbered layout
        for (int number : {1, 2}) {
            ClipSpec clip = MarkedClip(Start(number), kSeconds, kFps, kFps, number);
            if (soundCodec >= 0)
                clip.audioCodec = soundCodec;
            if (!sound_.empty())
                clip.sound = sound_;
            paths_[number] =
                b.AddIndexedClip(number, format, clip, kRowSeconds, layout == DB_LAYOUT_SQLT3 ? &alarm : nullptr);
        }
        b.Finish();
        return b.Folder();
    }

    void Press(int id) { this->dlg->PlaybackPanel()->Button(id)->click(); }
    std::vector<Shown> Drawn() {
        std::vector<Shown> out;
        Shown mark;
        for (const auto& d : this->media.Draws())
            if (ReadMark(d.pixels, &mark))
                out.push_back(mark);
        return out;
    }
    // Lets the held clock run in steps of stepMs until cond holds.
    bool Run(const std::function<bool()>& cond, uint32_t stepMs = 150) {
        return PumpUntil([&] {
            this->clock.now += stepMs;
            return cond();
        }, 60000);
    }
    bool Paused() { return this->Player().GetPlayState() == PLAY_STATE_PAUSE; }
    bool PausedAtAnEnd() { return Paused() && this->Player().IsEndOfFile(); }
    // The picture on screen once the playback thread's step under way is over.
    Shown Settled() {
        WaitForTheStepUnderWay(*this->dlg->PlaybackPanel());
        QCoreApplication::processEvents();
        return Drawn().back();
    }
    bool Showing(int recording, int atLeast) {
        const std::vector<Shown> d = Drawn();
        return !d.empty() && d.back().recording == recording && d.back().picture >= atLeast;
    }

    void LoadCard(int panel) {
        this->services.folder = Card(format_, soundCodec_);
        this->dlg->SwitchTab(panel);
        this->LoadFolder(panel);
    }
    // Time Search of the day: the first picture shows, paused.
    void SearchTheDay() {
        ASSERT_NO_FATAL_FAILURE(LoadCard(VIEW_TIME_SEARCH));
        this->PickDay(QDate(2013, 3, 4));
        this->dlg->OnTimeSearch();
        ASSERT_TRUE(Run([&] { return Paused() && !Drawn().empty(); }));
    }
    // Plays at 8x from the picture on screen until picture p of recording 2.
    void FastPlayTo(int p) {
        for (int i = 0; i < 3; ++i)
            Press(CPlaybackDlg::IDC_FAST_FORWARD);
        ASSERT_EQ(this->Player().GetSpeedIndex(), 3);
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

    // Enters recording 2 of a card of the format given that way; it plays or
    // shows a picture well inside it (Stop comes at picture stopAt).
    void EnterRecording2(int format, WayIn way, int stopAt = 350, int soundCodec = -1) {
        format_ = format;
        soundCodec_ = soundCodec;
        switch (way) {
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
            ASSERT_EQ(this->Player().GetSpeedIndex(), 3);  // 8x
            ASSERT_TRUE(Run([&] { return PausedAtAnEnd(); }, 40));
            ASSERT_EQ(Settled().recording, 2);
            ASSERT_TRUE(DeliverPostedEvents());
            ASSERT_NO_FATAL_FAILURE(PlayFromASpot());
            break;
        case WayIn::StopThenPlay:
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            ASSERT_NO_FATAL_FAILURE(PlayPauseAndStopAt(stopAt));
            ASSERT_NO_FATAL_FAILURE(PlayFromASpot());
            break;
        case WayIn::TimelineClick: {
            ASSERT_NO_FATAL_FAILURE(SearchTheDay());
            CTimeline* tl = this->dlg->Timeline();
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
            this->SetRange(CLumivoDlg::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
            this->SetRange(CLumivoDlg::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
            this->Combo(CLumivoDlg::IDC_EVENT_KIND)->setCurrentIndex(0);
            this->dlg->OnEventSearch();
            auto* rows = qobject_cast<CMultiLineListBox*>(this->dlg->Control(CLumivoDlg::IDC_EVENT_RESULTS));
            ASSERT_EQ(rows->GetCount(), 2 * kSeconds / kRowSeconds);
            // The row of 10:01:30.
            int row = -1;
            for (int i = 0; i < rows->GetCount(); ++i) {
                rows->SetCurSel(i);
                const SdbRecord* spot = this->dlg->GetSelectEventSearchData();
                if (spot && spot->spotTime == DbTime(Start(2) + 30))
                    row = i;
            }
            ASSERT_GE(row, 0);
            rows->SetCurSel(row);
            const size_t before = Drawn().size();
            this->dlg->OnEventResultDblClk();
            ASSERT_TRUE(Run([&] { return Drawn().size() >= before + 3; }, 100));
            ASSERT_EQ(Drawn()[before], (Shown{2, 300}));
            break;
        }
        case WayIn::PlayList:
            ASSERT_NO_FATAL_FAILURE(LoadCard(VIEW_TIME_SEARCH));
            this->dlg->SwitchTab(VIEW_PLAYLIST);
            this->dlg->OnDropFiles({paths_[2]});
            this->dlg->SelectPlayListRow(0);
            this->dlg->OnPlayListDblClk();
            ASSERT_EQ(this->Player().GetPlayState(), PLAY_STATE_PLAY);
            ASSERT_NO_FATAL_FAILURE(FastPlayTo(350));
            break;
        }
    }

    std::string paths_[3];
    int format_ = RECORDING_FORMAT_MIREX;
    int soundCodec_ = -1;
    std::string cardName_ = "card";
    // The sound records of each recording (the builder's own when none).
    std::vector<std::vector<uint8_t>> sound_;
};

}  // namespace testsupport
