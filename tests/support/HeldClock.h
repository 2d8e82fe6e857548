#pragma once
// A clock that moves only when the test lets time pass: nothing is paced on
// while the test presses buttons and looks at what was drawn.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Clock.h"

namespace testsupport {

class HeldClock : public lumivo::IClock {
public:
    uint32_t NowMs() override { return now.load(); }
    void SleepMs(uint32_t) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ++sleeps;
    }
    std::atomic<uint32_t> now{1000};
    // Sleeps ended: the playback thread sleeps once a turn.
    std::atomic<uint64_t> sleeps{0};
};

}  // namespace testsupport
