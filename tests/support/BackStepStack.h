#pragma once
// What a loader's back-step stack holds, for comparing stacks in tests.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"

namespace testsupport {

// A loader of the header layout (RECORDING_FORMAT_*).
inline std::unique_ptr<CSDCardLoader> NewLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

// What the stack holds of a header: where its frame is, how long, its count.
struct StackEntry {
    int64_t offset;
    int32_t length;
    int count;
    bool operator==(const StackEntry& o) const {
        return offset == o.offset && length == o.length && count == o.count;
    }
};

inline std::ostream& operator<<(std::ostream& os, const StackEntry& e) {
    return os << "{" << e.offset << ", " << e.length << ", " << e.count << "}";
}

// The loader's back-step stack, oldest first.
inline std::vector<StackEntry> Stack(const CSDCardLoader& l) {
    std::vector<StackEntry> out;
    if (const auto* t = dynamic_cast<const CSDCardLoaderTovra*>(&l)) {
        for (const TovraFrameHeader& h : t->BackStepHeaders())
            out.push_back({h.offset, h.totalLength, h.frameCount});
    } else {
        for (const MirexFrameHeader& h : static_cast<const CSDCardLoaderMirex&>(l).BackStepHeaders())
            out.push_back({h.offset, h.totalLength, h.frameCount});
    }
    return out;
}

}  // namespace testsupport
