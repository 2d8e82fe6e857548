#pragma once
// The Penta library's motion-compensation kernels: one per block width, rounding
// type and half-sample case, each with a form that averages with what the
// destination holds. Every processor level gives the bytes of the plain form.
#include <cstdint>

#include "platform/SimdLevel.h"

namespace penta {

// rows rows of a block from src (its top-left integer sample) into dst, both
// with the same pitch.
using McKernel = void (*)(const uint8_t* src, uint8_t* dst, int pitch, int rows);

struct McKernels {
    // [average][width 16][case]: 0 copy; 1 horizontal, 2 vertical, 3 both half
    // samples with rounding type 0; 4, 5, 6 the same with rounding type 1
    McKernel k[2][2][7];

    McKernel Pick(int width, int halfX, int halfY, int rc, bool average) const {
        const int half = halfX | (halfY << 1);
        return k[average][width == 16][half ? half + 3 * rc : 0];
    }
};

// The kernels of the given level (at most the processor's).
const McKernels& McKernelsFor(lumivo::SimdLevel level);
// The kernels of ActiveSimdLevel().
inline const McKernels& ActiveMcKernels() { return McKernelsFor(lumivo::ActiveSimdLevel()); }

}  // namespace penta
