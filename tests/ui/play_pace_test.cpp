// Play through the main window from every way a user enters a recording, on
// a held clock: a 1920x1080 recording at 25 pictures a second in groups of
// 30 (key pictures inside seconds), a sound record after every picture,
// indexed in 10-s rows. From a timeline click while playing, an event's
// double click, Play after Stop (after play went on a while, or at once) and
// the play list, the pictures come a frame's time apart from the first on.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/CardBuilder.h"
#include "support/HeldClock.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

constexpr int kFps = 25;
constexpr int kGroup = 30;
constexpr int kSeconds = 40;
constexpr int kPictures = kFps * kSeconds;

LocalSeconds Start() { return LocalTime(2013, 3, 4, 10, 0, 0); }

// The fake library, noting the held clock at every numbered picture drawn.
class PacedMedia : public FakeMediaApi {
public:
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        const int status = FakeMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec);
        MarkedPicture mark;
        if (p != nullptr && ReadMark(std::vector<uint8_t>(p, p + len), &mark)) {
            std::lock_guard<std::mutex> lock(mutex_);
            shown_.push_back({mark.picture, lumivo::TimeGetTime()});
        }
        return status;
    }
    struct Shown {
        int picture;
        uint32_t ms;
    };
    std::vector<Shown> Pictures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }

private:
    std::mutex mutex_;
    std::vector<Shown> shown_;
};

enum class WayIn { TimelineClick, EventDoubleClick, PlayAfterStop, PlayStopAtOncePlay, PlayList };

const char* WayInName(WayIn w) {
    switch (w) {
    case WayIn::TimelineClick: return "TimelineClick";
    case WayIn::EventDoubleClick: return "EventDoubleClick";
    case WayIn::PlayAfterStop: return "PlayAfterStop";
    case WayIn::PlayStopAtOncePlay: return "PlayStopAtOncePlay";
    case WayIn::PlayList: return "PlayList";
    }
    return "";
}

class PlayPace : public HeldClockWindowFixture<PacedMedia>, public ::testing::WithParamInterface<WayIn> {
protected:
    std::string Card(int format) {
        const int layout = format == RECORDING_FORMAT_MIREX ? DB_LAYOUT_SQLT3 : DB_LAYOUT_NUMBERED;
        CardBuilder b(dir.File("card" + std::to_string(format)), layout);
        const ClipSpec clip = MarkedClip(Start(), kSeconds, kFps, kGroup, 1);
        const DbValue alarm(0);
        path_ = b.AddIndexedClip(1, format, clip, 10, layout == DB_LAYOUT_SQLT3 ? &alarm : nullptr);
        b.Finish();
        return b.Folder();
    }
    void Press(int id) { dlg->PlaybackPanel()->Button(id)->click(); }
    bool Run(const std::function<bool()>& cond) {
        return RunTurnByTurn(cond, 1);
    }
    bool Paused() { return Player().GetPlayState() == PLAY_STATE_PAUSE; }
    size_t ShownCount() { return media.Pictures().size(); }
    void SearchTheDay() {
        dlg->SwitchTab(VIEW_TIME_SEARCH);
        ASSERT_NO_FATAL_FAILURE(LoadFolder(VIEW_TIME_SEARCH));
        PickDay(QDate(2013, 3, 4));
        dlg->OnTimeSearch();
        ASSERT_TRUE(Run([&] { return Paused() && ShownCount() > 0; }));
    }

