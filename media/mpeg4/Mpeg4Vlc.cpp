/*
 * Decodes MPEG-4 transform-coefficient events and intra DC sizes, for both the normal texture
 * syntax and the short-header syntax. The first call to Tables() expands the code-word tables into
 * two 4096-entry lookup arrays indexed by the next 12 bits. It also records, per table, the
 * largest level and run that the first two escape modes add on. Each coefficient loop walks a scan
 * order, skips run positions, stores the level and stops on the event flagged last, reporting the
 * final scan index. Short-header blocks and MPEG-4 inter blocks are dequantised as they are read,
 * while MPEG-4 intra blocks keep raw levels; every reader returns 0 on success and -1 on a bad
 * code or a run past position 63.
 */
#include "media/mpeg4/Mpeg4Vlc.h"

#include <cstring>

#include "media/mpeg4/Mpeg4Decoder.h"

namespace mpeg4 {

// Each entry is a code word without its sign bit and the (last, run, level) it stands for. Build
// expands exactly 102 entries, so the count must match its loop.
const TcoefCode kInterTcoef[102] = {
    {"10", 0, 0, 1}, {"1111", 0, 0, 2}, {"010101", 0, 0, 3}, {"0010111", 0, 0, 4},
    {"00011111", 0, 0, 5}, {"000100101", 0, 0, 6}, {"000100100", 0, 0, 7}, {"0000100001", 0, 0, 8},
    {"0000100000", 0, 0, 9}, {"00000000111", 0, 0, 10}, {"00000000110", 0, 0, 11}, {"00000100000", 0, 0, 12},
    {"110", 0, 1, 1}, {"010100", 0, 1, 2}, {"00011110", 0, 1, 3}, {"0000001111", 0, 1, 4},
    {"00000100001", 0, 1, 5}, {"000001010000", 0, 1, 6}, {"1110", 0, 2, 1}, {"00011101", 0, 2, 2},
    {"0000001110", 0, 2, 3}, {"000001010001", 0, 2, 4}, {"01101", 0, 3, 1}, {"000100011", 0, 3, 2},
    {"0000001101", 0, 3, 3}, {"01100", 0, 4, 1}, {"000100010", 0, 4, 2}, {"000001010010", 0, 4, 3},
    {"01011", 0, 5, 1}, {"0000001100", 0, 5, 2}, {"000001010011", 0, 5, 3}, {"010011", 0, 6, 1},
    {"0000001011", 0, 6, 2}, {"000001010100", 0, 6, 3}, {"010010", 0, 7, 1}, {"0000001010", 0, 7, 2},
    {"010001", 0, 8, 1}, {"0000001001", 0, 8, 2}, {"010000", 0, 9, 1}, {"0000001000", 0, 9, 2},
    {"0010110", 0, 10, 1}, {"000001010101", 0, 10, 2}, {"0010101", 0, 11, 1}, {"0010100", 0, 12, 1},
    {"00011100", 0, 13, 1}, {"00011011", 0, 14, 1}, {"000100001", 0, 15, 1}, {"000100000", 0, 16, 1},
    {"000011111", 0, 17, 1}, {"000011110", 0, 18, 1}, {"000011101", 0, 19, 1}, {"000011100", 0, 20, 1},
    {"000011011", 0, 21, 1}, {"000011010", 0, 22, 1}, {"00000100010", 0, 23, 1}, {"00000100011", 0, 24, 1},
    {"000001010110", 0, 25, 1}, {"000001010111", 0, 26, 1}, {"0111", 1, 0, 1}, {"000011001", 1, 0, 2},
    {"00000000101", 1, 0, 3}, {"001111", 1, 1, 1}, {"00000000100", 1, 1, 2}, {"001110", 1, 2, 1},
    {"001101", 1, 3, 1}, {"001100", 1, 4, 1}, {"0010011", 1, 5, 1}, {"0010010", 1, 6, 1},
    {"0010001", 1, 7, 1}, {"0010000", 1, 8, 1}, {"00011010", 1, 9, 1}, {"00011001", 1, 10, 1},
    {"00011000", 1, 11, 1}, {"00010111", 1, 12, 1}, {"00010110", 1, 13, 1}, {"00010101", 1, 14, 1},
    {"00010100", 1, 15, 1}, {"00010011", 1, 16, 1}, {"000011000", 1, 17, 1}, {"000010111", 1, 18, 1},
    {"000010110", 1, 19, 1}, {"000010101", 1, 20, 1}, {"000010100", 1, 21, 1}, {"000010011", 1, 22, 1},
    {"000010010", 1, 23, 1}, {"000010001", 1, 24, 1}, {"0000000111", 1, 25, 1}, {"0000000110", 1, 26, 1},
    {"0000000101", 1, 27, 1}, {"0000000100", 1, 28, 1}, {"00000100100", 1, 29, 1}, {"00000100101", 1, 30, 1},
    {"00000100110", 1, 31, 1}, {"00000100111", 1, 32, 1}, {"000001011000", 1, 33, 1}, {"000001011001", 1, 34, 1},
    {"000001011010", 1, 35, 1}, {"000001011011", 1, 36, 1}, {"000001011100", 1, 37, 1}, {"000001011101", 1, 38, 1},
    {"000001011110", 1, 39, 1}, {"000001011111", 1, 40, 1},
};

#include "media/mpeg4/Mpeg4IntraTcoef.inc"

// The array index is the coded value, so the order of the strings carries meaning and must not
// change.
const char* const kCbpyCodes[16] = {"0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011",
                                    "00010", "000011", "0101", "1010", "0100", "1000", "0110", "11"};

// Each code word pairs a macroblock type (0 to 4) with a cbpc value (0 to 3).
const McbpcVlc kMcbpcInter[20] = {
    {"1", 0, 0},       {"0011", 0, 1},      {"0010", 0, 2},      {"000101", 0, 3},    {"011", 1, 0},
    {"0000111", 1, 1}, {"0000110", 1, 2},   {"000000101", 1, 3}, {"010", 2, 0},       {"0000101", 2, 1},
    {"0000100", 2, 2}, {"00000101", 2, 3},  {"00011", 3, 0},     {"00000100", 3, 1},  {"00000011", 3, 2},
    {"0000011", 3, 3}, {"000100", 4, 0},    {"000000100", 4, 1}, {"000000011", 4, 2}, {"000000010", 4, 3}};

// kMotionCode[m] holds the bits of magnitude m, right-aligned in kMotionCodeLen[m] bits, so the
// two arrays must stay index-aligned.
const uint8_t kMotionCode[33] = {1,  1,  1, 1, 3, 5, 4, 3, 11, 10, 9, 17, 16, 15, 14, 13, 12,
                                 11, 10, 9, 8, 7, 6, 5, 4, 7,  6,  5, 4,  3,  2,  3,  2};
const uint8_t kMotionCodeLen[33] = {1,  2,  3,  4,  6,  7,  7,  7,  9,  9,  9,  10, 10, 10, 10, 10, 10,
                                    10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12};

namespace {

// Lookup by the next 12 bits: length (0 invalid, 7 with escape flag), last, run, level.
struct VlcEntry {
    uint8_t len, last, run, level;
};
// The high bit keeps this apart from any real code length of 12 or less. ReadEscape skips a
// literal 7, not this value.
constexpr uint8_t kEscapeLen = 0x80 | 7;

// Index 1 of the first dimension of maxLevel and maxRun is the intra table and index 0 the inter
// table, matching the isIntra argument of Build.
struct TcoefTables {
    VlcEntry intra[4096];
    VlcEntry inter[4096];
    uint8_t maxLevel[2][2][64];  // [intra][last][run]
    uint8_t maxRun[2][2][64];    // [intra][last][level]
    TcoefTables() {
        Build(kIntraTcoef, intra, 1);
        Build(kInterTcoef, inter, 0);
    }
    // A len-bit code fills all 2^(12-len) indices that share its prefix, so a single Show(12)
    // finds it whatever bits follow. For example, a 4-bit code of value 7 fills indices 1792 to
    // 2047. The escape prefix, value 3 in 7 bits, is written last into indices 96 to 127.
    void Build(const TcoefCode* t, VlcEntry* lut, int isIntra) {
        // Zeroing first leaves every index that no code word covers with len 0, which the readers
        // treat as an invalid code.
        std::memset(lut, 0, sizeof(VlcEntry) * 4096);
        std::memset(maxLevel[isIntra], 0, sizeof maxLevel[isIntra]);
        std::memset(maxRun[isIntra], 0, sizeof maxRun[isIntra]);
        for (int i = 0; i < 102; ++i) {
            const int len = int(std::strlen(t[i].bits));
            unsigned code = 0;
            for (int k = 0; k < len; ++k) code = (code << 1) | unsigned(t[i].bits[k] - '0');
            const unsigned first = code << (12 - len), count = 1u << (12 - len);
            for (unsigned k = 0; k < count; ++k) lut[first + k] = {uint8_t(len), t[i].last, t[i].run, t[i].level};
            // These are running maxima over the whole table: the largest level for each (last,
            // run) and the largest run for each (last, level). Run and level must stay below 64 to
            // fit the rows.
            uint8_t& ml = maxLevel[isIntra][t[i].last][t[i].run];
            if (t[i].level > ml) ml = t[i].level;
            uint8_t& mr = maxRun[isIntra][t[i].last][t[i].level];
            if (t[i].run > mr) mr = t[i].run;
        }
        // escape 0000011
        for (unsigned k = 0; k < 32; ++k) lut[(3u << 5) | k] = {kEscapeLen, 0, 0, 0};
    }
};
// The table is built on the first call only, and every later call returns the same object.
const TcoefTables& Tables() {
    static const TcoefTables t;
    return t;
}

// Luminance and chrominance dct_dc_size codes, by leading bits.
int DcSize(Mpeg4BitReader* bs, bool luma) {
    // One 12-bit look covers the longest code of either table, and only the matched length is
    // skipped. If nothing matches, -1 is returned with no bits consumed: for luma that means the
    // first 11 bits are zero, for chroma all 12.
    const uint32_t v = bs->Show(12);
    if (luma) {
        if ((v >> 10) == 3) { bs->Skip(2); return 1; }   // 11
        if ((v >> 10) == 2) { bs->Skip(2); return 2; }   // 10
        if ((v >> 9) == 3) { bs->Skip(3); return 0; }    // 011
        if ((v >> 9) == 2) { bs->Skip(3); return 3; }    // 010
        if ((v >> 9) == 1) { bs->Skip(3); return 4; }    // 001
        // 0001 -> 5, 00001 -> 6, ... 00000000001 -> 12
        for (int n = 4; n <= 11; ++n)
            if ((v >> (12 - n)) == 1) { bs->Skip(n); return n + 1; }
        return -1;
    }
    // For chroma, the 2-bit codes give sizes 0 to 2. A code of n-1 zeros and then a 1 gives size n
    // and consumes n bits.
    if ((v >> 10) == 3) { bs->Skip(2); return 0; }
    if ((v >> 10) == 2) { bs->Skip(2); return 1; }
    if ((v >> 10) == 1) { bs->Skip(2); return 2; }
    // 001 -> 3, ..., 000000000001 -> 12
    for (int n = 3; n <= 12; ++n)
        if ((v >> (12 - n)) == 1) { bs->Skip(n); return n; }
    return -1;
}

// One (last, run, signed level) event of the MPEG-4 texture syntax.
int ReadEscape(Mpeg4BitReader* bs, const VlcEntry* lut, int isIntra, int& last, int& run, int& level);

// On success it fills last, run and a signed level and returns 0. Otherwise it returns whatever
// ReadEscape returns.
__attribute__((always_inline)) inline int ReadEvent(Mpeg4BitReader* bs, const VlcEntry* lut, int isIntra, int& last,
                                                    int& run, int& level) {
    // the code and its sign bit from one look at the next 13 bits
    const uint32_t w = bs->Show(13);
    // Shifting w right by one drops the bit after the 12-bit window, leaving the index the table
    // was built for.
    const VlcEntry e = lut[w >> 1];
    // Nothing has been consumed when this test fails, so ReadEscape sees the same bits from the
    // same position.
    if (__builtin_expect(e.len != 0 && e.len != kEscapeLen, 1)) {
        bs->Skip(e.len + 1);
        last = e.last;
        run = e.run;
        // In the 13-bit window, the bit right after a len-bit code sits at bit 12-len. For
        // example, a 5-bit code reads its sign from bit 7, and a set bit makes the level negative.
        level = (w >> (12 - e.len)) & 1 ? -int(e.level) : int(e.level);
        return 0;
    }
    return ReadEscape(bs, lut, isIntra, last, run, level);
}

// The escape codes (and invalid codes) out of line.
__attribute__((noinline)) int ReadEscape(Mpeg4BitReader* bs, const VlcEntry* lut, int isIntra, int& last, int& run,
                                         int& level) {
    // A len-0 entry means the bits start neither a code word nor the escape prefix, so the
    // function fails without consuming anything.
    VlcEntry e = lut[bs->Show(12)];
    if (e.len == 0) return -1;
    bs->Skip(7);
    const TcoefTables& t = Tables();
    // After the prefix, a 0 bit selects the level offset, 10 selects the run offset, and 11
    // selects the fixed-length form.
    if (bs->Get1() == 0) {  // level offset
        e = lut[bs->Show(12)];
        if (e.len == 0 || e.len == kEscapeLen) return -1;
        bs->Skip(e.len);
        last = e.last;
        run = e.run;
        // A second ordinary code follows, with its sign bit read separately. Its level is raised
        // by the table's largest level for that (last, run): a decoded level 2 with a maximum of 3
        // gives 5. A second escape here is invalid.
        const int mag = e.level + t.maxLevel[isIntra][e.last][e.run];
        level = bs->Get1() ? -mag : mag;
        return 0;
    }
    if (bs->Get1() == 0) {  // run offset
        e = lut[bs->Show(12)];
        if (e.len == 0 || e.len == kEscapeLen) return -1;
        bs->Skip(e.len);
        last = e.last;
        // The run grows by the table's largest run for (last, level) plus one, so a decoded run 1
        // with a maximum of 4 gives 6.
        run = e.run + t.maxRun[isIntra][e.last][e.level] + 1;
        level = bs->Get1() ? -int(e.level) : int(e.level);
        return 0;
    }
    // fixed length: last, run (6), marker, level (12), marker
    const uint32_t v = bs->Get(21);
    // Of the 21 bits, last is bit 20, run is bits 19 to 14, level is bits 12 to 1, and bits 13 and
    // 0 are markers that must both be 1.
    if (!((v >> 13) & 1) || !(v & 1)) return -1;
    last = int(v >> 20);
    run = int((v >> 14) & 63);
    level = int((v >> 1) & 0xFFF);
    // The level is 12-bit two's complement, so 0xFFF becomes -1 and 0x800 becomes -2048.
    if (level & 0x800) level -= 0x1000;
    if (level == 0) return -1;
    return 0;
}

// Short-header event: inter table, escape with last, run (6), level (8).
inline int ReadEventH263(Mpeg4BitReader* bs, int& last, int& run, int& level) {
    // The short header always uses the inter table. The sign bit is read after the code rather
    // than through ReadEvent's 13-bit look.
    const VlcEntry e = Tables().inter[bs->Show(12)];
    if (e.len == 0) return -1;
    if (e.len != kEscapeLen) {
        bs->Skip(e.len);
        last = e.last;
        run = e.run;
        level = bs->Get1() ? -int(e.level) : int(e.level);
        return 0;
    }
    bs->Skip(7);
    // Fifteen fixed bits follow the 7-bit prefix: last is bit 14, run is bits 13 to 8, and level
    // is bits 7 to 0 as 8-bit two's complement.
    const uint32_t v = bs->Get(15);
    last = int(v >> 14);
    run = int((v >> 8) & 63);
    level = int(v & 0xFF);
    // Levels 0 and 128 are rejected. Values above 128 are negative, so 255 becomes -1.
    if (level == 0 || level == 128) return -1;
    if (level > 128) level -= 256;
    return 0;
}

// The magnitude becomes |level| times q2 plus add, the sign is restored, and the result is clipped
// to -2048..2047.
inline int16_t H263Dequant(int level, int q2, int add) {
    int v = level > 0 ? level * q2 + add : level * q2 - add;
    if (v < -2048) v = -2048;
    if (v > 2047) v = 2047;
    return int16_t(v);
}

// Short-header coefficients from scan position `first` on, dequantised in place.
int H263Coefficients(Mpeg4BitReader* bs, int16_t* c, int first, int* lastIndex, int quant) {
    // For odd quant, add is quant; for even quant it is quant-1. With quant 6, q2 is 12 and add is
    // 5, so level 1 becomes 17 and level -2 becomes -29.
    const int q2 = 2 * quant, add = (quant & 1) ? quant : quant - 1;
    int i = first;
    int last = 0, run = 0, level = 0;
    for (;;) {
        // Positions skipped by run are never written, so the block reads as zero there only if c
        // was cleared beforehand. On -1, coefficients written before the failure remain in c.
        if (ReadEventH263(bs, last, run, level)) return -1;
        i += run;
        if (i > 63) return -1;
        c[kZigzag[i]] = H263Dequant(level, q2, add);
        if (last) break;
        ++i;
    }
    *lastIndex = i;
    return 0;
}

}  // namespace

// Out-of-range arguments return 0 instead of indexing past the 64-entry rows. A true intra selects
// the table built with isIntra 1.
int TcoefMaxLevel(bool intra, int last, int run) {
    return (run < 0 || run > 63 || last < 0 || last > 1) ? 0 : Tables().maxLevel[intra][last][run];
}
int TcoefMaxRun(bool intra, int last, int level) {
    return (level < 0 || level > 63 || last < 0 || last > 1) ? 0 : Tables().maxRun[intra][last][level];
}

// This reads dct_dc_size, then size bits of differential. If the top bit is 0, the value is
// negative and is lowered by 2^size - 1: with size 3, bits 010 give 2 - 7 = -5, while 110 stays 6.
// Size 0 yields 0 and reads no more bits. Sizes above 8 need a following 1 marker bit, or the
// function returns -1.
int DecodeDcIntra(Mpeg4BitReader* bs, int16_t* dc, bool luma) {
    const int size = DcSize(bs, luma);
    if (size < 0) return -1;
    int v = 0;
    if (size > 0) {
        v = int(bs->Get(size));
        if (!(v >> (size - 1))) v -= (1 << size) - 1;
        if (size > 8 && !bs->Get1()) return -1;
    }
    *dc = int16_t(v);
    return 0;
}

namespace {
// Raw levels are stored at scan[i]. When the DC was read separately, the scan starts at position
// 1.
int CoeffsIntra(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int rvlc, int dcDecoded, const uint8_t* scan) {
    if (rvlc) return -1;  // reversible codes are not supported
    const VlcEntry* lut = Tables().intra;
    int i = dcDecoded ? 1 : 0;
    int last = 0, run = 0, level = 0;
    for (;;) {
        if (ReadEvent(bs, lut, 1, last, run, level)) return -1;
        i += run;
        if (i > 63) return -1;
        c[scan[i]] = int16_t(level);
        if (last) break;
        ++i;
    }
    *lastIndex = i;
    return 0;
}

int CoeffsInter(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int rvlc, const uint8_t* scan,
                const QuantInvContext* ctx, int quant) {
    if (rvlc) return -1;
    const VlcEntry* lut = Tables().inter;
    int i = 0;
    int last = 0, run = 0, level = 0;
    // Clips each dequantised value to the 12-bit signed range.
    auto sat = [](int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); };
    // inverse quantisation as each coefficient arrives (what QuantInvInter does)
    if (ctx && ctx->mpeg) {
        int sum = 0;
        for (;;) {
            if (ReadEvent(bs, lut, 0, last, run, level)) return -1;
            i += run;
            if (i > 63) return -1;
            const int pos = scan[i];
            const int v = (2 * level + (level > 0 ? 1 : -1)) * ctx->matrix[pos] * quant;
            // Shifting the magnitude and restoring the sign truncates toward zero. A plain shift
            // of a negative v would round toward minus infinity instead.
            const int f = sat(v >= 0 ? v >> 4 : -((-v) >> 4));
            c[pos] = int16_t(f);
            sum += f;
            if (last) break;
            ++i;
        }
        // When the sum of the stored values is even, the lowest bit of c[63] is flipped.
        if ((sum & 1) == 0) c[63] = int16_t(c[63] ^ 1);
    } else {
        // Without a matrix this is the same arithmetic as H263Dequant.
        const int q2 = 2 * quant, add = (quant & 1) ? quant : quant - 1;
        for (;;) {
            if (ReadEvent(bs, lut, 0, last, run, level)) return -1;
            i += run;
            if (i > 63) return -1;
            c[scan[i]] = int16_t(level > 0 ? sat(level * q2 + add) : sat(level * q2 - add));
            if (last) break;
            ++i;
        }
    }
    *lastIndex = i;
    return 0;
}
}  // namespace

