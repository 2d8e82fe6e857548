// Fit Screen stays on while a recording of another picture size opens, from
// the play list, an event or a Time Search on another card, or is pressed
// once it shows: the window is laid out as pressing Fit Screen for the new
// size lays it out, on screens too small for 1280x720 at its own size too.
// The picture stays right of the panels, between the bars and clear of the
// timeline, the panels keep their room, and the window stays inside the
// work area.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QMouseEvent>
#include <QRect>
#include <mutex>
#include <ostream>
#include <thread>
#include <string>
#include <vector>

#include "app/LumivoDlg.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "playback/QtVideoArea.h"
#include "platform/qt/QtVideoWindow.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/PngButton.h"
#include "ui/controls/SimpleButton.h"

using namespace testsupport;
using D = CLumivoDlg;

void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Remembers every rectangle the picture was given to be drawn in.
class RectMediaApi : public FakeMediaApi {
public:
    void MediaSetDisplayRect(HMEDIA h, RECT rect) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            rects.push_back(rect);
        }
        FakeMediaApi::MediaSetDisplayRect(h, rect);
    }
    std::vector<RECT> Rects() {
        std::lock_guard<std::mutex> g(mutex);
        return rects;
    }
    void ClearRects() {
        std::lock_guard<std::mutex> g(mutex);
        rects.clear();
    }

private:
    std::mutex mutex;
    std::vector<RECT> rects;
};

enum class Road { PlayList, EventSearch, TimeSearch };

struct FitCase {
    Road road;
    bool smallFirst;  // 720x576, then 1280x720; or the other way
    bool maximised;   // the window spread over the work area before Fit Screen
    QRect workArea;   // none holds 1280x720 and the bars at its own size
    bool fitAfter;    // Fit Screen pressed once the second recording shows
};

struct PictureSize {
    int width, height;
};
constexpr PictureSize kSmall{720, 576};
constexpr PictureSize kLarge{1280, 720};

