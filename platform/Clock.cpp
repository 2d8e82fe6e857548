#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace lumivo {

namespace {

class SteadyClock : public IClock {
public:
    uint32_t NowMs() override {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return static_cast<uint32_t>(ms);
    }
    void SleepMs(uint32_t ms) override {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

std::atomic<IClock*> g_clock{nullptr};

}  // namespace

IClock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

IClock& CurrentClock() {
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

// ManualClock keeps its value in an atomic view of now_ so the playback
// thread and a test thread can both use it.
uint32_t ManualClock::NowMs() { return std::atomic_ref<uint32_t>(now_).load(); }
void ManualClock::SleepMs(uint32_t ms) {
    Advance(ms);
    std::this_thread::yield();
}
void ManualClock::Advance(uint32_t ms) { std::atomic_ref<uint32_t>(now_).fetch_add(ms); }
void ManualClock::Set(uint32_t ms) { std::atomic_ref<uint32_t>(now_).store(ms); }

}  // namespace lumivo
