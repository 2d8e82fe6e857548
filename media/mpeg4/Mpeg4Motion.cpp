// Motion vector decoding, clipping, chrominance vectors and OBMC.
#include "media/mpeg4/Mpeg4Motion.h"

namespace mpeg4 {

namespace {

// motion_code by the next 12 bits: magnitude and length without the sign.
struct MvCode {
    uint8_t mag, len;
};
const MvCode* MvTable() {
    static const MvCode* table = [] {
        static MvCode t[4096] = {};
        static const uint8_t kCode[33] = {1, 1,  1,  1,  3,  5,  4,  3,  11, 10, 9, 17, 16, 15, 14, 13, 12,
                                          11, 10, 9, 8, 7, 6, 5, 4, 7, 6, 5, 4, 3, 2, 3, 2};
        static const uint8_t kLen[33] = {1,  2,  3,  4,  6,  7,  7,  7,  9,  9,  9,  10, 10, 10, 10, 10, 10,
                                         10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12};
        for (int m = 0; m < 33; ++m) {
            const int shift = 12 - kLen[m];
            for (int k = 0; k < (1 << shift); ++k) t[(kCode[m] << shift) | k] = {uint8_t(m), kLen[m]};
        }
        return t;
    }();
    return table;
}

inline int Clip(int v, int lo, int hi) { return v < lo ? lo : (v >= hi ? hi : v); }

Mpeg4Mv Clip2(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size, int k) {
    return {Clip(mv.x, k * (w.left - x), k * (w.left + w.width - x - size)),
            Clip(mv.y, k * (w.top - y), k * (w.top + w.height - y - size))};
}

Mpeg4Mv ClipField(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int k) {
    Mpeg4Mv r;
    r.x = Clip(mv.x, k * (w.left - x), k * (w.left + w.width - x - 16));
    const int lower = k * (w.top - y), upper = k * (w.top + w.height - y - 16);
    const int v2 = 2 * mv.y;
    r.y = v2 < lower ? lower / 2 : (v2 >= upper ? upper / 2 : mv.y);
    return r;
}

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

int Median3(int a, int b, int c) {
    if (a > b) {
        const int t = a;
        a = b;
        b = t;
    }
    const int lo = a, hi = b;
    return lo > (hi < c ? hi : c) ? lo : (hi < c ? hi : c);
}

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

int DecodeMv(Mpeg4BitReader* bs, int fcode, Mpeg4Mv* mv) {
    int dx = 0, dy = 0;
    if (DecodeMvComponent(bs, fcode, &dx) || DecodeMvComponent(bs, fcode, &dy)) return -5;
    const int high = 16 << fcode;
    auto wrap = [&](int v) { return v < -high ? v + 2 * high : (v >= high ? v - 2 * high : v); };
    mv->x = wrap(mv->x + dx);
    mv->y = wrap(mv->y + dy);
    return 0;
}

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
            if (cx < 0 || cy < 0 || cx >= ctx->mbw) continue;
            const int idx = cy * ctx->mbw + cx;
            if (idx < packetFirst || idx >= cur) continue;
            x[i] = ctx->mbInfo[idx].mv[b][0];
            y[i] = ctx->mbInfo[idx].mv[b][1];
        }
        ++n;
        which = i;
    }
    if (n == 0) return {0, 0};
    if (n == 1) return {x[which], y[which]};
    return {Median3(x[0], x[1], x[2]), Median3(y[0], y[1], y[2])};
}

int DecodeMv1(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst) {
    Mpeg4Mv mv = PredictMv(ctx, mbx, mby, 0, packetFirst, rec->mv);
    if (DecodeMv(&ctx->bs, ctx->vop.fcodeForward, &mv)) return -5;
    for (auto& b : rec->mv) {
        b[0] = int16_t(mv.x);
        b[1] = int16_t(mv.y);
    }
    return 0;
}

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
    pred.y /= 2;  // toward zero: frame to field units
    *top = pred;
    *bottom = pred;
    if (DecodeMv(&ctx->bs, ctx->vop.fcodeForward, top) || DecodeMv(&ctx->bs, ctx->vop.fcodeForward, bottom))
        return -5;
    const int sx = top->x + bottom->x;
    const int16_t fx = int16_t((sx >> 1) | (sx & 1)), fy = int16_t(top->y + bottom->y);
    for (auto& b : rec->mv) {
        b[0] = fx;
        b[1] = fy;
    }
    return 0;
}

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
void ClipMv4(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Clip2(w, x + 8 * (i & 1), y + 8 * (i >> 1), in[i], 8, 2);
}
void ClipMv4Quarter(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = Clip2(w, x + 8 * (i & 1), y + 8 * (i >> 1), in[i], 8, 4);
}
Mpeg4Mv ClipMvField(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) { return ClipField(w, x, y, mv, 2); }
Mpeg4Mv ClipMvFieldQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) { return ClipField(w, x, y, mv, 4); }

Mpeg4Mv ChromaMvFromLuma(Mpeg4Mv q) { return {ChromaHalf(q.x / 2), ChromaHalf(q.y / 2)}; }
Mpeg4Mv ChromaMvFromFour(const Mpeg4Mv mv[4]) { return FromFour(mv, false); }
Mpeg4Mv ChromaMvFromFourQuarter(const Mpeg4Mv mv[4]) { return FromFour(mv, true); }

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
