#pragma once
// Timing shared by the benchmarks: each prints our figure beside a
// reference's from the same run, and the ratio of the two.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds from a to b (to now when b is left out).
inline double Seconds(Clock::time_point a, Clock::time_point b = Clock::now()) {
    return std::chrono::duration<double>(b - a).count();
}

// Seconds one call of run takes.
template <typename F>
double TimeSeconds(F&& run) {
    const auto t0 = Clock::now();
    run();
    return Seconds(t0);
}

// Best time per repetition of each, in ms, the two measured in alternating
// rounds so that a busy machine slows both alike.
template <typename A, typename B>
void BestMs(A&& ours, B&& ref, int rounds, int reps, double* oursMs, double* refMs) {
    *oursMs = *refMs = 1e30;
    auto time = [&](auto&& run) {
        return TimeSeconds([&] {
                   for (int i = 0; i < reps; ++i)
                       run();
               }) *
               1e3 / reps;
    };
    for (int r = 0; r < rounds; ++r) {
        *oursMs = std::min(*oursMs, time(ours));
        *refMs = std::min(*refMs, time(ref));
    }
}

// Median seconds of several runs of each, ours and the reference's
// alternating, after one run of each to warm up.
template <typename A, typename B>
void MedianSeconds(A&& ours, B&& ref, int runs, double* oursSeconds, double* refSeconds) {
    std::vector<double> a, b;
    ours();
    ref();
    for (int i = 0; i < runs; ++i) {
        a.push_back(TimeSeconds(ours));
        b.push_back(TimeSeconds(ref));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    *oursSeconds = a[a.size() / 2];
    *refSeconds = b[b.size() / 2];
}

// Every benchmark states its ratios one way: the reference's time over ours,
// so that above 1 means we are faster.
inline constexpr const char* kRatioMeaning = "ratio = reference time / our time, above 1: we are faster";

// The ratio of a timed comparison, reference time / our time.
inline double Ratio(double oursSeconds, double refSeconds) { return refSeconds / oursSeconds; }

// A header line naming what is compared, with the ratio's meaning.
inline void PrintHeader(const char* what) { std::printf("-- %s (%s)\n", what, kRatioMeaning); }

// The line of one timed comparison.
inline void PrintRatioLine(const char* what, double oursSeconds, double refSeconds) {
    std::printf("%-40s ours %9.3f ms   reference %9.3f ms   ratio %6.2f\n", what, oursSeconds * 1e3, refSeconds * 1e3,
                Ratio(oursSeconds, refSeconds));
}

// Each frame copied with `padding` zero bytes after it, as decoders that read
// ahead want their input.
inline std::vector<std::vector<uint8_t>> PaddedCopies(const std::vector<std::vector<uint8_t>>& frames, size_t padding) {
    std::vector<std::vector<uint8_t>> padded;
    padded.reserve(frames.size());
    for (const auto& f : frames) {
        padded.emplace_back(f);
        padded.back().resize(f.size() + padding, 0);
    }
    return padded;
}

}  // namespace bench
