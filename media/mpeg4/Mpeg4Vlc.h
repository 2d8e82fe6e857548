#pragma once
// Variable-length code tables of the texture syntax.
#include <cstdint>

namespace mpeg4 {

struct TcoefCode {
    const char* bits;  // code word without the sign bit
    uint8_t last, run, level;
};
// Transform coefficient codes: the intra table and the inter table (which
// short-header blocks use for every block). 102 entries each; the escape is
// 0000011.
extern const TcoefCode kIntraTcoef[102];
extern const TcoefCode kInterTcoef[102];

// Largest level per (last, run) and largest run per (last, level) of a
// table, for the first two escape modes.
int TcoefMaxLevel(bool intra, int last, int run);
int TcoefMaxRun(bool intra, int last, int level);

}  // namespace mpeg4
