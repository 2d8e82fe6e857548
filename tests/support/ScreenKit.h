#pragma once
// Reading pictures back and driving the pointer of a real X server, for the
// tests that show the main window's pictures. Header-only: it needs Qt and
// GoogleTest.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include "app/LumivoDlg.h"
#include "support/FakeMainWindowServices.h"
#include "support/PanelTestKit.h"

namespace testsupport {

// Share of the area's pixels (every other one of every other row) that are
// not near black.
inline double LitShare(const QImage& img, const QRect& area) {
    int lit = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++n)
            lit += qGray(img.pixel(x, y)) > 24;
    return n ? double(lit) / n : 0;
}

// The area without its top fifth, where the on-screen text lines are.
inline QRect BelowTextLines(const QRect& area) {
    return area.adjusted(0, area.height() / 5, 0, 0);
}

// Grabs the screen until it shows a picture in the video area, below the
// text lines (half of it or more not near black); false after timeoutMs.
// *shot is the last grab, *area where the video area lay on it.
inline bool AwaitLitVideoArea(const QWidget* video, QImage* shot, QRect* area, int timeoutMs = 15000) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return PumpUntil([&] {
        *area = QRect(video->mapToGlobal(QPoint(0, 0)), video->size());
        *shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        return area->width() > 50 && LitShare(*shot, BelowTextLines(*area)) > 0.5;
    }, timeoutMs);
}

// Shows the window, waits until it is on the screen and loads the card in
// services.folder from the Time Search's folder button, which says "Success".
inline void ShowAndLoadCard(CLumivoDlg& dlg, FakeMainWindowServices& services) {
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(PumpUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }));
    dlg.SwitchTab(VIEW_TIME_SEARCH);
    dlg.OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].caption, "Success");
}

// Runs xdotool with the given commands while this process keeps handling its
// window's events; true when it ran and succeeded.
inline bool XDoTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(10000))
        return false;
    const bool ended = PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 60000);
    if (!ended)
        p.kill();
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace testsupport
