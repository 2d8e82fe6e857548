// The main window's picture and sound commands on the offscreen platform:
// volume and mute, deinterlace, text lines, fit screen, full screen,
// maximise, capture and print.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RecordingBuilder.h"
#include "support/SnapshotBmp.h"
#include "ui/controls/BitmapSlider.h"
#include "ui/controls/SimpleButton.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"

using namespace testsupport;

namespace {

// Stands in for the folder and printer choices. It counts how often printing asks for a printer
// and returns whatever printer the test set, which is null until then.
class PrinterServices : public ISnapShotServices {
public:
    QPrinter* printer = nullptr;
    int printerAsked = 0;
    QString PickFolder(QWidget*, const QString&, const QString&) override { return {}; }
    QPrinter* ChoosePrinter(QWidget*) override {
        ++printerAsked;
        return printer;
    }
};

class PictureCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        // Fixes the language source the dialog reads, so the strings the tests compare do not
        // depend on the machine.
        lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });
        services.snapShotServices = &snapServices;
        dlg = std::make_unique<CLumivoDlg>(&services, &media);
        // OnInitDialog builds the controls that Control() looks up, so nothing below can work if
        // it fails.
        ASSERT_TRUE(dlg->OnInitDialog());
        QCoreApplication::processEvents();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        // The dialog is destroyed and pending events are drained before the global save folder and
        // the language source are reset, so the next test starts from defaults.
        dlg.reset();
        QCoreApplication::processEvents();
        g_strSaveFolder.clear();
        lumivo::SetSystemLanguageSource({});
    }

    // C looks a control up by id; B and Slider cast it with qobject_cast, which yields null if the
    // control is of another type.
    QWidget* C(int id) { return dlg->Control(id); }
    CSimpleButton* B(int id) { return qobject_cast<CSimpleButton*>(C(id)); }
    CBitmapSlider* Slider() { return qobject_cast<CBitmapSlider*>(C(CLumivoDlg::IDC_VOLUME)); }
    CLumivo& Player() { return *dlg->PlaybackPanel()->Player(); }
    // A picture is on screen: the engine is no longer idle.
    void Showing() { Player().SetPlayState(PLAY_STATE_PAUSE); }
    // Builds a w by h picture, blue with a red top-left quarter, so a flipped or mirrored copy
    // would not compare equal. It keeps the picture for comparison and loads its BMP encoding as
    // the fake engine's snapshot.
    void GiveSnapshot(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        QPainter(&img).fillRect(QRect(0, 0, w / 2, h / 2), QColor(250, 20, 20));
        picture = img;
        const std::vector<BYTE> bmp = MakeSnapshotBmp(img);
        media.snapshot.assign(bmp.begin(), bmp.end());
    }

    FakeMainWindowServices services;
    FakeMediaApi media;
    PrinterServices snapServices;
    QTemporaryDir dir;
    QImage picture;
    std::unique_ptr<CLumivoDlg> dlg;
};

// ----------------------------------------------------------- sound

