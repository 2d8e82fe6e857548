/*
 * Set, Reset, IsSet and Wait share one mutex-guarded flag and one condition variable; a successful
 * wait on an auto-reset event clears the flag itself, so each Set lets one waiter through.
 */
#include "platform/Event.h"

#include <chrono>

namespace lumivo {

void Event::Set() {
    {
        std::lock_guard<std::mutex> g(m_);
        set_ = true;
    }
    // Manual events wake every waiter because the flag stays set; auto-reset events wake one,
    // since the first to return clears it.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> g(m_);
    set_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> g(m_);
    return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lk(m_);
    auto ready = [this] { return set_; };
    if (timeoutMs == kInfinite) {
        cv_.wait(lk, ready);
    } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    // Cleared while still holding the lock, so another waiter's predicate check sees false and
    // keeps waiting.
    if (!manual_) set_ = false;
    return true;
}

}  // namespace lumivo
