// The main window on the offscreen platform: start-up, panels, card
// loading, the play list, closing, and the splitter dialog beneath it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/DamagedDatabase.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/timeline/Timeline.h"
#include "ui/controls/PngButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/WndMessage.h"

using namespace testsupport;

namespace {

// Remembers whether the playback thread was still there when the media
// object went.
class OrderMediaApi : public FakeMediaApi {
public:
    // Optional hook run at the start of MediaDestroy, before the base fake handles the call. The
    // close test sets it to record whether the playback thread still exists when the media object
    // is destroyed.
    std::function<void()> onDestroy;
    void MediaDestroy(HMEDIA h) override {
        // An empty std::function would throw std::bad_function_call if called, so tests that never
        // set the hook rely on this check.
        if (onDestroy)
            onDestroy();
        // Forwards to the base after the hook in every case, so the fake's own handling of
        // destruction stays as it was.
        FakeMediaApi::MediaDestroy(h);
    }
};

// Main window fixture with OrderMediaApi as the media fake. The helpers reach controls by dialog
// id and build recordings and cards inside the fixture's directory.
class MainWindowTest : public MainWindowFixture<OrderMediaApi> {
protected:
    // gtest's ASSERT inside a void helper returns only from Init. The failure is still recorded
    // against the calling test, but that test's body goes on running.
    void Init() { ASSERT_TRUE(dlg->OnInitDialog()); }

    // Plain lookup by dialog id. Callers dereference the result directly, so the id must name a
    // control the dialog created.
    QWidget* C(int id) { return dlg->Control(id); }
    // qobject_cast gives null for any control that is not a CSimpleButton, so only button ids may
    // be passed here. The caption is read from m_strText, not from QWidget text.
    QString Text(int id) { return qobject_cast<CSimpleButton*>(C(id))->m_strText; }
    // Seen as a plain QListWidget, which is enough for sending key events and reading item text.
    QListWidget* PlayList() { return qobject_cast<QListWidget*>(C(CLumivoDlg::IDC_PLAYLIST)); }
    // Short alias that keeps the geometry tables readable. The arguments are left, top, width and
    // height, in QRect's order.
    static QRect R(int x, int y, int w, int h) { return QRect(x, y, w, h); }

    // A playable Motion-JPEG recording of two seconds.
    std::string Recording(const std::string& name, int format = RECORDING_FORMAT_MIREX) {
        // Clip of 2 seconds at 5 fps, starting at a fixed local time, with video taken from the
        // one Motion-JPEG fixture.
        ClipSpec clip;
        clip.start = LocalTime(2024, 5, 1, 8, 0, 0);
        clip.seconds = 2;
        clip.fps = 5;
        clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
        const std::string path = dir.File(name);
        // EXPECT rather than ASSERT lets the helper still return the path. A failed write is
        // reported here, and again later as a recording that does not play.
        EXPECT_TRUE(WriteRecording(path, format, MakeClip(clip)));
        return path;
    }

