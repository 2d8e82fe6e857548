#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if !defined(__SANITIZE_THREAD__)
#include <omp.h>
#endif

namespace lumivo {

// Most worker threads a ParallelFor may use; 0 leaves it to the runtime (one
// per processor).
inline std::atomic<int> g_parallelWorkers{0};

// Caps the worker threads of every later ParallelFor, on whichever thread it
// runs (0: no cap). A fuzzer sets 1: idle workers would otherwise spin on
// every core between its inputs.
inline void SetParallelWorkers(int workers) { g_parallelWorkers.store(std::max(0, workers)); }

// Runs body(i) for every i in [begin, end), split into chunks across worker
// threads and joined before returning. OpenMP does the work; under
// ThreadSanitizer plain threads do it instead, because the sanitizer cannot
// see libgomp's barriers and would report the join as a race.
template <typename Body>
void ParallelFor(int begin, int end, bool parallel, Body&& body) {
    const int cap = g_parallelWorkers.load();
#if defined(__SANITIZE_THREAD__)
    const int n = end - begin;
    int workers = parallel ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8) : 1;
    if (cap > 0) workers = std::min(workers, cap);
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
    const int workers = cap > 0 ? cap : omp_get_max_threads();
#pragma omp parallel for schedule(static) if (parallel && workers > 1) num_threads(workers)
    for (int i = begin; i < end; ++i) body(i);
#endif
}

}  // namespace lumivo
