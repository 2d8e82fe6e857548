// The first picture of a time search, on the real media library, taken as a
// user takes it: mouse presses on the Time Search caption, the folder button
// (the folder dialog answers through its seam), the calendar's day and the
// Search button, with the window's events handled between them. The paused
// picture must reach the video area, whatever its size. (On a real X
// server, xdisplay_time_search_test reads it back from the screen.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QMouseEvent>
#include <ostream>
#include <string>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/RecordingFormat.h"
#include "res/Language.h"
#include "support/CardBuilder.h"
#include "support/PanelTestKit.h"
#include "support/QtTestApp.h"
#include "support/RealLibraryServices.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

void Click(QWidget* w, const QPoint& at) {
    const QPointF p(at);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    PumpFor(50);  // the window's own events run between the user's presses
}

// Share of the picture's pixels that are not near black.
double Lit(const QImage& img) {
    int lit = 0, n = 0;
    for (int y = img.height() / 5; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2, ++n)
            lit += qGray(img.pixel(x, y)) > 24;
    return n ? double(lit) / n : 0;
}

struct CardCase {
    const char* name;
    int codec;
    const char* video;
    int width, height;
    int audioCodec;
    const char* sound;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class TimeSearchPicture : public ::testing::TestWithParam<CardCase> {};

TEST_P(TimeSearchPicture, TheFirstPictureReachesTheVideoArea) {
    const CardCase& c = GetParam();
    EnsureQtApp();
    lumivo::SetSystemLanguageSource([] { return lumivo::LANGID(0x0409); });
    TempDir dir;
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    ClipSpec clip;
    clip.start = LocalTime(2013, 10, 4, 10, 0, 0);
    clip.seconds = 2;
    clip.fps = 2;
    clip.keyInterval = 1;
    clip.codec = c.codec;
    clip.width = c.width;
    clip.height = c.height;
    clip.video = FixturePayloads(c.video);
    clip.video.resize(1);  // one key picture, repeated
    clip.audio = true;     // a sound record after every picture
    clip.audioPerSecond = clip.fps;
    clip.audioCodec = c.audioCodec;
    clip.sound = FixturePayloads(c.sound);
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();

    RealLibraryServices services;
    services.folder = b.Folder().substr(0, b.Folder().size() - 1);
    {
        CLumivoDlg dlg(&services);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        PumpFor(50);
        Click(dlg.Control(D::IDC_TAB_TIME), dlg.Control(D::IDC_TAB_TIME)->rect().center());
        Click(dlg.Control(D::IDC_PATH_SEARCH), dlg.Control(D::IDC_PATH_SEARCH)->rect().center());
        ASSERT_EQ(services.messages.size(), 1u);
        services.messages.clear();
        CCalendarCtrl* cal = dlg.Calendar();
        for (int i = 0; i < CCalendarCtrl::kCells; ++i)
            if (cal->m_cells[i].date == QDate(2013, 10, 4))
                Click(cal, cal->CellRect(i, false).center());
        ASSERT_EQ(cal->GetSelectedDate(), QDate(2013, 10, 4));
        Click(dlg.Control(D::IDC_TIME_SEARCH), dlg.Control(D::IDC_TIME_SEARCH)->rect().center());
        ASSERT_TRUE(services.messages.empty());
        CLumivo* player = dlg.PlaybackPanel()->Player();
        ASSERT_TRUE(PumpUntil([&] { return player->GetPlayState() == PLAY_STATE_PAUSE; }));
        QImage shown;
        const bool lit = PumpUntil([&] {
            shown = dlg.VideoWindow()->CurrentPicture();
            return shown.size() == dlg.VideoWindow()->size() && Lit(shown) > 0.5;
        }, 10000);
        EXPECT_TRUE(lit) << "the video area (" << dlg.VideoWindow()->width() << "x" << dlg.VideoWindow()->height()
                         << ") was last given a " << shown.width() << "x" << shown.height() << " picture, lit "
                         << Lit(shown);
        dlg.close();
    }
    lumivo::SetSystemLanguageSource({});
}

INSTANTIATE_TEST_SUITE_P(
    Cards, TimeSearchPicture,
    ::testing::Values(CardCase{"Mpeg4G726_720x576", REC_VIDEO_MPEG4, "mpeg4_intra_720x576.m4v", 720, 576,
                               REC_AUDIO_G726, "audio_8k_g726_32k.g726"},
                      CardCase{"MjpegG711_720x576", REC_VIDEO_MJPEG, "mjpeg_720x576.mjpeg", 720, 576,
                               REC_AUDIO_G711, "audio_8k.ulaw"},
                      CardCase{"MjpegG711_352x240", REC_VIDEO_MJPEG, "mjpeg_352x240.mjpeg", 352, 240,
                               REC_AUDIO_G711, "audio_8k.ulaw"}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

}  // namespace