    // A card with three recordings over three days; the last stretch starts
    // in March 2013.
    std::string Card(int layout, const std::string& name = "card") {
        // Folder() is the card path the dialog later reports. It ends in a separator, which
        // callers strip to imitate the browser or extend with "rec/…".
        CardBuilder b(dir.File(name), layout);
        const std::string folder = b.Folder();
        // SQLT3 cards get MIREX recordings and numbered cards get TOVRA ones, so the two-layout
        // card tests also cover both recording formats.
        const int format = layout == DB_LAYOUT_SQLT3 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
        // Three stretches, with the last start deciding the calendar's year and month. The second
        // starts ten seconds before midnight, and its two seconds end at 23:59:52, so only its own
        // day is marked. The calendar test checks that the day after stays unmarked.
        const LocalSeconds starts[] = {LocalTime(2013, 2, 27, 10, 0, 0), LocalTime(2013, 3, 4, 23, 59, 50),
                                       LocalTime(2013, 3, 21, 6, 0, 0)};
        // Numbers are added as 10, 2, 1. Plain string order would give 1, 10, 2, and the file list
        // must come out as 1, 2, 10, so the test can tell natural sorting from both insertion and
        // string order.
        const int numbers[] = {10, 2, 1};
        for (int i = 0; i < 3; ++i) {
            ClipSpec clip;
            clip.start = starts[i];
            clip.seconds = 2;
            clip.fps = 2;
            clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
            b.AddClip(numbers[i], format, clip);
        }
        // Called once, after all clips are added and before the folder is handed to the dialog.
        b.Finish();
        return folder;
    }
};

// ------------------------------------------------------------- start-up

TEST_F(MainWindowTest, StartUpBuildsEverythingBeforeTheMediaLibraryStarts) {
    // Proves the hook ran at all. Without the flag, a start-up that never called initialize would
    // pass all the checks inside the lambda.
    bool checked = false;
    // The fake services call this hook from within OnInitDialog, so the checks below see the
    // dialog partway through start-up.
    services.onInitialize = [&] {
        // The library starts last: the engine, the panel, the size, the
        // first panel and the pane tree are already there.
        checked = true;
        // ASSERT here leaves only the lambda, which skips the later checks when there is no panel.
        ASSERT_NE(dlg->PlaybackPanel(), nullptr);
        EXPECT_NE(Player().GetMedia(), 0u);
        EXPECT_EQ(dlg->size(), QSize(1024, 768));
        EXPECT_EQ(dlg->ViewMode().load(), VIEW_PLAYLIST);
        EXPECT_NE(dlg->RootPane(), nullptr);
        // The timeline, track bar, paging and zoom controls belong to the Time Search panel and
        // are hidden while the play list is the start view.
        for (int id : {CLumivoDlg::IDC_TIMELINE, CLumivoDlg::IDC_TRACKBAR, CLumivoDlg::IDC_PGDN,
                       CLumivoDlg::IDC_PGUP, CLumivoDlg::IDC_ZOOM_IN, CLumivoDlg::IDC_ZOOM_OUT,
                       CLumivoDlg::IDC_ZOOM_RESET})
            EXPECT_TRUE(C(id)->isHidden()) << id;
    };
    Init();
    EXPECT_TRUE(checked);
    // One initialize call and one MediaCreate: start-up creates nothing twice.
    EXPECT_EQ(services.initCount, 1);
    EXPECT_EQ(media.CountCalls("MediaCreate"), 1);

    // The initial state.
    EXPECT_EQ(dlg->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    // The panel sits at the bottom left. Its top is 768 - 74 = 694, so its 73 rows end at y = 766,
    // one pixel above the window's last row.
    EXPECT_EQ(dlg->PlaybackPanel()->geometry(), R(0, 768 - 74, 270, 73));
    // The volume starts at 50, and the slider's tooltip shows the same number as text.
    EXPECT_EQ(C(CLumivoDlg::IDC_VOLUME)->toolTip(), "50");
    EXPECT_EQ(qobject_cast<CBitmapSlider*>(C(CLumivoDlg::IDC_VOLUME))->GetPos(), 50);
    EXPECT_EQ(C(CLumivoDlg::IDC_VOLUME)->geometry(), R(530, 58, 106, 16));
    EXPECT_EQ(dlg->PathText(), "Search Path");
    // Both search buttons carry the same UI string. The test compares against the loader instead
    // of fixed text.
    EXPECT_EQ(Text(CLumivoDlg::IDC_EVENT_SEARCH), lumivo::LoadUiString(1358));
    EXPECT_EQ(Text(CLumivoDlg::IDC_TIME_SEARCH), lumivo::LoadUiString(1358));
    // Seven event kinds with the first one selected. Index 6 is the last entry.
    ASSERT_EQ(Combo(CLumivoDlg::IDC_EVENT_KIND)->count(), 7);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_EVENT_KIND)->currentIndex(), 0);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_EVENT_KIND)->itemText(6), "Network Disconnection");
    EXPECT_EQ(C(CLumivoDlg::IDC_FULLSCREEN)->toolTip(), "Full Screen");
    EXPECT_EQ(C(CLumivoDlg::IDC_CLOSE)->toolTip(), "Exit program");
    EXPECT_EQ(C(CLumivoDlg::IDC_OSD)->geometry(), R(700, 50, 39, 31));
    EXPECT_EQ(C(CLumivoDlg::IDC_ABOUT)->geometry(), R(981, 47, 32, 30));
    EXPECT_EQ(C(CLumivoDlg::IDC_CLOSE)->geometry(), R(1000, 12, 13, 13));
    EXPECT_EQ(C(CLumivoDlg::IDC_FROM_LABEL)->geometry(), R(23, 223, 50, 13));
    // Date selectors: today, From at midnight, To at 23:59; calendar month.
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_FROM_YEAR), 2024);
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_FROM_MONTH), 5);
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_TO_DAY), 17);
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_TO_HOUR), 23);
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_TO_MINUTE), 59);
    // From starts at midnight, yet the index is 1, so entry 0 of this hour combo is not hour 0.
    EXPECT_EQ(Combo(CLumivoDlg::IDC_FROM_HOUR)->currentIndex(), 1);
    // The card tests select year Y at index Y - 1980, so fifty entries run from 1980 to 2029.
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->count(), 50);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_MONTH)->itemText(0), "Month");
    // Entry 0 holds the "Month" caption, so month m sits at index m and the selector reports 5 for
    // index 5.
    EXPECT_EQ(dlg->SelectorValue(CLumivoDlg::IDC_CAL_MONTH), 5);
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_IDLE);
}

TEST_F(MainWindowTest, KeysNeitherCloseTheWindowNorPressButtons) {
    Init();
    dlg->show();
    // Return, Enter, Space and Escape go both to the list and to the window directly, which covers
    // keys the list would pass on as well as keys the window receives first.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        // Each send gets a fresh event object. A sent event carries its accepted flag from the
        // first receiver, so reusing one object would carry that state into the second send.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(PlayList(), &press);
        QKeyEvent press2(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &press2);
    }
    // Runs anything the key handlers may have posted, such as a close, before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->IsClosed());
    // Library shutdown belongs to the close path, so a count of zero shows that no key reached it.
    EXPECT_EQ(services.uninitCount, 0);
}

TEST_F(MainWindowTest, TitleDoubleClickTogglesMaximiseAndTheCornerKeepsTheMinimum) {
    Init();
    dlg->show();
    const QRect before = dlg->geometry();
    // Double-click at x = 400 and the given y, in window coordinates. Only y decides whether it
    // lands in the title band.
    const auto dbl = [&](int y) {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(400, y), dlg->mapToGlobal(QPointF(400, y)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &e);
    };
    // y = 20 is inside the title band, so the window fills exactly the work area that the fake
    // services report.
    dbl(20);
    EXPECT_TRUE(dlg->IsMaximized());
    EXPECT_EQ(dlg->geometry(), services.workArea);
    dbl(200);  // below the title band: nothing
    EXPECT_TRUE(dlg->IsMaximized());
    // y = 5 is in the band again. The window restores the geometry it had before maximising.
    dbl(5);
    EXPECT_FALSE(dlg->IsMaximized());
    EXPECT_EQ(dlg->geometry(), before);

    // Sizing from the corner never goes below 1024 x 768.
    const QPoint corner(dlg->width() - 3, dlg->height() - 3);
    // The changing button is always Left. The held-buttons state is what tells press and move
    // (Left held) from release (none held).
    const auto mouse = [&](QEvent::Type t, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(t, QPointF(p), dlg->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &e);
    };
    mouse(QEvent::MouseButtonPress, corner, Qt::LeftButton);
    // Dragging 300 left and 200 up from 1024 x 768 would give 724 x 568, but the size is held at
    // the minimum.
    mouse(QEvent::MouseMove, corner - QPoint(300, 200), Qt::LeftButton);
    EXPECT_EQ(dlg->size(), QSize(1024, 768));
    // 100 right and 50 down from the pressed corner gives 1124 x 818. Growth follows the mouse
    // pixel for pixel, measured from the press point, even after the clamp above.
    mouse(QEvent::MouseMove, corner + QPoint(100, 50), Qt::LeftButton);
    EXPECT_EQ(dlg->size(), QSize(1124, 818));
    mouse(QEvent::MouseButtonRelease, corner + QPoint(100, 50), Qt::NoButton);
}

