// The main window on a real X server driven by real input: xdotool moves the
// pointer and presses the buttons, a drag comes from a Qt program of our own
// in another process, as from a file manager. Each test runs without a window
// manager and with one (openbox, where installed). Without an X server (or
// without xdotool) the tests skip.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "support/FakeMainWindowServices.h"
#include "support/FakeMediaApi.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "res/Language.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

bool OnX() {
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && std::getenv("DISPLAY") != nullptr;
}

// Notes when the pointer's move to a point reaches any window of this
// process.
class PointerMoveSeen : public QObject {
public:
    explicit PointerMoveSeen(QPoint at) : at_(at) { QCoreApplication::instance()->installEventFilter(this); }
    ~PointerMoveSeen() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->globalPosition().toPoint() == at_)
            seen = true;
        return false;
    }

private:
    QPoint at_;
};

// xdotool arguments that move the pointer through the points with a short
// pause at each (the drag source and the target answer each other on every
// move), holding the left button from the first point to the last.
QStringList DragPath(const std::vector<QPoint>& points, double pause) {
    QStringList a;
    const QString wait = QString::number(pause);
    for (size_t i = 0; i < points.size(); ++i) {
        a << "mousemove" << QString::number(points[i].x()) << QString::number(points[i].y()) << "sleep" << wait;
        if (i == 0)
            a << "mousedown" << "1" << "sleep" << wait;
    }
    a << "mouseup" << "1";
    return a;
}

// The parameter: with a window manager.
class InputOnX : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!OnX())
            GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
        EnsureQtApp();
        if (GetParam()) {
            if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
                GTEST_SKIP() << "needs openbox";
            const QString ready = QString::fromStdString(dir.File("wm-ready"));
            wm.start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + ready});
            ASSERT_TRUE(wm.waitForStarted(10000));
            ASSERT_TRUE(PumpUntil([&] { return QFile::exists(ready); }, 60000)) << "the window manager never started";
        }
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        services.monitors = {screen};
        services.workArea = screen;
        dlg = std::make_unique<CLumivoDlg>(&services, &media);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        ASSERT_TRUE(PumpUntil([&] { return dlg->windowHandle() && dlg->windowHandle()->isExposed(); }));
        ASSERT_TRUE(PumpUntil([&] { return dlg->geometry() == QRect(0, 0, 1024, 768); }));
    }
    void TearDown() override {
        if (dlg) {
            dlg->close();
            dlg.reset();
            QCoreApplication::processEvents();
        }
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            if (!wm.waitForFinished(10000))
                wm.kill();
        }
        lumivo::SetSystemLanguageSource({});
    }
    // Screen point of a point of the main window.
    QPoint At(int x, int y) { return dlg->mapToGlobal(QPoint(x, y)); }
    // Moves the pointer to a screen point and returns once that move has
    // reached this process: input comes in order, so every event before it
    // has been handled.
    void AwaitPointerMove(QPoint at) {
        PointerMoveSeen seen(at);
        ASSERT_TRUE(XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        ASSERT_TRUE(PumpUntil([&] { return seen.seen; }, 30000)) << "the pointer move never arrived";
    }

    TempDir dir;
    QProcess wm;
    FakeMainWindowServices services;
    FakeMediaApi media;
    std::unique_ptr<CLumivoDlg> dlg;
};

// ---------------------------------------------------------- drag and drop

struct DropCase {
    const char* name;
    QPoint end;     // in the main window
    bool accepted;  // rows added, the source told "copy"
};

