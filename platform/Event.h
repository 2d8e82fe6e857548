#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lumivo {

// A Win32-style event: auto-reset events release one waiter and clear
// themselves; manual-reset events stay set until Reset().
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Returns true when the event was signalled, false on time-out.
    // A timeout of kInfinite waits forever.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    const bool manual_;
    bool set_;
};

}  // namespace lumivo