// ---------------------------------------------------------------- panels

TEST_F(MainWindowTest, EachPanelShowsItsControlsAndCaptions) {
    Init();
    // One row per panel: the three tab captions expected while it is open, the controls that must
    // be visible, and fixed geometries for some of them.
    struct Case {
        int mode;
        const char* play;
        const char* time;
        const char* event;
        std::set<int> shown;
        std::vector<std::pair<int, QRect>> places;
    };
    using D = CLumivoDlg;
    // Controls shown only on the Event Search panel. The path text also appears in the time set
    // because both card-loading panels show it.
    const std::set<int> eventSet = {D::IDC_FROM_LABEL, D::IDC_TO_LABEL, D::IDC_FROM_YEAR, D::IDC_FROM_MONTH,
                                    D::IDC_FROM_DAY,   D::IDC_FROM_HOUR, D::IDC_FROM_MINUTE, D::IDC_TO_YEAR,
                                    D::IDC_TO_MONTH,   D::IDC_TO_DAY,   D::IDC_TO_HOUR,   D::IDC_TO_MINUTE,
                                    D::IDC_FROM_TODAY, D::IDC_TO_TODAY, D::IDC_BUTTON3,   D::IDC_BUTTON4,
                                    D::IDC_EVENT_KIND, D::IDC_EVENT_SEARCH, D::IDC_PATH_SEARCH2, D::IDC_PATH_TEXT};
    // Controls shown only on the Time Search panel. The timeline, track bar and zoom buttons,
    // hidden at start-up, appear here.
    const std::set<int> timeSet = {D::IDC_PATH_TEXT, D::IDC_PATH_SEARCH, D::IDC_CALENDAR, D::IDC_CAL_YEAR,
                                   D::IDC_CAL_MONTH, D::IDC_TIME_SEARCH, D::IDC_TIMELINE, D::IDC_TRACKBAR,
                                   D::IDC_ZOOM_IN,   D::IDC_ZOOM_OUT,   D::IDC_ZOOM_RESET};
    // The open tab shows a down triangle and the others up triangles. Tabs above the open panel
    // stack from y = 93 in steps of 28, and tabs below it sit at the window bottom, e.g. Event at
    // 768 - 108 = 660. The play list runs from 121 for 511 rows, ending at 632, where the Time tab
    // begins.
    const Case cases[] = {
        {VIEW_TIME_SEARCH, "   \u25B2 Play List", "   \u25BC Time Search", "   \u25B2 Event Search", timeSet,
         {{D::IDC_TAB_PLAYLIST, R(13, 93, 275, 28)}, {D::IDC_TAB_TIME, R(13, 121, 275, 28)},
          {D::IDC_TAB_EVENT, R(13, 768 - 108, 275, 28)}, {D::IDC_PATH_TEXT, R(23, 154, 255, 23)},
          {D::IDC_PATH_SEARCH, R(255, 154, 28, 23)}, {D::IDC_CALENDAR, R(50, 245, 200, 156)},
          {D::IDC_CAL_YEAR, R(79, 194, 83, 23)}, {D::IDC_CAL_MONTH, R(167, 194, 56, 23)},
          {D::IDC_TIME_SEARCH, R(23, 420, 255, 43)}}},
        {VIEW_EVENT_SEARCH, "   \u25B2 Play List", "   \u25B2 Time Search", "   \u25BC Event Search", eventSet,
         {{D::IDC_TAB_EVENT, R(13, 149, 275, 28)}, {D::IDC_EVENT_SEARCH, R(23, 366, 255, 43)},
          {D::IDC_PATH_SEARCH2, R(255, 182, 28, 23)}, {D::IDC_PATH_TEXT, R(23, 182, 255, 23)},
          {D::IDC_FROM_YEAR, R(78, 219, 60, 23)}, {D::IDC_EVENT_KIND, R(23, 333, 255, 23)},
          {D::IDC_TO_TODAY, R(198, 302, 77, 23)}}},
        {VIEW_PLAYLIST, "   \u25BC Play List", "   \u25B2 Time Search", "   \u25B2 Event Search",
         {D::IDC_PLAYLIST},
         {{D::IDC_TAB_PLAYLIST, R(13, 93, 275, 28)}, {D::IDC_TAB_TIME, R(13, 768 - 136, 275, 28)},
          {D::IDC_TAB_EVENT, R(13, 768 - 108, 275, 28)}, {D::IDC_PLAYLIST, R(13, 121, 275, 768 - 257)}}},
    };
    // Union of every panel's controls, so each case also checks that the other panels' controls
    // are hidden.
    std::set<int> all = eventSet;
    all.insert(timeSet.begin(), timeSet.end());
    // The event results list and the open-path control are in no case's shown set, so they must be
    // hidden right after every switch.
    all.insert({D::IDC_PLAYLIST, D::IDC_EVENT_RESULTS, D::IDC_PLAYLIST_OPEN_PATH});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        dlg->SwitchTab(c.mode);
        EXPECT_EQ(dlg->ViewMode().load(), c.mode);
        EXPECT_EQ(Text(D::IDC_TAB_PLAYLIST), QString::fromUtf8(c.play));
        EXPECT_EQ(Text(D::IDC_TAB_TIME), QString::fromUtf8(c.time));
        EXPECT_EQ(Text(D::IDC_TAB_EVENT), QString::fromUtf8(c.event));
        // A std::set's count is 0 or 1, so this compares visibility with membership as booleans.
        for (int id : all)
            EXPECT_EQ(!C(id)->isHidden(), c.shown.count(id) == 1) << "control " << id;
        for (const auto& [id, rect] : c.places)
            EXPECT_EQ(C(id)->geometry(), rect) << "control " << id;
        // Nothing of a panel covers the title band.
        const QRect title(0, 0, dlg->width(), D::kTitleHeight);
        for (int id : all) {
            if (!C(id)->isHidden()) {
                EXPECT_FALSE(C(id)->geometry().intersects(title)) << "control " << id;
            }
        }
        // The next and previous recording buttons are visible only while the play list panel is
        // open.
        const bool play = c.mode == VIEW_PLAYLIST;
        EXPECT_EQ(!dlg->PlaybackPanel()->Button(CPlaybackDlg::IDC_NEXT_RECORDING)->isHidden(), play);
        EXPECT_EQ(!dlg->PlaybackPanel()->Button(CPlaybackDlg::IDC_PREVIOUS_RECORDING)->isHidden(), play);
    }
}

