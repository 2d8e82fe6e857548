#include "playback/PlayState.h"

#include <cmath>
#include <cstdio>

namespace lumivo {

std::string SpeedText(int index) {
    if (!IsValidSpeedIndex(index))
        return {};
    char buf[32];
    if (index < 7)
        std::snprintf(buf, sizeof buf, "%.0f x", kSpeedFactors[index]);
    else
        std::snprintf(buf, sizeof buf, "1/%.0f x", kSpeedFactors[index - 7]);
    return buf;
}

namespace {

// A double of milliseconds to whole milliseconds, refusing NaN, infinity and
// negative values (all mean "no wait").
int64_t TruncateInterval(double ms) {
    if (!std::isfinite(ms) || ms <= 0)
        return 0;
    if (ms >= 4294967295.0)  // longer than the clock can measure
        return 4294967295LL;
    return static_cast<int64_t>(ms);
}

}  // namespace

int64_t ForwardIntervalMs(int frameRate, int speedIndex) {
    if (frameRate <= 0)
        return 0;
    const int64_t perFrame = 1000 / static_cast<int64_t>(frameRate);
    return TruncateInterval(static_cast<double>(perFrame) / SpeedFactor(speedIndex));
}

int64_t ReverseIntervalMs(int frameRate, int keyFrameInterval, int speedIndex, bool perKeyFrame) {
    if (frameRate <= 0)
        return 0;
    double fps = frameRate;
    if (perKeyFrame && speedIndex >= 1 && speedIndex <= 6) {
        if (keyFrameInterval <= 0)
            return 0;
        fps /= keyFrameInterval;
    }
    return TruncateInterval(1000.0 / fps / SpeedFactor(speedIndex));
}

bool PacingElapsed(uint32_t now, uint32_t last, int64_t interval) {
    if (last == 0)
        return true;
    const int64_t elapsed = static_cast<uint32_t>(now - last);
    return elapsed > interval;
}

}  // namespace lumivo
