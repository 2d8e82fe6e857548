// YV12 to 32-bit B, G, R, 0 at 1920 x 1080: Yv12ToBgr32 beside libswscale's
// YUV420P to BGRA conversion of the same picture, one thread each; once on
// the processor's own path (the one the player takes), then held to each
// lower SIMD level.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/ColorConvert.h"
#include "platform/SimdLevel.h"

namespace {

// Best time per repetition of each, the two measured in alternating rounds
// so that a busy machine slows both alike.
template <typename A, typename B>
void BestMs(A&& ours, B&& ref, int rounds, int reps, double* oursMs, double* refMs) {
    *oursMs = *refMs = 1e30;
    auto time = [&](auto&& run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) run();
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::milli>(t1 - t0).count() / reps;
    };
    for (int r = 0; r < rounds; ++r) {
        *oursMs = std::min(*oursMs, time(ours));
        *refMs = std::min(*refMs, time(ref));
    }
}

}  // namespace

int main() {
    const int w = 1920, h = 1080, cw = w / 2, ch = h / 2;
    std::vector<BYTE> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) y[size_t(r) * w + x] = BYTE((x * 7 + r * 3) & 0xFF);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            u[size_t(r) * cw + x] = BYTE((x * 5 + r) & 0xFF);
            v[size_t(r) * cw + x] = BYTE((x + r * 9) & 0xFF);
        }
    std::vector<BYTE> ours(size_t(w) * h * 4), ref(size_t(w) * h * 4);

    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (!sws) {
        std::fprintf(stderr, "libswscale context failed\n");
        return 1;
    }
    const uint8_t* srcPlanes[3] = {y.data(), u.data(), v.data()};
    const int srcStrides[3] = {w, cw, cw};
    uint8_t* dstPlanes[1] = {ref.data()};
    const int dstStrides[1] = {w * 4};

    auto runOurs = [&] { Yv12ToBgr32(ours.data(), w * 4, y.data(), u.data(), v.data(), w, cw, w, h, FALSE); };
    auto runRef = [&] { sws_scale(sws, srcPlanes, srcStrides, 0, h, dstPlanes, dstStrides); };
    runOurs();
    runRef();
    const lumivo::SimdLevel best = lumivo::ProcessorSimdLevel();
    for (int l = int(best); l >= 0; --l) {
        const auto level = lumivo::SimdLevel(l);
        lumivo::ForceSimdLevel(level);
        double oursMs, refMs;
        BestMs(runOurs, runRef, 15, 30, &oursMs, &refMs);
        std::printf("Yv12ToBgr32 1920x1080, path %s%s: ours %.3f ms, libswscale %.3f ms, ratio %.2fx "
                    "(reference time / ours)\n",
                    lumivo::SimdLevelName(level), level == best ? " (this processor's, the player's)" : "", oursMs,
                    refMs, refMs / oursMs);
    }
    lumivo::ReleaseSimdLevel();
    sws_freeContext(sws);
    return 0;
}