TEST_F(MainWindowTest, SwitchingStopsPlaybackAndBlacksTheVideoButTheOpenPanelChangesNothing) {
    Init();
    // Pausing first makes any state change visible. Switching to the panel that is already open
    // must keep the pause and must not fill the video area.
    Player().SetPlayState(PLAY_STATE_PAUSE);
    // Clears the call record so that only calls made by the switches below are counted.
    media.ClearRecords();
    dlg->SwitchTab(VIEW_PLAYLIST);  // already open
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
    EXPECT_EQ(media.CountCalls("MediaFillVideo"), 0);

    // Switching to another panel stops playback and fills the video area at least once. The exact
    // number of fills is not fixed.
    dlg->SwitchTab(VIEW_EVENT_SEARCH);
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_STOP);
    EXPECT_GE(media.CountCalls("MediaFillVideo"), 1);

    // Opening the Event Search panel empties the previous results.
    dlg->SwitchTab(VIEW_PLAYLIST);
    // The results list is a separate control, so the test can place a stale row in it while
    // another panel is open.
    auto* results = qobject_cast<CMultiLineListBox*>(C(CLumivoDlg::IDC_EVENT_RESULTS));
    ASSERT_NE(results, nullptr);
    results->AddItem("old row", "", 0xFFFFFF, 0x535353);
    // Opening Event Search again must leave the results list empty and hidden.
    dlg->SwitchTab(VIEW_EVENT_SEARCH);
    EXPECT_EQ(results->GetCount(), 0);
    EXPECT_TRUE(results->isHidden());
}

// ------------------------------------------------------------ card folder

class CardLoadTest : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(CardLoadTest, TimeSearchRoadLoadsTheCardAndSetsTheCalendar) {
    // Runs once per database layout, from the instantiation below.
    const int layout = GetParam();
    Init();
    const std::string folder = Card(layout);
    // The browser returns the folder without its trailing separator. The dialog still reports the
    // builder's path with the separator, checked below.
    services.folder = folder.substr(0, folder.size() - 1);  // as the browser gives it
    dlg->SwitchTab(VIEW_TIME_SEARCH);
    Player().SetPlayState(PLAY_STATE_PAUSE);
    dlg->OnPathSearch();

    // Exactly one message: the load reports success once, with no error beside it.
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "You have succeeded to load information of SD card.");
    EXPECT_EQ(services.messages[0].caption, "Success");
    // at(0) throws if the browser was never opened, which turns a missing browse into a test
    // error.
    EXPECT_EQ(services.browseTitles.at(0), "Select Directory");
    EXPECT_EQ(dlg->Folder(), folder);
    EXPECT_EQ(dlg->PathText(), QString::fromStdString(*services.folder));
    EXPECT_EQ(dlg->DbLayout(), layout);
    EXPECT_FALSE(dlg->PdbPath().empty());
    // Natural order of the recordings: 1, 2, 10.
    const std::vector<std::string> files = dlg->Files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], folder + "rec/1.dat");
    EXPECT_EQ(files[1], folder + "rec/2.dat");
    EXPECT_EQ(files[2], folder + "rec/10.dat");
    // The last stretch starts in March 2013: the year entry 2013, month 3,
    // and the recorded days of March are marked.
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex(), 2013 - 1980);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_MONTH)->currentIndex(), 3);
    EXPECT_EQ(dlg->CalendarYear(), 2013);
    EXPECT_EQ(dlg->CalendarMonth(), 3);
    // Only days of the shown month with a stretch are marked. The February stretch falls outside
    // it, and day 5 stays unmarked because the day-4 stretch ends before midnight.
    EXPECT_EQ(dlg->MarkedDays(), (std::vector<int>{4, 21}));
    for (int day : {4, 5, 21}) {
        // ASSERT returns from the whole test if the calendar has no cell for that day.
        const CalendarCell* cell = dlg->Calendar()->FindCell(CCalendarCtrl::DayValue(QDate(2013, 3, day)));
        ASSERT_NE(cell, nullptr) << day;
        EXPECT_EQ(cell->marked, day == 5 ? 0 : 1) << day;
    }
    // Loading a card marks days but gives the timeline no segments.
    EXPECT_FALSE(dlg->Timeline()->HasSegments());
    // The Time Search road stops playback.
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_STOP);

    // The host finds recordings by number.
    EXPECT_EQ(dlg->FindRecordingFile(10), folder + "rec/10.dat");
    // Looking up number 10 also makes its file current. It is at index 2 in the sorted list 1, 2,
    // 10.
    EXPECT_EQ(dlg->CurrentFile(), 2);
    // Number 3 is on no recording, so the lookup gives an empty path.
    EXPECT_EQ(dlg->FindRecordingFile(3), "");
    EXPECT_EQ(dlg->GetFilePath(0), folder + "rec/1.dat");
    // These indices do not follow the file-list position 2 seen above. -1 means there is no such
    // entry.
    EXPECT_EQ(dlg->GetNextFileIndex(), 1);
    EXPECT_EQ(dlg->GetPrevFileIndex(), -1);
    // Index 3 is one past the three files and gives an empty path, not an error.
    EXPECT_EQ(dlg->GetFilePath(3), "");
}

TEST_P(CardLoadTest, EventSearchRoadLoadsTheCardWithoutStoppingPlayback) {
    Init();
    const std::string folder = Card(GetParam());
    services.folder = folder;
    dlg->SwitchTab(VIEW_EVENT_SEARCH);
    Player().SetPlayState(PLAY_STATE_PAUSE);
    // Year index before the load. The Event Search road must leave it as it is.
    const int yearBefore = Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex();
    dlg->OnPathSearch2();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Success");
    EXPECT_EQ(dlg->Files().size(), 3u);
    // Unlike the Time Search road, this one keeps the paused state and leaves the calendar year
    // combo alone.
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex(), yearBefore);
}

