#pragma once
// Fixed-point ADPCM decoder of ITU-T G.726 (16, 24, 32 and 40 kbit/s); the
// 24 kbit/s rate is also the ADPCM of ITU-T G.723. Values are held as the
// recommendation's unsigned bit patterns (two's complement of the stated width).
#include <cstdint>

struct G72xState {
    int32_t yl;      // slow step-size scale factor (19 bits)
    int32_t yu;      // fast step-size scale factor (13 bits)
    int32_t dms;     // short-term average of F[I]
    int32_t dml;     // long-term average of F[I]
    int32_t ap;      // speed control parameter
    int32_t a[2];    // pole predictor coefficients (16-bit TC)
    int32_t b[6];    // zero predictor coefficients (16-bit TC)
    int32_t pk[2];   // signs of the last two partial reconstructions
    int32_t dq[6];   // last six quantised differences (11-bit float format)
    int32_t sr[2];   // last two reconstructed signals (11-bit float format)
    int32_t td;      // tone detector
};

// Initial values of the recommendation's reset.
void G72xReset(G72xState* s);
// Decodes one code of codeBits bits (2 to 5) into a 16-bit linear sample:
// the reconstructed signal times 4, clamped to -32768..32767.
int16_t G72xDecode(G72xState* s, int code, int codeBits);