TEST_F(PictureCommandsTest, VolumeStartsAtFiftyFollowsTheSliderAndSurvivesMuting) {
    EXPECT_EQ(media.Volume(), 50);
    // The starting 50 reaches the engine through the slider reporting its initial position.
    EXPECT_GE(media.CountCalls("MediaSetVolume"), 1);  // the slider's first report
    EXPECT_EQ(Slider()->toolTip(), "50");

    Slider()->SetPos(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(Slider()->toolTip(), "30");
    EXPECT_EQ(media.Volume(), 30);

    // Muting disables the slider and sets the engine to zero; unmuting gives back the slider's 30,
    // not the starting 50.
    dlg->OnMute();
    EXPECT_TRUE(dlg->IsMuted());
    EXPECT_FALSE(Slider()->isEnabled());
    EXPECT_EQ(B(CLumivoDlg::IDC_SOUND)->CurrentBitmapId(), 144u);
    EXPECT_EQ(media.Volume(), 0);

    dlg->OnMute();
    EXPECT_FALSE(dlg->IsMuted());
    EXPECT_TRUE(Slider()->isEnabled());
    EXPECT_EQ(B(CLumivoDlg::IDC_SOUND)->CurrentBitmapId(), 143u);
    EXPECT_EQ(media.Volume(), 30);

    // Let go at the end: the volume, the tooltip stays as dragging left it.
    dlg->OnVolumeMoved(70);
    EXPECT_EQ(media.Volume(), 70);
}

TEST_F(PictureCommandsTest, DeinterlaceAndTextLinesToggle) {
    EXPECT_FALSE(B(CLumivoDlg::IDC_DEINTERLACE)->m_bChecked);
    dlg->OnDeinterlace();
    EXPECT_TRUE(B(CLumivoDlg::IDC_DEINTERLACE)->m_bChecked);
    EXPECT_TRUE(media.Deinterlace());
    dlg->OnDeinterlace();
    EXPECT_FALSE(media.Deinterlace());

    // Idle: the flag changes, nothing is drawn.
    EXPECT_TRUE(B(CLumivoDlg::IDC_OSD)->m_bChecked);
    // Counts redraws before the toggle, so the check holds however many draws start-up made.
    const int shown = media.CountCalls("MediaShowLastVideo");
    dlg->OnOsd();
    EXPECT_FALSE(B(CLumivoDlg::IDC_OSD)->m_bChecked);
    EXPECT_FALSE(Player().IsOsdEnabled());
    EXPECT_EQ(media.CountCalls("MediaShowLastVideo"), shown);
    // With a picture, it is drawn again with its lines.
    Showing();
    // A paused engine counts as showing a picture, so this toggle redraws the last frame exactly
    // once.
    dlg->OnOsd();
    EXPECT_TRUE(Player().IsOsdEnabled());
    EXPECT_EQ(media.CountCalls("MediaShowLastVideo"), shown + 1);

    // About only reaches the services fake, which counts the call.
    dlg->OnAbout();
    EXPECT_EQ(services.aboutCount, 1);
}

// ----------------------------------------------------------- window

TEST(FitScreenRule, LargePicturesResizeTheWindowSmallOnesFillTheArea) {
    // Each pair of cases brackets a limit. Any width above 720 resizes. The height limit depends
    // on the view: for time search it lies between 592 and 593, play list allows 666, and event
    // search resizes at 667.
    const struct {
        int w, h, mode;
        bool resizes;
    } cases[] = {
        {1280, 720, VIEW_PLAYLIST, true},      {720, 576, VIEW_PLAYLIST, false},
        {640, 480, VIEW_TIME_SEARCH, false},   {721, 100, VIEW_PLAYLIST, true},
        {720, 666, VIEW_PLAYLIST, false},      {720, 667, VIEW_EVENT_SEARCH, true},
        {720, 592, VIEW_TIME_SEARCH, false},   {720, 593, VIEW_TIME_SEARCH, true},
        {720, 600, VIEW_PLAYLIST, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLumivoDlg::FitScreenResizesWindow(c.w, c.h, c.mode), c.resizes) << c.w << "x" << c.h << " " << c.mode;
}

TEST_F(PictureCommandsTest, FitScreenSpreadsASmallPictureAndAlwaysRestoresTheLayout) {
    dlg->show();
    const QRect before = dlg->geometry();
    // Without a picture, fit screen is refused, so its button stays unchecked.
    dlg->OnFitScreen();  // idle: refused
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);

    Showing();  // a 720 x 576 picture
    dlg->OnFitScreen();
    // 720 x 576 is not large by the rule above, so the video fills the area in full-screen mode
    // while the window keeps its geometry.
    EXPECT_TRUE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_TRUE(Player().IsFullScreen());
    EXPECT_EQ(dlg->geometry(), before);

    dlg->OnFitScreen();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_FALSE(Player().IsFullScreen());
    EXPECT_EQ(dlg->geometry(), before);

    // Maximising and full screen switch fit screen off first.
    dlg->OnFitScreen();
    // Maximise switches fit screen off before maximising. The second call restores the window, so
    // the full-screen step starts from the normal window.
    dlg->OnMaximize();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_FALSE(Player().IsFullScreen());
    dlg->OnMaximize();
    dlg->OnFitScreen();
    dlg->OnFullScreen();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_FALSE(Player().IsFullScreen());
    dlg->OnFullScreen();
}

// A large picture's window never passes the work area of its screen: the
// picture is scaled down, the bars and panels keep their size; nor does it
// come out below the window's least size where the work area holds that.
TEST(FitScreenRule, TheWindowStaysInsideTheWorkArea) {
    // Expected sizes add 304 wide and 192 high to the scaled picture. For 1280x720 in a 1280x1024
    // area, the picture gets 1280 − 304 = 976 wide and 720·976/1280 = 549 high; 549 + 192 = 741 is
    // below the least height, so the result is 768. For 1920x1080 in 1920x1040, 1040 − 192 = 848
    // high gives 1920·848/1080 = 1507 wide, rounded down.
    const struct {
        int w, h;
        QRect work, expected;
    } cases[] = {
        {1280, 720, QRect(0, 0, 1280, 1024), QRect(0, 0, 976 + 304, 768)},  // 549 + 192 is too short
        {1280, 720, QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)},        // 720x405 + bars
        {1920, 1080, QRect(0, 0, 1024, 600), QRect(0, 0, 1024, 600)},       // less than the least size
        {1280, 720, QRect(0, 0, 1280, 720), QRect(0, 0, 938 + 304, 720)},   // 528 + 192 fills it
        {1280, 480, QRect(), QRect(0, 0, 1584, 768)},  // no screen known
        {1280, 720, QRect(0, 0, 1920, 1040), QRect(0, 0, 1584, 912)},  // fits: its own size
        {1920, 1080, QRect(0, 0, 1920, 1040), QRect(0, 0, 1507 + 304, 848 + 192)},
        {720, 1200, QRect(0, 0, 1920, 1040), QRect(0, 0, 1024, 848 + 192)},  // 508 + 304 is too narrow
        {1280, 720, QRect(-1280, 28, 1280, 996), QRect(-1280, 28, 976 + 304, 768)},
        {1280, 720, QRect(), QRect(0, 0, 1584, 912)},  // no screen known
    };
    for (const auto& c : cases) {
        const QRect got = CLumivoDlg::FitScreenWindowRect(c.w, c.h, c.work);
        EXPECT_EQ(got, c.expected) << c.w << "x" << c.h;
        // An empty work area means no screen is known, so containment is only checked when an area
        // is given.
        if (c.work.isValid()) {
            EXPECT_TRUE(c.work.contains(got)) << c.w << "x" << c.h;
        }
    }
}