// Runs each card test once per database layout.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CardLoadTest, ::testing::Values(DB_LAYOUT_NUMBERED, DB_LAYOUT_SQLT3));

TEST_F(MainWindowTest, CardsMissingAPieceAreRefused) {
    Init();
    struct Case {
        const char* name;
        // Builds a card under its own name, removes one required piece, and returns the folder.
        std::function<std::string()> make;
    };
    const Case cases[] = {
        {"no marker file",
         [&] {
             const std::string f = Card(DB_LAYOUT_NUMBERED, "nomarker");
             // The marker file at the card root. Both roads must refuse a card without it.
             std::filesystem::remove(f + "chkfile");
             return f;
         }},
        {"no index database",
         [&] {
             const std::string f = Card(DB_LAYOUT_NUMBERED, "nodb");
             // Numbered cards keep the index under db/, SQLT3 cards under ch00/db/, so each
             // removal is paired with the layout that has that path.
             std::filesystem::remove_all(f + "db");
             return f;
         }},
        {"no recording file",
         [&] {
             const std::string f = Card(DB_LAYOUT_SQLT3, "nodat");
             std::filesystem::remove_all(f + "rec");
             return f;
         }},
        {"no time-spot database",
         [&] {
             const std::string f = Card(DB_LAYOUT_SQLT3, "nosdb");
             std::filesystem::remove(f + "ch00/db/.sdb");
             return f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each broken card is tried on both roads. The maker runs again each time, so each attempt
        // sees a freshly built card.
        for (bool timeRoad : {true, false}) {
            services.messages.clear();
            services.folder = c.make();
            // Pausing before the attempt makes any stop caused by the refusal visible.
            Player().SetPlayState(PLAY_STATE_PAUSE);
            timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text, lumivo::LoadUiString(1363));
            EXPECT_EQ(services.messages[0].caption, "Error");
            // A refused card neither stops playback nor touches the selectors.
            EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
            // Index 44 is 2024 - 1980: the year from start-up is still selected.
            EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex(), 2024 - 1980);
        }
    }
}

TEST_F(MainWindowTest, ASecondFolderIsCheckedOnItsOwn) {
    Init();
    services.folder = Card(DB_LAYOUT_NUMBERED, "good");
    dlg->OnPathSearch();
    ASSERT_EQ(dlg->Files().size(), 3u);
    // A marker file and databases but no recording: refused, although the
    // first card had recordings.
    const std::string second = Card(DB_LAYOUT_NUMBERED, "empty");
    // The second card keeps its marker and databases but loses every recording.
    std::filesystem::remove_all(second + "rec");
    services.folder = second;
    services.messages.clear();
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error");
    // The refusal leaves the first card's three files loaded.
    EXPECT_EQ(dlg->Files().size(), 3u);  // the first card stays

    // A cancelled browser changes nothing.
    services.folder.reset();
    services.messages.clear();
    dlg->OnPathSearch();
    dlg->OnPathSearch2();
    EXPECT_TRUE(services.messages.empty());
    // Still the first card, reported with the trailing separator the dialog adds.
    EXPECT_EQ(dlg->Folder(), dir.File("good") + "/");
}

// The time spots of stretch 1 of the cards above (21 March 2013).
bool FindsSpotsOfStretchOne(int layout) {
    // A record for stretch 1, covering the hour from 6 to 7 on the day of the cards' last stretch.
    PdbRecord r;
    r.fileNumber = 1;
    r.dbIndex = 1;
    r.startTime = DbTime(2013, 3, 21, 6);
    r.endTime = DbTime(2013, 3, 21, 7);
    CSQLiteManager* db = CSQLiteManager::GetInstance();
    // Queries the shared database singleton, not the dialog, so the answer shows whose time-spot
    // database the singleton holds. It is true only if the query succeeds and yields at least one
    // spot.
    return db->QuerySdb(&r, layout) && !db->m_vecSdb.empty();
}

