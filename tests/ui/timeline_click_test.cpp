// A time search and a click on the timeline, taken as a user takes them on
// the offscreen platform: mouse presses on the folder button (the folder
// dialog answers through its seam), the calendar's day, the Search button
// and the timeline; which picture is then shown, paused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/RecordingBuilder.h"
#include "ui/controls/CalendarCtrl.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

const LocalSeconds kStart = LocalTime(2013, 10, 4, 10, 0, 0);
constexpr int kSeconds = 60;
constexpr int kFps = 10;

class TimelineClick : public MainWindowFixture<> {
protected:
    // A left press and release at a point of a widget.
    static void Click(QWidget* w, const QPoint& at) {
        SendLeftClick(w, at);
        QCoreApplication::processEvents();
    }
    static void Click(QWidget* w) { Click(w, w->rect().center()); }

    // Time Search, the folder button, the day in the calendar and Search:
    // the first picture of the day shows, paused.
    void SearchTheDay(const std::string& folder) {
        services.folder = folder.substr(0, folder.size() - 1);
        Click(dlg->Control(D::IDC_TAB_TIME));
        Click(dlg->Control(D::IDC_PATH_SEARCH));
        ASSERT_EQ(services.messages.size(), 1u);
        ASSERT_EQ(services.messages[0].caption, "Success");
        services.messages.clear();
        CCalendarCtrl* cal = dlg->Calendar();
        for (int i = 0; i < CCalendarCtrl::kCells; ++i)
            if (cal->m_cells[i].date == QDate(2013, 10, 4))
                Click(cal, cal->CellRect(i, false).center());
        ASSERT_EQ(cal->GetSelectedDate(), QDate(2013, 10, 4));
        Click(dlg->Control(D::IDC_TIME_SEARCH));
        ASSERT_TRUE(services.messages.empty());
        ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !media.Draws().empty(); }));
    }
    // Clicks the timeline at a time, zoomed in to a second a pixel or less,
    // and answers the picture shown after it (its index in the recording).
    int ClickAt(LocalSeconds t) {
        CTimeline* tl = dlg->Timeline();
        const int x = ZoomedTimelineX(tl, t, t);
        EXPECT_EQ(tl->XToTime(x), t);
        media.ClearRecords();
        Click(tl, QPoint(x, 20));
        EXPECT_TRUE(
            PumpUntil([&] { return !media.Draws().empty() && Player().GetPlayState() == PLAY_STATE_PAUSE; }));
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        QCoreApplication::processEvents();
        const auto draws = media.Draws();
        if (draws.empty() || draws.back().pixels.size() != 200)
            return -1;
        return draws.back().pixels[0] * 256 + draws.back().pixels[1];
    }
};

// Motion-JPEG, every picture a key picture, ten a second: a click after the
// stretch shows its last picture, whether the index gives the stretch's
// end as its last second or as the second after it; a click inside shows
// the first picture of the clicked second.
TEST_F(TimelineClick, AClickAfterAStretchShowsItsLastPicture) {
    struct Case {
        const char* name;
        LocalSeconds end;  // as the index database gives it
    };
    const Case cases[] = {
        {"end at the last second", kStart + kSeconds - 1},
        {"end one second past the last", kStart + kSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardBuilder b(dir.File(c.name), DB_LAYOUT_SQLT3);
        ClipSpec clip;
        clip.start = kStart;
        clip.seconds = kSeconds;
        clip.fps = kFps;
        clip.keyInterval = 1;
        clip.audio = true;  // a sound record after every picture
        clip.audioPerSecond = kFps;
        for (int i = 0; i < kSeconds * kFps; ++i) {
            std::vector<uint8_t> payload = DummyPayload(200, uint32_t(i));
            payload[0] = uint8_t(i / 256);
            payload[1] = uint8_t(i % 256);
            clip.video.push_back(payload);
        }
        std::vector<RecFrame> frames = MakeClip(clip);
        b.AddRecordingFile("rec/1.dat", BuildRecording(RECORDING_FORMAT_MIREX, frames));
        PdbRow row;
        row.fileNumber = 1;
        row.dbIndex = 1;
        row.startTime = DbTime(kStart);
        row.endTime = DbTime(c.end);
        row.event = 0;
        b.AddStretch(row);
        const std::vector<int64_t> offsets = FrameOffsets(RECORDING_FORMAT_MIREX, frames);
        // One time spot a second, at the second's first picture.
        LocalSeconds spotted = -1;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].audio || frames[i].time == spotted)
                continue;
            spotted = frames[i].time;
            SdbRow spot;
            spot.fileNumber = 1;
            spot.dbIndex = 1;
            spot.fileOffset = int(offsets[i]);
            spot.spotTime = DbTime(spotted);
            spot.event = 8;
            b.AddSpot(spot);
        }
        b.Finish();

        dlg = std::make_unique<CLumivoDlg>(&services, &media);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        SearchTheDay(b.Folder());
        EXPECT_EQ(ClickAt(kStart + 20), 20 * kFps);
        EXPECT_EQ(ClickAt(c.end + 5), kSeconds * kFps - 1);
        EXPECT_TRUE(services.messages.empty());
        dlg->close();
        dlg.reset();
    }
}

}  // namespace