// However the window grows (Fit Screen on a wide picture, Maximise), the
// timeline spreads up to the zoom buttons, "PgDn" right after it, and goes
// back to its width with the window.
TEST_F(PictureCommandsTest, TheTimelineTakesTheWidthTheWindowGivesIt) {
    dlg->show();
    QCoreApplication::processEvents();
    // A wide recording plays from the play list, and is paused.
    ClipSpec clip;
    clip.start = LocalTime(2024, 5, 1, 8, 0, 0);
    clip.fps = 2;
    clip.width = 1280;
    clip.height = 720;
    const std::string path = dir.filePath("wide.dat").toStdString();
    ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, MakeClip(clip)));
    // Dropping the file adds it to the play list, and double-clicking row 0 starts it. The wait
    // lasts until the fake engine has drawn a frame.
    dlg->OnDropFiles({path});
    dlg->SelectPlayListRow(0);
    dlg->OnPlayListDblClk();
    ASSERT_TRUE(PumpUntil([&] { return !media.Draws().empty(); }));
    dlg->PlaybackPanel()->OnPause();
    // Pausing and then waiting lets the paused step settle before any geometry is read.
    WaitForTheStepUnderWay(*dlg->PlaybackPanel());
    QCoreApplication::processEvents();

    const auto click = [&](int id) {
        QWidget* b = C(id);
        SendLeftClick(b, QPointF(b->width() / 2, b->height() / 2));
        QCoreApplication::processEvents();
    };
    // At every window width, the timeline starts at x 334 and leaves 27 pixels before the
    // zoom-reset button, and PgDn starts 7 pixels past its end. right() + 1 is the first column
    // after the timeline.
    const auto expectSpread = [&](int windowWidth) {
        SCOPED_TRACE(windowWidth);
        ASSERT_EQ(dlg->width(), windowWidth);
        const QRect timeline = C(CLumivoDlg::IDC_TIMELINE)->geometry();
        EXPECT_EQ(timeline.left(), 334);
        EXPECT_EQ(C(CLumivoDlg::IDC_ZOOM_RESET)->geometry().left() - (timeline.right() + 1), 27);
        EXPECT_EQ(C(CLumivoDlg::IDC_PGDN)->geometry().left(), timeline.right() + 1 + 7);
    };
    expectSpread(1024);
    click(CLumivoDlg::IDC_FIT_SCREEN);
    ASSERT_TRUE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    expectSpread(1280);  // the work area's width
    click(CLumivoDlg::IDC_FIT_SCREEN);
    expectSpread(1024);
    // Maximise takes its size from the services' work area, so a 1600 wide area must give a 1600
    // wide window.
    services.workArea = QRect(0, 0, 1600, 1000);
    click(CLumivoDlg::IDC_MAXIMUM);
    ASSERT_TRUE(dlg->IsMaximized());
    expectSpread(1600);
    click(CLumivoDlg::IDC_MAXIMUM);
    expectSpread(1024);
}

