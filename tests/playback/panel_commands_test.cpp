/*
 * Drives the playback panel's commands and checks what the panel and its engine end up in: play
 * state, speed index, speed text, forward mode, button layout and refusal messages. The fixture
 * supplies a host whose play list, selection, view mode and search spots each test fills in, a
 * notifier that records each message box instead of showing it, and Player(), State() and Speed()
 * for reading the engine. Commands are called directly, through member-function pointers in case
 * tables, or through key events and clicks. Cases within a test share one panel, so a case's
 * result can depend on the cases before it.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "playback/PlaybackDlg.h"
#include "playback/PlayState.h"
#include "support/PanelTestKit.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;

namespace {

// The base time for the recordings. Row i starts i × 100 seconds after it.
const LocalSeconds kStart = LocalTime(2024, 3, 5, 10, 0, 0);

class PanelCommands : public PanelTestBase {
protected:
    // A play list of long recordings (so that nothing ends during a test),
    // the first row selected.
    void PlayListOf(int rows) {
        // Clearing first lets a test call this again without stacking rows onto an earlier list.
        host.playList.clear();
        for (int i = 1; i <= rows; ++i)
            host.playList.push_back(Recording(i, RECORDING_FORMAT_MIREX, kStart + i * 100, 20, 5));
        host.selection = 0;
    }
    // Uses isHidden rather than isVisible. isHidden is true only for an explicit hide, so the
    // check holds even while the panel itself is not shown.
    bool Visible(int id) { return !panel->Button(id)->isHidden(); }
};

// Starting from index 0, six presses step through indexes 1 to 6 and the seventh wraps back to 0.
// The forward mode is 1 at every fast index and 0 at x1, and the state stays PLAY throughout.
TEST_F(PanelCommands, FastForwardCyclesUpToX64AndBackToX1) {
    PlayListOf(1);
    ASSERT_TRUE(panel->OnPlay());
    const int speeds[] = {1, 2, 3, 4, 5, 6, 0};
    const char* texts[] = {"2 x", "4 x", "8 x", "16 x", "32 x", "64 x", "1 x"};
    for (size_t i = 0; i < std::size(speeds); ++i) {
        panel->OnFastForward();
        EXPECT_EQ(Speed(), speeds[i]) << "press " << i + 1;
        EXPECT_EQ(State(), PLAY_STATE_PLAY);
        EXPECT_EQ(Player().GetSpeedText(), texts[i]);
        EXPECT_EQ(panel->ForwardMode(), speeds[i] == 0 ? 0 : 1);
    }
    // From a slow speed it goes back to x1.
    Player().SetSpeedIndex(9);
    // Fast Forward from index 9 returns to 0 instead of moving up from 9.
    panel->OnFastForward();
    EXPECT_EQ(Speed(), 0);
}

TEST_F(PanelCommands, SpeedCommandsFromEachState) {
    PlayListOf(1);
    ASSERT_TRUE(panel->OnPlay());
    struct Case {
        const char* name;
        int state;
        int speed;
        // The command under test, called through a member-function pointer on the panel.
        void (CPlaybackDlg::*command)();
        // A value of -1 marks a frame step. Such a case ends in one of the step states rather than
        // a fixed state and speed, and is checked after the lock is released.
        int wantState;
        int wantSpeed;
    };
    // Read a row as the state and speed before the command, then the state and speed after it. For
    // example, Fast Backward in PLAY at index 3 turns to REVERSE at 0, Fast Backward in REVERSE at
    // 6 wraps to 0, and Slow Forward at 13 wraps to 7.
    const Case cases[] = {
        {"fast backward while playing x8", PLAY_STATE_PLAY, 3, &CPlaybackDlg::OnFastBackward, PLAY_STATE_REVERSE, 0},
        {"fast backward again", PLAY_STATE_REVERSE, 0, &CPlaybackDlg::OnFastBackward, PLAY_STATE_REVERSE, 1},
        {"fast backward at x64", PLAY_STATE_REVERSE, 6, &CPlaybackDlg::OnFastBackward, PLAY_STATE_REVERSE, 0},
        {"fast backward from pause", PLAY_STATE_PAUSE, 0, &CPlaybackDlg::OnFastBackward, PLAY_STATE_REVERSE, 0},
        {"slow forward while playing x1", PLAY_STATE_PLAY, 0, &CPlaybackDlg::OnSlowForward, PLAY_STATE_PLAY, 1},
        {"slow forward at 1/1", PLAY_STATE_PLAY, 7, &CPlaybackDlg::OnSlowForward, PLAY_STATE_PLAY, 8},
        {"slow forward at 1/64", PLAY_STATE_PLAY, 13, &CPlaybackDlg::OnSlowForward, PLAY_STATE_PLAY, 7},
        {"slow forward while reversing", PLAY_STATE_REVERSE, 7, &CPlaybackDlg::OnSlowForward, PLAY_STATE_PLAY, 8},
        {"slow backward from pause", PLAY_STATE_PAUSE, 0, &CPlaybackDlg::OnSlowBackward, PLAY_STATE_REVERSE, 0},
        {"slow backward from stop", PLAY_STATE_STOP, 0, &CPlaybackDlg::OnSlowBackward, PLAY_STATE_REVERSE, 0},
        {"slow backward while reversing", PLAY_STATE_REVERSE, 0, &CPlaybackDlg::OnSlowBackward, PLAY_STATE_REVERSE, 1},
        {"slow backward at 1/2", PLAY_STATE_REVERSE, 8, &CPlaybackDlg::OnSlowBackward, PLAY_STATE_REVERSE, 9},
        {"next frame from pause", PLAY_STATE_PAUSE, 0, &CPlaybackDlg::OnNextFrame, -1, -1},
        {"previous frame from pause", PLAY_STATE_PAUSE, 0, &CPlaybackDlg::OnPreviousFrame, -1, -1},
        {"next frame while playing", PLAY_STATE_PLAY, 2, &CPlaybackDlg::OnNextFrame, -1, -1},
    };
    for (const Case& c : cases) {
        // Each case starts from the open recording's first frame.
        panel->OnStop();
        ASSERT_TRUE(panel->OnPlay()) << c.name;
        {
            // Hold the thread off while the state is set up and checked.
            std::lock_guard<std::recursive_mutex> hold(panel->PlaybackLock());
            Player().SetPlayState(c.state);
            Player().SetSpeedIndex(c.speed);
            (panel.get()->*c.command)();
            if (c.wantState >= 0) {
                EXPECT_EQ(State(), c.wantState) << c.name;
                EXPECT_EQ(Speed(), c.wantSpeed) << c.name;
            } else {
                EXPECT_TRUE(State() == PLAY_STATE_STEP_FORWARD || State() == PLAY_STATE_STEP_BACKWARD) << c.name;
            }
        }
        // Checked only after the lock is released, since the step frame can render only once the
        // thread can take the lock.
        if (c.wantState < 0) {
            // The thread renders the one frame and pauses, keeping the speed.
            EXPECT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE; })) << c.name;
            EXPECT_EQ(Speed(), c.speed) << c.name;
        }
    }
    // No case in the table is a refusal, so no message box appears.
    EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(PanelCommands, SlowForwardFromPauseStartsAtOneOneAndShowsTheSlowLayout) {
    PlayListOf(1);
    ASSERT_TRUE(panel->OnPlay());
    panel->OnPause();
    // Pause shows the stopped layout, which holds the slow buttons.
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
    panel->OnSlowForward();
    EXPECT_EQ(State(), PLAY_STATE_PLAY);
    EXPECT_EQ(Speed(), 7);
    EXPECT_EQ(Player().GetSpeedText(), "1/1 x");
    // Forward mode 2 marks slow play, and it selects the slow layout checked on the next line.
    EXPECT_EQ(panel->ForwardMode(), 2);
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_SLOW_PLAYING);
    panel->OnSlowForward();
    EXPECT_EQ(Speed(), 8);
    EXPECT_EQ(Player().GetSpeedText(), "1/2 x");
}

// Slow Forward starts play first. When play is refused because the file is missing, the message is
// shown, the state stays IDLE, the speed index is not set to 7 and the layout stays stopped.
TEST_F(PanelCommands, SlowForwardStopsWhenPlayRefuses) {
    host.playList.push_back(dir.File("missing.dat"));
    host.selection = 0;
    panel->OnSlowForward();
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].text, Text(1361));
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    EXPECT_NE(Speed(), 7);
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
}

// Cases run in order on one panel. A step state therefore keeps the layout left by the case before
// it: stopped after PAUSE, slow playing after the mode-2 PLAY case.
TEST_F(PanelCommands, ButtonLayoutsFollowThePlayState) {
    struct Case {
        int state;
        int forwardMode;
        CPlaybackDlg::Layout layout;
    };
    const Case cases[] = {
        {PLAY_STATE_PLAY, 0, CPlaybackDlg::LAYOUT_PLAYING},
        {PLAY_STATE_STOP, 0, CPlaybackDlg::LAYOUT_STOPPED},
        {PLAY_STATE_REVERSE, 0, CPlaybackDlg::LAYOUT_PLAYING},
        {PLAY_STATE_PAUSE, 0, CPlaybackDlg::LAYOUT_STOPPED},
        {PLAY_STATE_STEP_FORWARD, 0, CPlaybackDlg::LAYOUT_STOPPED},  // steps change nothing
        {PLAY_STATE_PLAY, 2, CPlaybackDlg::LAYOUT_SLOW_PLAYING},
        {PLAY_STATE_STEP_BACKWARD, 2, CPlaybackDlg::LAYOUT_SLOW_PLAYING},
        {PLAY_STATE_IDLE, 2, CPlaybackDlg::LAYOUT_STOPPED},
    };
    using D = CPlaybackDlg;
    for (const Case& c : cases) {
        if (c.forwardMode == 2) {
            // Slow play is reached through the command that sets the mode.
            PlayListOf(1);
            panel->OnSlowForward();
        }
        // The state is handed straight to the panel, without going through the engine.
        panel->UpdatePlayButtons(c.state);
        ASSERT_EQ(panel->CurrentLayout(), c.layout) << c.state;
        const bool stopped = c.layout == D::LAYOUT_STOPPED;
        const bool playing = c.layout == D::LAYOUT_PLAYING;
        // The playing layout shows the fast pair and hides the slow pair, while the stopped and
        // slow playing layouts do the opposite. Play is shown only when stopped, and Pause
        // otherwise.
        EXPECT_EQ(Visible(D::IDC_SLOW_BACKWARD), !playing);
        EXPECT_EQ(Visible(D::IDC_SLOW_FORWARD), !playing);
        EXPECT_EQ(Visible(D::IDC_FAST_BACKWARD), playing);
        EXPECT_EQ(Visible(D::IDC_FAST_FORWARD), playing);
        EXPECT_EQ(Visible(D::IDC_PLAY), stopped);
        EXPECT_EQ(Visible(D::IDC_PAUSE), !stopped);
        for (int id : {D::IDC_STOP, D::IDC_PREVIOUS_FRAME, D::IDC_NEXT_FRAME, D::IDC_PREVIOUS_RECORDING,
                       D::IDC_NEXT_RECORDING})
            EXPECT_TRUE(Visible(id)) << id;
        // The frame-step buttons are always visible but enabled only in the stopped layout.
        EXPECT_EQ(panel->Button(D::IDC_PREVIOUS_FRAME)->isEnabled(), stopped);
        EXPECT_EQ(panel->Button(D::IDC_NEXT_FRAME)->isEnabled(), stopped);
    }
    // Pairs share a place; the tooltips are the string table's.
    EXPECT_EQ(panel->Button(D::IDC_PLAY)->geometry(), panel->Button(D::IDC_PAUSE)->geometry());
    EXPECT_EQ(panel->Button(D::IDC_PLAY)->geometry(), QRect(151, 22, 29, 29));
    EXPECT_EQ(panel->Button(D::IDC_FAST_FORWARD)->toolTip(), Text(1320));
    EXPECT_EQ(panel->Button(D::IDC_FAST_BACKWARD)->toolTip(), Text(1319));
    EXPECT_EQ(panel->Button(D::IDC_SLOW_FORWARD)->toolTip(), Text(1322));
    EXPECT_EQ(panel->Button(D::IDC_PREVIOUS_FRAME)->toolTip(), Text(1306));
    EXPECT_EQ(panel->Button(D::IDC_PAUSE)->toolTip(), Text(1307));
}

TEST_F(PanelCommands, PreviousAndNextRecordingWrapAroundThePlayList) {
    PlayListOf(3);
    struct Case {
        int from;
        bool next;
        int to;
    };
    // With three rows, Previous from 0 wraps to 2 and Next from 2 wraps to 0. Previous with
    // nothing selected (-1) also lands on row 2.
    const Case cases[] = {{0, false, 2}, {2, true, 0}, {1, true, 2}, {1, false, 0}, {-1, false, 2}};
    for (const Case& c : cases) {
        host.selection = c.from;
        notifier.Clear();
        if (c.next)
            panel->OnNextRecording();
        else
            panel->OnPreviousRecording();
        EXPECT_EQ(host.selection, c.to) << c.from << (c.next ? " next" : " previous");
        // Moving to a row opens that row's file and starts playing it without a message.
        EXPECT_EQ(panel->FilePath(), host.playList[size_t(c.to)]);
        EXPECT_EQ(State(), PLAY_STATE_PLAY);
        EXPECT_TRUE(notifier.shown.empty());
    }
    // Only the Play List panel moves between its rows.
    host.viewMode = VIEW_TIME_SEARCH;
    host.selection = 1;
    panel->OnPreviousRecording();
    EXPECT_EQ(host.selection, 1);
}

TEST_F(PanelCommands, RefusalsShowTheirTextsAndChangeNothing) {
    const std::string readable = Recording(1, RECORDING_FORMAT_MIREX, kStart, 20, 5);
    const SdbRecord noFile = SpotAt(9);
    struct Case {
        const char* name;
        int mode;
        std::vector<std::string> list;
        int selection;
        const SdbRecord* spot;
        void (CPlaybackDlg::*command)();
        UINT text;
        bool app;  // the plain box without caption
    };
    // A null command means OnPlay is called itself, because its bool result is also checked. The
    // app flag selects a message box with no caption; every other message carries string 1370 as
    // its caption.
    const Case cases[] = {
        {"play, nothing selected", VIEW_PLAYLIST, {readable}, -1, nullptr, nullptr, 1362, true},
        {"play, empty row", VIEW_PLAYLIST, {""}, 0, nullptr, nullptr, 1362, true},
        {"play, missing file", VIEW_PLAYLIST, {dir.File("none.dat")}, 0, nullptr, nullptr, 1361, false},
        {"play, a folder", VIEW_PLAYLIST, {dir.path()}, 0, nullptr, nullptr, 1361, false},
        {"play, no event", VIEW_EVENT_SEARCH, {}, -1, nullptr, nullptr, 1360, false},
        {"play, event without recording", VIEW_EVENT_SEARCH, {}, -1, &noFile, nullptr, 1361, false},
        {"play, no timeline data", VIEW_TIME_SEARCH, {}, -1, nullptr, nullptr, 1360, false},
        {"previous, empty list", VIEW_PLAYLIST, {}, -1, nullptr, &CPlaybackDlg::OnPreviousRecording, 1359, false},
        {"next, nothing selected", VIEW_PLAYLIST, {readable}, -1, nullptr, &CPlaybackDlg::OnNextRecording, 1362, true},
        {"next, no timeline data", VIEW_EVENT_SEARCH, {}, -1, nullptr, &CPlaybackDlg::OnNextRecording, 1360, false},
        {"slow forward, nothing selected", VIEW_PLAYLIST, {readable}, -1, nullptr, &CPlaybackDlg::OnSlowForward, 1362, true},
        {"slow forward, no timeline data", VIEW_TIME_SEARCH, {}, -1, nullptr, &CPlaybackDlg::OnSlowForward, 1360, false},
    };
    for (const Case& c : cases) {
        host.viewMode = c.mode;
        host.playList = c.list;
        host.selection = c.selection;
        host.eventSpot = c.spot;
        // Cleared in every case, so the time-search cases have no timeline data.
        host.timelineSpot = nullptr;
        notifier.Clear();
        if (c.command)
            (panel.get()->*c.command)();
        else
            EXPECT_FALSE(panel->OnPlay()) << c.name;
        ASSERT_EQ(notifier.shown.size(), 1u) << c.name;
        EXPECT_EQ(notifier.shown[0].text, Text(c.text)) << c.name;
        EXPECT_EQ(notifier.shown[0].app, c.app) << c.name;
        EXPECT_EQ(notifier.shown[0].caption, c.app ? QString() : Text(1370)) << c.name;
        EXPECT_NE(State(), PLAY_STATE_PLAY) << c.name;
        // The refusal left the lock free.
        EXPECT_TRUE(panel->PlaybackLock().try_lock()) << c.name;
        panel->PlaybackLock().unlock();
    }
}

// With no recording open, Next Frame, Previous Frame and Slow Backward neither change the state
// nor show a message, even though the play list has a row selected.
TEST_F(PanelCommands, FrameStepsNeedAnOpenRecordingAndData) {
    // No recording open: nothing happens, nothing is shown.
    host.playList = {"x"};
    host.selection = 0;
    panel->OnNextFrame();
    panel->OnPreviousFrame();
    panel->OnSlowBackward();
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    EXPECT_TRUE(notifier.shown.empty());

    PlayListOf(1);
    ASSERT_TRUE(panel->OnPlay());
    panel->OnPause();
    // Once a recording is open, a step with nothing selected is refused with string 1362. In the
    // time-search view without data it is refused with 1360, and both refusals leave the state
    // PAUSE.
    host.selection = -1;
    panel->OnNextFrame();
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].text, Text(1362));
    host.viewMode = VIEW_TIME_SEARCH;
    panel->OnPreviousFrame();
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[1].text, Text(1360));
    EXPECT_EQ(State(), PLAY_STATE_PAUSE);
}

TEST_F(PanelCommands, EnterSpaceAndEscapeAreSwallowed) {
    PlayListOf(1);
    int clicks = 0;
    for (int id : {CPlaybackDlg::IDC_PLAY, CPlaybackDlg::IDC_STOP})
        QObject::connect(panel->Button(id), &QAbstractButton::clicked, [&] { ++clicks; });
    // Every key is sent to both buttons and to the panel itself, and none of them may click a
    // button or start play.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        for (QObject* target : {static_cast<QObject*>(panel->Button(CPlaybackDlg::IDC_PLAY)),
                                static_cast<QObject*>(panel->Button(CPlaybackDlg::IDC_STOP)),
                                static_cast<QObject*>(panel.get())}) {
            // A press and a release are both sent, since a button can react to either one.
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
        }
    }
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    EXPECT_TRUE(notifier.shown.empty());
    // A click still works.
    panel->Button(CPlaybackDlg::IDC_PLAY)->click();
    EXPECT_EQ(State(), PLAY_STATE_PLAY);
}

// Inside a dialog, Enter, Space and Esc pressed on the panel or one of its
// buttons neither close the dialog nor press its default button.
TEST_F(PanelCommands, KeysStayInThePanelInsideADialog) {
    PlayListOf(1);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    // Making OK the default means an Enter that got past the panel would click it and close the
    // dialog.
    ok->setDefault(true);
    int okClicks = 0;
    QObject::connect(ok, &QAbstractButton::clicked, [&] { ++okClicks; });
    // Reparenting places the panel inside the dialog, so any key the panel passes on reaches the
    // dialog's own handling.
    panel->setParent(&dialog);
    layout->addWidget(panel.get());
    layout->addWidget(ok);
    dialog.show();
    panel->setFocus();
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        for (QWidget* target : {static_cast<QWidget*>(panel.get()), static_cast<QWidget*>(panel->Button(CPlaybackDlg::IDC_PLAY))}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
            EXPECT_TRUE(dialog.isVisible()) << "key " << key << (target == panel.get() ? " on the panel" : " on a button");
        }
    }
    // Delivers any posted events the keys caused before the final checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(okClicks, 0);
    EXPECT_EQ(State(), PLAY_STATE_IDLE);
    // The dialog itself still closes on Esc pressed outside the panel.
    QKeyEvent escOnOk(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc sent to the OK button reaches the dialog's own handling, which hides it. This shows the
    // dialog was able to close all along.
    QCoreApplication::sendEvent(ok, &escOnOk);
    EXPECT_FALSE(dialog.isVisible());
    // Detaching the panel keeps the dialog's destruction from deleting a panel the fixture still
    // owns.
    panel->setParent(nullptr);
}

TEST_F(PanelCommands, ShowLastVideoRedrawsThroughTheMediaLibrary) {
    const int before = media.CountCalls("MediaShowLastVideo");
    // The message is posted, not sent, so only processEvents delivers it to the panel.
    QCoreApplication::postEvent(panel.get(), new CPanelMessageEvent(WM_SHOW_LAST_VIDEO, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(media.CountCalls("MediaShowLastVideo"), before + 1);

    panel->UpdatePlayButtons(PLAY_STATE_PLAY);
    // The play-state message carries the new state in its first parameter. PAUSE after PLAY
    // switches the panel to the stopped layout.
    QCoreApplication::postEvent(panel.get(), new CPanelMessageEvent(WM_UPDATE_PLAY_STATE, PLAY_STATE_PAUSE, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
}

}  // namespace
