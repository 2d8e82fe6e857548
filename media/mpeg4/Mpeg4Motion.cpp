// Motion vector decoding, clipping, chrominance vectors and OBMC.
#include "media/mpeg4/Mpeg4Motion.h"

#include <cstdint>

#include "media/mpeg4/Mpeg4Vlc.h"

namespace mpeg4 {

namespace {

// motion_code by the next 12 bits: magnitude and length without the sign.
struct MvCode {
    // mag is the motion_code index 0..32 that filled the entry, and len is that code's length in
    // bits. Entries whose 12-bit prefix starts no code keep len 0.
    uint8_t mag, len;
};
// The table is built once, on first use, and has 4096 entries indexed by the next 12 bits. A code
// of length L fills the 2^(12-L) consecutive entries that share its prefix, so a single Show(12)
// lookup finds any code. For example, a 3-bit code fills 512 entries. The lambda runs inside a
// function-local static initializer.
const MvCode* MvTable() {
    static const MvCode* table = [] {
        static MvCode t[4096] = {};
        for (int m = 0; m < 33; ++m) {
            const int shift = 12 - kMotionCodeLen[m];
            for (int k = 0; k < (1 << shift); ++k) t[(kMotionCode[m] << shift) | k] = {uint8_t(m), kMotionCodeLen[m]};
        }
        return t;
    }();
    return table;
}

// Both bounds are inclusive: v below lo gives lo, and v at or above hi gives hi.
inline int Clip(int v, int lo, int hi) { return v < lo ? lo : (v >= hi ? hi : v); }

// Bounds are in 1/k sample units (k 2 for half samples, 4 for quarter). The lower bound puts the
// block's left edge on the window's left edge, and the upper bound puts its right edge on the
// window's right edge. Example: left -16, width 208, x 160, size 16, k 2 gives 2*(-16-160) = -352
// and 2*(192-160-16) = 32.
Mpeg4Mv Clip2(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size, int k) {
    return {Clip(mv.x, k * (w.left - x), k * (w.left + w.width - x - size)),
            Clip(mv.y, k * (w.top - y), k * (w.top + w.height - y - size))};
}

// Horizontally this works as Clip2 with a 16-wide block. Vertically mv.y is in field units, so it
// is doubled before comparing with the frame-unit bounds, and an out-of-range vector becomes the
// bound halved toward zero. Example: upper 31, mv.y 20 gives v2 40 >= 31, so the result is 15. An
// in-range mv.y is returned unchanged.
Mpeg4Mv ClipField(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int k) {
    Mpeg4Mv r;
    r.x = Clip(mv.x, k * (w.left - x), k * (w.left + w.width - x - 16));
    const int lower = k * (w.top - y), upper = k * (w.top + w.height - y - 16);
    const int v2 = 2 * mv.y;
    r.y = v2 < lower ? lower / 2 : (v2 >= upper ? upper / 2 : mv.y);
    return r;
}

// Sums the four vectors per component (with quarter, each is first halved toward zero). The sum's
// magnitude then indexes kRound by its low 4 bits, each whole 16 adds 2, and the sign is put back.
// Example: sum -35 gives a 35, kRound[3] 1, plus 2*2, so -5.
Mpeg4Mv FromFour(const Mpeg4Mv mv[4], bool quarter) {
    static const int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    auto one = [&](int s) {
        const int a = s < 0 ? -s : s;
        const int r = kRound[a & 15] + 2 * (a >> 4);
        return s < 0 ? -r : r;
    };
    int sx = 0, sy = 0;
    for (int i = 0; i < 4; ++i) {
        sx += quarter ? mv[i].x / 2 : mv[i].x;
        sy += quarter ? mv[i].y / 2 : mv[i].y;
    }
    return {one(sx), one(sy)};
}

inline Mpeg4Mv RecordMv(const Mpeg4MbInfo& r, int b) { return {r.mv[b][0], r.mv[b][1]}; }

}  // namespace

// Orders a and b so that lo <= hi, then clamps min(hi, c) from below by lo, which leaves the
// middle value. Example: (5, 1, 3) becomes lo 1, hi 5, min(5, 3) = 3, and 1 > 3 fails, so the
// result is 3.
int Median3(int a, int b, int c) {
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    const int lo = a, hi = b;
    return lo > (hi < c ? hi : c) ? lo : (hi < c ? hi : c);
}

// A 12-bit prefix with no code returns -5 before any bit is consumed. Magnitude 0 reads no sign
// bit. Otherwise the sign is read first, then, for fcode > 1, fcode-1 residual bits. Example:
// fcode 3, mag 2, residual 1 gives (1<<2)+1+1 = 6. With fcode 1 the value is mag.
int DecodeMvComponent(Mpeg4BitReader* bs, int fcode, int* d) {
    const MvCode c = MvTable()[bs->Show(12)];
    if (!c.len) return -5;
    bs->Skip(c.len);
    if (!c.mag) {
        *d = 0;
        return 0;
    }
    const int negative = int(bs->Get1());
    int v = c.mag;
    if (fcode > 1) v = ((c.mag - 1) << (fcode - 1)) + int(bs->Get(fcode - 1)) + 1;
    *d = negative ? -v : v;
    return 0;
}

// Both components are read before mv changes, so a failure in either leaves mv as it was (though
// bits are consumed). Each sum is wrapped once by 2*high into [-high, high). Example: fcode 1,
// high 32, prediction 30 plus delta 5 gives 35, which wraps to -29.
int DecodeMv(Mpeg4BitReader* bs, int fcode, Mpeg4Mv* mv) {
    int dx = 0, dy = 0;
    if (DecodeMvComponent(bs, fcode, &dx) || DecodeMvComponent(bs, fcode, &dy)) return -5;
    const int high = 16 << fcode;
    auto wrap = [&](int v) { return v < -high ? v + 2 * high : (v >= high ? v - 2 * high : v); };
    mv->x = wrap(mv->x + dx);
    mv->y = wrap(mv->y + dy);
    return 0;
}

// kCand gives, per block, three candidates as (macroblock dx, dy, block). A candidate is skipped
// when it lies left of, above or right of the picture, precedes packetFirst, or is not yet decoded
// (idx >= cur). Skipped slots stay 0. No candidate gives (0, 0), one gives that candidate, and two
// or three give the median with missing slots counting as 0.
Mpeg4Mv PredictMv(const Mpeg4Context* ctx, int mbx, int mby, int block, int packetFirst, const int16_t own[4][2]) {
    // candidates: macroblock offset and block; (0, 0) is the macroblock itself
    static const int8_t kCand[4][3][3] = {{{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
                                          {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
                                          {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
                                          {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}}};
    const int cur = mby * ctx->mbw + mbx;
    int x[3] = {}, y[3] = {}, n = 0, which = 0;
    for (int i = 0; i < 3; ++i) {
        const int dx = kCand[block][i][0], dy = kCand[block][i][1], b = kCand[block][i][2];
        if (dx == 0 && dy == 0) {
            x[i] = own[b][0];
            y[i] = own[b][1];
        } else {
            const int cx = mbx + dx, cy = mby + dy;
            // dy is never positive in kCand, so only the left, top and right edges need testing.
            if (cx < 0 || cy < 0 || cx >= ctx->mbw) continue;
            const int idx = cy * ctx->mbw + cx;
            if (idx < packetFirst || idx >= cur) continue;
            x[i] = ctx->mbInfo[idx].mv[b][0];
            y[i] = ctx->mbInfo[idx].mv[b][1];
        }
        ++n;
        // which ends on the last available slot, and that slot is the answer when n is 1.
        which = i;
    }
    if (n == 0) return {0, 0};
    if (n == 1) return {x[which], y[which]};
    return {Median3(x[0], x[1], x[2]), Median3(y[0], y[1], y[2])};
}

// Block 0's candidates are all neighbour macroblocks, so rec->mv is not read as own here. The
// vector is stored in all four block records so that later candidates naming any block see it.
int DecodeMv1(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst) {
    Mpeg4Mv mv = PredictMv(ctx, mbx, mby, 0, packetFirst, rec->mv);
    if (DecodeMv(&ctx->bs, ctx->vop.fcodeForward, &mv)) return -5;
    for (auto& b : rec->mv) {
        b[0] = int16_t(mv.x);
        b[1] = int16_t(mv.y);
    }
    return 0;
}

// Blocks go in order 0..3, since the own candidates of blocks 1-3 name lower-numbered blocks of
// this macroblock written by earlier iterations. On failure the blocks already decoded stay
// stored.
int DecodeMv4(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst) {
    for (int b = 0; b < 4; ++b) {
        Mpeg4Mv mv = PredictMv(ctx, mbx, mby, b, packetFirst, rec->mv);
        if (DecodeMv(&ctx->bs, ctx->vop.fcodeForward, &mv)) return -5;
        rec->mv[b][0] = int16_t(mv.x);
        rec->mv[b][1] = int16_t(mv.y);
    }
    return 0;
}

int DecodeMvField(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst, Mpeg4Mv* top,
                  Mpeg4Mv* bottom) {
    Mpeg4Mv pred = PredictMv(ctx, mbx, mby, 0, packetFirst, rec->mv);
    // C++ division truncates, so for example -5 becomes -2.
    pred.y /= 2;  // toward zero: frame to field units
    *top = pred;
    *bottom = pred;
    if (DecodeMv(&ctx->bs, ctx->vop.fcodeForward, top) || DecodeMv(&ctx->bs, ctx->vop.fcodeForward, bottom))
        return -5;
    const int sx = top->x + bottom->x;
    // The record gets the field vectors' sum: x halved with the low bit ORed back (sx 5 gives 2|1
    // = 3, sx -3 gives -2|1 = -1), and y as the plain sum of the two field values.
    const int16_t fx = int16_t((sx >> 1) | (sx & 1)), fy = int16_t(top->y + bottom->y);
    for (auto& b : rec->mv) {
        b[0] = fx;
        b[1] = fy;
    }
    return 0;
}

// row starts at the current row of mbInfo. On a GOB's first row only the left vector predicts
// (zero at column 0). Otherwise the median of left, above and above-right is used, with left 0 at
// column 0 and above-right 0 at the last column. The above row is read only when mby >
// gobFirstRow.
int DecodeMvShortHeader(int gobFirstRow, int mby, Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx) {
    const int mbw = ctx->mbw;
    const Mpeg4MbInfo* row = ctx->mbInfo + mby * mbw;
    auto mvOf = [](const Mpeg4MbInfo& r) { return Mpeg4Mv{r.mv[0][0], r.mv[0][1]}; };
    Mpeg4Mv pred{0, 0};
    if (mby == gobFirstRow) {
        if (mbx > 0) pred = mvOf(row[mbx - 1]);
    } else {
        const Mpeg4Mv a = mbx > 0 ? mvOf(row[mbx - 1]) : Mpeg4Mv{0, 0};
        const Mpeg4Mv b = mvOf(row[mbx - mbw]);
        const Mpeg4Mv c = mbx < mbw - 1 ? mvOf(row[mbx - mbw + 1]) : Mpeg4Mv{0, 0};
        pred = {Median3(a.x, b.x, c.x), Median3(a.y, b.y, c.y)};
    }
    if (DecodeMv(&ctx->bs, 1, &pred)) return -5;
    for (auto& b : rec->mv) {
        b[0] = int16_t(pred.x);
        b[1] = int16_t(pred.y);
    }
    return 0;
}

Mpeg4Mv ClipMvSized(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size) { return Clip2(w, x, y, mv, size, 2); }
Mpeg4Mv ClipMvSizedQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size) {
    return Clip2(w, x, y, mv, size, 4);
}
// Block i sits at (x + 8*(i&1), y + 8*(i>>1)), so 0 is top-left, 1 top-right, 2 bottom-left and 3
// bottom-right. Each is clipped as an 8x8 block in half samples; the Quarter variant uses quarter
// samples.
void ClipMv4(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Clip2(w, x + 8 * (i & 1), y + 8 * (i >> 1), in[i], 8, 2);
}
void ClipMv4Quarter(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Clip2(w, x + 8 * (i & 1), y + 8 * (i >> 1), in[i], 8, 4);
}
Mpeg4Mv ClipMvField(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) { return ClipField(w, x, y, mv, 2); }
Mpeg4Mv ClipMvFieldQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) { return ClipField(w, x, y, mv, 4); }

// The quarter vector is halved toward zero, then ChromaHalf halves it again keeping the low bit.
// Example: 7 becomes 3, then 1|1 = 1; -7 becomes -3, then -2|1 = -1.
Mpeg4Mv ChromaMvFromLuma(Mpeg4Mv q) { return {ChromaHalf(q.x / 2), ChromaHalf(q.y / 2)}; }
Mpeg4Mv ChromaMvFromFour(const Mpeg4Mv mv[4]) { return FromFour(mv, false); }
Mpeg4Mv ChromaMvFromFourQuarter(const Mpeg4Mv mv[4]) { return FromFour(mv, true); }

// The integer offset uses an arithmetic shift (floor) and the fraction the low bits. Half samples
// give position bits x | y<<1, and quarter samples give x in bits 0-1 and y in bits 2-3. Example:
// half v.x -3 gives -2 samples and fraction 1. The source address assumes v was clipped to the
// padded window.
void PredictLuma(const uint8_t* refPlane, int refStep, uint8_t* dst, int dstStep, int x, int y, Mpeg4Mv v, int w,
                 int h, bool quarter, int rnd) {
    if (quarter) {
        const uint8_t* s = refPlane + ptrdiff_t(y + (v.y >> 2)) * refStep + x + (v.x >> 2);
        CopyQuarterPel(s, refStep, dst, dstStep, w, h, (v.x & 3) | ((v.y & 3) << 2), rnd);
    } else {
        const uint8_t* s = refPlane + ptrdiff_t(y + (v.y >> 1)) * refStep + x + (v.x >> 1);
        CopyHalfPel(s, refStep, dst, dstStep, w, h, (v.x & 1) | ((v.y & 1) << 1), rnd);
    }
}

// Same split for the 8-wide chroma block; c is in chroma half samples.
void PredictChroma(const uint8_t* ref, int refStep, uint8_t* dst, int dstStep, int x, int y, Mpeg4Mv c, int rows,
                   int rnd) {
    const uint8_t* s = ref + ptrdiff_t(y + (c.y >> 1)) * refStep + x + (c.x >> 1);
    CopyHalfPel(s, refStep, dst, dstStep, 8, rows, (c.x & 1) | ((c.y & 1) << 1), rnd);
}

// With four, each 8x8 block is clipped at its own position. The chroma vector comes from the
// unclipped four and is clipped as one 8x8 block at half position. With one vector, mv[0] is
// clipped as 16x16 and copied to all four luma slots.
InterMb FrameVectors(const Mpeg4Context* ctx, const Mpeg4Mv mv[4], int mbx, int mby, bool four) {
    const bool quarter = ctx->vol.quarterSample != 0;
    const Mpeg4ClipWindow lw = LumaWindow(ctx), cw = ChromaWindow(ctx);
    const int x = 16 * mbx, y = 16 * mby;
    InterMb m;
    if (four) {
        if (quarter) ClipMv4Quarter(lw, x, y, mv, m.luma);
        else ClipMv4(lw, x, y, mv, m.luma);
        const Mpeg4Mv c = quarter ? ChromaMvFromFourQuarter(mv) : ChromaMvFromFour(mv);
        m.chroma = ClipMvSized(cw, x / 2, y / 2, c, 8);
    } else {
        const Mpeg4Mv v = quarter ? ClipMvSizedQuarter(lw, x, y, mv[0], 16) : ClipMvSized(lw, x, y, mv[0], 16);
        for (auto& l : m.luma) l = v;
        // the clipped vector keeps the chrominance block inside its window
        m.chroma = quarter ? ChromaMvFromLuma(v) : Mpeg4Mv{ChromaHalf(v.x), ChromaHalf(v.y)};
    }
    return m;
}

InterMb FrameVectors(const Mpeg4Context* ctx, const Mpeg4MbInfo& rec, int mbx, int mby, bool four) {
    Mpeg4Mv mv[4];
    for (int b = 0; b < 4; ++b) mv[b] = RecordMv(rec, b);
    return FrameVectors(ctx, mv, mbx, mby, four);
}

// Offsets follow the 16x16 luma and 8x8 chroma macroblock grid. cr is offset with crStep, but only
// cbStep is carried as cStep.
Mpeg4MbTarget CurrentMb(Mpeg4Context* ctx, int mbx, int mby) {
    Mpeg4Frame& f = ctx->cur;
    return {f.y + ptrdiff_t(16 * mby) * f.yStep + 16 * mbx, f.cb + ptrdiff_t(8 * mby) * f.cbStep + 8 * mbx,
            f.cr + ptrdiff_t(8 * mby) * f.crStep + 8 * mbx, f.yStep, f.cbStep};
}

// One vector gives a single 16x16 luma copy using luma[0]. Four vectors give each 8x8 quadrant
// from its own vector at the quadrant's position. Both chroma planes use m.chroma at half
// position.
void PredictFrameMb(const Mpeg4Context* ctx, const Mpeg4Frame& ref, const Mpeg4MbTarget& dst, int mbx, int mby,
                    const InterMb& m, bool four, int rnd) {
    const bool quarter = ctx->vol.quarterSample != 0;
    const int x = 16 * mbx, y = 16 * mby;
    if (!four) {
        PredictLuma(ref.y, ref.yStep, dst.y, dst.yStep, x, y, m.luma[0], 16, 16, quarter, rnd);
    } else {
        for (int b = 0; b < 4; ++b)
            PredictLuma(ref.y, ref.yStep, dst.y + ptrdiff_t(8 * (b >> 1)) * dst.yStep + 8 * (b & 1), dst.yStep,
                        x + 8 * (b & 1), y + 8 * (b >> 1), m.luma[b], 8, 8, quarter, rnd);
    }
    PredictChroma(ref.cb, ref.cbStep, dst.cb, dst.cStep, x / 2, y / 2, m.chroma, 8, rnd);
    PredictChroma(ref.cr, ref.crStep, dst.cr, dst.cStep, x / 2, y / 2, m.chroma, 8, rnd);
}

// For each field f (0 top, 1 bottom), the field vector is clipped, then rows are read from the
// selected reference field at twice the stride and written to the destination's own field (offset
// f rows, twice the stride). Chroma follows the same layout as two 8x4 copies per field.
void PredictFieldMb(const Mpeg4Context* ctx, const Mpeg4Frame& ref, const Mpeg4MbTarget& dst, int mbx, int mby,
                    Mpeg4Mv top, Mpeg4Mv bottom, int selTop, int selBottom, int rnd) {
    const bool quarter = ctx->vol.quarterSample != 0;
    const Mpeg4ClipWindow lw = LumaWindow(ctx);
    const int x = 16 * mbx, y = 16 * mby, cx = 8 * mbx, cy = 8 * mby;
    const int sh = quarter ? 2 : 1, mask = quarter ? 3 : 1;
    for (int f = 0; f < 2; ++f) {
        const Mpeg4Mv raw = f ? bottom : top;
        const Mpeg4Mv v = quarter ? ClipMvFieldQuarter(lw, x, y, raw) : ClipMvField(lw, x, y, raw);
        const int sel = f ? selBottom : selTop;
        // source rows twice the vertical integer part apart, in the selected field
        const uint8_t* s = ref.y + ptrdiff_t(y + 2 * (v.y >> sh) + sel) * ref.yStep + x + (v.x >> sh);
        uint8_t* d = dst.y + ptrdiff_t(f) * dst.yStep;
        if (quarter) Copy16x8QuarterPel(s, 2 * ref.yStep, d, 2 * dst.yStep, (v.x & mask) | ((v.y & mask) << 2), rnd);
        else Copy16x8HalfPel(s, 2 * ref.yStep, d, 2 * dst.yStep, (v.x & mask) | ((v.y & mask) << 1), rnd);
        // For negative odd values the quarter path rounds x and y differently: x/2 truncates (-3
        // gives -1) and y>>1 floors (-3 gives -2).
        const Mpeg4Mv c = quarter ? Mpeg4Mv{ChromaHalf(v.x / 2), ChromaHalf(v.y >> 1)}
                                  : Mpeg4Mv{ChromaHalf(v.x), ChromaHalf(v.y)};
        const int pos = (c.x & 1) | ((c.y & 1) << 1);
        const ptrdiff_t so = ptrdiff_t(cy + 2 * (c.y >> 1) + sel), sx = cx + (c.x >> 1);
        Copy8x4HalfPel(ref.cb + so * ref.cbStep + sx, 2 * ref.cbStep, dst.cb + ptrdiff_t(f) * dst.cStep, 2 * dst.cStep,
                       pos, rnd);
        Copy8x4HalfPel(ref.cr + so * ref.crStep + sx, 2 * ref.crStep, dst.cr + ptrdiff_t(f) * dst.cStep, 2 * dst.cStep,
                       pos, rnd);
    }
}

// Luma block b is coded when cbp bit 5-b is set, and its coefficients are at res + 64*b. With a
// field DCT, blocks 0 and 1 start at row 0 and blocks 2 and 3 at row 1, using twice the stride so
// each block covers alternate lines of the whole macroblock.
void AddLumaResidual(Mpeg4Frame& cur, int mbx, int mby, int cbp, const int16_t* res, int dct) {
    uint8_t* y0 = cur.y + ptrdiff_t(16 * mby) * cur.yStep + 16 * mbx;
    for (int b = 0; b < 4; ++b) {
        if (!((cbp >> (5 - b)) & 1)) continue;
        uint8_t* d = dct ? y0 + (b >> 1) * cur.yStep + 8 * (b & 1) : y0 + ptrdiff_t(8 * (b >> 1)) * cur.yStep + 8 * (b & 1);
        AddResidual8x8(res + 64 * b, d, dct ? 2 * cur.yStep : cur.yStep);
    }
}

// Chroma residuals are blocks 4 (Cb, bit 1) and 5 (Cr, bit 0) of res.
void AddChromaResidual(Mpeg4Frame& cur, int mbx, int mby, int cbp, const int16_t* res) {
    if (cbp & 2) AddResidual8x8(res + 4 * 64, cur.cb + ptrdiff_t(8 * mby) * cur.cbStep + 8 * mbx, cur.cbStep);
    if (cbp & 1) AddResidual8x8(res + 5 * 64, cur.cr + ptrdiff_t(8 * mby) * cur.crStep + 8 * mbx, cur.crStep);
}

// The same offset, built from cur's steps, addresses both the reference and the current plane.
// luma false leaves the luminance to other code, as the OBMC paths do.
void CopyNotCoded(Mpeg4Context* ctx, int mbx, int mby, bool luma) {
    const Mpeg4Frame& ref = ctx->fwd;
    Mpeg4Frame& cur = ctx->cur;
    if (luma) {
        const ptrdiff_t o = ptrdiff_t(16 * mby) * cur.yStep + 16 * mbx;
        Copy16x16(ref.y + o, ref.yStep, cur.y + o, cur.yStep);
    }
    const ptrdiff_t oc = ptrdiff_t(8 * mby) * cur.cbStep + 8 * mbx;
    Copy8x8(ref.cb + oc, ref.cbStep, cur.cb + oc, cur.cbStep);
    Copy8x8(ref.cr + oc, ref.crStep, cur.cr + oc, cur.crStep);
}

namespace {

// a x num / den truncated toward zero in 64 bits; a zero distance scales to 0.
inline int Scale(int a, int64_t num, int64_t den) { return den ? int(a * num / den) : 0; }

// The direct-mode pair of one co-located vector c with the delta d:
// forward tb c / td + d; backward (tb - td) c / td, or forward - c for a
// component whose delta is not 0.
void DirectPair(Mpeg4Mv c, Mpeg4Mv d, int64_t tb, int64_t td, Mpeg4Mv* fwd, Mpeg4Mv* bwd) {
    // Example: c.x 10, tb 1, td 3. With d.x 0, forward is 3 and backward 10*(-2)/3 = -6. With d.x
    // 2, forward is 5 and backward 5-10 = -5.
    fwd->x = Scale(c.x, tb, td) + d.x;
    fwd->y = Scale(c.y, tb, td) + d.y;
    bwd->x = d.x ? fwd->x - c.x : Scale(c.x, tb - td, td);
    bwd->y = d.y ? fwd->y - c.y : Scale(c.y, tb - td, td);
}

// The delta vector of a direct macroblock (f_code 1), none for modb 1.
int DirectDelta(Mpeg4Context* ctx, int modbCode, Mpeg4Mv* d) {
    *d = {0, 0};
    // modbCode 2 reads no bits and leaves the delta at zero. Any other value reads one f_code 1
    // vector.
    return modbCode == 2 ? 0 : DecodeMv(&ctx->bs, 1, d);
}

}  // namespace

int ComputeDirectMv(Mpeg4Context* ctx, const Mpeg4MbInfo* col, Mpeg4Mv fwd[4], Mpeg4Mv bwd[4], int trb, int trd,
                    int modbCode, int colType) {
    Mpeg4Mv d;
    if (DirectDelta(ctx, modbCode, &d)) return -5;
    // colType 2 pairs each block with its own co-located vector; otherwise block 0's vector serves
    // all four.
    for (int b = 0; b < 4; ++b) DirectPair(RecordMv(*col, colType == 2 ? b : 0), d, trb, trd, &fwd[b], &bwd[b]);
    return 0;
}

int ComputeDirectMvField(Mpeg4Context* ctx, int selTop, int selBottom, Mpeg4Mv colTop, Mpeg4Mv colBottom,
                         Mpeg4Mv* fwdTop, Mpeg4Mv* fwdBottom, Mpeg4Mv* bwdTop, Mpeg4Mv* bwdBottom, int trb, int trd,
                         int modbCode) {
    Mpeg4Mv d;
    if (DirectDelta(ctx, modbCode, &d)) return -5;
    // A non-positive framePeriod is replaced by 1, so the division in fields never divides by
    // zero.
    const int64_t period = ctx->framePeriod > 0 ? ctx->framePeriod : 1;
    // times in whole frame periods, rounded half away from zero
    auto fields = [&](int64_t x) { return 2 * ((x >= 0 ? x + period / 2 : x - period / 2) / period); };
    // Example: period 10, trd 25 gives 2*((25+5)/10) = 6, and trb -14 gives 2*((-14-5)/10) = -2.
    const int64_t fieldTrd = fields(trd), fieldTrb = fields(trb);
    const int sign = ctx->vop.topFieldFirst ? -1 : 1;
    // sign is -1 with topFieldFirst. Example: topFieldFirst and selTop 1 give top bias -1, so trb
    // 2 and trd 6 turn into tb 1 and td 5.
    const int bias[2] = {sign * selTop, sign * (selBottom - 1)};
    // the frame formula on the field vectors and field distances: the delta
    // is added to each field vector as it is (0 <= fieldTrb <= fieldTrd keeps
    // the scaled vectors within twice the co-located ones)
    DirectPair(colTop, d, fieldTrb + bias[0], fieldTrd + bias[0], fwdTop, bwdTop);
    DirectPair(colBottom, d, fieldTrb + bias[1], fieldTrd + bias[1], fwdBottom, bwdBottom);
    return 0;
}

// rec points at this macroblock's record, and neighbours are reached by relative offsets, so the
// records around it must be valid memory. A neighbour outside the picture or with mbType >= 3
// contributes the block's own vector. Blocks in the bottom row use own as their below vector.
// Neighbour vectors are clipped at this block's position; own is used as passed. The residual of
// block b is added when cbpy bit 3-b is set.
void ReconstructMbObmc(Mpeg4Context* ctx, int mby, const Mpeg4MbInfo* rec, const Mpeg4Mv mv[4], int mbx,
                       const Mpeg4ClipWindow& window, int cbpy, const int16_t* residual, int dctType) {
    const bool quarter = ctx->vol.quarterSample != 0;
    const int rnd = ctx->vop.roundingType;
    const int mbw = ctx->mbw;
    const Mpeg4Frame& ref = ctx->fwd;
    Mpeg4Frame& cur = ctx->cur;
    auto neighbour = [&](int nx, int ny, int b, Mpeg4Mv own) {
        if (nx < 0 || ny < 0 || nx >= mbw || ny >= ctx->mbh) return own;
        const Mpeg4MbInfo& r = rec[(ny - mby) * mbw + (nx - mbx)];
        return r.mbType >= 3 ? own : RecordMv(r, b);
    };
    for (int b = 0; b < 4; ++b) {
        const int x = 16 * mbx + 8 * (b & 1), y = 16 * mby + 8 * (b >> 1);
        const Mpeg4Mv own = mv[b];
        // Blocks on the macroblock's left column take the left neighbour's block b+1, and blocks
        // on its right column take the right neighbour's block b-1. Top blocks take the above
        // neighbour's block b+2; the others use sibling blocks.
        const Mpeg4Mv left = (b & 1) ? mv[b - 1] : neighbour(mbx - 1, mby, b + 1, own);
        const Mpeg4Mv right = (b & 1) ? neighbour(mbx + 1, mby, b - 1, own) : mv[b + 1];
        const Mpeg4Mv above = (b >> 1) ? mv[b - 2] : neighbour(mbx, mby - 1, b + 2, own);
        const Mpeg4Mv below = (b >> 1) ? own : mv[b + 2];
        auto clip = [&](Mpeg4Mv v) { return quarter ? ClipMvQuarter(window, x, y, v) : ClipMv(window, x, y, v); };
        const uint8_t* src = ref.y + ptrdiff_t(y) * ref.yStep + x;
        uint8_t* dst = cur.y + ptrdiff_t(y) * cur.yStep + x;
        if (quarter)
            Obmc8x8QuarterPel(src, ref.yStep, dst, cur.yStep, own, clip(left), clip(right), clip(above), clip(below),
                              rnd);
        else
            Obmc8x8HalfPel(src, ref.yStep, dst, cur.yStep, own, clip(left), clip(right), clip(above), clip(below), rnd);
    }
    uint8_t* y0 = cur.y + ptrdiff_t(16 * mby) * cur.yStep + 16 * mbx;
    for (int b = 0; b < 4; ++b) {
        if (!((cbpy >> (3 - b)) & 1)) continue;
        uint8_t* d = dctType ? y0 + (b >> 1) * cur.yStep + 8 * (b & 1)
                             : y0 + ptrdiff_t(8 * (b >> 1)) * cur.yStep + 8 * (b & 1);
        AddResidual8x8(residual + 64 * b, d, dctType ? 2 * cur.yStep : cur.yStep);
    }
}

}  // namespace mpeg4
