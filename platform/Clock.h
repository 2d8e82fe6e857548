#pragma once
#include <cstdint>

namespace lumivo {

// A 32-bit millisecond monotonic clock that wraps like the Windows
// multimedia timer. Code asks TimeGetTime(); tests install their own clock.
class IClock {
public:
    virtual ~IClock() = default;
    virtual uint32_t NowMs() = 0;
    // Blocks the calling thread for about ms milliseconds (0 yields).
    virtual void SleepMs(uint32_t ms) = 0;
};

// The steady system clock.
IClock& SystemClock();

// The clock in use; SetClock(nullptr) restores the system clock.
IClock& CurrentClock();
void SetClock(IClock* clock);

inline uint32_t TimeGetTime() { return CurrentClock().NowMs(); }
inline void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

// A clock that moves only when told; SleepMs advances it instead of blocking.
class ManualClock : public IClock {
public:
    explicit ManualClock(uint32_t start = 0) : now_(start) {}
    uint32_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    void Advance(uint32_t ms);
    void Set(uint32_t ms);

private:
    uint32_t now_;  // guarded by an atomic in the implementation
};

}  // namespace lumivo
