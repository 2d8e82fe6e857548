// The Penta library's constant tables (ISO/IEC 14496-2 Annex B and clause 7),
// copied into the caller's work area at open as lookup tables. The scans,
// default matrices and variable-length codes are the main decoder's.
#include <cstring>

#include "media/mpeg4/Mpeg4Primitives.h"
#include "media/mpeg4/Mpeg4Vlc.h"
#include "media/mpeg4/PentaInternal.h"

namespace penta {

namespace {

const uint8_t kChromaRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

struct Code {
    uint16_t code;
    uint8_t len;
    uint8_t value;
};

// MCBPC value: type in bits 0-2, cbpc in bits 4-5 (Table B-6; the P-VOP
// codes are the main decoder's).
const Code kMcbpcI[] = {{1, 1, 0x03}, {1, 3, 0x13}, {2, 3, 0x23}, {3, 3, 0x33},
                        {1, 4, 0x04}, {1, 6, 0x14}, {2, 6, 0x24}, {3, 6, 0x34}};

constexpr uint16_t kEscapeLen = 7;

uint16_t Pack(int len, int value) { return uint16_t((len << 12) | value); }

// Every index of a table of 2^bits entries whose top bits are the code.
template <size_t N>
void Fill(uint16_t (&lut)[N], int bits, uint32_t code, int len, uint16_t entry) {
    if (len > bits) return;
    const uint32_t first = code << (bits - len), count = 1u << (bits - len);
    for (uint32_t i = 0; i < count && first + i < N; ++i) lut[first + i] = entry;
}

// Transform coefficient lookups from the standard's tables (Tables B-16, B-17)
// the main decoder reads, with the largest level per run and run per level.
void FillTcoef(uint16_t* lut, const mpeg4::TcoefCode (&codes)[102], uint8_t (*lmax)[64], uint8_t (*rmax)[32]) {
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
    for (const mpeg4::TcoefCode& c : codes) {
        const int len = int(std::strlen(c.bits));
        put(mpeg4::CodeValue(c.bits, len), len, uint16_t((len << 12) | (c.last << 11) | (c.run << 5) | c.level));
        if (c.level > lmax[c.last][c.run]) lmax[c.last][c.run] = c.level;
        if (c.run > rmax[c.last][c.level]) rmax[c.last][c.level] = c.run;
    }
    put(3, kEscapeLen, Pack(kEscapeLen, 0));
}

}  // namespace

void BuildTables(WorkArea* work) {
    std::memset(work, 0, sizeof *work);
    std::memcpy(work->zigzag, mpeg4::kZigzag, 64);
    std::memcpy(work->altVertical, mpeg4::kAltVertical, 64);
    std::memcpy(work->altHorizontal, mpeg4::kAltHorizontal, 64);
    std::memcpy(work->intraMatrix, mpeg4::kDefaultIntraMatrix, 64);
    std::memcpy(work->nonIntraMatrix, mpeg4::kDefaultNonIntraMatrix, 64);
    for (int n = 0; n <= 32; ++n) work->masks[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    std::memcpy(work->chromaRound, kChromaRound, 16);
    for (const Code& c : kMcbpcI) Fill(work->mcbpcI, 9, c.code, c.len, Pack(c.len, c.value));
    for (const mpeg4::McbpcVlc& c : mpeg4::kMcbpcInter) {
        const int len = int(std::strlen(c.bits));
        Fill(work->mcbpcP, 9, mpeg4::CodeValue(c.bits, len), len, Pack(len, c.type | c.cbpc << 4));
    }
    for (int v = 0; v < 16; ++v) {
        const int len = int(std::strlen(mpeg4::kCbpyCodes[v]));
        Fill(work->cbpy, 6, mpeg4::CodeValue(mpeg4::kCbpyCodes[v], len), len, Pack(len, v));
    }
    for (int m = 0; m <= 32; ++m) {
        const uint32_t code = mpeg4::kMotionCode[m];
        const int len = mpeg4::kMotionCodeLen[m];
        if (len > 4) Fill(work->mvdLong, 8, code & ((1u << (len - 4)) - 1), len - 4, Pack(len, m));
    }
    // 1, 01, 001, 0001: magnitudes 0 to 3, read by the top four bits
    for (int i = 1; i < 16; ++i) {
        int lead = 0;
        while (!((i << lead) & 8)) ++lead;
        work->mvdShort[i] = Pack(lead + 1, lead);
    }
    FillTcoef(work->tcoef[0], mpeg4::kInterTcoef, work->lmax[0], work->rmax[0]);
    FillTcoef(work->tcoef[1], mpeg4::kIntraTcoef, work->lmax[1], work->rmax[1]);
}

}  // namespace penta