    // Enters the recording the case's way; the picture count when play began.
    size_t Enter(WayIn way) {
        switch (way) {
        case WayIn::TimelineClick: {
            SearchTheDay();
            const size_t searched = ShownCount();
            Press(CPlaybackDlg::IDC_PLAY);
            EXPECT_TRUE(Run([&] { return ShownCount() > searched + 10; }));
            // 10:00:19: its key picture is at 10:00:19.2, the second's sixth.
            CTimeline* tl = dlg->Timeline();
            const LocalSeconds want = Start() + 19;
            const int x = ZoomedTimelineX(tl, Start(), want);
            EXPECT_EQ(tl->XToTime(x), want);
            std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
            const size_t before = ShownCount();
            tl->OnLButtonDown(x, 20);
            tl->OnLButtonUp(x, 20);
            return before;
        }
        case WayIn::EventDoubleClick: {
            dlg->SwitchTab(VIEW_EVENT_SEARCH);
            LoadFolder(VIEW_EVENT_SEARCH);
            SetRange(D::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
            SetRange(D::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
            qobject_cast<QComboBox*>(dlg->Control(D::IDC_EVENT_KIND))->setCurrentIndex(0);
            dlg->OnEventSearch();
            auto* rows = qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS));
            EXPECT_EQ(rows->GetCount(), kSeconds / 10);
            rows->SetCurSel(1);  // 10:00:10
            const size_t before = ShownCount();
            dlg->OnEventResultDblClk();
            return before;
        }
        case WayIn::PlayAfterStop: {
            SearchTheDay();
            const size_t searched = ShownCount();
            Press(CPlaybackDlg::IDC_PLAY);
            EXPECT_TRUE(Run([&] { return ShownCount() > searched + 10; }));
            Press(CPlaybackDlg::IDC_STOP);
            const size_t before = ShownCount();
            Press(CPlaybackDlg::IDC_PLAY);
            return before;
        }
        case WayIn::PlayStopAtOncePlay: {
            // Stop pressed before play took a step.
            SearchTheDay();
            {
                std::lock_guard<std::recursive_mutex> turn(dlg->PlaybackPanel()->PlaybackLock());
                Press(CPlaybackDlg::IDC_PLAY);
                Press(CPlaybackDlg::IDC_STOP);
            }
            const size_t before = ShownCount();
            Press(CPlaybackDlg::IDC_PLAY);
            return before;
        }
        case WayIn::PlayList: {
            dlg->SwitchTab(VIEW_PLAYLIST);
            dlg->OnDropFiles({path_});
            dlg->SelectPlayListRow(0);
            const size_t before = ShownCount();
            dlg->OnPlayListDblClk();
            return before;
        }
        }
        return 0;
    }

    std::string path_;
};

}  // namespace

TEST_P(PlayPace, PicturesComeAFrameApartFromTheFirstOn) {
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        SCOPED_TRACE(format == RECORDING_FORMAT_TOVRA ? "176-byte" : "300-byte");
        TearDown();
        SetUp();
        services.folder = Card(format);
        const size_t from = Enter(GetParam());
        ASSERT_TRUE(Run([&] { return ShownCount() >= from + 30; }));
        Press(CPlaybackDlg::IDC_PAUSE);
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        const std::vector<PacedMedia::Shown> shown = media.Pictures();
        // The playback thread turns a millisecond apart in its own time:
        // a picture may come a few held milliseconds late, the next as many
        // early, none later than the frame's time behind.
        std::vector<uint32_t> apart;
        bool atPace = true;
        for (size_t i = from + 1; i < from + 30; ++i) {
            apart.push_back(shown[i].ms - shown[i - 1].ms);
            atPace = atPace && apart.back() + 5 >= 1000 / kFps && apart.back() <= 1000 / kFps + 5;
            EXPECT_EQ(shown[i].picture, shown[i - 1].picture + 1);
        }
        const uint32_t all = shown[from + 29].ms - shown[from].ms;
        EXPECT_TRUE(atPace && all + 5 >= 29 * 1000 / kFps && all <= 29 * 1000 / kFps + 5)
            << "from picture " << shown[from].picture << ": " << ::testing::PrintToString(apart);
    }
}

INSTANTIATE_TEST_SUITE_P(WaysIn, PlayPace,
                         ::testing::Values(WayIn::TimelineClick, WayIn::EventDoubleClick, WayIn::PlayAfterStop,
                                           WayIn::PlayStopAtOncePlay, WayIn::PlayList),
                         [](const ::testing::TestParamInfo<WayIn>& info) { return WayInName(info.param); });