// A folder that is refused for any reason, an index that does not read
// among them, is reported like one that does not open, and leaves what was
// loaded before as it was: a loaded card, its files and its path stay and
// the next search still runs on that card; with no card loaded, nothing of
// the refused one is loaded, open or named.
TEST_F(MainWindowTest, ARefusedFolderLeavesWhatWasLoadedBefore) {
    Init();
    // Starts from a closed singleton, so the "nothing loaded" cases are not answered by a card
    // from an earlier test.
    CSQLiteManager::GetInstance()->Close();  // as in a fresh process: no earlier test's card
    struct Case {
        const char* name;
        bool cardLoadedBefore;
        int layout;
        // Damage applied to a freshly built card. Null means the attempt uses a plain empty
        // directory instead of a card.
        std::function<void(const std::string& folder)> damage;
    };
    // Each damage targets the index path of the layout it is paired with: db/.pdb for numbered
    // cards, ch00/db/.pdb for SQLT3 ones.
    const auto marker = [](const std::string& f) { std::filesystem::remove(f + "chkfile"); };
    const auto noRecording = [](const std::string& f) { std::filesystem::remove_all(f + "rec"); };
    const auto header = [](const std::string& f) { ASSERT_TRUE(Garble(f + "db/.pdb", 0, 100)); };
    const auto page = [](const std::string& f) { ASSERT_TRUE(GarbleTablePage(f + "ch00/db/.pdb")); };
    // The same garbled page on a table that also has an index on stime, giving a second shape of
    // unreadable index file.
    const auto indexedPage = [](const std::string& f) {
        CardBuilder::ExecSql(f + "ch00/db/.pdb", "CREATE INDEX pdb_stime ON pdb_0002_000 (stime)");
        ASSERT_TRUE(GarbleTablePage(f + "ch00/db/.pdb"));
    };
    // Each damage is tried with no card loaded and with the good card loaded first. The refused
    // attempt must leave either state exactly as it was.
    const Case cases[] = {
        {"not a card", false, DB_LAYOUT_NONE, nullptr},
        {"no marker file", false, DB_LAYOUT_NUMBERED, marker},
        {"index header destroyed", false, DB_LAYOUT_NUMBERED, header},
        {"index page garbled", false, DB_LAYOUT_SQLT3, page},
        {"not a card", true, DB_LAYOUT_NONE, nullptr},
        {"no marker file", true, DB_LAYOUT_NUMBERED, marker},
        {"no recording file", true, DB_LAYOUT_NUMBERED, noRecording},
        {"index header destroyed", true, DB_LAYOUT_NUMBERED, header},
        {"index page garbled", true, DB_LAYOUT_SQLT3, page},
        {"index page garbled, the table indexed", true, DB_LAYOUT_SQLT3, indexedPage},
    };
    std::filesystem::create_directories(dir.File("plain"));
    const std::string good = Card(DB_LAYOUT_SQLT3, "good");
    // Counts damaged cards, so each attempt builds its card in a new folder rather than reusing a
    // damaged one.
    int made = 0;
    for (const Case& c : cases) {
        for (bool timeRoad : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (c.cardLoadedBefore ? ", a card loaded before" : "") +
                         (timeRoad ? ", Time Search" : ", Event Search"));
            if (c.cardLoadedBefore) {
                // The good card is loaded again before every attempt, without its trailing
                // separator, as the browser gives it.
                services.folder = good.substr(0, good.size() - 1);
                services.messages.clear();
                timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
                ASSERT_EQ(services.messages.size(), 1u);
                ASSERT_EQ(services.messages[0].caption, "Success");
            }
            // Snapshot of everything the refused attempt must leave unchanged.
            const QString pathText = dlg->PathText();
            const std::string folder = dlg->Folder();
            const std::string pdb = dlg->PdbPath();
            const int layout = dlg->DbLayout();
            const int yearIndex = Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex();
            std::string bad = dir.File("plain");
            if (c.damage) {
                bad = Card(c.layout, "bad" + std::to_string(++made));
                c.damage(bad);
            }
            services.messages.clear();
            services.folder = bad;
            Player().SetPlayState(PLAY_STATE_PAUSE);
            timeRoad ? dlg->OnPathSearch() : dlg->OnPathSearch2();
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text, lumivo::LoadUiString(1363));
            EXPECT_EQ(services.messages[0].caption, "Error");
            EXPECT_EQ(dlg->PathText(), pathText);
            EXPECT_EQ(dlg->Folder(), folder);
            EXPECT_EQ(dlg->PdbPath(), pdb);
            EXPECT_EQ(dlg->DbLayout(), layout);
            // A refused card neither stops playback nor touches the selectors.
            EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
            EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex(), yearIndex);
            CSQLiteManager* db = CSQLiteManager::GetInstance();
            // Month map of the shared singleton, or null when no card's index is open. The caller
            // frees it with delete[], done below for every case.
            BYTE* map = db->GetMonthMap(2013, 3);
            if (c.cardLoadedBefore) {
                // The old card still answers: its month is marked, a day of
                // it plays from its own recording and its own time spots.
                EXPECT_EQ(dlg->Files().size(), 3u);
                ASSERT_NE(map, nullptr);
                // Index 3 is day 4, the day the calendar test marks for the good card's second
                // stretch.
                EXPECT_EQ(map[3], 1);
                // Fills m_vecPdb with the stretches of that day. The good card has exactly one.
                db->QueryPdbDay(2013, 3, 21);
                EXPECT_EQ(db->m_vecPdb.size(), 1u);
                EXPECT_EQ(dlg->FindRecordingFile(1), good + "rec/1.dat");
                EXPECT_TRUE(FindsSpotsOfStretchOne(DB_LAYOUT_SQLT3));
                // The time-spot database still named is the good card's, not the refused card's.
                EXPECT_EQ(db->m_strSdbName, good + "ch00/db/.sdb");
            } else {
                EXPECT_TRUE(dlg->Files().empty());
                // With nothing loaded before, the refused card leaves no month map, no marked
                // days, no time spots and no open time-spot database.
                EXPECT_EQ(map, nullptr);
                EXPECT_TRUE(dlg->MarkedDays().empty());
                for (int mode : {DB_LAYOUT_NUMBERED, DB_LAYOUT_SQLT3})
                    EXPECT_FALSE(FindsSpotsOfStretchOne(mode)) << mode;
                EXPECT_EQ(db->m_pSdb, nullptr);
            }
            // delete[] on a null map does nothing, so the unloaded cases need no separate branch.
            delete[] map;
        }
    }
}

// The loaded card's index gone from under it, then a refused folder: the
// loaded card has no stretches now, and the refused card's time spots are
// not taken for its own.
TEST_F(MainWindowTest, ALoadedCardWhoseIndexWentAwayKeepsNothingOfARefusedOne) {
    Init();
    const std::string good = Card(DB_LAYOUT_SQLT3, "good");
    services.folder = good;
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    ASSERT_EQ(services.messages[0].caption, "Success");
    ASSERT_EQ(dlg->GetNextFileIndex(), 1);
    // Removes the loaded card's index while the card is still loaded.
    std::filesystem::remove(good + "ch00/db/.pdb");

    const std::string bad = Card(DB_LAYOUT_SQLT3, "bad");
    // The second card is refused because its index page does not read.
    ASSERT_TRUE(GarbleTablePage(bad + "ch00/db/.pdb"));
    services.folder = bad;
    services.messages.clear();
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Error");
    EXPECT_EQ(dlg->Folder(), good);
    // The loaded card has no stretches now, and the refused card's months are not taken as its
    // own.
    EXPECT_EQ(CSQLiteManager::GetInstance()->GetMonthMap(2013, 3), nullptr);
    EXPECT_FALSE(FindsSpotsOfStretchOne(DB_LAYOUT_SQLT3));
    EXPECT_EQ(CSQLiteManager::GetInstance()->m_pSdb, nullptr);
    EXPECT_EQ(dlg->GetNextFileIndex(), -1);  // "no stretch" for the playback thread
}

