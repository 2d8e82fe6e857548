#pragma once
// Fixed-point ADPCM decoder of ITU-T G.726 (16, 24, 32 and 40 kbit/s); the
// 24 kbit/s rate is also the ADPCM of ITU-T G.723. The arithmetic is the
// recommendation's, block for block: its word widths, its truncations and
// its wrap-arounds, so that a stream decodes to the very words of its
// conformance sequences. Coefficients and signals are kept as signed
// integers; the stored differences and reconstructed signals use the
// 11-bit floating format (sign << 10 | exponent << 6 | mantissa).
#include <cstddef>
#include <cstdint>

struct G72xState {
    int32_t yl;     // slow step-size scale factor (6 extra fraction bits)
    int32_t yu;     // fast step-size scale factor
    int32_t dms;    // short-term average of F[I]
    int32_t dml;    // long-term average of F[I]
    int32_t ap;     // speed control parameter
    int32_t a[2];   // pole predictor coefficients
    int32_t b[6];   // zero predictor coefficients
    int32_t pk[2];  // signs of the last two partial reconstructions
    int32_t dq[6];  // last six quantised differences (floating format)
    int32_t sr[2];  // last two reconstructed signals (floating format)
    int32_t td;     // tone detector
};

// Initial values of the recommendation's reset.
void G72xReset(G72xState* s);

// One decoded code: the reconstructed signal sr (16-bit two's complement)
// and the signal estimate se and quantiser scale factor y it was built from,
// which the G.711 output step needs.
struct G72xStep {
    int sr;
    int se;
    int y;
};

// Decodes one code of codeBits bits (2 to 5).
G72xStep G72xDecodeStep(G72xState* s, int code, int codeBits);

// Decodes one code into a 16-bit linear sample: the reconstructed signal
// times 4, clamped to -32768..32767.
int16_t G72xDecode(G72xState* s, int code, int codeBits);

// Decodes n codes (one per byte, the low codeBits bits) into n samples,
// written as 16-bit little-endian PCM at out (2 * n bytes).
void G72xDecodeCodes(G72xState* s, const uint8_t* codes, size_t n, int codeBits, uint8_t* out);

// The recommendation's decoder output for a G.711 line: sr compressed to
// an A-law or mu-law byte, then nudged one level up or down when encoding
// that byte again with the same estimate and scale factor would not give
// back the received code (synchronous coding adjustment).
uint8_t G72xG711Output(const G72xStep& step, int code, int codeBits, bool alaw);
