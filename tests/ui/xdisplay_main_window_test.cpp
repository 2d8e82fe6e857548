// The main window on a real X server (Xvfb at depths 24 and 16 in CI): it
// loads the demo card, plays a recording and is photographed. The video area
// must show the recording's picture, and the panel and skins must be drawn.
// Without an X server the test skips.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/FrameRecord.h"
#include "recording/SDCardLoaderTovra.h"
#include "res/Language.h"
#include "support/FakeMainWindowServices.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RealLibraryServices.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

std::string SamplesDir() {
    return std::filesystem::weakly_canonical(DataDir() + "/../../samples").string();
}

// Every picture of a Motion-JPEG recording, decoded by Qt's own JPEG reader.
std::vector<QImage> DecodedFrames(const std::string& path) {
    std::vector<QImage> out;
    CSDCardLoaderTovra loader;
    if (!loader.Open(path))
        return out;
    for (;;) {
        FrameRecord* r = loader.ReadFrame(READ_NEXT);
        if (r == nullptr)
            break;
        const bool end = r->endOfData != 0;
        if (!end && r->mediaKind == MEDIA_KIND_VIDEO)
            out.push_back(QImage::fromData(r->payload, r->payloadSize, "JPG").convertToFormat(QImage::Format_RGB32));
        FreeFrameRecord(r);
        if (end)
            break;
    }
    return out;
}

// Mean absolute difference per channel of two pictures of one size, below
// the top fifth (where the on-screen text lines are).
double Difference(const QImage& a, const QImage& b) {
    const int top = a.height() / 5;
    double sum = 0;
    int n = 0;
    for (int y = top; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

TEST(MainWindowOnX, PlaysTheDemoCardAndShowsItsPicture) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    EnsureQtApp();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });
    const std::string card = SamplesDir() + "/card-numbered";
    const std::string recording = card + "/rec/1.dat";
    ASSERT_TRUE(std::filesystem::is_regular_file(recording)) << recording;

    RealLibraryServices services;
    services.folder = card;
    {
        CLumivoDlg dlg(&services);
        ASSERT_NO_FATAL_FAILURE(ShowAndLoadCard(dlg, services));
        EXPECT_EQ(dlg.Files().size(), 4u);

        dlg.SwitchTab(VIEW_PLAYLIST);
        dlg.OnDropFiles({recording});
        dlg.SelectPlayListRow(0);
        dlg.OnPlayListDblClk();
        CLumivo* player = dlg.PlaybackPanel()->Player();
        ASSERT_EQ(player->GetPlayState(), PLAY_STATE_PLAY);
        ASSERT_TRUE(PumpUntil([&] { return !dlg.VideoWindow()->CurrentPicture().isNull(); })) << "nothing was drawn";
        dlg.PlaybackPanel()->OnPause();
        WaitForTheStepUnderWay(*dlg.PlaybackPanel());

        QScreen* screen = QGuiApplication::primaryScreen();
        const char* wantDepth = std::getenv("LUMIVO_XDISPLAY_DEPTH");
        const int depth = wantDepth ? std::atoi(wantDepth) : 24;
        EXPECT_EQ(screen->depth(), depth);

        // The video area shows one of the recording's pictures, once the
        // paint has reached the screen.
        const QSize small(88, 60);
        std::vector<QImage> frames;
        for (const QImage& frame : DecodedFrames(recording))
            frames.push_back(frame.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // A 16-bit display keeps 5 or 6 bits of each channel.
        const double within = depth >= 24 ? 12.0 : 16.0;
        QImage shot, region;
        QRect video;
        double best = std::numeric_limits<double>::max();
        PumpUntil([&] {
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            video = QRect(dlg.VideoWindow()->mapToGlobal(QPoint(0, 0)), dlg.VideoWindow()->size());
            region = shot.copy(video).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            best = std::numeric_limits<double>::max();
            for (const QImage& frame : frames)
                best = std::min(best, Difference(region, frame));
            return best < within;
        });
        const char* dir = std::getenv("LUMIVO_SCREENSHOT_DIR");
        const std::string file = std::string(dir ? dir : ".") + "/main_window_x11.png";
        shot.save(QString::fromStdString(file));
        std::printf("screenshot: %s\n", file.c_str());
        ASSERT_GT(video.width(), 100);
        QImage black(small, QImage::Format_RGB32);
        black.fill(Qt::black);
        EXPECT_LT(best, within) << "the video area does not show the recording";
        EXPECT_GT(Difference(region, black), 40.0);

        // The panel and the top bar are drawn: grey bars, not black or empty.
        const QPoint origin = dlg.mapToGlobal(QPoint(0, 0));
        const QRgb topBar = shot.pixel(origin + QPoint(200, 40));
        const QRgb panel = shot.pixel(origin + QPoint(5, dlg.height() - 40));
        const QRgb leftColumn = shot.pixel(origin + QPoint(5, 300));
        for (QRgb c : {topBar, panel, leftColumn}) {
            EXPECT_GT(qGray(c), 0x18) << std::hex << c;
            EXPECT_LT(qGray(c), 0xC0) << std::hex << c;
        }
        // The other card's H.264 recording (300-byte headers) plays too.
        const std::string other = SamplesDir() + "/card-sqlt3/rec/1.dat";
        dlg.OnDropFiles({other});
        dlg.SelectPlayListRow(1);
        dlg.OnPlayListDblClk();
        EXPECT_EQ(dlg.PlaybackPanel()->FilePath(), other);
        QImage h264;
        auto differsFromBlack = [&] {
            h264 = dlg.VideoWindow()->CurrentPicture();
            if (h264.isNull())
                return false;
            black = QImage(h264.size(), QImage::Format_RGB32);
            black.fill(Qt::black);
            return Difference(h264.convertToFormat(QImage::Format_RGB32), black) > 40.0;
        };
        PumpUntil(differsFromBlack);
        ASSERT_FALSE(h264.isNull());
        EXPECT_GT(Difference(h264.convertToFormat(QImage::Format_RGB32), black), 40.0);

        // The skinned buttons are drawn: each shows a picture, not a flat fill.
        for (int id : {CLumivoDlg::IDC_FULLSCREEN, CLumivoDlg::IDC_ABOUT, CLumivoDlg::IDC_TAB_PLAYLIST,
                       CLumivoDlg::IDC_CLOSE}) {
            const QRect r(dlg.Control(id)->mapToGlobal(QPoint(0, 0)), dlg.Control(id)->size());
            QSet<QRgb> colours;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    colours.insert(shot.pixel(x, y));
            EXPECT_GE(colours.size(), 4) << "button " << id;
        }

        dlg.close();
        EXPECT_TRUE(dlg.IsClosed());
    }
    EXPECT_EQ(services.uninitCount, 1);
    lumivo::SetSystemLanguageSource({});
}

}  // namespace