TEST_F(MainWindowTest, ALastRecordTimeThatDoesNotReadLeavesTheSelectors) {
    Init();
    const std::string folder = dir.File("badtime");
    {
        CardBuilder b(folder, DB_LAYOUT_NUMBERED);
        ClipSpec clip;
        clip.start = LocalTime(2013, 3, 4, 10, 0, 0);
        clip.video = FixturePayloads("mjpeg_176x144.mjpeg");
        b.AddClip(1, RECORDING_FORMAT_TOVRA, clip);
        PdbRow row;
        row.fileNumber = 2;
        // A stretch whose times do not parse and whose file number has no recording. It is the
        // card's last record, so the selectors get no readable time from it.
        row.startTime = "not a time";
        row.endTime = "garbage";
        b.AddStretch(row);
        b.Finish();
    }
    services.folder = folder;
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    // The card still loads, and the year and month stay at start-up's 2024 and 5 because the last
    // record's time does not read.
    EXPECT_EQ(services.messages[0].caption, "Success");
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_YEAR)->currentIndex(), 2024 - 1980);
    EXPECT_EQ(Combo(CLumivoDlg::IDC_CAL_MONTH)->currentIndex(), 5);
}

// -------------------------------------------------------------- play list

TEST_F(MainWindowTest, DroppedRecordingsJoinThePlayList) {
    Init();
    const std::string a = Recording("a.dat");
    const std::string upper = Recording("A.DAT");
    const std::string bak = Recording("clip.dat.bak");
    const std::string korean = Recording("녹화 파일.dat");
    std::filesystem::create_directories(dir.File("folder.dat"));
    // Four of the seven become rows, in drop order: a.dat twice, clip.dat.bak and the Korean name.
    // A.DAT, the directory named folder.dat and the missing path add no row.
    dlg->OnDropFiles({a, upper, bak, dir.File("folder.dat"), dir.File("missing.dat"), a, korean});
    ASSERT_EQ(dlg->GetPlayListCount(), 4);
    EXPECT_EQ(dlg->GetPlayListText(0), a);
    EXPECT_EQ(dlg->GetPlayListText(1), bak);
    EXPECT_EQ(dlg->GetPlayListText(2), a);
    EXPECT_EQ(dlg->GetPlayListText(3), korean);  // the whole UTF-8 path
    EXPECT_EQ(PlayList()->item(3)->text(), QString::fromStdString(korean));
    // The extent is that of the longest row, whichever came last.
    const qsizetype longest = std::max(QString::fromStdString(korean).size(), QString::fromStdString(bak).size());
    EXPECT_EQ(dlg->PlayListExtent(), 10 * longest);
    dlg->OnDropFiles({a});
    // Dropping a shorter row again leaves the extent at the longest row's width.
    EXPECT_EQ(dlg->PlayListExtent(), 10 * longest);
}

TEST_F(MainWindowTest, DoubleClickOnThePlayListPlaysTheRow) {
    Init();
    const std::string first = Recording("1.dat");
    // The second recording uses the other format, so playing row 1 also shows that a TOVRA file
    // plays.
    const std::string second = Recording("2.dat", RECORDING_FORMAT_TOVRA);
    dlg->OnDropFiles({first, second});
    dlg->SelectPlayListRow(1);
    dlg->OnPlayListDblClk();
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
    EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), second);
    // The video area is placed right of the left column.
    const QRect video = dlg->VideoWindow()->geometry();
    // The left column ends at x = 13 + 275 = 288, and the video area starts at 294 or further
    // right.
    EXPECT_GE(video.left(), 294);
    EXPECT_GT(video.width(), 0);
    // Three decodes show the playback thread is running and not merely started.
    ASSERT_TRUE(PumpUntil([&] { return media.Decodes().size() >= 3; }));
    EXPECT_EQ(dlg->PlaybackPanel()->CurrentLayout(), CPlaybackDlg::LAYOUT_PLAYING);

    // Removing a row stops playback and blacks the video area.
    media.ClearRecords();
    // Posted rather than sent, so the removal is handled by the event loop while PumpUntil runs.
    QCoreApplication::postEvent(dlg.get(), new CWndMessageEvent(WM_PLAYLIST_ITEM_REMOVED, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_STOP; }));
    EXPECT_GE(media.CountCalls("MediaFillVideo"), 1);

    // With no row selected the panel asks for one and plays nothing.
    dlg->SelectPlayListRow(-1);
    services.messages.clear();
    dlg->OnPlayListDblClk();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, lumivo::LoadUiString(1362));
}

// ---------------------------------------------------------------- closing

TEST_F(MainWindowTest, CloseJoinsThePlaybackThreadBeforeReleasingTheMedia) {
    Init();
    dlg->OnDropFiles({Recording("1.dat")});
    dlg->SelectPlayListRow(0);
    dlg->OnPlayListDblClk();
    // Waits for a decode so the playback thread exists before closing.
    ASSERT_TRUE(PumpUntil([&] { return !media.Decodes().empty(); }));
    ASSERT_TRUE(dlg->PlaybackPanel()->HasThread());

    std::vector<std::string> order;
    // At MediaDestroy, records whether the playback thread is still alive. The expected order
    // shows it has been joined first.
    media.onDestroy = [&] {
        order.push_back(dlg->PlaybackPanel()->HasThread() ? "destroy with thread" : "destroy");
    };
    services.onUninitialize = [&] { order.push_back("uninitialise"); };
    dlg->OnClose();
    // The thread is gone before the media object is destroyed, and the library is shut down only
    // after that.
    EXPECT_EQ(order, (std::vector<std::string>{"destroy", "uninitialise"}));
    EXPECT_EQ(Player().GetPlayState(), PLAY_STATE_STOP);
    EXPECT_TRUE(dlg->IsClosed());
    // A second close does nothing, as the unchanged shutdown count below shows.
    dlg->OnClose();
    dlg.reset();  // the destructor closes nothing twice
    EXPECT_EQ(services.uninitCount, 1);
    EXPECT_EQ(services.initCount, 1);
}

