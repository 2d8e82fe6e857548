#include "playback/VideoLayout.h"

#include <cstdint>
#include <cstdlib>

namespace lumivo {

namespace {

// Values that fit a window coordinate; anything past this is nonsense input.
constexpr int64_t kCoordLimit = 1 << 24;

bool InRange(int64_t v) { return v > -kCoordLimit && v < kCoordLimit; }

}  // namespace

bool ComputeVideoLayout(const VideoLayoutInput& in, RECT* out) {
    const int64_t W = in.pictureWidth, H = in.pictureHeight;
    const int64_t L = in.mainClient.left, T = in.mainClient.top, R = in.mainClient.right, B = in.mainClient.bottom;
    if (W <= 0 || H <= 0 || !InRange(W) || !InRange(H) || !InRange(L) || !InRange(T) || !InRange(R) ||
        !InRange(B))
        return false;

    int64_t left, top, right, bottom;
    // At its own size, centred in the room right of the side panel; a
    // picture larger than that room is fitted like any other, so that it
    // never covers the panels or the bars.
    const int64_t roomW = R - 304;
    const int64_t roomH = B - (in.timeSearchPanel ? 176 : 102);
    if (in.actualSize && (roomW <= 0 || roomH <= 0))
        return false;
    if (in.actualSize && W <= roomW && H <= roomH) {
        left = 299 + (R - W - 304) / 2;
        top = 97 + (roomH - H) / 2;
        right = left + W;
        bottom = top + H;
    } else {
        const int64_t sl = L + 299, st = T + 105, sr = R - 5, sb = B - (in.timeSearchPanel ? 87 : 13);
        const int64_t sw = sr - sl, sh = sb - st;
        if (sw <= 0 || sh <= 0)
            return false;
        // A picture more than twice as wide as high is one field: shown at twice its height.
        const int64_t aspectH = W > 2 * H ? 2 * H : H;
        const double sx = static_cast<double>(sw) / static_cast<double>(W);
        const double sy = static_cast<double>(sh) / static_cast<double>(aspectH);
        const double s = sy < sx ? sy : sx;
        int64_t shownW = static_cast<int64_t>(static_cast<double>(W) * s + 0.5);
        int64_t shownH = static_cast<int64_t>(static_cast<double>(aspectH) * s + 0.5);
        if (shownW > sw)
            shownW = sw;
        if (shownH > sh)
            shownH = sh;
        left = sl + std::llabs(sw - shownW) / 2;
        top = st + std::llabs(sh - shownH) / 2;
        right = left + shownW;
        bottom = top + shownH;
    }
    out->left = static_cast<LONG>(left);
    out->top = static_cast<LONG>(top);
    out->right = static_cast<LONG>(right);
    out->bottom = static_cast<LONG>(bottom);
    return true;
}

}  // namespace lumivo