class FitScreenSizeTest : public ShownMainWindowFixture<RectMediaApi>, public ::testing::WithParamInterface<FitCase> {
protected:
    // Twenty seconds at the size, five pictures a second, a sound record after each.
    static ClipSpec Clip(int number, PictureSize size) {
        ClipSpec clip = CameraClip(number, LocalTime(2013, 3, 4, 10, number - 1, 0), 20);
        clip.width = size.width;
        clip.height = size.height;
        return clip;
    }
    void Click(QWidget* w) {
        ASSERT_TRUE(w->isVisible());
        SendLeftClick(w, QPointF(w->width() / 2.0, w->height() / 2.0));
        QCoreApplication::processEvents();
    }
    void ClickControl(int id) { Click(dlg->Control(id)); }
    // A double click on a row of a list, as the mouse gives it.
    static void DoubleClickAt(QAbstractItemView* list, int row) {
        QWidget* vp = list->viewport();
        const QPointF at = list->visualRect(list->model()->index(row, 0)).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, vp->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &e);
        }
        QCoreApplication::processEvents();
    }
    void DoubleClickRow(int row) {
        DoubleClickAt(qobject_cast<CBitmapListBox*>(dlg->Control(D::IDC_PLAYLIST)), row);
    }
    void DoubleClickEvent(int row) {
        auto* list = qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS));
        ASSERT_TRUE(list->isVisible());
        ASSERT_GT(list->GetCount(), row);
        DoubleClickAt(list, row);
    }
    // A picture of that size is on screen, and the moves of the video area
    // it caused have landed.
    void AwaitPicture(PictureSize size) {
        ASSERT_TRUE(PumpUntil([&] {
            const auto draws = media.Draws();
            return !draws.empty() && draws.back().width == size.width && draws.back().height == size.height;
        }));
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        ASSERT_TRUE(DeliverPostedEvents());
        ASSERT_TRUE(DeliverPostedEvents());
    }
    void Pause() {
        dlg->PlaybackPanel()->Button(CPlaybackDlg::IDC_PAUSE)->click();
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        ASSERT_TRUE(DeliverPostedEvents());
    }
    // Loads a card from the Time Search's folder button and searches 4 March
    // 2013: its first picture shows, paused.
    void SearchCard(const std::string& folder, PictureSize size) {
        services.folder = folder;
        services.messages.clear();
        ClickControl(D::IDC_PATH_SEARCH);
        ASSERT_EQ(services.messages.size(), 1u);
        ASSERT_EQ(services.messages[0].caption, "Success");
        PickDay(QDate(2013, 3, 4));
        ClickControl(D::IDC_TIME_SEARCH);
        ASSERT_NO_FATAL_FAILURE(AwaitPicture(size));
        ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_PAUSE);
    }
    // Loads a card from the Event Search's folder button and searches 4
    // March 2013 for every kind: one row a recording.
    void SearchEvents(const std::string& folder, int rows) {
        services.folder = folder;
        services.messages.clear();
        ClickControl(D::IDC_PATH_SEARCH2);
        ASSERT_EQ(services.messages.size(), 1u);
        ASSERT_EQ(services.messages[0].caption, "Success");
        SetRange(D::IDC_FROM_YEAR, 2013, 3, 4, 0, 0);
        SetRange(D::IDC_TO_YEAR, 2013, 3, 4, 23, 59);
        Combo(D::IDC_EVENT_KIND)->setCurrentIndex(0);
        ClickControl(D::IDC_EVENT_SEARCH);
        ASSERT_EQ(qobject_cast<CMultiLineListBox*>(dlg->Control(D::IDC_EVENT_RESULTS))->GetCount(), rows);
    }
    bool FitOn() { return qobject_cast<CSimpleButton*>(dlg->Control(D::IDC_FIT_SCREEN))->m_bChecked; }

    // The window's controls shown, but for the video area.
    QList<QWidget*> ShownControls() {
        QList<QWidget*> shown;
        for (QWidget* w : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != dlg->VideoWindow() && !w->isWindow() && w->isVisible())
                shown.push_back(w);
        return shown;
    }
    // The picture lies in the room the open panel leaves it: right of the
    // left column, below the top bar, above the bottom bar (Time Search) or
    // the window's bottom edge, and clear of every control shown. The library
    // draws it where the area is; a window Fit Screen sized lies inside the
    // work area.
    void ExpectClearOfPanelsAndBars(bool timeSearch) {
        const QRect video = dlg->VideoWindow()->geometry();
        const RECT shown = media.DisplayRect();
        EXPECT_EQ(QRect(QPoint(shown.left, shown.top), QPoint(shown.right - 1, shown.bottom - 1)), video);
        EXPECT_GE(video.left(), 299) << "over the panels";
        EXPECT_GE(video.top(), 97) << "over the top bar";
        EXPECT_LE(video.right() + 1, dlg->width() - 5);
        EXPECT_LE(video.bottom() + 1, dlg->height() - (timeSearch ? 79 : 5)) << "over the bottom bar";
        EXPECT_GT(video.width(), 0);
        EXPECT_GT(video.height(), 0);
        for (QWidget* w : ShownControls()) {
            EXPECT_FALSE(video.intersects(w->geometry()))
                << "over " << w->objectName().toStdString() << " at " << ::testing::PrintToString(w->geometry())
                << ": picture at " << ::testing::PrintToString(video);
        }
        // Where the work area holds the window's least size, the panels keep
        // their room: every control shown lies inside the window, and none
        // runs under the bottom bar's playback panel.
        if (GetParam().workArea.width() >= 1024 && GetParam().workArea.height() >= 768) {
            const QRect panel = dlg->PlaybackPanel()->geometry();
            for (QWidget* w : ShownControls()) {
                if (w->geometry().isEmpty())
                    continue;
                EXPECT_TRUE(dlg->rect().contains(w->geometry()))
                    << w->objectName().toStdString() << " at " << ::testing::PrintToString(w->geometry())
                    << " outside the window of " << dlg->width() << "x" << dlg->height();
                if (w != dlg->PlaybackPanel()) {
                    EXPECT_FALSE(w->geometry().intersects(panel))
                        << w->objectName().toStdString() << " at " << ::testing::PrintToString(w->geometry())
                        << " under the playback panel at " << ::testing::PrintToString(panel);
                }
            }
        }
        if (FitOn() && (dlg->geometry() != fitFrom || GetParam().workArea.contains(fitFrom))) {
            EXPECT_TRUE(GetParam().workArea.contains(dlg->geometry()))
                << ::testing::PrintToString(dlg->geometry()) << " in the work area "
                << ::testing::PrintToString(GetParam().workArea);
        }
    }
    void PressFitScreen() {
        fitFrom = dlg->geometry();
        ClickControl(D::IDC_FIT_SCREEN);
        ASSERT_TRUE(FitOn());
        ASSERT_TRUE(DeliverPostedEvents());
    }

    QRect fitFrom;  // the window Fit Screen was pressed in
};

