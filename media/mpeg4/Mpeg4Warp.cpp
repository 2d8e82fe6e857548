// Sprite warping and global motion compensation.
#include "media/mpeg4/Mpeg4Warp.h"

#include <initializer_list>

namespace mpeg4 {

namespace {

using Wide = __int128;

// Division rounding to the nearest integer, halves away from zero (b > 0).
int64_t DivRoundAway(int64_t a, int64_t b) { return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b); }

// Division rounding to the nearest integer, halves towards +infinity.
int64_t DivRoundUp(Wide a, Wide b) {
    // A zero divisor yields 0 instead of dividing.
    if (b == 0) return 0;
    // Negating both operands keeps the quotient unchanged and makes the divisor positive for the
    // floor below.
    if (b < 0) {
        a = -a;
        b = -b;
    }
    // floor((2a + b) / 2b) equals floor(a/b + 1/2), which rounds halves up. Because C++ division
    // truncates, a negative n with a remainder is stepped down once. For example, a = -3, b = 2
    // gives n = -4, d = 4, q = -1, so -1.5 becomes -1.
    Wide n = 2 * a + b, d = 2 * b;
    Wide q = n / d;
    if ((n % d) != 0 && n < 0) --q;  // floor
    // Quotients beyond plus or minus INT64_MAX/4 are clamped, which leaves headroom for the
    // offsets the callers subtract.
    const Wide lim = Wide(INT64_MAX / 4);
    if (q > lim) q = lim;
    if (q < -lim) q = -lim;
    return int64_t(q);
}

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Returns the smallest a with 2^a >= v: 176 gives 8, 16 gives 4, and any v up to 1 gives 0.
int Log2Ceil(int v) {
    int a = 0;
    while ((1 << a) < v) ++a;
    return a;
}

// One bilinear sample at (px, py) in 1/s units, the taps clamped to the window.
inline uint8_t Sample(const uint8_t* ref, int refStep, const Mpeg4WarpWindow& win, int64_t px, int64_t py, int rho,
                      int64_t round) {
    // s is the number of sub-positions per sample. Shifting right by rho gives the integer sample
    // (floor, including for negative positions), and the low rho bits give the fraction.
    const int64_t s = int64_t(1) << rho;
    const int64_t ix = px >> rho, iy = py >> rho;
    const int fx = int(px & (s - 1)), fy = int(py & (s - 1));
    // Each of the four taps is clamped into the window on its own, so positions outside the window
    // repeat the edge samples.
    const int64_t x0 = Clamp64(ix, win.left, win.left + win.width - 1);
    const int64_t x1 = Clamp64(ix + 1, win.left, win.left + win.width - 1);
    const int64_t y0 = Clamp64(iy, win.top, win.top + win.height - 1);
    const int64_t y1 = Clamp64(iy + 1, win.top, win.top + win.height - 1);
    const uint8_t* r0 = ref + ptrdiff_t(y0) * refStep;
    const uint8_t* r1 = ref + ptrdiff_t(y1) * refStep;
    const int si = int(s);
    const int top = (si - fx) * r0[x0] + fx * r0[x1];
    const int bottom = (si - fx) * r1[x0] + fx * r1[x1];
    // Both passes weight by s, so the sum is scaled by 2^(2 rho) and shifted back after adding
    // round. With rho 2, fx = fy = 2 and samples 10, 20, 30, 40: top is 60, bottom is 140, and
    // (400 + 8) >> 4 gives 25.
    return uint8_t(((si - fy) * top + fy * bottom + round) >> (2 * rho));
}

// Affine warp of a block: positions from the coefficients, per sample.
void WarpAffine(const int64_t f[3], const int64_t g[3], int shift, int rho, int64_t round, int64_t offX,
                int64_t offY, const uint8_t* ref, int refStep, const Mpeg4WarpWindow& win, uint8_t* dst, int dstStep,
                int x, int y, int width, int height) {
    // Each row starts from the affine form at (x, y+j) and then steps by f[0] and g[0] per sample,
    // avoiding a multiplication per sample. The shift brings values to 1/s units, and the offsets
    // move them into the reference's coordinates.
    for (int j = 0; j < height; ++j) {
        int64_t fa = f[0] * x + f[1] * (y + j) + f[2];
        int64_t ga = g[0] * x + g[1] * (y + j) + g[2];
        uint8_t* d = dst + ptrdiff_t(j) * dstStep;
        for (int i = 0; i < width; ++i, fa += f[0], ga += g[0])
            d[i] = Sample(ref, refStep, win, (fa >> shift) - offX, (ga >> shift) - offY, rho, round);
    }
}

}  // namespace

size_t WarpGetSize() { return sizeof(Mpeg4WarpContext); }

