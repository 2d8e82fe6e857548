#pragma once
// The main window on a real X server taken by hand: real clicks through
// xdotool, under a window manager when one is installed, and the Time Search
// panel's way to a card. Header-only: it needs Qt and GoogleTest. Without an
// X server or xdotool the tests skip.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/Lumivo.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RealLibraryServices.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"

namespace testsupport {

// Moves the pointer to a point of the screen and clicks there.
inline bool Click(const QPoint& at) {
    return XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.1", "click", "1"});
}

inline QPoint CentreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// The window on the screen, under a window manager when one is installed.
class ByHand : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
        EnsureQtApp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            const QString ready = QString::fromStdString(dir.File("wm-ready"));
            wm.start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + ready});
            ASSERT_TRUE(wm.waitForStarted(10000));
            ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 60000)) << "the window manager never started";
        }
        lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });
    }
    void TearDown() override {
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            if (!wm.waitForFinished(10000))
                wm.kill();
        }
        lumivo::SetSystemLanguageSource({});
    }

    // Shows the window and searches the card in services.folder by hand:
    // the Time Search caption, the folder button ("Success"), the marked day
    // (the 4th of October 2013), Search.
    void SearchByHand(CLumivoDlg& dlg, RealLibraryServices& services) {
        using D = CLumivoDlg;
        const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
        services.monitors = {screenRect};
        services.workArea = screenRect;
        dlg.OnInitDialog();
        dlg.show();
        ASSERT_TRUE(PumpUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
        ASSERT_TRUE(PumpUntil([&] { return dlg.Control(D::IDC_TAB_TIME)->isVisible(); }));
        ASSERT_TRUE(Click(CentreOf(dlg.Control(D::IDC_TAB_TIME))));
        ASSERT_TRUE(PumpUntil([&] { return dlg.Control(D::IDC_PATH_SEARCH)->isVisible(); }));
        ASSERT_TRUE(Click(CentreOf(dlg.Control(D::IDC_PATH_SEARCH))));
        ASSERT_TRUE(PumpUntil([&] { return services.messages.size() == 1; }));
        EXPECT_EQ(services.messages[0].caption, "Success");
        services.messages.clear();
        ASSERT_TRUE(PumpUntil([&] { return dlg.MarkedDays() == std::vector<int>{4}; }));
        CCalendarCtrl* cal = dlg.Calendar();
        QPoint day;
        for (int i = 0; i < CCalendarCtrl::kCells; ++i)
            if (cal->m_cells[i].date == QDate(2013, 10, 4))
                day = cal->mapToGlobal(cal->CellRect(i, false).center());
        ASSERT_FALSE(day.isNull());
        ASSERT_TRUE(Click(day));
        ASSERT_TRUE(PumpUntil([&] { return cal->GetSelectedDate() == QDate(2013, 10, 4); }));
        ASSERT_TRUE(Click(CentreOf(dlg.Control(D::IDC_TIME_SEARCH))));
    }

    // Searches the card by hand until its first picture is shown paused.
    void SearchToFirstPicture(CLumivoDlg& dlg, RealLibraryServices& services, const CardBuilder& card) {
        services.folder = card.Folder().substr(0, card.Folder().size() - 1);
        SearchByHand(dlg, services);
        if (HasFatalFailure())
            return;
        CLumivo* player = dlg.PlaybackPanel()->Player();
        ASSERT_TRUE(PumpUntil([&] { return player->GetPlayState() == PLAY_STATE_PAUSE; }));
    }

    TempDir dir;
    QProcess wm;
};

}  // namespace testsupport
