/*
 * Debug text is on only when LUMIVO_DEBUG is set, which is read once. Every write goes to stderr
 * under one process-wide mutex. DebugPrintf formats into a 1024-byte buffer first, so longer text
 * is cut short.
 */
#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lumivo {

bool DebugEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("LUMIVO_DEBUG");
        // Unset, empty, or starting with '0' leaves it off; "1" or "yes" turns it on.
        return v != nullptr && *v != '\0' && *v != '0';
    }();
    return enabled;
}

namespace {
std::mutex& SinkLock() {
    static std::mutex m;
    return m;
}
}  // namespace

void DebugOutput(const char* text) {
    if (!DebugEnabled() || text == nullptr) return;
    std::lock_guard<std::mutex> g(SinkLock());
    std::fputs(text, stderr);
}

void DebugPrintf(const char* fmt, ...) {
    if (!DebugEnabled()) return;
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    DebugOutput(buf);
}

}  // namespace lumivo
