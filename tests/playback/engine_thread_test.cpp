// A playback-like thread rendering while the GUI thread changes state, speed,
// text lines and layout (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "playback/Lumivo.h"
#include "playback/VideoLayout.h"
#include "support/FakeFrameSource.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"

using testsupport::FakeFrameSource;

namespace {

// Counts the engine's calls to move the video area and ignores the position. The counter is atomic
// because either thread may move the area: the playback thread when a frame's size changes, and
// the GUI thread through LayoutVideoWindow.
struct CountingArea : lumivo::IVideoArea {
    std::atomic<int> moves{0};
    void MoveWindow(int, int, int, int) override { ++moves; }
};

}  // namespace

TEST(EngineThreads, RenderingWhileAnotherThreadChangesStateAndSpeed) {
    testsupport::FakeMediaApi api;
    testsupport::FakeVideoWindow window;
    FakeFrameSource src;
    src.frames = FakeFrameSource::Groups(20, 10, 0);  // no pacing: as many steps as possible
    // Every seventh frame gets a width of 352, 368 or 384, cycling by i % 3. For example, i = 0
    // gives 352, i = 7 gives 368, i = 14 gives 384 and i = 21 gives 352 again.
    for (size_t i = 0; i < src.frames.size(); i += 7) {
        src.frames[i].width = 352 + static_cast<int>(i % 3) * 16;  // size changes trigger layouts
    }
    CountingArea area;
    // The engine is handed this variable's address, so case 6 changes the view mode without a
    // setter call. It is atomic because the engine may read it while the GUI thread writes it.
    std::atomic<int> viewMode{VIEW_PLAYLIST};
    // Each render step and case 9's queue clearing hold this lock, so clearing never lands inside
    // a step. Every other GUI call below takes no lock and runs alongside rendering.
    std::mutex playbackLock;  // the panel's lock around each render step
    std::atomic<int> rendered{0};
    {
        CLumivo engine(&window, src.Source(), api);
        engine.SetVideoArea(&area);
        engine.SetViewModeSource(&viewMode);
        engine.SetPlayState(PLAY_STATE_PLAY);

        std::atomic<bool> stop{false};
        // Runs the panel's render loop. It renders only in the four moving states, and tries
        // reverse first, falling back to forward when reverse returns -1.
        std::thread playback([&] {
            while (!stop.load()) {
                const int state = engine.GetPlayState();
                if (state == PLAY_STATE_PLAY || state == PLAY_STATE_REVERSE || state == PLAY_STATE_STEP_FORWARD ||
                    state == PLAY_STATE_STEP_BACKWARD) {
                    std::lock_guard<std::mutex> g(playbackLock);
                    LocalSeconds r = engine.ReverseRender();
                    if (r == -1)
                        r = engine.ForwardRender();
                    if (r != -1)
                        ++rendered;
                    // At the end of the file, the fake source is rewound to its end for backward
                    // states or its start otherwise, so rendering goes on for the whole run.
                    if (engine.IsEndOfFile()) {  // go round the recording again
                        const bool backwards = engine.GetPlayState() == PLAY_STATE_REVERSE ||
                                               engine.GetPlayState() == PLAY_STATE_STEP_BACKWARD;
                        src.pos = backwards ? src.frames.size() : 0;
                        engine.ClearEndOfFile();
                    }
                    engine.FinishStep();
                }
                // Lets the GUI thread run even while the state is paused or stopped and this loop
                // only spins.
                std::this_thread::yield();
            }
        });

        const int states[] = {PLAY_STATE_PLAY,         PLAY_STATE_REVERSE,       PLAY_STATE_PAUSE,
                              PLAY_STATE_STEP_FORWARD, PLAY_STATE_STEP_BACKWARD, PLAY_STATE_PLAY,
                              PLAY_STATE_REVERSE,      PLAY_STATE_STOP};
        // A linear congruential generator with a fixed seed yields values from 0 to 32767, so
        // every run issues the same sequence of GUI calls. Only the thread timing differs between
        // runs.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        for (int i = 0; i < 3000; ++i) {
            switch (next() % 12) {
            case 0:
            case 1: engine.SetPlayState(states[next() % 8]); break;
            case 2: engine.StepSpeed(next() % 2 == 0); break;
            case 3:
                // Tries every index from 0 to 13.
                engine.SetSpeedIndex(static_cast<int>(next() % 14));
                engine.UpdateSpeedText();
                break;
            case 4: engine.UpdateOsd(engine.GetLastFrameTime()); break;
            case 5: engine.SetOsdEnabled(next() % 4 != 0); break;
            case 6:
                // Widths range from 800 to 1199.
                engine.SetMainClientRect(RECT{0, 0, 800 + static_cast<LONG>(next() % 400), 768});
                engine.SetFullScreen(next() % 3 == 0);
                viewMode = static_cast<int>(next() % 3);
                engine.LayoutVideoWindow();
                break;
            case 7: engine.SetFileName(next() % 2 ? "/card/1.dat" : "/card/22.dat"); break;
            case 8: {
                std::string name;
                // A successful grab hands out a buffer that must go back to the media API. Without
                // that, the final block count would not be zero.
                BYTE* bmp = nullptr;
                LocalSeconds t = 0;
                if (engine.GrabPicture(&name, &bmp, &t))
                    api.MediaFreeBuffer(bmp);
                break;
            }
            case 9: {  // the panel's Play and Stop clear the queues under its lock
                std::lock_guard<std::mutex> g(playbackLock);
                engine.RemoveOsdTexts();
                engine.ClearFrameQueues();
                break;
            }
            case 10:
                engine.ClearVideo();
                engine.ResizeVideo(RECT{0, 0, 640, 480});
                break;
            case 11: engine.Mute(next() % 2); break;
            }
            // Every sixteenth iteration pauses for 200 µs, so the playback thread can take the
            // lock between GUI calls.
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A busy machine may not have let the playback thread run yet.
        engine.SetPlayState(PLAY_STATE_PLAY);
        // Waits up to 20000 × 1 ms for at least one rendered frame.
        for (int waited = 0; rendered.load() == 0 && waited < 20000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The thread is stopped and joined before the block ends, because its loop uses the engine
        // that the block destroys.
        stop = true;
        playback.join();
        EXPECT_GT(rendered.load(), 0);
    }
    EXPECT_EQ(api.LiveBlocks(), 0);  // every picture freed, with the engine
}
