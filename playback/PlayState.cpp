/*
 * Turns a speed index into its display text, or an empty string outside the table.
 */
#include "playback/PlayState.h"

#include <cstdio>

namespace lumivo {

std::string SpeedText(int index) {
    if (!IsValidSpeedIndex(index))
        return {};
    char buf[32];
    // Indexes 7-13 reuse factors 0-6 as denominators: index 9 takes kSpeedFactors[2] = 4 and
    // prints "1/4 x".
    if (index < 7)
        std::snprintf(buf, sizeof buf, "%.0f x", kSpeedFactors[index]);
    else
        std::snprintf(buf, sizeof buf, "1/%.0f x", kSpeedFactors[index - 7]);
    return buf;
}

}  // namespace lumivo