// A failed open leaves the engine idle with fit screen on: switching it off
// still restores the window and the video layout, and Maximise and Full
// Screen work again.
TEST_F(PictureCommandsTest, FitScreenSwitchesOffWhileTheEngineIsIdle) {
    dlg->show();
    const QRect before = dlg->geometry();
    Showing();
    dlg->OnFitScreen();
    ASSERT_TRUE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    ASSERT_TRUE(Player().IsFullScreen());
    // Dropping back to idle while fit screen is on stands for the failed open.
    Player().SetPlayState(PLAY_STATE_IDLE);

    // Switching fit screen off is allowed while idle, even though switching it on is refused then.
    dlg->OnFitScreen();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_FALSE(Player().IsFullScreen());
    EXPECT_EQ(dlg->geometry(), before);

    Showing();
    dlg->OnFitScreen();
    Player().SetPlayState(PLAY_STATE_IDLE);
    // From idle, Maximise still clears fit screen first and then maximises.
    dlg->OnMaximize();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_TRUE(dlg->IsMaximized());
    dlg->OnMaximize();
    Showing();
    dlg->OnFitScreen();
    Player().SetPlayState(PLAY_STATE_IDLE);
    dlg->OnFullScreen();
    EXPECT_FALSE(B(CLumivoDlg::IDC_FIT_SCREEN)->m_bChecked);
    EXPECT_TRUE(dlg->IsFullScreenMode());
    dlg->OnFullScreen();
    // After every mode has been left, the window is back where it started.
    EXPECT_EQ(dlg->geometry(), before);
}

TEST_F(PictureCommandsTest, MaximiseCoversAWorkAreaAtNegativeCoordinatesAndRestores) {
    dlg->show();
    dlg->setGeometry(100, 80, 1024, 768);
    // The work area lies left of and above the origin; the maximised window must match it exactly,
    // negative coordinates included.
    services.workArea = QRect(-1280, -40, 1280, 1000);
    dlg->OnMaximize();
    EXPECT_TRUE(dlg->IsMaximized());
    EXPECT_EQ(dlg->geometry(), services.workArea);
    dlg->OnMaximize();
    EXPECT_FALSE(dlg->IsMaximized());
    EXPECT_EQ(dlg->geometry(), QRect(100, 80, 1024, 768));
}