// The loops read through a copy of the reader that stays in registers.
int DecodeCoeffsIntra(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int rvlc, int dcDecoded, const uint8_t* scan) {
    // The copy is written back whether or not decoding succeeded. After a -1, the caller's reader
    // therefore stands past the bits already consumed.
    Mpeg4BitReader r = *bs;
    const int status = CoeffsIntra(&r, c, lastIndex, rvlc, dcDecoded, scan);
    *bs = r;
    return status;
}

int ReconstructCoeffsInter(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int rvlc, const uint8_t* scan,
                           const QuantInvContext* ctx, int quant) {
    Mpeg4BitReader r = *bs;
    const int status = CoeffsInter(&r, c, lastIndex, rvlc, scan, ctx, quant);
    *bs = r;
    return status;
}

// The intra DC is a fixed 8-bit value: 0 and 128 fail, 255 is read as 128, and the result is
// scaled by 8, so 255 gives c[0] = 1024. With coded 0 only the DC is set; otherwise events
// continue from scan position 1.
int ReconstructIntraH263(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int coded, int quant) {
    int dc = int(bs->Get(8));
    if (dc == 0 || dc == 128) return -1;
    if (dc == 255) dc = 128;
    c[0] = int16_t(dc * 8);
    *lastIndex = 0;
    if (!coded) return 0;
    return H263Coefficients(bs, c, 1, lastIndex, quant);
}

// Inter blocks have no separate DC, so events start at scan position 0.
int ReconstructInterH263(Mpeg4BitReader* bs, int16_t* c, int* lastIndex, int quant) {
    return H263Coefficients(bs, c, 0, lastIndex, quant);
}

}  // namespace mpeg4
