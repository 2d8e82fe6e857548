// The Penta library's block reconstruction (the AP-922 inverse DCT in 16-bit
// fixed point, block stores and adds) and its deblocking post-filter.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/mpeg4/PentaInternal.h"
#include "media/mpeg4/PentaRecon.h"
#include "platform/SimdLevel.h"

namespace penta {

// Row r uses table kPentaRowOfTable[r], so rows 0 and 4, 1 and 7, 2 and 6, and 3 and 5 share one.
// Row 0's rounder 65536 becomes 32 after the row pass's >> 11. It reaches every column output
// through x0, where it is half a unit after the column pass's >> 6.
const int32_t kPentaRowTable[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
const int kPentaRowOfTable[8] = {0, 1, 2, 3, 0, 3, 2, 1};
const int32_t kPentaRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

namespace {

inline int16_t Sat(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
// High half of the signed 16 x 16 product.
inline int16_t MulHi(int a, int b) { return int16_t((int32_t(int16_t(a)) * int32_t(int16_t(b))) >> 16); }
inline uint8_t ClampPixel(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// 32-bit lanes wrap like the packed multiply-add they stand for.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Sums go through uint32_t, so they wrap modulo 2^32 like the packed 32-bit adds of the vector
// forms, where a signed int would overflow.
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Even inputs build a0..a3 and odd inputs build b0..b3. Outputs k and 7 - k are their sum and
// difference, shifted right by 11 and saturated to 16 bits, as the vector forms' pack does.
void IdctRow(const int16_t* in, int16_t* out, const int32_t* t, int32_t rnd) {
    const int32_t c4 = t[0], c2 = t[1], c6 = t[2], c1 = t[3], c3 = t[4], c5 = t[5], c7 = t[6];
    const int32_t x0 = in[0], x1 = in[1], x2 = in[2], x3 = in[3], x4 = in[4], x5 = in[5], x6 = in[6], x7 = in[7];
    // every product fits 32 bits; the sums may wrap
    const int32_t e04p = Add(Add(c4 * x0, c4 * x4), rnd), e04m = Add(Sub(c4 * x0, c4 * x4), rnd);
    const int32_t e26p = Add(c2 * x2, c6 * x6), e26m = Sub(c6 * x2, c2 * x6);
    const int32_t a0 = Add(e04p, e26p), a1 = Add(e04m, e26m), a2 = Sub(e04m, e26m), a3 = Sub(e04p, e26p);
    const int32_t b0 = Add(Add(c1 * x1, c3 * x3), Add(c5 * x5, c7 * x7));
    const int32_t b1 = Sub(Sub(c3 * x1, c7 * x3), Add(c1 * x5, c5 * x7));
    const int32_t b2 = Add(Sub(c5 * x1, c1 * x3), Add(c7 * x5, c3 * x7));
    const int32_t b3 = Sub(Add(Sub(c7 * x1, c5 * x3), c3 * x5), c1 * x7);
    out[0] = Sat(Add(a0, b0) >> 11);
    out[7] = Sat(Sub(a0, b0) >> 11);
    out[1] = Sat(Add(a1, b1) >> 11);
    out[6] = Sat(Sub(a1, b1) >> 11);
    out[2] = Sat(Add(a2, b2) >> 11);
    out[5] = Sat(Sub(a2, b2) >> 11);
    out[3] = Sat(Add(a3, b3) >> 11);
    out[4] = Sat(Sub(a3, b3) >> 11);
}

// Column pass with the tangent constants, saturating 16-bit arithmetic.
void IdctColumn(const int16_t* in, int16_t* out) {
    // MulHi(x, k) is (x * k) >> 16, so each constant scales by k / 65536. kTg3m1 is used with x3
    // added back, giving a factor of 1 + kTg3m1 / 65536.
    constexpr int kTg1 = 13036, kTg2 = 27146, kTg3m1 = -21746, kCos4 = 23170;
    const int x0 = in[0], x1 = in[8], x2 = in[16], x3 = in[24], x4 = in[32], x5 = in[40], x6 = in[48], x7 = in[56];
    // Every step saturates to 16 bits exactly as _mm_adds_epi16 and _mm_subs_epi16 do in the
    // vector column pass; a different order of steps would change bytes at the limits.
    const int tm35 = Sat(Sat(MulHi(x3, kTg3m1) + x3) - x5);
    const int tp35 = Sat(Sat(MulHi(x5, kTg3m1) + x3) + x5);
    const int tp17 = Sat(MulHi(x7, kTg1) + x1);
    const int tm17 = Sat(MulHi(x1, kTg1) - x7);
    const int b0 = Sat(tp17 + tp35), b3 = Sat(tm17 - tm35);
    const int t1 = Sat(tp17 - tp35), t2 = Sat(tm17 + tm35);
    const int b1h = MulHi(Sat(t1 + t2), kCos4), b2h = MulHi(Sat(t1 - t2), kCos4);
    const int tm26 = Sat(MulHi(x2, kTg2) - x6);
    const int tp26 = Sat(MulHi(x6, kTg2) + x2);
    const int tp04 = Sat(x0 + x4), tm04 = Sat(x0 - x4);
    const int a0 = Sat(tp04 + tp26), a3 = Sat(tp04 - tp26), a1 = Sat(tm04 + tm26), a2 = Sat(tm04 - tm26);
    // The kCos4 products keep only the high half, so they are doubled here with saturation, for a
    // factor of 2 * kCos4 / 65536.
    const int b1 = Sat(b1h + b1h), b2 = Sat(b2h + b2h);
    out[0] = int16_t(Sat(a0 + b0) >> 6);
    out[56] = int16_t(Sat(a0 - b0) >> 6);
    out[8] = int16_t(Sat(a1 + b1) >> 6);
    out[48] = int16_t(Sat(a1 - b1) >> 6);
    out[16] = int16_t(Sat(a2 + b2) >> 6);
    out[40] = int16_t(Sat(a2 - b2) >> 6);
    out[24] = int16_t(Sat(a3 + b3) >> 6);
    out[32] = int16_t(Sat(a3 - b3) >> 6);
}

// --- deblocking ---

// The default mode on s[0..7] (edge between s[3] and s[4]), in place.
void DefaultMode(int* s, int qp) {
    // Example with qp 8 across 100 100 100 100 | 80 80 80 80: d is 10, a0 is -60, a1 and a2 are 0,
    // m is 0. Since 60 < 64, e = (5 * 60 + 32) >> 6 = 5; the signs differ, so s[3] becomes 95 and
    // s[4] becomes 85.
    const int d = (s[3] - s[4]) / 2;
    const int a0 = 2 * s[2] - 5 * s[3] + 5 * s[4] - 2 * s[5];
    const int a1 = 2 * s[0] - 5 * s[1] + 5 * s[2] - 2 * s[3];
    const int a2 = 2 * s[4] - 5 * s[5] + 5 * s[6] - 2 * s[7];
    const int m = std::min(std::abs(a1), std::abs(a2));
    if (d == 0 || std::abs(a0) >= 8 * qp || std::abs(a0) <= m) return;
    const int e = (5 * (std::abs(a0) - m) + 32) >> 6;
    if (e == 0) return;
    // The correction runs only when a0 and d have opposite signs, and it never moves a sample by
    // more than |d|, half the step.
    if ((a0 < 0) == (d < 0) || a0 == 0) return;
    const int step = d > 0 ? std::min(e, d) : std::max(-e, d);
    s[3] -= step;
    s[4] += step;
}

// The nine-tap smoothing over p0 x4, s0..s7, p9 x4.
void Smooth(int* s, int p0, int p9) {
    // Each end is padded with four copies of its outer neighbour. The weights sum to 16 and the 8
    // rounds, so a run of one value stays unchanged.
    int v[16];
    for (int i = 0; i < 4; ++i) v[i] = p0, v[12 + i] = p9;
    for (int i = 0; i < 8; ++i) v[4 + i] = s[i];
    static const int kW[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
    for (int i = 0; i < 8; ++i) {
        int sum = 8;
        for (int j = 0; j < 9; ++j) sum += kW[j] * v[i + j];
        s[i] = sum >> 4;
    }
}

void DeblockVerticalRows(uint8_t* plane, int width, int pitch, const uint8_t* qRow, int chroma, int rows) {
    // Edges lie at each multiple of 8 from 8 on, between columns c - 1 and c. The qp comes from
    // qRow, which has one entry per 16 luma or 8 chroma columns.
    const int w8 = width & ~7;
    for (int c = 8; c < w8; c += 8) {
        const int qp = qRow[chroma ? c / 8 : c / 16];
        // The mode is chosen once per 4-row strip: 16 or more of its 28 flat pairs select
        // smoothing, and fewer select the default mode.
        const int flat = PentaFlatRows(plane + c - 4, pitch);  // the strip's 4 rows
        for (int r = 0; r < rows; ++r) {
            uint8_t* p = plane + r * pitch + c - 4;
            int s[8];
            for (int i = 0; i < 8; ++i) s[i] = p[i];
            if (flat >= 16) {
                // A row whose span across the strip is 2 * qp or more is left unchanged. An outer
                // neighbour is used only if it is within qp of the end sample, and the right one
                // only inside width.
                if (std::abs(s[0] - s[7]) >= 2 * qp) continue;
                const int p0 = std::abs(p[-1] - s[0]) < qp ? p[-1] : s[0];
                const int p9 = c + 4 < width && std::abs(p[8] - s[7]) < qp ? p[8] : s[7];
                Smooth(s, p0, p9);
            } else {
                DefaultMode(s, qp);
            }
            for (int i = 0; i < 8; ++i) p[i] = ClampPixel(s[i]);
        }
    }
}

// The forms in use; the scalar ones until a decode chooses.
struct ReconPaths {
    void (*idct)(int16_t*);
    void (*store)(const int16_t*, uint8_t*, int);
    void (*add)(const int16_t*, uint8_t*, int);
    void (*dequantH263)(int16_t*, int, int);
    int (*flatRows)(const uint8_t*, int);
    int (*flatColumns)(const uint8_t*, int);
};

constexpr ReconPaths kScalarPaths = {PentaIdctScalar,        PentaStoreBlockScalar, PentaAddBlockScalar,
                                     PentaDequantH263Scalar, PentaFlatRowsScalar,   PentaFlatColumnsScalar};
#if defined(__SSE2__)
constexpr ReconPaths kSse2Paths = {PentaIdctSse2,        PentaStoreBlockSse2, PentaAddBlockSse2,
                                   PentaDequantH263Sse2, PentaFlatRowsSse2,   PentaFlatColumnsSse2};
// Only the inverse DCT and the inverse quantisation use AVX2; the stores, adds and flatness counts
// stay SSE2.
constexpr ReconPaths kAvx2Paths = {PentaIdctAvx2,        PentaStoreBlockSse2, PentaAddBlockSse2,
                                   PentaDequantH263Avx2, PentaFlatRowsSse2,   PentaFlatColumnsSse2};
#endif

// Shared by every wrapper below; it holds the scalar forms until SelectReconPaths replaces it.
ReconPaths g_paths = kScalarPaths;

}  // namespace

// Takes the highest set at or below the active level, and falls back to scalar in a build without
// SSE2.
const char* SelectReconPaths() {
    using lumivo::SimdLevel;
#if defined(__SSE2__)
    const SimdLevel level = lumivo::ActiveSimdLevel();
    if (level >= SimdLevel::Avx2) {
        g_paths = kAvx2Paths;
        return lumivo::SimdLevelName(SimdLevel::Avx2);
    }
    if (level >= SimdLevel::Sse2) {
        g_paths = kSse2Paths;
        return lumivo::SimdLevelName(SimdLevel::Sse2);
    }
#endif
    g_paths = kScalarPaths;
    return lumivo::SimdLevelName(SimdLevel::Scalar);
}

void PentaIdct(int16_t* coef) { g_paths.idct(coef); }
void PentaStoreBlock(const int16_t* coef, uint8_t* dst, int pitch) { g_paths.store(coef, dst, pitch); }
void PentaAddBlock(const int16_t* coef, uint8_t* dst, int pitch) { g_paths.add(coef, dst, pitch); }
void PentaDequantH263(int16_t* coef, int qp, int first) { g_paths.dequantH263(coef, qp, first); }
int PentaFlatRows(const uint8_t* p, int pitch) { return g_paths.flatRows(p, pitch); }
int PentaFlatColumns(const uint8_t* p, int pitch) { return g_paths.flatColumns(p, pitch); }

void PentaIdctScalar(int16_t* coef) {
    // The row pass writes into g_penta.scratch, and the column pass reads it back into coef, so
    // coef is both input and output.
    int16_t* tmp = g_penta.scratch;
    for (int r = 0; r < 8; ++r)
        IdctRow(coef + 8 * r, tmp + 8 * r, kPentaRowTable[kPentaRowOfTable[r]], kPentaRounder[r]);
    for (int c = 0; c < 8; ++c) IdctColumn(tmp + c, coef + c);
}

void PentaStoreBlockScalar(const int16_t* coef, uint8_t* dst, int pitch) {
    for (int r = 0; r < 8; ++r, dst += pitch)
        for (int i = 0; i < 8; ++i) dst[i] = ClampPixel(coef[8 * r + i]);
}

void PentaAddBlockScalar(const int16_t* coef, uint8_t* dst, int pitch) {
    // The sum saturates to 16 bits before the clamp, to match _mm_adds_epi16 in the SSE2 form.
    for (int r = 0; r < 8; ++r, dst += pitch)
        for (int i = 0; i < 8; ++i) dst[i] = ClampPixel(Sat(dst[i] + coef[8 * r + i]));
}

void PentaDequantH263Scalar(int16_t* coef, int qp, int first) {
    // Example: qp 5 turns level -2 into -25, and qp 4 turns 3 into 27. Zeros stay zero, and index
    // 0 is untouched when first is 1.
    const int add = (qp & 1) ? qp : qp - 1;
    for (int i = first; i < 64; ++i)
        if (coef[i]) coef[i] = int16_t(coef[i] > 0 ? 2 * qp * coef[i] + add : 2 * qp * coef[i] - add);
}

int PentaFlatRowsScalar(const uint8_t* p, int pitch) {
    int flat = 0;
    for (int r = 0; r < 4; ++r, p += pitch)
        for (int i = 0; i < 7; ++i) flat += std::abs(p[i] - p[i + 1]) <= 1;
    return flat;
}

int PentaFlatColumnsScalar(const uint8_t* p, int pitch) {
    int flat = 0;
    for (int i = 0; i < 8; ++i)
        for (int k = -4; k < 4; ++k) flat += std::abs(p[k * pitch + i] - p[(k + 1) * pitch + i]) <= 1;
    return flat;
}

void PentaDeblockVertical(uint8_t* plane, int width, int pitch, const uint8_t* qRow, int chroma) {
    DeblockVerticalRows(plane, width, pitch, qRow, chroma, 4);
}

void PentaDeblockHorizontal(uint8_t* plane, int width, int pitch, const uint8_t* qRow, int chroma) {
    // Edges lie between rows -1 and 0 of plane, in whole 8-column groups; filtering reads rows -5
    // to 4.
    const int w8 = width & ~7;
    for (int col = 0; col < w8; col += 8) {
        const int qp = qRow[chroma ? col / 8 : col / 16];
        const int flat = PentaFlatColumns(plane + col, pitch);
        // More than 32 of the 64 flat pairs makes the group a smoothing candidate. It smooths only
        // if every column spans at most 2 * qp from row -4 to row 3.
        bool smooth = flat > 32;
        if (smooth)
            for (int i = 0; i < 8 && smooth; ++i) {
                const uint8_t* p = plane + col + i;
                smooth = std::abs(p[-4 * pitch] - p[3 * pitch]) <= 2 * qp;
            }
        // A flat group that fails the span test is skipped entirely instead of getting the default
        // mode.
        if (flat > 32 && !smooth) continue;
        for (int i = 0; i < 8; ++i) {
            uint8_t* p = plane + col + i;
            int s[8];
            for (int k = 0; k < 8; ++k) s[k] = p[(k - 4) * pitch];
            if (smooth) {
                const int before = p[-5 * pitch], after = p[4 * pitch];
                Smooth(s, std::abs(before - s[0]) <= qp ? before : s[0], std::abs(after - s[7]) <= qp ? after : s[7]);
            } else {
                DefaultMode(s, qp);
            }
            for (int k = 0; k < 8; ++k) p[(k - 4) * pitch] = ClampPixel(s[k]);
        }
    }
}

void PentaPostFilter(const uint8_t* const src[3], int srcPitch, uint8_t* const dst[3], int dstPitch, int width,
                     int height, const uint8_t* quantMap, int mapRow, int mask) {
    for (int plane = 0; plane < 3; ++plane) {
        const bool chroma = plane > 0;
        // an odd height's last row has a chroma row of its own, which the writers read
        const int w = chroma ? width / 2 : width, h = chroma ? (height + 1) / 2 : height;
        // Chroma planes take half the luma width and pitch, and half the height rounded up. The
        // vertical and horizontal mask bits are 0x01 and 0x02 for luma, 0x04 and 0x08 for chroma.
        const int sp = chroma ? srcPitch / 2 : srcPitch, dp = chroma ? dstPitch / 2 : dstPitch;
        const int vMask = chroma ? 0x04 : 0x01, hMask = chroma ? 0x08 : 0x02, mbRows = chroma ? 8 : 16;
        const size_t copyBytes = size_t(w & ~7);
        for (int s = 0; s < h; s += 4) {
            // Planes are processed in strips of four rows, and a short last strip gets no vertical
            // filtering. A strip at s = 12, 20, 28 filters the edge at row s - 4, which is 8, 16,
            // 24.
            const int rows = std::min(4, h - s);
            uint8_t* d = dst[plane] + size_t(s) * dp;
            // With bit 0x10000000 set, nothing is copied and the filters work on what dst already
            // holds.
            if (!(mask & 0x10000000))
                for (int r = 0; r < rows; ++r) std::memcpy(d + r * dp, src[plane] + size_t(s + r) * sp, copyBytes);
            // The quantiser row of the macroblock row that holds the strip, which is 16 luma or 8
            // chroma rows high.
            const uint8_t* qRow = quantMap + (s / mbRows) * mapRow;
            if ((mask & vMask) && rows == 4) DeblockVerticalRows(d, w, dp, qRow, chroma, 4);
            // a horizontal edge once the four rows below it are in place
            if ((mask & hMask) && s % 8 != 0 && s >= 12)
                PentaDeblockHorizontal(dst[plane] + size_t(s - 4) * dp, w, dp, qRow, chroma);
        }
    }
}

}  // namespace penta