TEST_F(PictureCommandsTest, FullScreenCoversTheScreenHoldingTheCentreAndEscLeavesIt) {
    // Two screens side by side; the table picks the screen that holds the window's centre.
    const QRect first(0, 0, 1920, 1080), second(1920, 0, 1280, 1024);
    services.monitors = {first, second};
    const struct {
        QRect window;
        QRect expected;
    } cases[] = {
        {QRect(2000, 100, 1024, 768), second},
        {QRect(1500, 100, 1024, 768), second},  // centre at x 2012
        {QRect(100, 100, 1024, 768), first},
        {QRect(5000, 3000, 1024, 768), first},  // on no screen: the first
    };
    dlg->show();
    // Each case enters and leaves full screen, and the window must come back to its exact earlier
    // geometry.
    for (const auto& c : cases) {
        dlg->setGeometry(c.window);
        dlg->OnFullScreen();
        EXPECT_TRUE(dlg->IsFullScreenMode());
        EXPECT_EQ(dlg->geometry(), c.expected) << c.window.x();
        dlg->OnFullScreen();
        EXPECT_FALSE(dlg->IsFullScreenMode());
        EXPECT_EQ(dlg->geometry(), c.window);
    }

    // Only the first four screens count.
    services.monitors = {QRect(0, 0, 800, 600), QRect(800, 0, 800, 600), QRect(1600, 0, 800, 600),
                         QRect(2400, 0, 800, 600), QRect(3200, 0, 800, 600)};
    // The window's centre, x 3300 + 200 = 3500, lies on the fifth screen. That screen does not
    // count, so the window falls back to the first, as when it is on no screen.
    dlg->setGeometry(3300, 100, 400, 300);
    dlg->OnFullScreen();
    EXPECT_EQ(dlg->geometry(), QRect(0, 0, 800, 600));
    dlg->OnFullScreen();

    // The bars go and come back; the video covers everything; Esc leaves.
    services.monitors = {first};
    dlg->setGeometry(100, 100, 1024, 768);
    dlg->OnFullScreen();
    EXPECT_FALSE(dlg->IsTopBarShown());
    for (int id : {CLumivoDlg::IDC_FULLSCREEN, CLumivoDlg::IDC_VOLUME, CLumivoDlg::IDC_CLOSE,
                   CLumivoDlg::IDC_PLAYLIST, CLumivoDlg::IDC_TAB_TIME})
        EXPECT_TRUE(C(id)->isHidden()) << id;
    EXPECT_TRUE(dlg->PlaybackPanel()->isHidden());
    // The video control takes the whole screen from the dialog's own origin.
    EXPECT_EQ(C(CLumivoDlg::IDC_VIDEO)->geometry(), QRect(QPoint(0, 0), first.size()));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc is delivered through the dialog's event handling, as a real key press would be.
    QCoreApplication::sendEvent(dlg.get(), &esc);
    EXPECT_FALSE(dlg->IsFullScreenMode());
    EXPECT_EQ(dlg->geometry(), QRect(100, 100, 1024, 768));
    EXPECT_TRUE(dlg->IsTopBarShown());
    for (int id : {CLumivoDlg::IDC_FULLSCREEN, CLumivoDlg::IDC_VOLUME, CLumivoDlg::IDC_CLOSE,
                   CLumivoDlg::IDC_PLAYLIST, CLumivoDlg::IDC_TAB_TIME})
        EXPECT_FALSE(C(id)->isHidden()) << id;
    EXPECT_TRUE(C(CLumivoDlg::IDC_TIMELINE)->isHidden());  // not the open panel's
    EXPECT_FALSE(dlg->PlaybackPanel()->isHidden());
}

// ----------------------------------------------------------- capture and print

TEST_F(PictureCommandsTest, CaptureAndPrintAreRefusedWhileIdle) {
    // A snapshot is ready, yet while idle both commands are refused before the engine is even
    // asked for it.
    GiveSnapshot(64, 48);
    int runs = 0;
    // The comma operator counts the run and then returns IDOK.
    services.onSnapShot = [&](CSnapShotDlg&) { return ++runs, IDOK; };
    dlg->OnCapture();
    dlg->OnPrint();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(media.CountCalls("MediaGetSnapshot"), 0);
    EXPECT_TRUE(services.msgDlgs.empty());
}

