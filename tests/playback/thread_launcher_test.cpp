#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Debug.h"
#include "platform/Event.h"
#include "playback/PlayState.h"
#include "playback/ThreadLauncher.h"
#include "support/PanelTestKit.h"

using namespace testsupport;

namespace {

// The debugger output of this executable goes to stderr, where the tests read it.
[[maybe_unused]] const bool kDebugOn = [] {
    setenv("LUMIVO_DEBUG", "1", 1);
    return true;
}();

// Counts its turns; can be held inside a turn until released.
class Worker : public CThreadLauncher {
public:
    // release belongs to the test: whoever sets it may outlive the worker.
    Worker(std::atomic<int>& exits, lumivo::Event& release) : exits_(exits), release_(release) {}
    ~Worker() override { StopAndJoin(); }

    std::atomic<int> turns{0};
    std::atomic<bool> hold{false};
    lumivo::Event held{true, false};

protected:
    void Run() override {
        while (IsRunning()) {
            ++turns;
            if (hold) {
                held.Set();
                release_.Wait();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++exits_;
    }

private:
    std::atomic<int>& exits_;
    lumivo::Event& release_;
};

TEST(ThreadLauncher, StartWhileRunningStartsNothing) {
    std::atomic<int> exits{0};
    lumivo::Event release(true, false);
    Worker w(exits, release);
    EXPECT_FALSE(w.HasThread());
    EXPECT_TRUE(w.WaitForExit(0));  // nothing runs
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());
    EXPECT_TRUE(w.IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return w.turns > 3; }, 2000));

    w.RequestStop();
    EXPECT_TRUE(w.WaitForExit(2000));
    EXPECT_EQ(exits, 1);

    // A later start joins the ended thread and runs a new one.
    ASSERT_TRUE(w.Start());
    const int before = w.turns;
    ASSERT_TRUE(PumpUntil([&] { return w.turns > before + 3; }, 2000));
    w.StopAndJoin();
    EXPECT_EQ(exits, 2);
    EXPECT_FALSE(w.HasThread());
}

TEST(ThreadLauncher, ThreadThatOutlivesTheWaitIsJoinedByTheDestructor) {
    std::atomic<int> exits{0};
    lumivo::Event release(true, false);
    auto w = std::make_unique<Worker>(exits, release);
    w->hold = true;
    ASSERT_TRUE(w->Start());
    ASSERT_TRUE(w->held.Wait(2000));
    w->RequestStop();
    EXPECT_FALSE(w->WaitForExit(20));  // still inside its turn

    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Set();
    });
    w.reset();  // waits without a limit; never leaves the thread on freed memory
    EXPECT_EQ(exits, 1);
    releaser.join();
}

class PanelThread : public PanelTestBase {};

TEST_F(PanelThread, StopsWithinTheWaitAndSaysSoOnExit) {
    host.playList = {Recording(1, RECORDING_FORMAT_MIREX, LocalTime(2024, 3, 5, 10, 0, 0), 30, 25)};
    host.selection = 0;
    ASSERT_TRUE(panel->OnPlay());
    panel->OnFastForward();
    ASSERT_TRUE(PumpUntil([&] { return media.VideoDecodeCalls() > 2; }));

    testing::internal::CaptureStderr();
    panel->OnStop();
    EXPECT_TRUE(panel->StopThread(2000));
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("TERMINATE THREAD!\r\n"), std::string::npos);
    EXPECT_FALSE(panel->IsRunning());
}

TEST_F(PanelThread, DestroyedWhilePlayingWithoutDeadlock) {
    host.playList = {Recording(2, RECORDING_FORMAT_TOVRA, LocalTime(2024, 3, 5, 10, 0, 0), 30, 25)};
    host.selection = 0;
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(panel->OnPlay());
        for (int i = 0; i < round; ++i)
            panel->OnFastForward();
        ASSERT_TRUE(PumpUntil([&] { return media.VideoDecodeCalls() > 0; }));
        // The GUI thread keeps issuing commands while the panel goes away.
        panel->OnFastBackward();
        panel.reset();
        SetUp();
    }
}

TEST_F(PanelThread, PlayAgainWhileRunningKeepsOneThread) {
    host.playList = {Recording(3, RECORDING_FORMAT_MIREX, LocalTime(2024, 3, 5, 10, 0, 0), 30, 25)};
    host.selection = 0;
    ASSERT_TRUE(panel->OnPlay());
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_FALSE(panel->Start());
    panel->OnStop();
    EXPECT_TRUE(panel->IsRunning());  // stop leaves the thread idling
    ASSERT_TRUE(panel->OnPlay());
    EXPECT_EQ(State(), PLAY_STATE_PLAY);
}

}  // namespace