// The context is reset first, so a -5 return leaves a default context behind.
int WarpInit(Mpeg4WarpContext* w, const int du[4], const int dv[4], int points, int mode, int accuracy,
             int rounding, int quarterSample, int fcode, const Mpeg4WarpRect& reference, const Mpeg4WarpRect& vop) {
    *w = Mpeg4WarpContext();
    // Four points are accepted only in mode 1. Accuracy 0 to 3 gives rho 1 to 4, that is s = 2, 4,
    // 8 or 16.
    if (points < 0 || points > 4 || (points == 4 && mode != 1) || accuracy < 0 || accuracy > 3) return -5;
    if (vop.width <= 0 || vop.height <= 0 || fcode < 1 || fcode > 7) return -5;
    w->points = points;
    w->rho = accuracy + 1;
    w->rounding = rounding & 1;
    w->quarter = quarterSample ? 1 : 0;
    w->fcode = fcode;
    w->vopWidth = vop.width;
    w->vopHeight = vop.height;
    w->refLeft = reference.left - vop.left;
    w->refTop = reference.top - vop.top;
    // r converts 1/s units to 1/16: accuracy 1 gives s = 4 and r = 4.
    const int64_t s = int64_t(1) << w->rho, r = 16 / s;
    const int64_t W = vop.width, H = vop.height;
    // warping points of the VOP and of the reference (1/s units), VOP origin at 0
    const int64_t i0 = 0, j0 = 0, i1 = W, j1 = 0, i2 = 0, j2 = H, i3 = W, j3 = H;
    int64_t d_u[4] = {}, d_v[4] = {};
    // Codes beyond points stay 0, so unused points sit exactly on their VOP corners.
    for (int k = 0; k < points; ++k) {
        d_u[k] = du[k];
        d_v[k] = dv[k];
    }
    // Each reference point is its VOP corner in 1/s units plus s/2 times the sum of the codes up
    // to it. With s = 4, W = 176 and zero codes, ip1 is 704.
    const int64_t ip0 = (s / 2) * (2 * i0 + d_u[0]), jp0 = (s / 2) * (2 * j0 + d_v[0]);
    const int64_t ip1 = (s / 2) * (2 * i1 + d_u[1] + d_u[0]), jp1 = (s / 2) * (2 * j1 + d_v[1] + d_v[0]);
    const int64_t ip2 = (s / 2) * (2 * i2 + d_u[2] + d_u[0]), jp2 = (s / 2) * (2 * j2 + d_v[2] + d_v[0]);
    const int64_t ip3 = (s / 2) * (2 * i3 + d_u[3] + d_u[2] + d_u[1] + d_u[0]);
    const int64_t jp3 = (s / 2) * (2 * j3 + d_v[3] + d_v[2] + d_v[1] + d_v[0]);

    // With four points the warp stays a ratio of linear forms, evaluated per sample in 128-bit
    // arithmetic. All nine coefficients must lie within plus or minus (INT64_MAX >> 24), or the
    // function returns -5.
    if (points == 4) {
        const Wide WW = W, HH = H;
        const Wide g = (Wide(ip0 - ip1 - ip2 + ip3) * (jp2 - jp3) - Wide(ip2 - ip3) * (jp0 - jp1 - jp2 + jp3)) * HH;
        const Wide h = (Wide(ip1 - ip3) * (jp0 - jp1 - jp2 + jp3) - Wide(ip0 - ip1 - ip2 + ip3) * (jp1 - jp3)) * WW;
        const Wide D = Wide(ip1 - ip3) * (jp2 - jp3) - Wide(ip2 - ip3) * (jp1 - jp3);
        // the coefficients are kept in 64 bits: a warp beyond that is no picture
        auto fits = [](Wide v) { return v <= Wide(INT64_MAX >> 24) && v >= -Wide(INT64_MAX >> 24); };
        const Wide a = D * (ip1 - ip0) * HH + g * ip1, b = D * (ip2 - ip0) * WW + h * ip2, c = D * ip0 * WW * HH;
        const Wide dd = D * (jp1 - jp0) * HH + g * jp1, e = D * (jp2 - jp0) * WW + h * jp2, f = D * jp0 * WW * HH;
        const Wide den = D * WW * HH;
        for (Wide v : {g, h, a, b, c, dd, e, f, den})
            if (!fits(v)) return -5;
        w->perspective = 1;
        w->pa = int64_t(a), w->pb = int64_t(b), w->pc = int64_t(c);
        w->pd = int64_t(dd), w->pe = int64_t(e), w->pf = int64_t(f);
        w->pg = int64_t(g), w->ph = int64_t(h), w->pdd = int64_t(den);
        return 0;
    }

    // F(i, j) = i0' + (aF i + bF j) /// 2^k, G likewise
    int k = 0;
    // With 0 or 1 point the linear part is the identity in 1/s units with k = 0, so only ip0 and
    // jp0 move the samples.
    int64_t aF = s, bF = 0, aG = 0, bG = s;
    if (points >= 2) {
        // Virtual points at power-of-two distances turn the final division into a shift by k. For
        // example, W = 176 gives alpha = 8 and W' = 256.
        const int alpha = Log2Ceil(int(W)), beta = Log2Ceil(int(H));
        const int64_t Wp = int64_t(1) << alpha, Hp = int64_t(1) << beta;
        // virtual points at (W', 0) and (0, H'), in 1/16 sample
        const int64_t ipp1 = 16 * (i0 + Wp) + DivRoundAway((W - Wp) * (r * ip0 - 16 * i0) + Wp * (r * ip1 - 16 * i1), W);
        const int64_t jpp1 = 16 * j0 + DivRoundAway((W - Wp) * (r * jp0 - 16 * j0) + Wp * (r * jp1 - 16 * j1), W);
        const int64_t ipp2 = 16 * i0 + DivRoundAway((H - Hp) * (r * ip0 - 16 * i0) + Hp * (r * ip2 - 16 * i2), H);
        const int64_t jpp2 = 16 * (j0 + Hp) + DivRoundAway((H - Hp) * (r * jp0 - 16 * j0) + Hp * (r * jp2 - 16 * j2), H);
        // Two points give a rotation and scale: aF equals bG, and bF equals -aG.
        if (points == 2) {
            k = alpha + 4 - w->rho;
            aF = -r * ip0 + ipp1;
            bF = r * jp0 - jpp1;
            aG = -r * jp0 + jpp1;
            bG = -r * ip0 + ipp1;
        } else {
            // Three points give a general affine map, so the shift grows by both exponents.
            k = alpha + beta + 4 - w->rho;
            aF = (-r * ip0 + ipp1) * Hp;
            bF = (-r * ip0 + ipp2) * Wp;
            aG = (-r * jp0 + jpp1) * Hp;
            bG = (-r * jp0 + jpp2) * Wp;
        }
    }
    // Adding d/2 to the constant term makes the later shift by k round to nearest. When k is 0,
    // d/2 is 0 and nothing is added.
    const int64_t d = int64_t(1) << k;
    w->lumaShift = k;
    w->lumaF[0] = aF, w->lumaF[1] = bF, w->lumaF[2] = d * ip0 + (d >> 1);
    w->lumaG[0] = aG, w->lumaG[1] = bG, w->lumaG[2] = d * jp0 + (d >> 1);
    // chrominance sample (ic, jc) sits at luminance (2 ic + 1/2, 2 jc + 1/2)
    w->chromaShift = k + 2;
    // The numerator is twice the luminance numerator at (2ic + 1/2, 2jc + 1/2), less s*d. After
    // the shift by k+2, that halves the luminance position minus half a sample. The 2d term rounds
    // the shift to nearest.
    w->chromaF[0] = 4 * aF, w->chromaF[1] = 4 * bF, w->chromaF[2] = aF + bF + 2 * d * ip0 - s * d + 2 * d;
    w->chromaG[0] = 4 * aG, w->chromaG[1] = 4 * bG, w->chromaG[2] = aG + bG + 2 * d * jp0 - s * d + 2 * d;
    // Odd offsets round away from zero when halved: 5 gives 3, 6 gives 3, and -3 gives -1.
    if (points <= 1) {
        // a translation halves its offset like a motion vector's chrominance
        w->chromaShift = 0;
        w->chromaF[0] = s, w->chromaF[1] = 0, w->chromaF[2] = (ip0 >> 1) | (ip0 & 1);
        w->chromaG[0] = 0, w->chromaG[1] = s, w->chromaG[2] = (jp0 >> 1) | (jp0 & 1);
    }
    return 0;
}

