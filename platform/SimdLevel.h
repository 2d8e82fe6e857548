#pragma once
// Processor-dependent fast paths: the vector instruction sets a routine may
// use. Routines with several paths give the same bytes on every one; a test
// or a benchmark can hold them to a lower level to compare or time them.

namespace lumivo {

enum class SimdLevel {
    Scalar = 0,
    Sse2 = 1,
    Avx2 = 2,
    Avx512 = 3,  // AVX-512 F and BW
};

// The highest level this processor (and this build) offers.
SimdLevel ProcessorSimdLevel();
// The level fast paths use now: the processor's, or a lower one that was forced.
SimdLevel ActiveSimdLevel();
// Holds every fast path to at most level (clamped to the processor's); a
// process-wide setting for tests and benchmarks. ReleaseSimdLevel undoes it.
void ForceSimdLevel(SimdLevel level);
void ReleaseSimdLevel();
// "scalar", "sse2", "avx2", "avx512".
const char* SimdLevelName(SimdLevel level);

}  // namespace lumivo
