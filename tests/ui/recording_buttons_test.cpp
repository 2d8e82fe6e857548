// The playback panel's previous and next recording buttons belong to the Play
// List panel: whatever the playback does in the search panels (a card load,
// a search, a seek, play, pause, stop, the end of a recording), they stay
// hidden there and come back with the Play List.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QEvent>
#include <algorithm>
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
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

// Watches the two buttons for the whole test: every time one of them is
// shown or hidden against what the open panel wants is noted with the step
// last checked, however late it comes.
class ButtonWatch : public QObject {
public:
    bool wantShown = true;
    std::string step = "start";
    std::vector<std::string> faults;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) {
            const bool shown = e->type() == QEvent::ShowToParent;
            if (shown != wantShown)
                faults.push_back(step + (shown ? ": shown" : ": hidden"));
        }
        return false;
    }
};

class RecordingButtonsTest : public MainWindowFixture<> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        for (int id : {CPlaybackDlg::IDC_PREVIOUS_RECORDING, CPlaybackDlg::IDC_NEXT_RECORDING})
            dlg->PlaybackPanel()->Button(id)->installEventFilter(&watch);
        dlg->PlaybackPanel()->installEventFilter(&updates);
    }

    // One three-second Motion-JPEG recording on 2013-10-04 at 10:00.
    std::string Card() {
        CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
        ClipSpec clip;
        clip.start = start;
        clip.seconds = 3;
        clip.fps = 2;
        clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
        const DbValue alarm(0);
        b.AddClip(1, RECORDING_FORMAT_MIREX, clip, "rec", &alarm);
        b.Finish();
        return b.Folder();
    }
    bool Shown(int id) { return !dlg->PlaybackPanel()->Button(id)->isHidden(); }
    void OpenPanel(int mode) {
        watch.wantShown = mode == VIEW_PLAYLIST;
        dlg->SwitchTab(mode);
    }
    // Called once what the step must bring has landed; the watch covers
    // what comes later.
    void ExpectButtons(bool shown, const char* when) {
        EXPECT_EQ(Shown(CPlaybackDlg::IDC_PREVIOUS_RECORDING), shown) << when;
        EXPECT_EQ(Shown(CPlaybackDlg::IDC_NEXT_RECORDING), shown) << when;
        for (const std::string& f : watch.faults)
            ADD_FAILURE() << f;
        watch.faults.clear();
        watch.step = std::string("after ") + when;
    }
    // A step of the playback thread has ended (the state it ends in is
    // reached under the panel's lock) and all it posted has landed.
    void AwaitStepEnd() {
        ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE; }));
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        ASSERT_TRUE(DeliverPostedEvents());
    }
    // The end of the recording: the thread pauses and posts the layout change.
    void AwaitEndOfRecording() {
        const auto pauses = [&] { return std::count(updates.seen.begin(), updates.seen.end(), PLAY_STATE_PAUSE); };
        const auto before = pauses();
        ASSERT_TRUE(PumpUntil([&] { return Player().IsEndOfFile() && pauses() > before; }));
    }
    // Play to the end of the recording, pause, play, stop.
    void PlayPauseStop(const char* panel) {
        CPlaybackDlg* panelDlg = dlg->PlaybackPanel();
        panelDlg->OnPlay();
        ExpectButtons(false, panel);
        ASSERT_NO_FATAL_FAILURE(AwaitEndOfRecording()) << panel;
        ExpectButtons(false, panel);
        panelDlg->OnPause();
        ExpectButtons(false, panel);
        panelDlg->OnPlay();
        ExpectButtons(false, panel);
        panelDlg->OnStop();
        ExpectButtons(false, panel);
    }

    const LocalSeconds start = LocalTime(2013, 10, 4, 10, 0, 0);
    ButtonWatch watch;
    MessageRecorder updates{WM_UPDATE_PLAY_STATE};
};

TEST_F(RecordingButtonsTest, ShownOnlyInThePlayListPanel) {
    ExpectButtons(true, "start");
    const std::string card = Card();

    // Time Search: load, search, seek, play, pause, stop, end of recording.
    services.folder = card;
    OpenPanel(VIEW_TIME_SEARCH);
    ExpectButtons(false, "time search opened");
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    services.messages.clear();
    ExpectButtons(false, "card loaded in time search");
    PickDay(QDate(2013, 10, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(services.messages.empty());
    ASSERT_NO_FATAL_FAILURE(AwaitStepEnd());
    ExpectButtons(false, "time search");
    dlg->PlaybackPanel()->OnPlayUsingTimelineSeekbar(start + 1);
    ASSERT_NO_FATAL_FAILURE(AwaitStepEnd());
    ExpectButtons(false, "seek");
    PlayPauseStop("time search");
    ASSERT_TRUE(services.messages.empty());

    // Event Search: load, search, play the event, pause, stop, end.
    OpenPanel(VIEW_EVENT_SEARCH);
    ExpectButtons(false, "event search opened");
    dlg->OnPathSearch2();
    services.messages.clear();
    ExpectButtons(false, "card loaded in event search");
    SetRange(D::IDC_FROM_YEAR, 2013, 10, 4, 0, 0);
    SetRange(D::IDC_TO_YEAR, 2013, 10, 4, 23, 59);
    Combo(D::IDC_EVENT_KIND)->setCurrentIndex(0);
    dlg->OnEventSearch();
    auto* results = qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS));
    ASSERT_EQ(results->GetCount(), 1);
    ExpectButtons(false, "event search");
    results->SetCurSel(0);
    PlayPauseStop("event search");
    ASSERT_TRUE(services.messages.empty());

    // Back in the Play List they are shown, and stay so through playback.
    OpenPanel(VIEW_PLAYLIST);
    ExpectButtons(true, "play list opened");
    dlg->OnDropFiles({card + "/rec/1.dat"});
    dlg->SelectPlayListRow(0);
    dlg->OnPlayListDblClk();
    ExpectButtons(true, "play list playing");
    ASSERT_NO_FATAL_FAILURE(AwaitEndOfRecording());
    ExpectButtons(true, "play list at the end");
    dlg->PlaybackPanel()->OnStop();
    ExpectButtons(true, "play list stopped");
}

}  // namespace