void WarpLuma(const Mpeg4WarpContext* w, const uint8_t* ref, int refStep, const Mpeg4WarpWindow& window, uint8_t* dst,
              int dstStep, int x, int y, int width, int height) {
    const int rho = w->rho;
    // round is half of 2^(2 rho) minus the rounding bit, so rho 2 gives 8 or 7.
    const int64_t round = (int64_t(1) << (2 * rho - 1)) - w->rounding;
    // refLeft and refTop are the reference origin relative to the VOP. Converted to 1/s units and
    // subtracted, they turn VOP positions into positions from ref.
    const int64_t offX = int64_t(w->refLeft) << rho, offY = int64_t(w->refTop) << rho;
    if (!w->perspective) {
        WarpAffine(w->lumaF, w->lumaG, w->lumaShift, rho, round, offX, offY, ref, refStep, window, dst, dstStep, x, y,
                   width, height);
        return;
    }
    // The perspective path divides two numerators by a shared denominator at every sample, with
    // halves rounded up.
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const Wide ii = x + i, jj = y + j;
            const Wide den = w->pg * ii + w->ph * jj + w->pdd;
            const int64_t px = DivRoundUp(w->pa * ii + w->pb * jj + w->pc, den);
            const int64_t py = DivRoundUp(w->pd * ii + w->pe * jj + w->pf, den);
            dst[ptrdiff_t(j) * dstStep + i] = Sample(ref, refStep, window, px - offX, py - offY, rho, round);
        }
    }
}

