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

// Macroblock-layer codes (Annex B) without sign bits, which the lookup
// tables of both decoders are built from.
// CBPY (Table B-8), by the intra value.
extern const char* const kCbpyCodes[16];
// P-VOP MCBPC (Table B-7) without the stuffing code.
struct McbpcVlc {
    const char* bits;
    uint8_t type, cbpc;
};
extern const McbpcVlc kMcbpcInter[20];
// motion_code magnitudes 0 to 32 (Table B-12): code and length.
extern const uint8_t kMotionCode[33];
extern const uint8_t kMotionCodeLen[33];

// The value of a code word written as '0' and '1' characters.
inline uint32_t CodeValue(const char* bits, int len) {
    uint32_t code = 0;
    for (int k = 0; k < len; ++k) code = (code << 1) | uint32_t(bits[k] - '0');
    return code;
}

// Largest level per (last, run) and largest run per (last, level) of a
// table, for the first two escape modes.
int TcoefMaxLevel(bool intra, int last, int run);
int TcoefMaxRun(bool intra, int last, int level);

}  // namespace mpeg4
