// The Penta library's VOP layer: macroblock headers, coefficients with intra
// prediction and inverse quantisation, motion vectors and half-sample motion
// compensation for I-, P- and B-VOPs (ISO/IEC 14496-2 clauses 6.2 and 7).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/mpeg4/PentaMc.h"
#include "media/mpeg4/PentaInternal.h"
#include "media/mpeg4/PentaRecon.h"

namespace penta {

namespace {

// A motion vector or predictor pair in the units the mv table stores; for luma these are half
// samples, as PredictBlock splits them with >> 1 and & 1.
struct Mv {
    int x, y;
};

// The routines below reach the context, tables and bit reader through these accessors, so g_penta
// must be set up before a VOP is decoded.
inline Context* Ctx() { return g_penta.ctx; }
inline WorkArea* Work() { return g_penta.work; }
inline Reader* Rd() { return g_penta.rd; }

inline int Clip(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Integer division rounding to the nearest, halves away from zero.
inline int RoundDiv(int a, int b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// Middle value of three: c is clamped to the range spanned by a and b, e.g. Median(3, -1, 2) = 2
// and Median(3, -1, 7) = 3.
inline int Median(int a, int b, int c) {
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// --- variable-length codes ---

int ReadMcbpc(bool intraVop) {
    // The entries of the 9-bit I- or P-VOP tables pack the code length in the top four bits and
    // the MCBPC value in the low byte; a zero entry marks bits that start no code.
    Reader* rd = Rd();
    const uint16_t* lut = intraVop ? Work()->mcbpcI : Work()->mcbpcP;
    for (;;) {
        const uint32_t w = ShowBits(rd, 9);
        // The 9-bit value 1 is the stuffing code: it is skipped and the read repeats, but not at
        // the end of the data, so the loop stops there.
        if (w == 1 && !ReaderAtEnd(rd)) {  // stuffing, discarded
            SkipBits(rd, 9);
            continue;
        }
        // An unknown code returns -1 without consuming bits; a known one consumes exactly its
        // length.
        const uint16_t e = lut[w];
        if (!e) return -1;
        SkipBits(rd, e >> 12);
        return e & 0xFF;
    }
}

// CBPY from a 6-bit lookup with the same packing; the value is the coded pattern as read, which
// DecodeMacroblockIP inverts for inter macroblocks.
int ReadCbpy() {
    const uint16_t e = Work()->cbpy[ShowBits(Rd(), 6)];
    if (!e) return -1;
    SkipBits(Rd(), e >> 12);
    return e & 0xFF;
}

int ReadDcSize(bool luma) {
    Reader* rd = Rd();
    // Twelve bits are looked at first and their leading zeros counted to classify the size code
    // before anything is consumed.
    const uint32_t w = ShowBits(rd, 12);
    int zeros = 0;
    while (zeros < 12 && !(w & (0x800u >> zeros))) ++zeros;
    // Luma: 11 gives size 1, 10 size 2, 011 size 0, 010 size 3, and z zeros ended by a one (z from
    // 2) give size z + 2, so 001 is size 4 and 0001 size 5.
    if (luma) {
        if (zeros == 0) {
            SkipBits(rd, 2);
            return (w & 0x400) ? 1 : 2;
        }
        if (zeros == 1) {
            SkipBits(rd, 3);
            return (w & 0x200) ? 0 : 3;
        }
        // More than ten leading zeros is no luma code; -1 leaves the reader untouched.
        if (zeros > 10) return -1;
        SkipBits(rd, zeros + 1);
        return zeros + 2;
    }
    if (zeros == 0) {
        SkipBits(rd, 2);
        return (w & 0x400) ? 0 : 1;
    }
    // Chroma codes are rejected the same way past eleven leading zeros.
    if (zeros > 11) return -1;
    SkipBits(rd, zeros + 1);
    return zeros + 1;
}

// One motion vector difference code (Table B-12) with its sign.
int ReadMvCode() {
    // Codes with a one in their first four bits use the 16-entry short table by those bits; longer
    // codes use the long table by the 8 bits after the four zeros.
    Reader* rd = Rd();
    const uint32_t top = ShowBits(rd, 4);
    const uint16_t e = top ? Work()->mvdShort[top] : Work()->mvdLong[ShowBits(rd, 12) & 0xFF];
    // An unknown code returns 0 and consumes nothing.
    if (!e) return 0;
    SkipBits(rd, e >> 12);
    const int m = e & 0xFF;
    // Magnitude zero has no sign bit; otherwise one bit follows, set for negative.
    if (m == 0) return 0;
    return GetBit(rd) ? -m : m;
}

// A vector component: predictor + decoded difference, wrapped into range.
int DecodeComponent(int pred, int fcode) {
    // f is the step of the code's magnitude; fcode 1 has no residual bits, larger fcodes add fcode
    // - 1 of them.
    const int code = ReadMvCode();
    const int f = 1 << (fcode - 1);
    int diff = code;
    if (f != 1 && code != 0) {
        const int residual = int(GetBits(Rd(), fcode - 1));
        // E.g. fcode 2 (f = 2), code -3 and residual 1 give (3 - 1) * 2 + 1 + 1 = 6, so diff = -6.
        const int mag = (std::abs(code) - 1) * f + residual + 1;
        diff = code < 0 ? -mag : mag;
    }
    int v = pred + diff;
    // The sum is wrapped into [-32f, 32f - 1] by one step of 64f: with f = 1, pred 30 and diff 5
    // give 35, which becomes 35 - 64 = -29.
    const int high = 32 * f - 1, low = -32 * f, range = 64 * f;
    if (v < low) v += range;
    if (v > high) v -= range;
    return v;
}

// One run-level event: last ends the block, run counts skipped scan positions, level is the signed
// quantised value.
struct Event {
    int last, run, level;
};

// One transform coefficient event (Tables B-16, B-17 with the three escapes).
inline bool ReadEvent(Reader* rd, const WorkArea* wk, int intra, Event* ev) {
    // Used by the first two escapes, with FillTcoef's split: a non-zero top four bits index by the
    // top 9 bits (w >> 3), otherwise the 8 bits after 0000 index from 512 on.
    auto lookup = [&](uint16_t* out) {
        const uint32_t w = ShowBits(rd, 12);
        const uint16_t e = (w >> 8) ? wk->tcoef[intra][w >> 3] : wk->tcoef[intra][512 + (w & 0xFF)];
        *out = e;
        return e != 0;
    };
    // the common event: its code and the sign bit after it come in one read
    const uint32_t w13 = ShowBits(rd, 13);
    // The same split over 13 bits, one more than the longest code, so the sign bit after any
    // non-escape code is already in w13.
    uint16_t e = (w13 >> 9) ? wk->tcoef[intra][w13 >> 4] : wk->tcoef[intra][512 + ((w13 >> 1) & 0xFF)];
    if (!e) return false;
    const int len = e >> 12;
    // Entries hold level in bits 0-4, run in bits 5-10, last in bit 11 and length in bits 12-15;
    // the escape entry has level 0, which is how it is told apart.
    if ((e & 0x1F) != 0) {
        SkipBits(rd, len + 1);
        ev->last = (e >> 11) & 1;
        ev->run = (e >> 5) & 0x3F;
        // The sign bit follows the code at bit 12 - len of w13: for a 3-bit code it is bit 9, the
        // fourth bit of the window.
        ev->level = ((w13 >> (12 - len)) & 1) ? -(e & 0x1F) : (e & 0x1F);
        return true;
    }
    SkipBits(rd, len);
    // escape
    if (!GetBit(rd)) {
        // First escape (0): a second code whose level is raised by the largest level the table
        // holds for its last and run, e.g. table level 2 with lmax 12 gives 14.
        if (!lookup(&e) || !(e & 0x1F)) return false;
        SkipBits(rd, e >> 12);
        ev->last = (e >> 11) & 1;
        ev->run = (e >> 5) & 0x3F;
        const int level = (e & 0x1F) + wk->lmax[intra][ev->last][ev->run];
        ev->level = GetBit(rd) ? -level : level;
        return true;
    }
    // Second escape (10): the run is raised by the largest run for its last and level, plus one.
    if (!GetBit(rd)) {
        if (!lookup(&e) || !(e & 0x1F)) return false;
        SkipBits(rd, e >> 12);
        ev->last = (e >> 11) & 1;
        ev->run = ((e >> 5) & 0x3F) + wk->rmax[intra][ev->last][e & 0x1F] + 1;
        ev->level = GetBit(rd) ? -(e & 0x1F) : (e & 0x1F);
        return true;
    }
    // Third escape (11): last, a 6-bit run, a marker bit, a 12-bit two's-complement level and
    // another marker; 0xFFE, for example, becomes -2.
    ev->last = GetBit(rd);
    ev->run = int(GetBits(rd, 6));
    SkipBits(rd, 1);
    int level = int(GetBits(rd, 12));
    if (level & 0x800) level -= 0x1000;
    SkipBits(rd, 1);
    ev->level = level;
    return true;
}

// Events from scan position start into coef (raster order); false on a bad code.
bool ReadCoefficients(int intra, int start, const uint8_t* scan, int16_t* coef) {
    // the block's events are read with the position held locally (in
    // registers), and the shared reader takes it back at the end
    Reader* shared = Rd();
    // Only data, size, pos and bit are copied in, and only pos and bit are written back after the
    // loop.
    Reader rd;
    rd.data = shared->data;
    rd.size = shared->size;
    rd.pos = shared->pos;
    rd.bit = shared->bit;
    const WorkArea* wk = Work();
    Event ev{};
    // pos is the scan position: each event skips run positions and writes at the next one, so
    // start 1 leaves an intra DC in coef[0] alone.
    int pos = start;
    bool ok = true;
    // The loop ends after the event flagged last, on a bad code or when the data runs out;
    // coefficients already written stay in coef.
    do {
        if (!ReadEvent(&rd, wk, intra, &ev)) {
            ok = false;
            break;
        }
        pos += ev.run;
        // A run past position 63 stops the block with false, the reader left after that event.
        if (pos > 63) {
            ok = false;
            break;
        }
        // scan maps the scan position to a raster index into coef.
        coef[scan[pos]] = int16_t(ev.level);
        ++pos;
    } while (!ev.last && !ReaderAtEnd(&rd));
    shared->pos = rd.pos;
    shared->bit = rd.bit;
    return ok;
}

// --- block placement ---

uint8_t* BlockDest(int k, int* pitch) {
    // Blocks 0-3 are the luma quadrants (bit 0 selects right, bit 1 lower), 4 is Cb and 5 is Cr,
    // each 8x8 at the macroblock's place.
    Context* c = Ctx();
    const Picture& p = g_penta.cur;
    if (k >= 4) {
        *pitch = c->chromaPitch;
        return (k == 4 ? p.cb0 : p.cr0) + 8 * c->mbY * c->chromaPitch + 8 * c->mbX;
    }
    const int lp = c->lumaPitch;
    uint8_t* mbTop = p.y0 + 16 * c->mbY * lp + 16 * c->mbX + 8 * (k & 1);
    // With field DCT each luma block takes every other line: k >> 1 picks the even or odd lines
    // and the pitch doubles, so block 2 starts one line below the macroblock's top with pitch 2 *
    // lp.
    if (c->mb.dctType) {
        *pitch = 2 * lp;
        return mbTop + (k >> 1) * lp;
    }
    *pitch = lp;
    // Frame DCT: the lower blocks start eight lines down.
    return mbTop + 8 * (k >> 1) * lp;
}

// --- intra blocks ---

int DcScaler(int qp, bool luma) {
    // E.g. qp 10 gives 18 for luma and 11 for chroma; below 5 both are 8.
    if (qp < 5) return 8;
    if (luma) return qp < 9 ? 2 * qp : qp < 25 ? qp + 8 : 2 * qp - 16;
    return qp < 25 ? (qp + 13) / 2 : qp - 6;
}

// Returns the stored predictors of the block and of its left (a), above-left (b) and above
// (cAbove) neighbours; the grids are offset by one row and column, so neighbours off the top or
// left edge land on the extra row or column.
void PredictorsFor(int k, IntraPred** a, IntraPred** b, IntraPred** cAbove, IntraPred** cur) {
    Context* c = Ctx();
    if (k < 4) {
        // Luma uses a grid of twice the macroblock resolution; for block 3 all three neighbours
        // are blocks 2, 0 and 1 of the same macroblock.
        const int bx = 2 * c->mbX + (k & 1) + 1, by = 2 * c->mbY + (k >> 1) + 1;
        *cur = &c->lumaPred[by][bx];
        *a = &c->lumaPred[by][bx - 1];
        *b = &c->lumaPred[by - 1][bx - 1];
        *cAbove = &c->lumaPred[by - 1][bx];
    } else {
        // Chroma keeps one entry per macroblock in each of its two grids.
        auto& plane = c->chromaPred[k - 4];
        const int bx = c->mbX + 1, by = c->mbY + 1;
        *cur = &plane[by][bx];
        *a = &plane[by][bx - 1];
        *b = &plane[by - 1][bx - 1];
        *cAbove = &plane[by - 1][bx];
    }
}

void ResetMbPredictors(int mx, int my) {
    Context* c = Ctx();
    // DC 1024 with zero AC row and column; qp 0 makes AC prediction use these values without
    // rescaling.
    const IntraPred fresh{1024, 0, {}, {}};
    for (int k = 0; k < 4; ++k) c->lumaPred[2 * my + (k >> 1) + 1][2 * mx + (k & 1) + 1] = fresh;
    c->chromaPred[0][my + 1][mx + 1] = fresh;
    c->chromaPred[1][my + 1][mx + 1] = fresh;
}

void DecodeIntraBlock(int k, bool coded) {
    Context* c = Ctx();
    WorkArea* wk = Work();
    int16_t* coef = Rd()->coef;
    // coef is the reader's shared scratch block, cleared so positions no event writes are zero.
    std::memset(coef, 0, 64 * sizeof(int16_t));
    const int qp = c->mb.quant;
    const bool luma = k < 4;
    const int scaler = DcScaler(qp, luma);

    int diff = 0;
    const int size = ReadDcSize(luma);
    if (size > 0) {
        const int v = int(GetBits(Rd(), size));
        // A value with its top bit set is positive as read, otherwise it is v - (2^size - 1): size
        // 3 with 010 gives 2 - 7 = -5, with 101 gives 5.
        diff = (v >> (size - 1)) ? v : v - ((1 << size) - 1);
        // Sizes above 8 are followed by a marker bit.
        if (size > 8) SkipBits(Rd(), 1);
    }
    IntraPred *a, *b, *above, *cur;
    PredictorsFor(k, &a, &b, &above, &cur);
    // When left and above-left differ less than above-left and above, the above block predicts
    // (dir 1); otherwise the left one.
    const int dir = std::abs(a->dc - b->dc) < std::abs(b->dc - above->dc) ? 1 : 0;
    c->mb.predDirection = dir;
    // Stored DCs are reconstructed values, so the predictor is divided by the current scaler: the
    // default 1024 with scaler 8 gives 128, and a difference of -5 makes dc 123 and coef[0] 984.
    const int dc = diff + RoundDiv(dir ? above->dc : a->dc, scaler);
    coef[0] = int16_t(dc * scaler);

    if (coded) {
        // The VOP's alternate vertical scan flag wins; without AC prediction the zigzag scan is
        // used; with it, prediction from above uses the alternate horizontal scan and from the
        // left the alternate vertical one.
        const uint8_t* scan = c->vop.alternateVerticalScan ? wk->altVertical
                              : !c->mb.acPred                ? wk->zigzag
                              : dir == 1                     ? wk->altHorizontal
                                                             : wk->altVertical;
        // Events start at scan position 1 because the DC is already in coef[0].
        ReadCoefficients(1, 1, scan, coef);
    }
    if (c->mb.acPred) {
        const IntraPred* p = dir ? above : a;
        // Neighbour AC values are quantised levels, rescaled when the neighbour's qp is known and
        // differs: 3 at qp 8 becomes RoundDiv(24, 4) = 6 at qp 4.
        const bool rescale = p->qp != 0 && p->qp != qp;
        for (int i = 0; i < 7; ++i) {
            int v = dir ? p->row[i] : p->col[i];
            if (rescale) v = RoundDiv(v * p->qp, qp);
            // From above the first row (coef[1] to coef[7]) is predicted, from the left the first
            // column (coef[8], coef[16] up to coef[56]).
            if (dir)
                coef[i + 1] = int16_t(coef[i + 1] + v);
            else
                coef[8 * (i + 1)] = int16_t(coef[8 * (i + 1)] + v);
        }
    }
    // The stored DC is reconstructed, but the row and column are kept as levels before inverse
    // quantisation, with their qp, for later neighbours.
    cur->dc = int16_t(dc * scaler);
    cur->qp = int16_t(qp);
    for (int i = 0; i < 7; ++i) {
        cur->row[i] = coef[i + 1];
        cur->col[i] = coef[8 * (i + 1)];
    }
    // Matrix inverse quantisation of the AC levels; coef[0] already holds its reconstructed value
    // and only enters the sum.
    if (c->vol.quantType) {
        int sum = coef[0];
        for (int i = 1; i < 64; ++i) {
            if (coef[i]) coef[i] = int16_t((2 * coef[i] * wk->intraMatrix[i] * qp) / 16);
            sum += coef[i];
        }
        // Mismatch control: when the sum of all coefficients is even, the lowest bit of coef[63]
        // flips to make it odd.
        if (!(sum & 1)) coef[63] = int16_t(coef[63] ^ 1);
    } else {
        PentaDequantH263(coef, qp, 1);
    }
    int pitch;
    uint8_t* dst = BlockDest(k, &pitch);
    PentaIdct(coef);
    PentaStoreBlock(coef, dst, pitch);
}

void DecodeInterBlock(int k) {
    Context* c = Ctx();
    WorkArea* wk = Work();
    int16_t* coef = Rd()->coef;
    std::memset(coef, 0, 64 * sizeof(int16_t));
    const int qp = c->mb.quant;
    // Inter blocks start at scan position 0 and have neither DC prediction nor scan switching.
    ReadCoefficients(0, 0, c->vop.alternateVerticalScan ? wk->altVertical : wk->zigzag, coef);
    if (c->vol.quantType) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) {
            if (coef[i]) {
                const int l = coef[i];
                // Level l reconstructs as ((2|l| + 1) * W * qp) / 16 with its sign: l = -1, W = 16
                // and qp = 4 give -12.
                const int v = ((2 * std::abs(l) + 1) * wk->nonIntraMatrix[i] * qp) / 16;
                coef[i] = int16_t(l < 0 ? -v : v);
            }
            sum += coef[i];
        }
        if (!(sum & 1)) coef[63] = int16_t(coef[63] ^ 1);
    } else {
        PentaDequantH263(coef, qp, 0);
    }
    int pitch;
    // dst already holds the motion-compensated prediction, since both macroblock decoders call
    // Compensate before their residual blocks.
    uint8_t* dst = BlockDest(k, &pitch);
    PentaIdct(coef);
    PentaAddBlock(coef, dst, pitch);
}

// --- motion compensation ---

// The kernels of the processor level in use, chosen once per VOP.
const McKernels* g_mc = &McKernelsFor(lumivo::SimdLevel::Scalar);

// Where a block's integer source position may lie.
struct Bounds {
    // Inclusive limits on the integer source position sx, sy checked by PredictBlock.
    int minX, maxX, minY, maxY;
};

// A macroblock's limits: from 16 samples before the plane to its pitch and height.
inline Bounds MbBounds(int limitX, int limitY) { return {-16, limitX, -16, limitY}; }

// One block from ref (plane origin) at (x, y) moved by the half-sample vector;
// skipped when the source lies too far outside the plane.
void PredictBlock(const uint8_t* ref, uint8_t* dst, int pitch, int width, int rows, int x, int y, int vx, int vy,
                  bool average, const Bounds& b) {
    // vx >> 1 floors, so a negative vector still has a non-negative half flag: vx = -3 gives
    // integer -2 and half 1, i.e. -1.5 samples.
    const int sx = x + (vx >> 1), sy = y + (vy >> 1);
    // A source outside the bounds leaves dst as it was.
    if (sx < b.minX || sx > b.maxX || sy < b.minY || sy > b.maxY) return;
    // Rounding control applies only in P-VOPs; B-VOP predictions use 0.
    const int rc = Ctx()->vop.codingType == VOP_P ? Ctx()->vop.roundingType : 0;
    // The kernel is picked by block width, the two half-sample flags, rounding and averaging, and
    // gets the source address at the integer position.
    g_mc->Pick(width, vx & 1, vy & 1, rc, average)(ref + sy * pitch + sx, dst, pitch, rows);
}

// Halves a luma vector and moves any remainder to the chroma half position: 5 gives 3, 4 gives 2,
// 6 gives 3, -2 gives -1.
inline int ChromaComponent(int v) { return (v & 3) ? ((v >> 1) | 1) : (v >> 1); }

// Chroma vector from the sum of the four block vectors: the table entry for the remainder mod 16
// plus 2 per whole 16, sign kept; 19 gives entry 3 (1) plus 2, i.e. 3.
int ChromaFromSum(int s) {
    if (s == 0) return 0;
    const int a = std::abs(s);
    const int v = Work()->chromaRound[a % 16] + 2 * (a / 16);
    return s < 0 ? -v : v;
}

// Prediction of the current macroblock from ref with the vectors in the
// given slots (top or frame, bottom field) and field selects.
void Compensate(const Picture& ref, int slotTop, int slotBottom, const int* selects, bool field, bool fourV,
                bool average) {
    Context* c = Ctx();
    const int lp = c->lumaPitch, cp = c->chromaPitch;
    const int mx = c->mbX, my = c->mbY;
    // Heights in whole macroblocks; with the 16-sample margin of MbBounds they limit the source
    // rows.
    const int heightY = 16 * c->mbRows, heightC = 8 * c->mbRows;
    // The mv table is offset by one like the prediction grids; its four slots hold per-block
    // vectors for 4V and otherwise forward top, backward top, forward bottom and backward bottom.
    const int16_t(*mv)[2] = c->mv[my + 1][mx + 1];
    uint8_t* dstY = g_penta.cur.y0 + 16 * my * lp + 16 * mx;
    uint8_t* dstCb = g_penta.cur.cb0 + 8 * my * cp + 8 * mx;
    uint8_t* dstCr = g_penta.cur.cr0 + 8 * my * cp + 8 * mx;
    // Four 8x8 luma predictions with their own vectors; one chroma vector comes from their sum.
    if (fourV) {
        int sx = 0, sy = 0;
        for (int k = 0; k < 4; ++k) {
            const int ox = 8 * (k & 1), oy = 8 * (k >> 1);
            // a block may read anywhere in the border: the macroblock's limits, taken at a lower
            // block's own place, would drop blocks whose samples the border holds
            const int hx = mv[k][0] & 1, hy = mv[k][1] & 1;
            // The integer position may start 32 samples before the origin, and ends so the last
            // column read, with the extra one for a half-sample step, is at most lp - 33 past the
            // origin; rows are bounded by lumaPadHeight - 32 likewise.
            const Bounds inBorder{-32, lp - 32 - 8 - hx, -32, c->lumaPadHeight - 32 - 8 - hy};
            PredictBlock(ref.y0, dstY + oy * lp + ox, lp, 8, 8, 16 * mx + ox, 16 * my + oy, mv[k][0], mv[k][1],
                         average, inBorder);
            sx += mv[k][0];
            sy += mv[k][1];
        }
        const int cx = ChromaFromSum(sx), cy = ChromaFromSum(sy);
        PredictBlock(ref.cb0, dstCb, cp, 8, 8, 8 * mx, 8 * my, cx, cy, average, MbBounds(cp, heightC));
        PredictBlock(ref.cr0, dstCr, cp, 8, 8, 8 * mx, 8 * my, cx, cy, average, MbBounds(cp, heightC));
        return;
    }
    // Each destination field (line f, pitch doubled) is predicted from the reference field chosen
    // by selects[f], which moves the source down one line when set.
    if (field) {
        for (int f = 0; f < 2; ++f) {
            const int slot = f ? slotBottom : slotTop;
            // Stored vertical components are in frame units, twice the field value, so they are
            // halved for field lines.
            const int vx = mv[slot][0], vy = mv[slot][1] / 2;
            const int sel = selects[f];
            // Field limits use half heights, as each field has half the rows.
            PredictBlock(ref.y0 + sel * lp, dstY + f * lp, 2 * lp, 16, 8, 16 * mx, 8 * my, vx, vy, average,
                         MbBounds(lp, heightY / 2));
            const int cx = ChromaComponent(vx), cy = ChromaComponent(vy);
            PredictBlock(ref.cb0 + sel * cp, dstCb + f * cp, 2 * cp, 8, 4, 8 * mx, 4 * my, cx, cy, average,
                         MbBounds(cp, heightC / 2));
            PredictBlock(ref.cr0 + sel * cp, dstCr + f * cp, 2 * cp, 8, 4, 8 * mx, 4 * my, cx, cy, average,
                         MbBounds(cp, heightC / 2));
        }
        return;
    }
    // Frame prediction: one 16x16 luma block and two 8x8 chroma blocks with the top slot's vector.
    const int vx = mv[slotTop][0], vy = mv[slotTop][1];
    PredictBlock(ref.y0, dstY, lp, 16, 16, 16 * mx, 16 * my, vx, vy, average, MbBounds(lp, heightY));
    const int cx = ChromaComponent(vx), cy = ChromaComponent(vy);
    PredictBlock(ref.cb0, dstCb, cp, 8, 8, 8 * mx, 8 * my, cx, cy, average, MbBounds(cp, heightC));
    PredictBlock(ref.cr0, dstCr, cp, 8, 8, 8 * mx, 8 * my, cx, cy, average, MbBounds(cp, heightC));
}

void CompensateP(bool fourV) {
    const MbHeader& mb = Ctx()->mb;
    // Forward reference, slots 0 and 2, field selects 0 and 1, never averaged.
    Compensate(g_penta.fwd, 0, 2, mb.fieldSelect, mb.fieldPred != 0, fourV, false);
}

void CompensateB(bool average) {
    const MbHeader& mb = Ctx()->mb;
    // Backward reference, slots 1 and 3, field selects 2 and 3; average is passed to the kernels
    // when the forward prediction was written first.
    Compensate(g_penta.bwd, 1, 3, mb.fieldSelect + 2, mb.fieldPred != 0, false, average);
}

// --- motion vector prediction (P-VOPs) ---

Mv Candidate(int mx, int my, int slot) {
    Context* c = Ctx();
    // Neighbours left of, right of or above the picture give a zero vector.
    if (mx < 0 || mx >= c->mbCols || my < 0) return {0, 0};
    const int16_t(*mv)[2] = c->mv[my + 1][mx + 1];
    // A field-predicted neighbour gives the mean of its two forward field vectors with odd sums
    // rounded to odd: sums 5 and 4 give 3 and 2.
    if (c->fieldPredMap[my + 1][mx + 1]) {
        const int sx = mv[0][0] + mv[2][0], sy = mv[0][1] + mv[2][1];
        return {(sx >> 1) | (sx & 1), (sy >> 1) | (sy & 1)};
    }
    // Otherwise the requested block slot; for a one-vector macroblock all four slots are equal.
    return {mv[slot][0], mv[slot][1]};
}

// The candidates for block k are its left, above and above-right neighbours, in adjacent
// macroblocks or among this macroblock's blocks already decoded; the result is their
// component-wise median.
Mv PredictVector(int k) {
    Context* c = Ctx();
    const int x = c->mbX, y = c->mbY;
    // In the top row blocks 0 and 1 have no row above: block 0 takes the left macroblock's block 1
    // (zero at the left edge), block 1 takes block 0 of this macroblock.
    if (y == 0 && k < 2) {
        if (k == 1) return Candidate(x, y, 0);
        return x > 0 ? Candidate(x - 1, y, 1) : Mv{0, 0};
    }
    Mv a, b, d;
    // On the last column the above-right candidate of blocks 0 and 1 lies outside and counts as
    // zero.
    switch (k) {
    case 0:
        a = Candidate(x - 1, y, 1), b = Candidate(x, y - 1, 2), d = Candidate(x + 1, y - 1, 2);
        break;
    case 1:
        a = Candidate(x, y, 0), b = Candidate(x, y - 1, 3), d = Candidate(x + 1, y - 1, 2);
        break;
    case 2:
        a = Candidate(x - 1, y, 3), b = Candidate(x, y, 0), d = Candidate(x, y, 1);
        break;
    default:
        a = Candidate(x, y, 2), b = Candidate(x, y, 0), d = Candidate(x, y, 1);
        break;
    }
    return {Median(a.x, b.x, d.x), Median(a.y, b.y, d.y)};
}

void SetVectors(int16_t (*mv)[2], int x, int y) {
    // All four slots get the vector, so later neighbours and every compensation path see it.
    for (int k = 0; k < 4; ++k) mv[k][0] = int16_t(x), mv[k][1] = int16_t(y);
}

void Advance() {
    Context* c = Ctx();
    // Raster order: the column wraps to 0 and the row advances.
    if (++c->mbX >= c->mbCols) {
        c->mbX = 0;
        ++c->mbY;
    }
}

// --- macroblocks ---

void DecodeMacroblockIP() {
    Context* c = Ctx();
    MbHeader& mb = c->mb;
    const int x = c->mbX, y = c->mbY;
    const bool intraVop = c->vop.codingType == VOP_I;
    int16_t(*mv)[2] = c->mv[y + 1][x + 1];
    // Cleared for each macroblock so values from the previous one are not used where no bits are
    // read.
    mb.dctType = 0;
    mb.fieldPred = 0;
    int notCoded = 0;
    // In P-VOPs a leading 1 marks a macroblock not coded: zero vectors and prediction from the
    // forward reference, with no further bits.
    if (!intraVop && GetBit(Rd())) {
        notCoded = 1;
        SetVectors(mv, 0, 0);
        c->mbTypeMap[y + 1][x + 1] = MB_NOT_CODED;
        c->fieldPredMap[y + 1][x + 1] = 0;
        CompensateP(false);
    } else {
        const int mcbpc = ReadMcbpc(intraVop);
        mb.mcbpc = mcbpc;
        // The low three bits give the type and bits 4-5 the chroma pattern; in I-VOPs types below
        // MB_INTRA are marked bad.
        mb.type = mcbpc < 0 ? MB_BAD : (mcbpc & 7);
        if (intraVop && mb.type != MB_BAD && mb.type < MB_INTRA) mb.type = MB_BAD;
        mb.cbpc = mcbpc < 0 ? 0 : (mcbpc >> 4) & 3;
        c->mbTypeMap[y + 1][x + 1] = int8_t(mb.type);
        const bool intra = mb.type == MB_INTRA || mb.type == MB_INTRA_Q;
        mb.acPred = intra ? GetBit(Rd()) : 0;
        if (mb.type == MB_BAD) return;  // the position does not move
        const int cbpy = ReadCbpy();
        if (cbpy < 0) {
            c->mbTypeMap[y + 1][x + 1] = MB_BAD;
            return;
        }
        // Inter macroblocks code the complement of the luma pattern: a read 0 means all four luma
        // blocks are coded.
        mb.cbpy = intra ? cbpy : 15 - cbpy;
        // Block 0 is in bit 5 down to Cr in bit 0: cbpy 1010 with cbpc 01 gives 101001, so blocks
        // 0, 2 and 5 are coded.
        mb.cbp = mb.cbpy * 4 + mb.cbpc;
        if (mb.type == MB_INTER_Q || mb.type == MB_INTRA_Q) {
            static const int kDquant[4] = {-1, -2, 1, 2};
            // Two bits select -1, -2, +1 or +2, and the quantiser stays within 1 to 31.
            mb.dquant = kDquant[GetBits(Rd(), 2)];
            mb.quant = Clip(mb.quant + mb.dquant, 1, 31);
        }
        if (c->vol.interlaced) {
            // dct_type comes only for intra or coded macroblocks; field_prediction only for inter
            // macroblocks other than 4V, followed by the two field selects when set.
            mb.dctType = (intra || mb.cbp) ? GetBit(Rd()) : 0;
            if (!intra && mb.type != MB_INTER4V) {
                mb.fieldPred = GetBit(Rd());
                if (mb.fieldPred) {
                    mb.fieldSelect[0] = GetBit(Rd());
                    mb.fieldSelect[1] = GetBit(Rd());
                }
            }
        }
        c->fieldPredMap[y + 1][x + 1] = uint8_t(mb.fieldPred);
        const int fcode = c->vop.fcodeForward;
        if (intra) {
            SetVectors(mv, 0, 0);
            if (!intraVop) {
                // predictors of inter neighbours do not carry over into intra blocks
                const int nx[3] = {x - 1, x - 1, x}, ny[3] = {y, y - 1, y - 1};
                // The neighbours PredictorsFor reaches (left, above-left, above) get default
                // predictors unless they are intra.
                for (int i = 0; i < 3; ++i) {
                    if (nx[i] < 0 || ny[i] < 0) continue;
                    const int t = c->mbTypeMap[ny[i] + 1][nx[i] + 1];
                    if (t != MB_INTRA && t != MB_INTRA_Q) ResetMbPredictors(nx[i], ny[i]);
                }
            }
            // Block k is coded when bit 5 - k of cbp is set; an uncoded intra block still gets its
            // DC.
            for (int k = 0; k < 6; ++k) DecodeIntraBlock(k, (mb.cbp >> (5 - k)) & 1);
        } else {
            if (mb.type == MB_INTER4V) {
                for (int k = 0; k < 4; ++k) {
                    // Each vector is stored before the next block is predicted, since blocks 1 to
                    // 3 take candidates from this macroblock.
                    const Mv p = PredictVector(k);
                    mv[k][0] = int16_t(DecodeComponent(p.x, fcode));
                    mv[k][1] = int16_t(DecodeComponent(p.y, fcode));
                }
            } else if (mb.fieldPred) {
                // Both field vectors share the frame predictor with its vertical part halved; they
                // are stored doubled, top in slots 0-1 and bottom in 2-3.
                const Mv p = PredictVector(0);
                const int tx = DecodeComponent(p.x, fcode), ty = DecodeComponent(p.y / 2, fcode);
                const int bx = DecodeComponent(p.x, fcode), by = DecodeComponent(p.y / 2, fcode);
                mv[0][0] = mv[1][0] = int16_t(tx);
                mv[0][1] = mv[1][1] = int16_t(2 * ty);
                mv[2][0] = mv[3][0] = int16_t(bx);
                mv[2][1] = mv[3][1] = int16_t(2 * by);
            } else {
                const Mv p = PredictVector(0);
                const int vx = DecodeComponent(p.x, fcode), vy = DecodeComponent(p.y, fcode);
                SetVectors(mv, vx, vy);
            }
            // The prediction is written before the residual blocks are added.
            CompensateP(mb.type == MB_INTER4V);
            for (int k = 0; k < 6; ++k)
                if ((mb.cbp >> (5 - k)) & 1) DecodeInterBlock(k);
        }
    }
    // Kept for later use: the quantiser by position, and the not-coded and field flags by
    // macroblock index, which DecodeMacroblockB reads.
    c->quantMap[y][x] = uint8_t(mb.quant);
    c->pNotCoded[c->mbIndex] = uint8_t(notCoded);
    c->pFieldPred[c->mbIndex] = uint8_t(mb.fieldPred);
    Advance();
}

// Decodes against a running predictor in bPred and makes the result the next predictor; field
// vectors are decoded at half vertical scale and stored doubled, in predictor and slot alike.
void DecodeBVector(int dirSlot, int predIndex, int fcode, int16_t (*mv)[2], int slot, bool field) {
    Context* c = Ctx();
    int16_t* pred = c->bPred[predIndex];
    const int vx = DecodeComponent(pred[0], fcode);
    const int vy = field ? 2 * DecodeComponent(pred[1] / 2, fcode) : DecodeComponent(pred[1], fcode);
    pred[0] = int16_t(vx);
    pred[1] = int16_t(vy);
    mv[slot][0] = int16_t(vx);
    mv[slot][1] = int16_t(vy);
    (void)dirSlot;
}

void DecodeMacroblockB() {
    Context* c = Ctx();
    MbHeader& mb = c->mb;
    const int x = c->mbX, y = c->mbY;
    int16_t(*mv)[2] = c->mv[y + 1][x + 1];
    // The predictors restart at zero at the start of each macroblock row.
    if (c->mbIndex % c->mbCols == 0) std::memset(c->bPred, 0, sizeof c->bPred);
    mb.dctType = 0;
    mb.fieldPred = 0;
    // Where the co-located macroblock of the last I- or P-VOP was not coded, no bits are read and
    // the forward reference is used with zero vectors.
    if (c->pNotCoded[c->mbIndex]) {
        SetVectors(mv, 0, 0);
        CompensateP(false);
        Advance();
        return;
    }
    Reader* rd = Rd();
    // 1 gives modb 0 (nothing more follows), 01 gives 1 (type but no cbp), 00 gives 2 (type and
    // cbp).
    mb.modb = GetBit(rd) ? 0 : (GetBit(rd) ? 1 : 2);
    mb.cbp = 0;
    if (mb.modb == 0) {
        mb.type = MB_DIRECT;
        mb.fieldPred = c->pFieldPred[c->mbIndex];
    } else {
        // The type is the count of zeros before a 1: 1 direct, 01 interpolate, 001 backward, 0001
        // forward.
        int zeros = 0;
        while (zeros < 4 && !GetBit(rd)) ++zeros;
        static const int kTypes[5] = {MB_DIRECT, MB_INTERPOLATE, MB_BACKWARD, MB_FORWARD, MB_FORWARD};
        mb.type = kTypes[zeros];
        if (mb.modb == 2) mb.cbp = int(GetBits(rd, 6));
        if (mb.type != MB_DIRECT && mb.cbp) {
            int dq = 0;
            // 0 keeps the quantiser, 10 lowers it by 2, 11 raises it by 2, within 1 to 31.
            if (GetBit(rd)) dq = GetBit(rd) ? 2 : -2;
            mb.quant = Clip(mb.quant + dq, 1, 31);
        }
        if (c->vol.interlaced) {
            if (mb.cbp) mb.dctType = GetBit(rd);
            if (mb.type != MB_DIRECT) {
                mb.fieldPred = GetBit(rd);
                if (mb.fieldPred) {
                    // Forward field selects are read unless the macroblock is backward only,
                    // backward ones unless it is forward only.
                    if (mb.type != MB_BACKWARD) {
                        mb.fieldSelect[0] = GetBit(rd);
                        mb.fieldSelect[1] = GetBit(rd);
                    }
                    if (mb.type != MB_FORWARD) {
                        mb.fieldSelect[2] = GetBit(rd);
                        mb.fieldSelect[3] = GetBit(rd);
                    }
                }
            }
        }
    }
    const bool field = mb.fieldPred != 0;
    // Forward vectors use predictors 0 and 1 and slots 0 and 2; without field prediction the top
    // vector and predictor are copied to the bottom ones, so the pair stays in step.
    if (mb.type == MB_FORWARD || mb.type == MB_INTERPOLATE) {
        DecodeBVector(0, 0, c->vop.fcodeForward, mv, 0, field);
        if (field)
            DecodeBVector(0, 1, c->vop.fcodeForward, mv, 2, true);
        else
            c->bPred[1][0] = c->bPred[0][0], c->bPred[1][1] = c->bPred[0][1], mv[2][0] = mv[0][0],
            mv[2][1] = mv[0][1];
    }
    // Backward vectors use predictors 2 and 3 and slots 1 and 3 the same way.
    if (mb.type == MB_BACKWARD || mb.type == MB_INTERPOLATE) {
        DecodeBVector(1, 2, c->vop.fcodeBackward, mv, 1, field);
        if (field)
            DecodeBVector(1, 3, c->vop.fcodeBackward, mv, 3, true);
        else
            c->bPred[3][0] = c->bPred[2][0], c->bPred[3][1] = c->bPred[2][1], mv[3][0] = mv[1][0],
            mv[3][1] = mv[1][1];
    }
    if (mb.type == MB_DIRECT) {
        if (mb.modb != 0) {
            // the delta vector is read and has no effect
            ReadMvCode();
            ReadMvCode();
        }
        // Direct macroblocks are compensated with zero vectors in all four slots.
        SetVectors(mv, 0, 0);
        mb.fieldPred = 0;  // zero vectors: field prediction equals frame prediction
    }
    // The forward prediction is written unless the type is backward, the backward one unless it is
    // forward; direct and interpolated macroblocks pass average so the second pass combines with
    // the first.
    if (mb.type != MB_BACKWARD) CompensateP(false);
    if (mb.type != MB_FORWARD) CompensateB(mb.type == MB_DIRECT || mb.type == MB_INTERPOLATE);
    for (int k = 0; k < 6; ++k)
        if ((mb.cbp >> (5 - k)) & 1) DecodeInterBlock(k);
    Advance();
}

void CopyStore(const Picture& from, const Picture& to) {
    Context* c = Ctx();
    // The padded luma plane and both padded chroma planes are copied as one block starting at y;
    // nothing is copied when both pictures share it.
    const size_t bytes =
        size_t(c->lumaPitch) * size_t(c->lumaPadHeight) + 2 * size_t(c->chromaPitch) * size_t(c->chromaPadHeight);
    if (from.y != to.y) std::memcpy(to.y, from.y, bytes);
}

// The VOP's data end here: the stuffing up to the byte boundary (a whole
// 0x7F byte at a boundary) follows, then a start code or the end of the
// data. A macroblock may end with the same bits as the stuffing (an inter
// one with nothing coded is 011111), so only what comes after the boundary
// tells them apart: the byte that follows is never taken for stuffing too.
bool AtVopEnd(const Reader* rd) {
    if (ReaderAtEnd(rd)) return true;
    // n is the number of bits to the next byte boundary, 1 to 8; the stuffing there is a 0 and n -
    // 1 ones, e.g. 011 with three bits left, or 0x7F for a whole byte.
    const int n = 8 - rd->bit;
    if (ShowBits(rd, n) != (1u << (n - 1)) - 1) return false;
    // A copy looks past the boundary without moving rd: the VOP ends there when the data ends or
    // the next 23 aligned bits are zero, as at the start of a start code prefix.
    Reader after = *rd;
    SkipBits(&after, n);
    return ReaderAtEnd(&after) || NextBitsAligned(&after, 23) == 0;
}

}  // namespace

// Fills the border by replicating edge samples; origin is the first decoded sample, with border
// samples to its left and above.
void PadPlane(uint8_t* origin, int pitch, int width, int height, int border, int padHeight) {
    // a picture decoded in whole macroblocks may reach into the border; the
    // extension then fills what is left of it
    const int right = std::min(border, pitch - border - width);
    // right and below are how far the border reaches past the decoded area: pitch 416, border 32
    // and width 352 leave 32 columns, width 368 only 16.
    const int below = std::min(border, padHeight - border - height);
    // Each row's left border takes its first sample and the right extension its last.
    for (int r = 0; r < height; ++r) {
        uint8_t* row = origin + r * pitch;
        std::memset(row - border, row[0], size_t(border));
        if (right > 0) std::memset(row + width, row[width - 1], size_t(right));
    }
    // Rows above and below copy the whole first and last rows, borders included, so the corners
    // take the corner samples.
    const int span = border + width + std::max(right, 0);
    const uint8_t* first = origin - border;
    const uint8_t* last = origin + (height - 1) * pitch - border;
    for (int r = 1; r <= border; ++r) std::memcpy(origin - r * pitch - border, first, size_t(span));
    for (int r = 1; r <= below; ++r) std::memcpy(origin + (height - 1 + r) * pitch - border, last, size_t(span));
}

void DecodeVop(uint8_t* output, int32_t stride, int32_t writeOutput) {
    Context* c = Ctx();
    // Each VOP restarts at macroblock 0 with the VOP's quantiser as the running one.
    c->mbIndex = 0;
    c->mbX = 0;
    c->mbY = 0;
    c->mb.quant = c->vop.quant;
    const bool isB = c->vop.codingType == VOP_B;
    // The kernels are chosen once here for the whole VOP.
    g_mc = &ActiveMcKernels();
    if (!c->vop.coded) {
        // a VOP that is not coded repeats the reference before it
        CopyStore(g_penta.fwd, g_penta.cur);
        // For an I- or P-VOP every macroblock is marked not coded, so the B-VOPs after it read no
        // macroblock bits.
        if (!isB) std::memset(c->pNotCoded, 1, sizeof c->pNotCoded);
    } else {
        do {
            if (isB)
                DecodeMacroblockB();
            else
                DecodeMacroblockIP();
            // The loop runs until all macroblocks are done or the VOP end is seen, but goes on
            // past the end for B macroblocks whose co-located one was not coded, as they read
            // nothing.
            ++c->mbIndex;
            // a B macroblock whose co-located one was not coded takes no bits
        } while (c->mbIndex < c->mbCount && (!AtVopEnd(Rd()) || (isB && c->pNotCoded[c->mbIndex])));
    }
    // After an I- or P-VOP the planes of bwd are padded, as motion compensation may read into the
    // border; B-VOPs are not padded.
    if (!isB) {
        const Picture& p = g_penta.bwd;
        // the picture is decoded in whole macroblocks; the border extends that
        const int w = 16 * c->mbCols, h = 16 * c->mbRows, cw = 8 * c->mbCols, ch = 8 * c->mbRows;
        // Luma border 32 and chroma 16; the 4V luma limits in Compensate start 32 samples before
        // the origin.
        PadPlane(p.y0, c->lumaPitch, w, h, 32, c->lumaPadHeight);
        PadPlane(p.cb0, c->chromaPitch, cw, ch, 16, c->chromaPadHeight);
        PadPlane(p.cr0, c->chromaPitch, cw, ch, 16, c->chromaPadHeight);
    }
    WriteOutput(output, stride, writeOutput);
}

}  // namespace penta
