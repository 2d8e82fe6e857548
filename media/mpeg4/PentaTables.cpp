// The Penta library's constant tables (ISO/IEC 14496-2 Annex B and clause 7),
// copied into the caller's work area at open as lookup tables.
#include <cstring>

#include "media/mpeg4/PentaInternal.h"

namespace penta {

namespace {

const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t kAltHorizontal[64] = {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14,
                                    13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
                                    30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
                                    46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};
const uint8_t kAltVertical[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                  41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                  51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                  53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
const uint8_t kDefaultIntra[64] = {8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28,
                                   20, 21, 22, 23, 24, 26, 28, 30, 21, 22, 23, 24, 26, 28, 30, 32,
                                   22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28, 30, 32, 35, 38,
                                   25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45};
const uint8_t kDefaultNonIntra[64] = {16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,
                                      18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,
                                      20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,
                                      22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};
const uint8_t kChromaRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

struct Code {
    uint16_t code;
    uint8_t len;
    uint8_t value;
};

// MCBPC value: type in bits 0-2, cbpc in bits 4-5 (Tables B-6, B-7).
const Code kMcbpcI[] = {{1, 1, 0x03}, {1, 3, 0x13}, {2, 3, 0x23}, {3, 3, 0x33},
                        {1, 4, 0x04}, {1, 6, 0x14}, {2, 6, 0x24}, {3, 6, 0x34}};
const Code kMcbpcP[] = {{1, 1, 0x00},  {3, 4, 0x10},  {2, 4, 0x20},  {5, 6, 0x30},  {3, 3, 0x01},
                        {7, 7, 0x11},  {6, 7, 0x21},  {5, 9, 0x31},  {2, 3, 0x02},  {5, 7, 0x12},
                        {4, 7, 0x22},  {5, 8, 0x32},  {3, 5, 0x03},  {4, 8, 0x13},  {3, 8, 0x23},
                        {3, 7, 0x33},  {4, 6, 0x04},  {4, 9, 0x14},  {3, 9, 0x24},  {2, 9, 0x34}};
// CBPY for intra macroblocks (Table B-8).
const Code kCbpy[] = {{3, 4, 0},  {5, 5, 1},  {4, 5, 2},  {9, 4, 3},   {3, 5, 4},  {7, 4, 5},
                      {2, 6, 6},  {11, 4, 7}, {2, 5, 8},  {3, 6, 9},   {5, 4, 10}, {10, 4, 11},
                      {4, 4, 12}, {8, 4, 13}, {6, 4, 14}, {3, 2, 15}};
// Motion vector data magnitudes 0 to 32 (Table B-12), without the sign bit.
const uint8_t kMvdCode[33][2] = {{1, 1},   {1, 2},   {1, 3},   {1, 4},   {3, 6},   {5, 7},   {4, 7},
                                 {3, 7},   {11, 9},  {10, 9},  {9, 9},   {17, 10}, {16, 10}, {15, 10},
                                 {14, 10}, {13, 10}, {12, 10}, {11, 10}, {10, 10}, {9, 10},  {8, 10},
                                 {7, 10},  {6, 10},  {5, 10},  {4, 10},  {7, 11},  {6, 11},  {5, 11},
                                 {4, 11},  {3, 11},  {2, 11},  {3, 12},  {2, 12}};

// Transform coefficient codes without the sign bit (Tables B-16, B-17), with
// their (last, run, level) listed by run lengths below.
const uint8_t kInterCodes[102][2] = {
    {0x2, 2},  {0xf, 4},  {0x15, 6}, {0x17, 7}, {0x1f, 8}, {0x25, 9},  {0x24, 9},  {0x21, 10}, {0x20, 10},
    {0x7, 11}, {0x6, 11}, {0x20, 11}, {0x6, 3}, {0x14, 6}, {0x1e, 8},  {0xf, 10},  {0x21, 11}, {0x50, 12},
    {0xe, 4},  {0x1d, 8}, {0xe, 10}, {0x51, 12}, {0xd, 5}, {0x23, 9},  {0xd, 10},  {0xc, 5},   {0x22, 9},
    {0x52, 12}, {0xb, 5}, {0xc, 10}, {0x53, 12}, {0x13, 6}, {0xb, 10}, {0x54, 12}, {0x12, 6},  {0xa, 10},
    {0x11, 6}, {0x9, 10}, {0x10, 6}, {0x8, 10}, {0x16, 7}, {0x55, 12}, {0x15, 7},  {0x14, 7},  {0x1c, 8},
    {0x1b, 8}, {0x21, 9}, {0x20, 9}, {0x1f, 9}, {0x1e, 9}, {0x1d, 9},  {0x1c, 9},  {0x1b, 9},  {0x1a, 9},
    {0x22, 11}, {0x23, 11}, {0x56, 12}, {0x57, 12}, {0x7, 4}, {0x19, 9}, {0x5, 11}, {0xf, 6},  {0x4, 11},
    {0xe, 6},  {0xd, 6},  {0xc, 6},  {0x13, 7}, {0x12, 7}, {0x11, 7},  {0x10, 7},  {0x1a, 8},  {0x19, 8},
    {0x18, 8}, {0x17, 8}, {0x16, 8}, {0x15, 8}, {0x14, 8}, {0x13, 8},  {0x18, 9},  {0x17, 9},  {0x16, 9},
    {0x15, 9}, {0x14, 9}, {0x13, 9}, {0x12, 9}, {0x11, 9}, {0x7, 10},  {0x6, 10},  {0x5, 10},  {0x4, 10},
    {0x24, 11}, {0x25, 11}, {0x26, 11}, {0x27, 11}, {0x58, 12}, {0x59, 12}, {0x5a, 12}, {0x5b, 12},
    {0x5c, 12}, {0x5d, 12}, {0x5e, 12}, {0x5f, 12}};
// levels per run, last 0 then last 1
const uint8_t kInterLevels0[] = {12, 6, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const uint8_t kInterLevels1[] = {3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

const uint8_t kIntraCodes[102][2] = {
    {0x2, 2},   {0x6, 3},   {0xf, 4},   {0xd, 5},   {0xc, 5},   {0x15, 6},  {0x13, 6},  {0x12, 6},  {0x17, 7},
    {0x1f, 8},  {0x1e, 8},  {0x1d, 8},  {0x25, 9},  {0x24, 9},  {0x23, 9},  {0x21, 9},  {0x21, 10}, {0x20, 10},
    {0xf, 10},  {0xe, 10},  {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x21, 11}, {0x50, 12}, {0x51, 12}, {0x52, 12},
    {0xe, 4},   {0x14, 6},  {0x16, 7},  {0x1c, 8},  {0x20, 9},  {0x1f, 9},  {0xd, 10},  {0x22, 11}, {0x53, 12},
    {0x55, 12}, {0xb, 5},   {0x15, 7},  {0x1e, 9},  {0xc, 10},  {0x56, 12}, {0x11, 6},  {0x1b, 8},  {0x1d, 9},
    {0xb, 10},  {0x10, 6},  {0x22, 9},  {0xa, 10},  {0xd, 6},   {0x1c, 9},  {0x8, 10},  {0x12, 7},  {0x1b, 9},
    {0x54, 12}, {0x14, 7},  {0x1a, 9},  {0x57, 12}, {0x19, 8},  {0x9, 10},  {0x18, 8},  {0x23, 11}, {0x17, 8},
    {0x19, 9},  {0x18, 9},  {0x7, 10},  {0x58, 12}, {0x7, 4},   {0xc, 6},   {0x16, 8},  {0x17, 9},  {0x6, 10},
    {0x5, 11},  {0x4, 11},  {0x59, 12}, {0xf, 6},   {0x16, 9},  {0x5, 10},  {0xe, 6},   {0x4, 10},  {0x11, 7},
    {0x24, 11}, {0x10, 7},  {0x25, 11}, {0x13, 7},  {0x5a, 12}, {0x15, 8},  {0x5b, 12}, {0x14, 8},  {0x13, 8},
    {0x1a, 8},  {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},  {0x26, 11}, {0x27, 11}, {0x5c, 12},
    {0x5d, 12}, {0x5e, 12}, {0x5f, 12}};
const uint8_t kIntraLevels0[] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1};
const uint8_t kIntraLevels1[] = {8, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr uint16_t kEscapeLen = 7;

uint16_t Pack(int len, int value) { return uint16_t((len << 12) | value); }

// Every index of a table of 2^bits entries whose top bits are the code.
template <size_t N>
void Fill(uint16_t (&lut)[N], int bits, uint32_t code, int len, uint16_t entry) {
    if (len > bits) return;
    const uint32_t first = code << (bits - len), count = 1u << (bits - len);
    for (uint32_t i = 0; i < count && first + i < N; ++i) lut[first + i] = entry;
}

void FillTcoef(uint16_t* lut, const uint8_t (*codes)[2], const uint8_t* lev0, int runs0, const uint8_t* lev1,
               int runs1, uint8_t (*lmax)[64], uint8_t (*rmax)[32]) {
    int k = 0;
    auto put = [&](uint32_t code, int len, uint16_t v) {
        // first four bits non-zero: by the top 9 bits; else by the 8 bits after 0000
        if (len <= 4 || (code >> (len - 4)) != 0) {
            const uint32_t first = code << (9 - len), count = 1u << (9 - len);
            for (uint32_t i = 0; i < count; ++i) lut[first + i] = v;
        } else {
            const int rest = len - 4;
            const uint32_t first = (code & ((1u << rest) - 1)) << (8 - rest), count = 1u << (8 - rest);
            for (uint32_t i = 0; i < count; ++i) lut[512 + first + i] = v;
        }
    };
    for (int last = 0; last < 2; ++last) {
        const uint8_t* lev = last ? lev1 : lev0;
        const int runs = last ? runs1 : runs0;
        for (int run = 0; run < runs; ++run) {
            lmax[last][run] = lev[run];
            for (int level = 1; level <= lev[run]; ++level, ++k) {
                put(codes[k][0], codes[k][1], uint16_t((codes[k][1] << 12) | (last << 11) | (run << 5) | level));
                if (run > rmax[last][level]) rmax[last][level] = uint8_t(run);
            }
        }
    }
    put(3, kEscapeLen, Pack(kEscapeLen, 0));
}

}  // namespace

void BuildTables(WorkArea* work) {
    std::memset(work, 0, sizeof *work);
    std::memcpy(work->zigzag, kZigzag, 64);
    std::memcpy(work->altVertical, kAltVertical, 64);
    std::memcpy(work->altHorizontal, kAltHorizontal, 64);
    std::memcpy(work->intraMatrix, kDefaultIntra, 64);
    std::memcpy(work->nonIntraMatrix, kDefaultNonIntra, 64);
    for (int n = 0; n <= 32; ++n) work->masks[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    std::memcpy(work->chromaRound, kChromaRound, 16);
    for (const Code& c : kMcbpcI) Fill(work->mcbpcI, 9, c.code, c.len, Pack(c.len, c.value));
    for (const Code& c : kMcbpcP) Fill(work->mcbpcP, 9, c.code, c.len, Pack(c.len, c.value));
    for (const Code& c : kCbpy) Fill(work->cbpy, 6, c.code, c.len, Pack(c.len, c.value));
    for (int m = 0; m <= 32; ++m) {
        const uint32_t code = kMvdCode[m][0];
        const int len = kMvdCode[m][1];
        if (len > 4) Fill(work->mvdLong, 8, code & ((1u << (len - 4)) - 1), len - 4, Pack(len, m));
    }
    // 1, 01, 001, 0001: magnitudes 0 to 3, read by the top four bits
    for (int i = 1; i < 16; ++i) {
        int lead = 0;
        while (!((i << lead) & 8)) ++lead;
        work->mvdShort[i] = Pack(lead + 1, lead);
    }
    FillTcoef(work->tcoef[0], kInterCodes, kInterLevels0, int(sizeof kInterLevels0), kInterLevels1,
              int(sizeof kInterLevels1), work->lmax[0], work->rmax[0]);
    FillTcoef(work->tcoef[1], kIntraCodes, kIntraLevels0, int(sizeof kIntraLevels0), kIntraLevels1,
              int(sizeof kIntraLevels1), work->lmax[1], work->rmax[1]);
}

}  // namespace penta
