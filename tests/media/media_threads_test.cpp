// The playback thread decodes and draws under its engine lock while the GUI
// thread takes snapshots, changes text lines, volume and deinterlacing and
// redraws; nothing races (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/Media.h"
#include "media/MediaObject.h"
#include "media_test_fakes.h"
#include "platform/qt/SoftDraw.h"
#include "support/FakeVideoWindow.h"

using namespace mediatest;

namespace {

TEST(MediaThreads, PlaybackAndGuiCallsTogether) {
    ASSERT_TRUE(ResetRenderSlotsForTest());
    FakeCodecScope codec;
    FakeAudioScope audio;
    testsupport::FakeVideoWindow wnd(120, 90);
    MediaInitialize();
    HMEDIA h = MediaCreate(&wnd, &wnd);
    ASSERT_NE(h, 0u);
    std::recursive_mutex engineLock;  // the engine's lock around decode, draw, text, fill and redraw
    {
        std::lock_guard<std::recursive_mutex> lock(engineLock);
        MediaSetDrawFromMemory(h, 1);
        MediaSetDisplayRect(h, RECT{0, 0, 120, 90});
    }
    const OsdId line = MediaAddOsdText(h, "00:00:00", 7, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};

    std::thread playback([&] {
        const std::vector<BYTE> audioPacket(80, 0x55);
        for (int i = 0; i < 300; ++i) {
            std::lock_guard<std::recursive_mutex> lock(engineLock);
            const auto frame = FakeFrame(COLORREF(i * 0x010203) & 0xFFFFFF);
            BYTE* pic = nullptr;
            int size = 0;
            const int index = i % 5;
            MediaDecodeVideo(h, frame.data(), 4, 40 + (i / 50) * 8, 30, index == 0 ? 1 : 2, kFakeCodec, index, &pic,
                             &size);
            if (pic) {
                if (MediaDrawDecodedVideo(h, pic, size, 40 + (i / 50) * 8, 30, kFakeCodec) == MEDIA_OK) ++drawn;
                MediaFreeBuffer(pic);
            }
            MediaSetOsdText(h, line, i % 2 ? "00:00:01" : "00:00:02", 1, 7, 7, 500, 20, 0xFFFFFF);
            MediaDecodeAudio(h, audioPacket.data(), int(audioPacket.size()), AUDIO_CODEC_G711_CAM);
        }
        stop = true;
    });

    for (int i = 0; !stop.load() || i < 50; ++i) {
        BYTE* bmp = nullptr;
        if (MediaGetSnapshot(h, &bmp)) MediaFreeBuffer(bmp);
        MediaSetVolume(h, i % 100);
        MediaGetVolume(h);
        MediaSetDeinterlace(h, i % 2);
        if (i % 20 == 0) {
            std::lock_guard<std::recursive_mutex> lock(engineLock);
            MediaShowLastVideo(h);
            MediaSetDisplayRect(h, RECT{0, 0, 120 - (i / 20) % 40, 90});
        }
        std::this_thread::yield();
    }
    playback.join();
    EXPECT_GT(drawn.load(), 0);
    MediaRemoveOsd(h, line);
    MediaDestroy(h);
    MediaUninitialize();
}

// Media objects made on several threads at once each take a render slot of
// their own: reading the next slot and raising it are one step.
TEST(MediaThreads, ObjectsCreatedTogetherNeverShareASlot) {
    ASSERT_TRUE(ResetRenderSlotsForTest());
    // Building a media object takes a while (the sound output opens); the
    // slow renderer leaves room for the others to run meanwhile.
    SetAudioRendererOverride(+[](HWND) -> CAudioRenderer* {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return new FakeAudioRenderer;
    });
    constexpr int kThreads = 4;
    testsupport::FakeVideoWindow windows[kThreads];
    std::vector<HMEDIA> handles(kThreads, 0);
    std::mutex m;
    std::condition_variable cv;
    int waiting = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> lock(m);
                if (++waiting == kThreads) cv.notify_all();
                cv.wait(lock, [&] { return waiting == kThreads; });
            }
            handles[size_t(i)] = MediaCreate(&windows[size_t(i)], &windows[size_t(i)]);
        });
    for (std::thread& t : threads) t.join();
    SetAudioRendererOverride(nullptr);
    std::vector<int> slots;
    for (HMEDIA h : handles) {
        ASSERT_NE(h, 0u);
        slots.push_back(MediaObjectForHandle(h)->m_nSlot);
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(NextRenderSlot(), 5);
    for (HMEDIA h : handles) MediaDestroy(h);
}

}  // namespace
