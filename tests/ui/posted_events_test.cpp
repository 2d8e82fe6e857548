// What the playback thread posts to the windows (timeline positions, the
// stopped buttons at the end of play, message 1360) passes the main window's
// application-wide event filter on the GUI thread while the playback thread
// goes on. Under ThreadSanitizer (tools/setup.sh tsan) every look at such an
// event must come after the hand-over from the thread that wrote it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "support/CardBuilder.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "ui/controls/PngButton.h"
#include "ui/timeline/Timeline.h"

using namespace testsupport;

namespace {

// Delivers the GUI thread's posted events as Qt does inside its own calls,
// with no wake-up of the event loop between a post and its delivery, until
// cond holds: nothing but the hand-over orders what the poster wrote before
// what the filter reads.
bool DeliverUntil(const std::function<bool()>& cond, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::sendPostedEvents();
        if (cond())
            return true;
    }
    return false;
}

class PostedEventsTest : public MainWindowFixture<> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        MainWindowFixture::SetUp();
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (dlg && dlg->PlaybackPanel())
            dlg->PlaybackPanel()->OnStop();
        MainWindowFixture::TearDown();
        lumivo::SetClock(nullptr);
    }

    lumivo::ManualClock clock{1000};
};

// Time Search play across two recordings to the end of the last: a timeline
// position posted for every picture, then the stopped buttons.
TEST_F(PostedEventsTest, TimeSearchPlayToTheEndReachesTheTimelineAndTheButtons) {
    const LocalSeconds t = LocalTime(2013, 3, 4, 10, 0, 0);
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    b.AddClip(1, RECORDING_FORMAT_TOVRA, CameraClip(1, t, 2));
    b.AddClip(2, RECORDING_FORMAT_MIREX, CameraClip(2, t + 60, 2));
    b.Finish();
    services.folder = b.Folder();
    dlg->SwitchTab(VIEW_TIME_SEARCH);
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    ASSERT_EQ(services.messages[0].caption, "Success");
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(PumpUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && !media.Draws().empty(); }));

    CPlaybackDlg* panel = dlg->PlaybackPanel();
    panel->Button(CPlaybackDlg::IDC_PLAY)->click();
    ASSERT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_PLAYING);
    ASSERT_TRUE(DeliverUntil([&] { return Player().GetPlayState() == PLAY_STATE_PAUSE && Player().IsEndOfFile(); }));
    WaitForTheStepUnderWay(*panel);
    ASSERT_TRUE(DeliverUntil([&] { return panel->CurrentLayout() == CPlaybackDlg::LAYOUT_STOPPED; }));
    EXPECT_EQ(DrawnRecordings(media), (std::vector<int>{1, 2}));
    EXPECT_EQ(dlg->Timeline()->m_tPosition, t + 61);
    EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_STOPPED);
    EXPECT_TRUE(services.messages.size() == 1u);
}

// With no stretch loaded, each move to another recording that the playback
// thread asks for under the panel's lock posts message 1360; the GUI thread
// takes each in while the thread goes on.
TEST_F(PostedEventsTest, NoDataMessagesPostedWhileThePlaybackThreadGoesOn) {
    constexpr int kMoves = 10;
    services.messages.clear();
    // Relaxed on purpose: the two threads take turns without ordering
    // anything between them.
    std::atomic<int> posted{0}, delivered{0};
    std::atomic<int> answered{0};
    std::thread worker([&] {
        for (int i = 1; i <= kMoves; ++i) {
            {
                std::lock_guard<std::recursive_mutex> lock(dlg->PlaybackPanel()->PlaybackLock());
                if (dlg->GetNextFileIndex() == -1 && dlg->GetPrevFileIndex() == -1)
                    answered.fetch_add(1, std::memory_order_relaxed);
            }
            posted.store(i, std::memory_order_relaxed);
            while (delivered.load(std::memory_order_relaxed) < i)
                std::this_thread::yield();
        }
    });
    for (int i = 1; i <= kMoves; ++i) {
        while (posted.load(std::memory_order_relaxed) < i)
            std::this_thread::yield();
        QCoreApplication::sendPostedEvents();
        delivered.store(i, std::memory_order_relaxed);
    }
    worker.join();
    EXPECT_EQ(answered.load(), kMoves);
    ASSERT_EQ(services.messages.size(), size_t(2 * kMoves));
    for (const auto& m : services.messages) {
        EXPECT_EQ(m.text, "There is no data you searched.");
        EXPECT_EQ(m.caption, "Error");
    }
}

}  // namespace