TEST_F(MainWindowTest, TheWindowSystemsCloseEndsTheWindow) {
    Init();
    dlg->show();
    // Goes through the window system's close event instead of calling OnClose directly.
    dlg->close();
    EXPECT_TRUE(dlg->IsClosed());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(services.uninitCount, 1);
}

// ------------------------------------------------------------------ splitter

TEST(SplitDialog, SizingKeepsTheMinimumFromTheDraggedEdge) {
    EnsureQtApp();
    // Sizing below is in RECT terms (left, top, right, bottom), as given to OnSizing.
    CSplitDialog d;
    d.resize(1200, 900);
    struct Case {
        int edge;
        RECT in;
        RECT out;
    };
    // The minimum is 1024 x 768, taken from the edge being dragged. Left: 1400 - 1024 = 376. Top:
    // 900 - 768 = 132. Bottom-right: 10 + 1024 = 1034 and 20 + 768 = 788. Top-left: 800 - 1024 =
    // -224 and 600 - 768 = -168. The right-edge case is already wide enough and stays unchanged.
    const Case cases[] = {
        {WMSZ_LEFT, {500, 0, 1400, 800}, {376, 0, 1400, 800}},
        {WMSZ_TOP, {0, 300, 1100, 900}, {0, 132, 1100, 900}},
        {WMSZ_BOTTOMRIGHT, {10, 20, 500, 300}, {10, 20, 1034, 788}},
        {WMSZ_TOPLEFT, {100, 100, 800, 600}, {-224, -168, 800, 600}},
        {WMSZ_RIGHT, {0, 0, 1500, 900}, {0, 0, 1500, 900}},
    };
    RECT rc = cases[0].in;
    // Before BuildPaneTree there is no minimum, so the rectangle passes through unchanged.
    d.OnSizing(WMSZ_LEFT, &rc);  // no tree yet: no minimum
    EXPECT_EQ(rc.left, 500);
    d.BuildPaneTree();
    for (const Case& c : cases) {
        rc = c.in;
        d.OnSizing(c.edge, &rc);
        EXPECT_EQ(rc.left, c.out.left) << c.edge;
        EXPECT_EQ(rc.top, c.out.top) << c.edge;
        EXPECT_EQ(rc.right, c.out.right) << c.edge;
        EXPECT_EQ(rc.bottom, c.out.bottom) << c.edge;
    }
}

TEST(SplitDialog, SideBySidePanesSplitAndTheBarDragsWithinItsLimits) {
    EnsureQtApp();
    CSplitDialog d;
    d.resize(600, 400);
    QWidget left(&d), right(&d);
    left.setGeometry(0, 0, 200, 400);
    SplitPane* root = d.BuildPaneTree();
    // Two widget panes side by side with a bar between them, filled in by hand on the tree's root.
    root->nOrientation = PANE_SIDE_BY_SIDE;
    root->pFirst = &left;
    root->nFirstKind = PANE_WINDOW;
    root->pSecond = &right;
    root->nSecondKind = PANE_WINDOW;
    root->nFirstMinCx = 100;
    root->nSecondMinCx = 150;
    root->bSplitter = TRUE;
    // The left pane keeps its 200 width, the bar takes x = 200 to 205, and the right pane gets 600
    // - 205 = 395.
    root->Layout(0, 0, 600, 400, TRUE);
    EXPECT_EQ(left.geometry(), QRect(0, 0, 200, 400));
    EXPECT_EQ(right.geometry(), QRect(205, 0, 395, 400));
    SplitPane* hit = nullptr;
    // x = 202 lies on the bar, so the hit test gives the west-east sizing cursor and reports the
    // root as the pane hit.
    EXPECT_EQ(root->HitTest(&hit, 202, 50), IDC_SIZEWE);
    EXPECT_EQ(hit, root);
    EXPECT_EQ(root->HitTest(&hit, 100, 50), 0);
    // 100 + 5 for the bar + 150 = 255.
    EXPECT_EQ(root->MinWidth(), 255);

    const auto mouse = [&](QEvent::Type t, int x) {
        QMouseEvent e(t, QPointF(x, 50), d.mapToGlobal(QPointF(x, 50)), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &e);
    };
    // Released beyond the limit: the nearest allowed place (600 - 150).
    mouse(QEvent::MouseButtonPress, 202);
    EXPECT_TRUE(d.IsDragging());
    mouse(QEvent::MouseMove, 300);
    // Released at 590, beyond the limit. The left width becomes 600 - 150 = 450, the bar takes 450
    // to 455, and the second pane keeps the remaining 145.
    mouse(QEvent::MouseButtonRelease, 590);
    EXPECT_FALSE(d.IsDragging());
    EXPECT_EQ(left.width(), 450);
    EXPECT_EQ(right.geometry(), QRect(455, 0, 145, 400));

    // Esc cancels a drag and leaves the layout.
    mouse(QEvent::MouseButtonPress, 452);
    ASSERT_TRUE(d.IsDragging());
    mouse(QEvent::MouseMove, 300);
    // Esc ends the drag, and the left width stays 450 although the mouse was moved to 300.
    EXPECT_TRUE(d.PreTranslateKey(Qt::Key_Escape));
    EXPECT_FALSE(d.IsDragging());
    EXPECT_EQ(left.width(), 450);
    EXPECT_FALSE(d.PreTranslateKey(Qt::Key_Escape));  // no drag: the key goes on

    // A hidden first child gives the second the whole rectangle, no bar.
    root->bFirstShown = FALSE;
    // With the first child hidden, the second gets the whole 600 x 400 and no bar can be hit.
    root->Layout(0, 0, 600, 400, TRUE);
    EXPECT_EQ(right.geometry(), QRect(0, 0, 600, 400));
    EXPECT_EQ(root->HitTest(&hit, 452, 50), 0);
    // The pane widgets are declared after the dialog and destroyed before it, so the tree's
    // pointers to them are cleared here first.
    root->pFirst = root->pSecond = nullptr;
    root->nFirstKind = root->nSecondKind = PANE_NONE;
}

}  // namespace
