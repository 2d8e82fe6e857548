#include "platform/PictureMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and fault the pages in as usual
#endif

namespace lumivo {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

std::atomic<long> g_made{0};
std::atomic<long> g_live{0};
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};

void NoteBlockMade(size_t bytes) {
    g_made.fetch_add(1, std::memory_order_relaxed);
    g_live.fetch_add(1, std::memory_order_relaxed);
    const int64_t now = g_liveBytes.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

size_t PageRounded(size_t n) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t p = page > 0 ? size_t(page) : 4096;
    return (n + p - 1) / p * p;
}

// Whole huge pages when they cost little more than the block (a full-HD
// picture takes four, 1 % more), on a huge-page boundary: the block's layout
// does not depend on the pages behind it.
size_t MappedLength(size_t bytes) {
    const size_t huge = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (bytes >= kHugePage && huge - bytes <= bytes / 32)
        return huge;
    return PageRounded(bytes);
}

// A mapping of length bytes starting on a huge-page boundary.
void* MapHugeAligned(size_t length) {
    void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return MAP_FAILED;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (raw + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (start > raw)
        munmap(mapped, start - raw);
    const uintptr_t end = raw + length + kHugePage;
    if (end > start + length)
        munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    return reinterpret_cast<void*>(start);
}

}  // namespace

BYTE* AllocatePictureMemory(size_t bytes, size_t resident) {
    if (bytes == 0)
        return nullptr;
    const size_t length = MappedLength(bytes);
    void* mapped = length % kHugePage == 0
                       ? MapHugeAligned(length)
                       : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    BYTE* block = static_cast<BYTE*>(mapped);
    // Small pages, even where the system would give huge ones: on a virtual
    // machine that hands free memory back to its host, fresh huge pages are
    // backed again by the host as they are taken, about 40 ms a full-HD
    // picture against 3 ms on small pages; after that they are no faster to
    // decode into. A kernel without huge pages refuses the hint: no matter.
    madvise(block, length, MADV_NOHUGEPAGE);
    const size_t hot = std::min(PageRounded(std::min(resident, bytes)), length);
    // Making the bytes resident fails with ENOMEM when there is no memory
    // for them: that is no block. A kernel that does not know the request
    // (EINVAL) faults the pages in as they are first written.
    const size_t populate = hot >= bytes ? length : hot;
    if (populate > 0 && madvise(block, populate, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        munmap(block, length);
        return nullptr;
    }
    NoteBlockMade(bytes);
    return block;
}

void FreePictureMemory(BYTE* block, size_t bytes) {
    if (block != nullptr && bytes > 0) {
        munmap(block, MappedLength(bytes));
        g_live.fetch_sub(1, std::memory_order_relaxed);
        g_liveBytes.fetch_sub(int64_t(bytes), std::memory_order_relaxed);
    }
}

PictureMemoryCounts GetPictureMemoryCounts() {
    PictureMemoryCounts c;
    c.made = g_made.load(std::memory_order_relaxed);
    c.live = g_live.load(std::memory_order_relaxed);
    c.liveBytes = g_liveBytes.load(std::memory_order_relaxed);
    c.peakBytes = g_peakBytes.load(std::memory_order_relaxed);
    return c;
}

void ResetPictureMemoryPeak() {
    g_peakBytes.store(g_liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace lumivo