TEST_F(PictureCommandsTest, CaptureOpensTheDialogWithTheGrabbedPictureAndReportsTheFile) {
    Showing();
    GiveSnapshot(64, 48);
    g_strSaveFolder = dir.path();
    bool capture = false;
    QImage shown;
    int answer = IDCANCEL;
    // The hook sees the dialog while it runs: its capture flag, its picture, and that the engine's
    // snapshot block is still held.
    services.onSnapShot = [&](CSnapShotDlg& d) {
        capture = d.m_bCapture;
        shown = d.Picture().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(media.LiveBlocks(), 1);  // the picture lives while the dialog runs
        return answer;
    };
    dlg->OnCapture();
    EXPECT_TRUE(capture);
    EXPECT_EQ(shown, picture);
    EXPECT_TRUE(services.msgDlgs.empty());  // cancelled: nothing saved
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.jpg"}).isEmpty());
    // The block is released once the dialog closes, after a cancel as after OK.
    EXPECT_EQ(media.LiveBlocks(), 0);

    answer = IDOK;
    // Answering the message with IDOK picks Open Folder, so the save folder must be opened through
    // the services.
    services.msgDlgAnswer = IDOK;  // "Open Folder"
    dlg->OnCapture();
    EXPECT_EQ(QDir(dir.path()).entryList({"*.jpg"}).size(), 1);
    ASSERT_EQ(services.msgDlgs.size(), 1u);
    EXPECT_EQ(services.msgDlgs[0].title, "Screen Capture");
    EXPECT_EQ(services.msgDlgs[0].lines, QStringList({"Screen capture has been saved successfully.", dir.path()}));
    EXPECT_EQ(services.msgDlgs[0].buttons, DWORD(MSGDLG_OPEN_FOLDER | MSGDLG_CLOSE));
    EXPECT_EQ(services.openedFolders, std::vector<QString>{dir.path()});
    EXPECT_EQ(media.LiveBlocks(), 0);

    // A folder that is not one: one button, the reason, no folder opened.
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file as the save folder makes saving fail. The message then carries a single
    // non-empty line and no buttons, and openedFolders keeps only its one earlier entry.
    g_strSaveFolder = file.fileName();
    dlg->OnCapture();
    ASSERT_EQ(services.msgDlgs.size(), 2u);
    EXPECT_EQ(services.msgDlgs[1].title, "Screen Capture");
    EXPECT_EQ(services.msgDlgs[1].buttons, 0u);
    ASSERT_EQ(services.msgDlgs[1].lines.size(), 1);
    EXPECT_FALSE(services.msgDlgs[1].lines[0].isEmpty());
    EXPECT_EQ(services.openedFolders.size(), 1u);
    EXPECT_EQ(media.LiveBlocks(), 0);
}

TEST_F(PictureCommandsTest, PrintRunsThePrintDialogOnlyAfterOk) {
    Showing();
    GiveSnapshot(64, 48);
    bool capture = true;
    int answer = IDCANCEL;
    services.onSnapShot = [&](CSnapShotDlg& d) {
        capture = d.m_bCapture;
        return answer;
    };
    // Print opens the same dialog with m_bCapture false; cancelling it means no printer is ever
    // asked for.
    dlg->OnPrint();
    EXPECT_FALSE(capture);
    EXPECT_EQ(snapServices.printerAsked, 0);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    // A PDF printer writing into the temporary folder lets the test read back what was printed.
    snapServices.printer = &printer;
    answer = IDOK;
    dlg->OnPrint();
    EXPECT_EQ(snapServices.printerAsked, 1);
    QFile pdf(dir.filePath("page.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The PDF holds an image 64 pixels wide, the snapshot's width.
    EXPECT_TRUE(pdf.readAll().contains("/Width 64"));
    // A successful print shows no message and leaves no snapshot block held.
    EXPECT_TRUE(services.msgDlgs.empty());
    EXPECT_EQ(media.LiveBlocks(), 0);
}

}  // namespace
