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
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "ui/controls/CalendarCtrl.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

void Click(QWidget* w, const QPoint& at) {
    SendLeftClick(w, at);
    PumpFor(50);  // the window's own events run between the user's presses
}

// Share of the picture's pixels below the text lines that are not near black.
double Lit(const QImage& img) { return LitShare(img, BelowTextLines(img.rect())); }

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
    ClipSpec clip = FirstPictureClip(LocalTime(2013, 10, 4, 10, 0, 0), c.video, c.codec, c.width, c.height);
    AddCameraSound(&clip, c.audioCodec, c.sound);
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
