#pragma once
#include <algorithm>
#include <thread>
#include <vector>

namespace lumivo {

// Runs body(i) for every i in [begin, end), split into chunks across worker
// threads and joined before returning. OpenMP does the work; under
// ThreadSanitizer plain threads do it instead, because the sanitizer cannot
// see libgomp's barriers and would report the join as a race.
template <typename Body>
void ParallelFor(int begin, int end, bool parallel, Body&& body) {
#if defined(__SANITIZE_THREAD__)
    const int n = end - begin;
    const int workers = parallel ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8) : 1;
    if (n <= 0) return;
    if (workers == 1) {
        for (int i = begin; i < end; ++i) body(i);
        return;
    }
    std::vector<std::thread> threads;
    const int chunk = (n + workers - 1) / workers;
    for (int start = begin; start < end; start += chunk) {
        const int stop = std::min(end, start + chunk);
        threads.emplace_back([&body, start, stop] {
            for (int i = start; i < stop; ++i) body(i);
        });
    }
    for (std::thread& t : threads) t.join();
#else
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = begin; i < end; ++i) body(i);
#endif
}

}  // namespace lumivo