TEST_P(InputOnX, FilesDraggedInAcrossTheEdgeDropOnThePlayListOnly) {
    const std::string a = dir.File("1234.dat"), b = dir.File("1235.dat");
    for (const std::string& f : {a, b})
        std::ofstream(f) << "x";
    const DropCase cases[] = {
        {"over the play list", QPoint(150, 300), true},
        {"over the video area", QPoint(600, 330), false},
    };
    int rows = 0;
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The source sits right of the window; the drag enters across the
        // window's right edge and crosses the video area.
        QProcess source;
        source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QPoint origin = At(1024, 0);
        source.start(QStringLiteral(LUMIVO_DRAG_SOURCE),
                     {QString::number(origin.x() + 100), QString::number(origin.y() + 300),
                      QString::fromStdString(a), QString::fromStdString(b)});
        ASSERT_TRUE(source.waitForStarted(10000));
        QByteArray out;
        ASSERT_TRUE(PumpUntil([&] {
            out += source.readAllStandardOutput();
            return out.contains("ready") || source.state() == QProcess::NotRunning;
        }, 60000));
        ASSERT_TRUE(out.contains("ready"));
        const std::vector<QPoint> path = {At(1024 + 130, 330), At(1024 + 60, 330), At(1023, 330), At(1010, 330),
                                          At(900, 330),        At(700, 330),       At(500, 330),  At(320, 330),
                                          At(c.end.x() + 20, c.end.y() + 10), At(c.end.x(), c.end.y())};
        ASSERT_TRUE(XDoTool(DragPath(path, 0.3)));
        ASSERT_TRUE(PumpUntil([&] {
            out += source.readAllStandardOutput();
            return out.contains("copy") || out.contains("ignore") || source.state() == QProcess::NotRunning;
        }, 60000)) << "the drag never ended";
        EXPECT_TRUE(out.contains(c.accepted ? "copy" : "ignore")) << out.toStdString();
        if (c.accepted)
            rows += 2;
        // The files are fetched from the source after the drop.
        EXPECT_TRUE(PumpUntil([&] { return dlg->GetPlayListCount() == rows; }, c.accepted ? 30000 : 500));
        source.closeWriteChannel();
        ASSERT_TRUE(PumpUntil([&] { return source.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(source.exitCode() == 0, c.accepted);
        EXPECT_EQ(dlg->GetPlayListCount(), rows);
    }
    ASSERT_EQ(dlg->GetPlayListCount(), 2);
    EXPECT_EQ(dlg->GetPlayListText(0), a);
    EXPECT_EQ(dlg->GetPlayListText(1), b);
}

// ------------------------------------------------------ full-screen mouse

TEST_P(InputOnX, FullScreenIgnoresTheTitleBandCornerAndDoubleClick) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    dlg->move(40, 30);
    ASSERT_TRUE(PumpUntil([&] { return dlg->geometry() == QRect(40, 30, 1024, 768); }));
    const QRect before = dlg->geometry();

    dlg->OnFullScreen();
    ASSERT_TRUE(PumpUntil([&] { return dlg->geometry() == screen; }));
    // A drag on the top of the picture, one from the bottom-right corner and
    // a double click on the top change nothing.
    ASSERT_TRUE(XDoTool(DragPath({QPoint(400, 10), QPoint(450, 60), QPoint(520, 140)}, 0.1)));
    ASSERT_TRUE(XDoTool(DragPath({screen.bottomRight() - QPoint(3, 3), screen.bottomRight() - QPoint(60, 40),
                                  screen.bottomRight() - QPoint(200, 150)},
                                 0.1)));
    ASSERT_TRUE(XDoTool({"mousemove", "400", "10", "sleep", "0.1", "click", "--repeat", "2", "--delay", "80", "1"}));
    // Input reaches the window in order: once a later pointer move has come,
    // every event of the drags and the double click has been handled.
    ASSERT_NO_FATAL_FAILURE(AwaitPointerMove(screen.center()));
    EXPECT_EQ(dlg->geometry(), screen);
    EXPECT_FALSE(dlg->IsMaximized());
    EXPECT_TRUE(dlg->IsFullScreenMode());

    // Leaving full screen brings back the window as it was.
    dlg->OnFullScreen();
    ASSERT_TRUE(PumpUntil([&] { return dlg->geometry() == before; }));
    EXPECT_FALSE(dlg->IsMaximized());
    EXPECT_FALSE(dlg->IsFullScreenMode());

    // The title band drags the window again.
    ASSERT_TRUE(XDoTool(DragPath({At(200, 15), At(230, 45), At(300, 115)}, 0.1)));
    EXPECT_TRUE(PumpUntil([&] { return dlg->pos() == before.topLeft() + QPoint(100, 100); }))
        << dlg->pos().x() << "," << dlg->pos().y();
    const QRect moved = dlg->geometry();

    // Maximum spreads over the work area and comes back.
    dlg->OnMaximize();
    EXPECT_TRUE(PumpUntil([&] { return dlg->geometry() == screen; }));
    EXPECT_TRUE(dlg->IsMaximized());
    dlg->OnMaximize();
    EXPECT_TRUE(PumpUntil([&] { return dlg->geometry() == moved; }));
    EXPECT_FALSE(dlg->IsMaximized());
}

INSTANTIATE_TEST_SUITE_P(WindowManager, InputOnX, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "None");
                         });

}  // namespace
