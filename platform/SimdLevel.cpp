/*
 * Reports which vector instruction level code should use: the processor's best, detected once,
 * capped by any level ForceSimdLevel set until ReleaseSimdLevel.
 */
#include "platform/SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace lumivo {
namespace {

// -1: nothing forced.
std::atomic<int> g_forced{-1};

}  // namespace

SimdLevel ProcessorSimdLevel() {
    // As a function-local static, the detection runs once, on the first call, even with several
    // threads.
    static const SimdLevel level = [] {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return SimdLevel::Avx512;
        if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
        return SimdLevel::Sse2;  // part of every x86-64 processor
#else
        return SimdLevel::Scalar;
#endif
    }();
    return level;
}

SimdLevel ActiveSimdLevel() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    const SimdLevel best = ProcessorSimdLevel();
    // Forcing can only lower the level; forcing one above the processor's gives the processor's
    // own.
    return forced < 0 ? best : std::min(best, SimdLevel(forced));
}

void ForceSimdLevel(SimdLevel level) { g_forced.store(int(level)); }

void ReleaseSimdLevel() { g_forced.store(-1); }

const char* SimdLevelName(SimdLevel level) {
    switch (level) {
        case SimdLevel::Scalar: return "scalar";
        case SimdLevel::Sse2: return "sse2";
        case SimdLevel::Avx2: return "avx2";
        case SimdLevel::Avx512: return "avx512";
    }
    // Reached only by a value outside the four named levels.
    return "?";
}

}  // namespace lumivo
