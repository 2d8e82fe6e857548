#pragma once
// Running a check at every vector level this processor offers.

#include <vector>

#include "platform/SimdLevel.h"

namespace simdtest {

// Every level up to the processor's, scalar first.
inline std::vector<lumivo::SimdLevel> Levels() {
    std::vector<lumivo::SimdLevel> levels;
    for (int l = 0; l <= int(lumivo::ProcessorSimdLevel()); ++l) levels.push_back(lumivo::SimdLevel(l));
    return levels;
}

// Holds every fast path to a level for one scope; reselect, when given, is
// run after each change for code that picks its paths ahead of time.
class ForcedLevel {
public:
    explicit ForcedLevel(lumivo::SimdLevel l, void (*reselect)() = nullptr) : m_reselect(reselect) {
        lumivo::ForceSimdLevel(l);
        if (m_reselect) m_reselect();
    }
    ~ForcedLevel() {
        lumivo::ReleaseSimdLevel();
        if (m_reselect) m_reselect();
    }
    ForcedLevel(const ForcedLevel&) = delete;
    ForcedLevel& operator=(const ForcedLevel&) = delete;

private:
    void (*m_reselect)();
};

}  // namespace simdtest
