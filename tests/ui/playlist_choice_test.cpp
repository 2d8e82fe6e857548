// Choosing another play-list row while a recording plays or is paused: Play
// goes on with the recording on screen, and the name over its pictures and
// in a capture stays that recording's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "support/HeldClock.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/SnapshotBmp.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/dialogs/MsgDlg.h"
#include "ui/dialogs/SnapShotDlg.h"

using namespace testsupport;

namespace {

// How the other row is chosen and played on.
enum class Choice {
    WhilePausedThenPlay,         // Pause, click the row, Play
    WhilePlayingThenPauseAndPlay,  // click the row while playing, Pause, Play
    WhilePausedThenSlowForward,  // Pause, click the row, Slow Forward
};

struct ChoiceCase {
    int firstFormat;  // header layout of the recording played
    Choice choice;
};

class PlayListChoiceTest : public ShownMainWindowFixture<>, public ::testing::WithParamInterface<ChoiceCase> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        ShownMainWindowFixture::SetUp();
    }
    void TearDown() override {
        ShownMainWindowFixture::TearDown();
        lumivo::SetClock(nullptr);
    }

    // Twenty seconds of recording `number` as a camera writes them.
    std::string Recording(const std::string& name, int number, int format) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteRecording(path, format, MakeClip(CameraClip(number, LocalTime(2013, 3, 4, 10, 0, 0), 20))));
        return path;
    }
    CBitmapListBox* List() { return qobject_cast<CBitmapListBox*>(dlg->Control(CLumivoDlg::IDC_PLAYLIST)); }
    // A click (or a double click) on a row of the play list, as the mouse gives it.
    void ClickRow(int row, bool twice = false) {
        QWidget* vp = List()->viewport();
        const QPointF at = List()->visualItemRect(List()->item(row)).center();
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, vp->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &e);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
        QCoreApplication::processEvents();
    }
    void Press(int id) {
        CPngButton* b = dlg->PlaybackPanel()->Button(id);
        ASSERT_TRUE(b->isVisible()) << id;
        b->click();
    }
    // Lets time pass until cond holds.
    bool Run(const std::function<bool()>& cond) {
        return PumpUntil([&] {
            clock.now += 20;
            return cond();
        });
    }
    bool RunFor(size_t moreDraws) {
        const size_t want = media.Draws().size() + moreDraws;
        return Run([&] { return media.Draws().size() >= want; });
    }
    // The first text line drawn over a picture: the one naming a recording.
    static std::string NameLine(const FakeMediaApi::Draw& d) {
        for (const std::string& line : d.osd)
            if (line.find(".dat") != std::string::npos)
                return line;
        return {};
    }
    static bool EndsWith(const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    HeldClock clock;
};

TEST_P(PlayListChoiceTest, TheNameOnScreenIsThatOfTheRecordingShown) {
    const ChoiceCase c = GetParam();
    const int otherFormat = c.firstFormat == RECORDING_FORMAT_TOVRA ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
    const std::string first = Recording("first.dat", 1, c.firstFormat);
    const std::string second = Recording("second.dat", 2, otherFormat);
    dlg->OnDropFiles({first, second});
    ASSERT_EQ(dlg->GetPlayListCount(), 2);

    ClickRow(0, true);  // the double click plays it
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
    ASSERT_TRUE(Run([&] { return media.Draws().size() >= 8; }));
    ASSERT_TRUE(EndsWith(NameLine(media.Draws().back()), " first.dat")) << NameLine(media.Draws().back());

    switch (c.choice) {
    case Choice::WhilePausedThenPlay:
        Press(CPlaybackDlg::IDC_PAUSE);
        ClickRow(1);
        Press(CPlaybackDlg::IDC_PLAY);
        break;
    case Choice::WhilePlayingThenPauseAndPlay:
        ClickRow(1);
        ASSERT_TRUE(RunFor(3));
        Press(CPlaybackDlg::IDC_PAUSE);
        Press(CPlaybackDlg::IDC_PLAY);
        break;
    case Choice::WhilePausedThenSlowForward:
        Press(CPlaybackDlg::IDC_PAUSE);
        ClickRow(1);
        Press(CPlaybackDlg::IDC_SLOW_FORWARD);
        break;
    }
    ASSERT_EQ(dlg->GetPlayListSelection(), 1);
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);

    // Two seconds of pictures and more: each is the first recording's, under its name.
    const size_t from = media.Draws().size();
    ASSERT_TRUE(RunFor(12));
    const std::vector<FakeMediaApi::Draw> draws = media.Draws();
    for (size_t i = from; i < draws.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i - from) + " after the press");
        EXPECT_EQ(RecordingOfPicture(draws[i].pixels), 1);
        EXPECT_TRUE(EndsWith(NameLine(draws[i]), " first.dat")) << NameLine(draws[i]);
    }
    EXPECT_EQ(Player().GetFileName(), "first.dat");
    EXPECT_EQ(dlg->PlaybackPanel()->FilePath(), first);

    // A capture of what is on screen is named after it.
    Press(CPlaybackDlg::IDC_PAUSE);
    WaitForTheStepUnderWay(*dlg->PlaybackPanel());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::vector<BYTE> bmp = MakeSnapshotBmp(picture);
    media.snapshot.assign(bmp.begin(), bmp.end());
    QString captureName;
    services.onSnapShot = [&](CSnapShotDlg& d) {
        captureName = d.CaptureBaseName();
        return IDCANCEL;
    };
    dlg->OnCapture();
    EXPECT_TRUE(captureName.startsWith("first.dat_")) << captureName.toStdString();

    // A double click still plays the row clicked.
    media.ClearRecords();
    ClickRow(1, true);
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PLAY);
    ASSERT_TRUE(Run([&] { return media.Draws().size() >= 8; }));
    for (const auto& d : media.Draws()) {
        EXPECT_EQ(RecordingOfPicture(d.pixels), 2);
        EXPECT_TRUE(EndsWith(NameLine(d), " second.dat")) << NameLine(d);
    }
}

std::vector<ChoiceCase> ChoiceCases() {
    std::vector<ChoiceCase> cases;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX})
        for (Choice choice : {Choice::WhilePausedThenPlay, Choice::WhilePlayingThenPauseAndPlay,
                              Choice::WhilePausedThenSlowForward})
            cases.push_back({format, choice});
    return cases;
}

std::string ChoiceName(const ::testing::TestParamInfo<ChoiceCase>& info) {
    static const char* const names[] = {"WhilePausedThenPlay", "WhilePlayingThenPauseAndPlay",
                                        "WhilePausedThenSlowForward"};
    return std::string(info.param.firstFormat == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300") +
           names[static_cast<int>(info.param.choice)];
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayListChoiceTest, ::testing::ValuesIn(ChoiceCases()), ChoiceName);

}  // namespace