TEST_P(FitScreenSizeTest, ANewPictureSizeIsLaidOutAsFitScreenLaysItOut) {
    const FitCase c = GetParam();
    services.workArea = c.workArea;
    const PictureSize first = c.smallFirst ? kSmall : kLarge;
    const PictureSize second = c.smallFirst ? kLarge : kSmall;
    const bool timeSearch = c.road == Road::TimeSearch;
    const QRect before = dlg->geometry();
    if (c.maximised) {
        ClickControl(D::IDC_MAXIMUM);
        ASSERT_TRUE(dlg->IsMaximized());
    }
    const QRect restored = dlg->geometry();

    std::string cards[2];
    if (c.road == Road::TimeSearch) {
        for (int i = 0; i < 2; ++i) {
            CardBuilder b(dir.File("card" + std::to_string(i)), DB_LAYOUT_SQLT3);
            b.AddClip(i + 1, i == 0 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA, Clip(i + 1, i == 0 ? first : second));
            b.Finish();
            cards[i] = b.Folder();
        }
        ClickControl(D::IDC_TAB_TIME);
        ASSERT_EQ(dlg->ViewMode().load(), VIEW_TIME_SEARCH);
        ASSERT_NO_FATAL_FAILURE(SearchCard(cards[0], first));
    } else if (c.road == Road::EventSearch) {
        // One card, an event a recording.
        CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
        const DbValue alarm(0);
        for (int i = 0; i < 2; ++i)
            b.AddClip(i + 1, i == 0 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA, Clip(i + 1, i == 0 ? first : second),
                      "rec", &alarm);
        b.Finish();
        ClickControl(D::IDC_TAB_EVENT);
        ASSERT_EQ(dlg->ViewMode().load(), VIEW_EVENT_SEARCH);
        ASSERT_NO_FATAL_FAILURE(SearchEvents(b.Folder(), 2));
        ASSERT_NO_FATAL_FAILURE(DoubleClickEvent(0));
        ASSERT_NO_FATAL_FAILURE(AwaitPicture(first));
        ASSERT_NO_FATAL_FAILURE(Pause());
    } else {
        const std::string a = dir.File("first.dat"), b = dir.File("second.dat");
        ASSERT_TRUE(WriteRecording(a, RECORDING_FORMAT_MIREX, MakeClip(Clip(1, first))));
        ASSERT_TRUE(WriteRecording(b, RECORDING_FORMAT_TOVRA, MakeClip(Clip(2, second))));
        dlg->OnDropFiles({a, b});
        DoubleClickRow(0);
        ASSERT_NO_FATAL_FAILURE(AwaitPicture(first));
        ASSERT_NO_FATAL_FAILURE(Pause());
    }

    if (!c.fitAfter) {
        ASSERT_NO_FATAL_FAILURE(PressFitScreen());
        SCOPED_TRACE("the first picture, fitted");
        ExpectClearOfPanelsAndBars(timeSearch);
    }

    media.ClearRects();
    if (c.road == Road::TimeSearch) {
        ASSERT_NO_FATAL_FAILURE(SearchCard(cards[1], second));
    } else {
        if (c.road == Road::EventSearch) {
            ASSERT_NO_FATAL_FAILURE(DoubleClickEvent(1));
        } else {
            DoubleClickRow(1);
        }
        ASSERT_NO_FATAL_FAILURE(AwaitPicture(second));
        ASSERT_NO_FATAL_FAILURE(Pause());
    }
    if (c.fitAfter) {
        ASSERT_NO_FATAL_FAILURE(PressFitScreen());
    }
    {
        SCOPED_TRACE("the second picture");
        ExpectClearOfPanelsAndBars(timeSearch);
    }
    // Not even before the window was laid out for it did the new picture
    // lie over the panels or the top bar.
    for (const RECT& r : media.Rects()) {
        EXPECT_GE(r.left, 299) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_GE(r.top, 97) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    const QRect window = dlg->geometry();
    const QRect video = dlg->VideoWindow()->geometry();
    const bool fitOn = FitOn();

    // Pressing Fit Screen off and on (once if it ended) for this picture
    // gives the same window and picture.
    if (fitOn) {
        ClickControl(D::IDC_FIT_SCREEN);
        ASSERT_FALSE(FitOn());
        EXPECT_EQ(dlg->geometry(), restored) << "Fit Screen off restores the window it began with";
    }
    ASSERT_NO_FATAL_FAILURE(PressFitScreen());
    EXPECT_EQ(window, dlg->geometry());
    EXPECT_EQ(video, dlg->VideoWindow()->geometry());

    ClickControl(D::IDC_FIT_SCREEN);
    if (c.maximised)
        ClickControl(D::IDC_MAXIMUM);
    EXPECT_EQ(dlg->geometry(), before);
}

std::vector<FitCase> FitCases() {
    std::vector<FitCase> cases;
    // The 1280x1000 area with the window at 1024x768 or maximised, Fit
    // Screen pressed on the first picture.
    const QRect tall(0, 0, 1280, 1000);
    for (Road road : {Road::PlayList, Road::TimeSearch})
        for (bool smallFirst : {true, false})
            for (bool maximised : {false, true})
                cases.push_back({road, smallFirst, maximised, tall, false});
    // Every panel on screens too small for 1280x720 at its own size, Fit
    // Screen pressed before and after the other picture size opens (from a
    // maximised window only before); the rows above not again.
    for (Road road : {Road::PlayList, Road::EventSearch, Road::TimeSearch})
        for (QRect work : {QRect(0, 0, 1024, 768), QRect(0, 0, 1280, 720), tall, QRect(0, 0, 1600, 900)})
            for (bool smallFirst : {true, false})
                for (bool fitAfter : {false, true})
                    for (bool maximised : {false, true})
                        if (!(maximised && fitAfter) && (road == Road::EventSearch || work != tall || fitAfter))
                            cases.push_back({road, smallFirst, maximised, work, fitAfter});
    return cases;
}

std::string FitName(const ::testing::TestParamInfo<FitCase>& info) {
    const FitCase& c = info.param;
    const char* road = c.road == Road::PlayList ? "PlayList" : c.road == Road::EventSearch ? "EventSearch" : "TimeSearch";
    return std::string(road) + (c.smallFirst ? "SmallToLarge" : "LargeToSmall") +
           (c.maximised ? "Maximised" : "At1024x768") + "On" + std::to_string(c.workArea.width()) + "x" +
           std::to_string(c.workArea.height()) + (c.fitAfter ? "FitAfter" : "FitBefore");
}

INSTANTIATE_TEST_SUITE_P(Cases, FitScreenSizeTest, ::testing::ValuesIn(FitCases()), FitName);

// The playback thread lays the area out for a new picture size and its move
// is queued; Fit Screen lays the window out for that size on the GUI thread
// before the queued move lands. The area stays where the later layout put it,
// which is where the library draws; the picture is drawn again each time.
TEST(VideoArea, AQueuedMoveOvertakenByALaterOneLeavesTheAreaThere) {
    EnsureQtApp();
    QWidget parent;
    QWidget* video = new QWidget(&parent);
    video->setGeometry(299, 142, 720, 576);
    lumivo::QtVideoArea area(video);
    int redraws = 0;
    area.SetResizedHandler([&] { ++redraws; });

    std::thread([&] { area.MoveWindow(299, 227, 720, 405); }).join();
    area.MoveWindow(299, 142, 976, 549);
    EXPECT_EQ(video->geometry(), QRect(299, 142, 976, 549));
    QCoreApplication::processEvents();
    EXPECT_EQ(video->geometry(), QRect(299, 142, 976, 549));
    EXPECT_EQ(redraws, 2);

    // Queued moves alone land in turn, the last one last.
    std::thread([&] {
        area.MoveWindow(299, 105, 720, 576);
        area.MoveWindow(300, 106, 700, 500);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(video->geometry(), QRect(300, 106, 700, 500));
    EXPECT_EQ(redraws, 4);
}

}  // namespace
