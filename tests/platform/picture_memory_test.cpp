// Picture memory: every byte asked for is there and writable, a block that
// huge pages fit closely starts on a huge-page boundary with its last huge
// page mapped whole, and freeing a block leaves nothing of it mapped.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/PictureMemory.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// The kernel's answers to memory advice, as the test wants them: one
// advice refused with an error, the others passed on.
int g_refusedAdvice = -1;
int g_refusalErrno = 0;
uintptr_t g_populatedAt = 0;

}  // namespace

extern "C" int madvise(void* addr, size_t length, int advice) {
    if (advice == MADV_POPULATE_WRITE)
        g_populatedAt = reinterpret_cast<uintptr_t>(addr);
    if (advice == g_refusedAdvice) {
        errno = g_refusalErrno;
        return -1;
    }
    return static_cast<int>(syscall(SYS_madvise, addr, length, advice));
}

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

struct Range {
    uintptr_t begin = 0, end = 0;
};

// The mapping of this process that holds address a ({0, 0} when none does).
Range MappingAt(uintptr_t a) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long b = 0, e = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &b, &e) == 2 && a >= b && a < e)
            return {uintptr_t(b), uintptr_t(e)};
    }
    return {};
}

// Whether every byte of [begin, end) is mapped.
bool AllMapped(uintptr_t begin, uintptr_t end) {
    for (uintptr_t at = begin; at < end;) {
        const Range m = MappingAt(at);
        if (m.end <= at)
            return false;
        at = m.end;
    }
    return true;
}

// Whether any mapping overlaps [begin, end).
bool AnyMapped(uintptr_t begin, uintptr_t end) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long b = 0, e = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &b, &e) == 2 && b < end && e > begin)
            return true;
    }
    return false;
}

// Every byte of the block can be written and reads back: a byte every 4093
// (a stride that lands on every page) and the last one.
void ExpectWritable(BYTE* block, size_t bytes) {
    for (size_t i = 0; i < bytes; i += 4093)
        block[i] = BYTE(i);
    block[bytes - 1] = 0x5A;
    for (size_t i = 0; i < bytes; i += 4093)
        ASSERT_EQ(block[i], BYTE(i)) << i;
    EXPECT_EQ(block[bytes - 1], 0x5A);
}

struct Case {
    const char* name;
    size_t bytes;
    size_t resident;
    bool hugeAligned;  // huge pages fit it closely
};

TEST(PictureMemory, BlocksAreWholeAlignedWhereHugePagesFitAndFreedWhole) {
    const Case cases[] = {
        {"full HD BGRA, written whole", size_t(1920) * 1080 * 4, size_t(1920) * 1080 * 4, true},
        {"full HD BGRA, 16-bit display", size_t(1920) * 1080 * 4, size_t(1920) * 1080 * 2, true},
        {"exactly one huge page", size_t(kHugePage), size_t(kHugePage), true},
        {"PAL BGRA", size_t(720) * 576 * 4, size_t(720) * 576 * 4, false},
        {"HD BGRA, backed as touched", size_t(1280) * 720 * 4, 0, false},
        {"a few bytes", 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE* block = lumivo::AllocatePictureMemory(c.bytes, c.resident);
        ASSERT_NE(block, nullptr);
        const uintptr_t a = reinterpret_cast<uintptr_t>(block);
        ASSERT_NO_FATAL_FAILURE(ExpectWritable(block, c.bytes));
        if (c.hugeAligned) {
            EXPECT_EQ(a % kHugePage, 0u);
            const uintptr_t wholeEnd = (a + c.bytes + kHugePage - 1) & ~(kHugePage - 1);
            EXPECT_TRUE(AllMapped(a, wholeEnd));
        }
        lumivo::FreePictureMemory(block, c.bytes);
        const uintptr_t roundedEnd = (a + c.bytes + kHugePage - 1) & ~(kHugePage - 1);
        EXPECT_FALSE(AnyMapped(a, c.hugeAligned ? roundedEnd : a + c.bytes));
    }
}

// No memory to make the block resident is no block, and nothing of it stays
// mapped; a kernel without huge pages or without the request to make pages
// resident still gives a working block.
TEST(PictureMemory, RefusedAdviceGivesNoBlockOnlyWhenThereIsNoMemory) {
    const struct {
        const char* name;
        int advice;
        int error;
        bool block;
    } refusals[] = {
        {"no memory to make it resident", MADV_POPULATE_WRITE, ENOMEM, false},
        {"making it resident unknown to the kernel", MADV_POPULATE_WRITE, EINVAL, true},
        {"no huge pages", MADV_HUGEPAGE, EINVAL, true},
        {"no huge pages to turn down", MADV_NOHUGEPAGE, EINVAL, true},
    };
    const struct {
        const char* name;
        size_t bytes, resident;
    } blocks[] = {
        {"full HD BGRA, written whole", size_t(1920) * 1080 * 4, size_t(1920) * 1080 * 4},
        {"full HD BGRA, 16-bit display", size_t(1920) * 1080 * 4, size_t(1920) * 1080 * 2},
        {"PAL BGRA", size_t(720) * 576 * 4, size_t(720) * 576 * 4},
    };
    for (const auto& r : refusals) {
        for (const auto& b : blocks) {
            SCOPED_TRACE(std::string(r.name) + ", " + b.name);
            g_refusedAdvice = r.advice;
            g_refusalErrno = r.error;
            g_populatedAt = 0;
            BYTE* block = lumivo::AllocatePictureMemory(b.bytes, b.resident);
            g_refusedAdvice = -1;
            ASSERT_NE(g_populatedAt, 0u);
            if (!r.block) {
                EXPECT_EQ(block, nullptr);
                EXPECT_FALSE(AnyMapped(g_populatedAt, g_populatedAt + b.bytes));
                lumivo::FreePictureMemory(block, b.bytes);
                continue;
            }
            ASSERT_NE(block, nullptr);
            ASSERT_NO_FATAL_FAILURE(ExpectWritable(block, b.bytes));
            lumivo::FreePictureMemory(block, b.bytes);
        }
    }
}

TEST(PictureMemory, NothingAskedForGivesNoBlock) {
    EXPECT_EQ(lumivo::AllocatePictureMemory(0, 0), nullptr);
    lumivo::FreePictureMemory(nullptr, 0);
}

}  // namespace
