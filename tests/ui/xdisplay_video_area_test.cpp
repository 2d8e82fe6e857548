// A time search on a real X server shows the first picture of the day,
// paused, at the place the layout gives it, for pictures of several sizes:
// the video area moves (and may keep its size) after the picture was drawn,
// and must show it at the new place. Without an X server the test skips.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <string>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/RecordingFormat.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/FakeMainWindowServices.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RealLibraryServices.h"
#include "support/RecordingBuilder.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

// One run of the test: the stream fixture file encoded into the clip, the codec constant passed
// with it, and the picture size, which also names the test instance and the saved screenshot.
struct PictureCase {
    const char* fixture;
    int codec;
    int width, height;
};

class VideoAreaOnX : public ::testing::TestWithParam<PictureCase> {};

TEST_P(VideoAreaOnX, TimeSearchShowsThePausedFirstPictureAtItsPlace) {
    // Both conditions must hold; otherwise the test is skipped rather than failed, so a headless
    // run without a display still passes.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb" || std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
    const PictureCase& c = GetParam();
    EnsureQtApp();
    // The check above reads only the environment; this confirms that the running application
    // itself reports the xcb platform before anything is shown.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // Pins the language source so the dialog's text does not follow the machine's setting; the
    // source is cleared again at the end of the test.
    lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });

    TempDir dir;
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    // A single clip starting at 10:00 on the same day that PickCalendarDay selects below, so the
    // time search finds it as the day's first picture.
    ClipSpec clip = FirstPictureClip(LocalTime(2013, 10, 4, 10, 0, 0), c.fixture, c.codec, c.width, c.height);
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();

    RealLibraryServices services;
    services.folder = b.Folder();
    {
        CLumivoDlg dlg(&services);
        ASSERT_NO_FATAL_FAILURE(ShowAndLoadCard(dlg, services));
        // Messages from loading the card are dropped, so the check after the time search sees only
        // what the search itself reported.
        services.messages.clear();
        ASSERT_NO_FATAL_FAILURE(PickCalendarDay(dlg, QDate(2013, 10, 4)));
        dlg.OnTimeSearch();
        ASSERT_TRUE(services.messages.empty());
        CLumivo* player = dlg.PlaybackPanel()->Player();
        // Both must hold at once: a paused player does not by itself show that a picture has
        // reached the video window.
        ASSERT_TRUE(PumpUntil([&] {
            return player->GetPlayState() == PLAY_STATE_PAUSE && !dlg.VideoWindow()->CurrentPicture().isNull();
        }));

        // The screen shows the picture in the video area: not black.
        QImage shot;
        QRect area;
        // Fills shot with the screen grab and area with the video area's rectangle; both feed the
        // saved file and the failure message even when the area stays black.
        const bool shown = AwaitLitVideoArea(dlg.VideoWindow(), &shot, &area);
        // Screenshots are saved only when this variable is set; each file is named by picture
        // size, e.g. video_area_720x576.png for the first case.
        const char* dirOut = std::getenv("LUMIVO_SCREENSHOT_DIR");
        if (dirOut != nullptr)
            shot.save(QString("%1/video_area_%2x%3.png").arg(dirOut).arg(c.width).arg(c.height));
        // EXPECT rather than ASSERT, so a black area still lets the dialog close and the language
        // source be reset.
        EXPECT_TRUE(shown) << "the video area at " << area.x() << "," << area.y() << " " << area.width() << "x"
                           << area.height() << " stays black";
        dlg.close();
    }
    lumivo::SetSystemLanguageSource({});
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoAreaOnX,
                         ::testing::Values(PictureCase{"mpeg4_intra_720x576.m4v", REC_VIDEO_MPEG4, 720, 576},
                                           PictureCase{"mpeg4_352x240.m4v", REC_VIDEO_MPEG4, 352, 240},
                                           PictureCase{"mjpeg_352x240.mjpeg", REC_VIDEO_MJPEG, 352, 240},
                                           PictureCase{"h264_176x144.h264", REC_VIDEO_H264, 176, 144}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             const PictureCase& c = info.param;
                             // Builds each instance name from codec and size, e.g. the MJPEG case
                             // becomes Mjpeg352x240; any codec other than MPEG-4 and MJPEG is
                             // named H264, and the two 352x240 cases get distinct names only
                             // through their codecs.
                             return std::string(c.codec == REC_VIDEO_MPEG4   ? "Mpeg4"
                                                : c.codec == REC_VIDEO_MJPEG ? "Mjpeg"
                                                                             : "H264") +
                                    std::to_string(c.width) + "x" + std::to_string(c.height);
                         });

}  // namespace