void WarpChroma(const Mpeg4WarpContext* w, const uint8_t* refCb, int refCbStep, const uint8_t* refCr, int refCrStep,
                const Mpeg4WarpWindow& window, uint8_t* dstCb, int dstCbStep, uint8_t* dstCr, int dstCrStep, int x,
                int y, int width, int height) {
    const int rho = w->rho;
    const int64_t round = (int64_t(1) << (2 * rho - 1)) - w->rounding;
    // the sprite's corner is even, so its chrominance origin is exact
    const int64_t offX = int64_t(w->refLeft / 2) << rho, offY = int64_t(w->refTop / 2) << rho;
    if (!w->perspective) {
        WarpAffine(w->chromaF, w->chromaG, w->chromaShift, rho, round, offX, offY, refCb, refCbStep, window, dstCb,
                   dstCbStep, x, y, width, height);
        WarpAffine(w->chromaF, w->chromaG, w->chromaShift, rho, round, offX, offY, refCr, refCrStep, window, dstCr,
                   dstCrStep, x, y, width, height);
        return;
    }
    const int64_t s = int64_t(1) << rho;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            // ci = 4ic + 1 is twice the luminance coordinate 2ic + 1/2. The constants pc, pf and
            // pdd are doubled to match, leaving the ratio unchanged.
            const Wide ci = 4 * Wide(x + i) + 1, cj = 4 * Wide(y + j) + 1;
            const Wide den = w->pg * ci + w->ph * cj + 2 * Wide(w->pdd);
            const Wide nx = w->pa * ci + w->pb * cj + 2 * Wide(w->pc);
            const Wide ny = w->pd * ci + w->pe * cj + 2 * Wide(w->pf);
            // With P = nx/den, the luminance position in 1/s units, this computes (P - s/2) / 2:
            // half a luminance sample is taken off, then the position is halved into chrominance.
            const int64_t px = DivRoundUp(2 * nx - s * den, 4 * den);
            const int64_t py = DivRoundUp(2 * ny - s * den, 4 * den);
            dstCb[ptrdiff_t(j) * dstCbStep + i] = Sample(refCb, refCbStep, window, px - offX, py - offY, rho, round);
            dstCr[ptrdiff_t(j) * dstCrStep + i] = Sample(refCr, refCrStep, window, px - offX, py - offY, rho, round);
        }
    }
}

Mpeg4Mv CalcGlobalMv(const Mpeg4WarpContext* w, int mbx, int mby) {
    // Zero points and perspective warps produce no vector.
    if (w->points == 0 || w->perspective) return {0, 0};
    const int rho = w->rho;
    int64_t sx = 0, sy = 0;
    const int x = 16 * mbx, y = 16 * mby;
    // Over the 16x16 luminance samples, this sums the warped position minus the sample's own
    // position, both in 1/s units.
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            const int64_t fi = w->lumaF[0] * (x + i) + w->lumaF[1] * (y + j) + w->lumaF[2];
            const int64_t gi = w->lumaG[0] * (x + i) + w->lumaG[1] * (y + j) + w->lumaG[2];
            sx += (fi >> w->lumaShift) - (int64_t(x + i) << rho);
            sy += (gi >> w->lumaShift) - (int64_t(y + j) << rho);
        }
    }
    // mean over 256 samples, from 1/s to half (quarter) samples
    const int64_t div = int64_t(1) << (7 + rho - w->quarter);
    // fcode 1 allows -32 to 31, and each further step doubles the range.
    const int64_t lo = -(int64_t(32) << (w->fcode - 1)), hi = (int64_t(32) << (w->fcode - 1)) - 1;
    return {int(Clamp64(DivRoundAway(sx, div), lo, hi)), int(Clamp64(DivRoundAway(sy, div), lo, hi))};
}

// With scale 100 + factor, factor 20 turns sample 100 into (12000 + 50) / 100 = 120. Results
// outside 0 to 255 are clipped.
void ChangeSpriteBrightness(uint8_t* y, int step, int width, int height, int factor) {
    const int scale = 100 + factor;
    for (int j = 0; j < height; ++j) {
        uint8_t* row = y + ptrdiff_t(j) * step;
        for (int i = 0; i < width; ++i) {
            const int v = (row[i] * scale + 50) / 100;
            row[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

}  // namespace mpeg4
