/*
 * Provides block-level video decoding primitives: 32-byte aligned allocation and byte copies, an
 * in-place 8x8 integer inverse DCT with shortcuts for blocks whose trailing rows are zero, half-
 * and quarter-sample motion-compensated copies, overlapped block prediction that blends five
 * predictions with fixed weights, and inverse quantisation in an H.263 style or with a weight
 * matrix. The inverse DCT runs a row pass descaled by 11 bits and then a column pass descaled by
 * 18 bits on one 64-entry int16_t array. With SSE2 the column pass, the whole 8x8 transform, the
 * clipped store and the H.263 quantiser come from vector versions declared below. The quantisers
 * read a QuantInvContext that QuantInvIntraInit or QuantInvInterInit fills; a null context or one
 * built without a matrix takes the H.263 path.
 */
#include "media/mpeg4/Mpeg4Primitives.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mpeg4 {

#if defined(__SSE2__)
// With SSE2 these four come from the vector source named here; without it the scalar store below
// and the stubs in the anonymous namespace take their place.
void IdctColumnsVector(int16_t* c);  // Mpeg4PrimitivesSimd.cpp
void QuantInvH263(int16_t* c, int q);
void Idct8x8Vector(int16_t* c);
void StoreClipped8x8(const int16_t* c, uint8_t* dst, int dstStep);
#else
// Saturates each 16-bit result to 0..255 while storing, e.g. -3 stores 0 and 300 stores 255.
inline void StoreClipped8x8(const int16_t* c, uint8_t* dst, int dstStep) {
    for (int y = 0; y < 8; ++y, dst += dstStep)
        for (int x = 0; x < 8; ++x) dst[x] = uint8_t(c[8 * y + x] < 0 ? 0 : (c[8 * y + x] > 255 ? 255 : c[8 * y + x]));
}
#endif

// --- memory ---------------------------------------------------------------
namespace {
// The block handed out lies 32-byte aligned inside a larger one whose
// address is kept just before it.
void* Align(void* raw) {
    if (!raw) return nullptr;
    // Leaves at least one pointer slot below the result, e.g. raw 0x1004 with 8-byte pointers
    // gives (0x1004 + 39) & ~31 = 0x1020, and the slot at 0x1018 still lies inside the raw block.
    const uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + 31) & ~uintptr_t(31);
    reinterpret_cast<void**>(a)[-1] = raw;
    return reinterpret_cast<void*>(a);
}
// The shift from raw to aligned address is at most sizeof(void*) + 31, one less than this, so
// `size` bytes after the aligned address always stay inside the padded block.
constexpr size_t kAlignExtra = 32 + sizeof(void*);
}  // namespace

void* AlignedMalloc(size_t size) {
    // Sizes whose padded total would wrap past SIZE_MAX give null, the same result as a failed
    // malloc, which Align passes through.
    if (size > SIZE_MAX - kAlignExtra) return nullptr;
    return Align(std::malloc(size + kAlignExtra));
}
void* AlignedCalloc(size_t size) {
    if (size > SIZE_MAX - kAlignExtra) return nullptr;
    // large zeroed blocks come straight from the system's zero pages
    return Align(std::calloc(1, size + kAlignExtra));
}
// Accepts only pointers from AlignedMalloc or AlignedCalloc, since it frees the raw pointer stored
// in the slot just below the block; null is ignored.
void AlignedFree(void* block) {
    if (block) std::free(static_cast<void**>(block)[-1]);
}
void ZeroBytes(void* dst, size_t count) { std::memset(dst, 0, count); }
void SetBytes(void* dst, uint8_t value, size_t count) { std::memset(dst, value, count); }
// memmove, so source and destination ranges may overlap.
void CopyBytes(void* dst, const void* src, size_t count) { std::memmove(dst, src, count); }

// Row offsets are computed as ptrdiff_t, so steps may differ and may be negative; returns -1 for
// null pointers or negative sizes and 0 otherwise, copying nothing when width or height is zero.
int CopyRoi8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
    if (!src || !dst || width < 0 || height < 0) return -1;
    for (int y = 0; y < height; ++y) std::memcpy(dst + ptrdiff_t(y) * dstStep, src + ptrdiff_t(y) * srcStep, width);
    return 0;
}

// --- inverse DCT ------------------------------------------------------------
namespace {

inline uint8_t Clip8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Per-input adjustments of the odd part when only one or two of d1, d3, d5,
// d7 are non-zero: the transform folds the constants of the missing inputs
// into single rounded constants for those cases, which shifts their sums by
// a unit. Index: pattern (bit 0 d1, 1 d3, 2 d5, 3 d7), output a0..a3, input.
constexpr int8_t kOddAdjust[16][4][4] = {
    {},
    {{0, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, -1, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}},
    {{1, 0, 0, 0}, {-1, -1, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}},
    {{0, 0, 0, 0}, {-1, 0, -1, 0}, {0, 0, 0, 0}, {-1, 0, -1, 0}},
    {{0, 0, 0, 0}, {0, -1, -1, 0}, {0, -2, -1, 0}, {0, 0, 0, 0}},
    {},
    {},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {-1, 0, 0, 0}},
    {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}},
    {},
    {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {},
    {},
    {},
};
// Bit p is set exactly for the patterns whose kOddAdjust[p] holds a non-zero entry, so the other
// patterns skip the four extra sums.
constexpr uint16_t kOddAdjustMask = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6) |
                                    (1 << 9) | (1 << 10) | (1 << 12);

// One 1-D pass over eight values (in[0], in[is], ...), N leading inputs may
// be non-zero. Results are descaled by `shift` and stored as 16-bit values.
template <int N>
inline void IdctPass(const int16_t* in, int is, int16_t* out, int os, int shift) {
    // Inputs past the first N are compile-time zeros, so their loads and products drop out;
    // IdctPass<2> reads only in[0] and in[is].
    const int32_t d0 = in[0];
    const int32_t d1 = N > 1 ? in[is] : 0;
    const int32_t d2 = N > 2 ? in[2 * is] : 0;
    const int32_t d3 = N > 3 ? in[3 * is] : 0;
    const int32_t d4 = N > 4 ? in[4 * is] : 0;
    const int32_t d5 = N > 5 ? in[5 * is] : 0;
    const int32_t d6 = N > 6 ? in[6 * is] : 0;
    const int32_t d7 = N > 7 ? in[7 * is] : 0;

    // Even part: t10..t13 combine d0 and d4, scaled by 8192, with the d2/d6 products, in the same
    // fixed-point scale as the odd sums below.
    int32_t z1 = (d2 + d6) * 4433;
    int32_t t2 = z1 - d6 * 15137;
    int32_t t3 = z1 + d2 * 6270;
    // Only when d6 may be non-zero: with d2 = 0 and d6 = 1, t2 becomes 4433 - 15137 + 1, an
    // even-part counterpart of the per-input adjustment kOddAdjust makes below.
    if (N > 6 && d6 != 0 && d2 == 0) t2 += d6;
    int32_t t0 = (d0 + d4) * 8192;
    int32_t t1 = (d0 - d4) * 8192;
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

    // Odd part: a0..a3 start from d7, d5, d3, d1 and end as the odd sums paired with t13, t12,
    // t11, t10 in the outputs.
    int32_t a0 = d7, a1 = d5, a2 = d3, a3 = d1;
    int32_t y1 = a0 + a3, y2 = a1 + a2, y3 = a0 + a2, y4 = a1 + a3;
    int32_t z5 = (y3 + y4) * 9633;
    a0 *= 2446;
    a1 *= 16819;
    a2 *= 25172;
    a3 *= 12299;
    y1 *= -7373;
    y2 *= -20995;
    y3 = y3 * -16069 + z5;
    y4 = y4 * -3196 + z5;
    a0 += y1 + y3;
    a1 += y2 + y4;
    a2 += y2 + y3;
    a3 += y1 + y4;
    // pat is 0..15; e.g. only d1 and d3 non-zero gives pat 3, whose row adds d1 to a0, -d1 - d3 to
    // a1 and -d3 to a2.
    const int pat = (d1 != 0) | (d3 != 0) << 1 | (d5 != 0) << 2 | (d7 != 0) << 3;
    if ((kOddAdjustMask >> pat) & 1) {
        const int8_t(*k)[4] = kOddAdjust[pat];
        a0 += k[0][0] * d1 + k[0][1] * d3 + k[0][2] * d5 + k[0][3] * d7;
        a1 += k[1][0] * d1 + k[1][1] * d3 + k[1][2] * d5 + k[1][3] * d7;
        a2 += k[2][0] * d1 + k[2][1] * d3 + k[2][2] * d5 + k[2][3] * d7;
        a3 += k[3][0] * d1 + k[3][1] * d3 + k[3][2] * d5 + k[3][3] * d7;
    }
    // Rounds half up before the arithmetic shift, e.g. shift 11 adds 1024; out[k] and out[7 - k]
    // share the even sum and differ only in the sign of the odd one.
    const int32_t r = 1 << (shift - 1);
    out[0] = int16_t((t10 + a3 + r) >> shift);
    out[7 * os] = int16_t((t10 - a3 + r) >> shift);
    out[os] = int16_t((t11 + a2 + r) >> shift);
    out[6 * os] = int16_t((t11 - a2 + r) >> shift);
    out[2 * os] = int16_t((t12 + a1 + r) >> shift);
    out[5 * os] = int16_t((t12 - a1 + r) >> shift);
    out[3 * os] = int16_t((t13 + a0 + r) >> shift);
    out[4 * os] = int16_t((t13 - a0 + r) >> shift);
}

// Row pass over the first `rows` rows; a row whose AC values are all zero
// gives 4 * DC everywhere (what the full pass gives), an all-zero row zeros.
template <int N>
inline void IdctRows(int16_t* c, int rows) {
    for (int r = 0; r < rows; ++r) {
        int16_t* row = c + 8 * r;
        bool acZero = true;
        // Only entries 1..N-1 are tested, since IdctPass<N> treats the rest as zero too.
        for (int i = 1; i < N; ++i) acZero &= row[i] == 0;
        if (acZero) {
            // Matches the full pass exactly: every even sum is d0 * 8192 and the odd sums are
            // zero, so (8192 * d0 + 1024) >> 11 = 4 * d0.
            const int16_t v = int16_t(row[0] * 4);
            for (int i = 0; i < 8; ++i) row[i] = v;
        } else {
            IdctPass<N>(row, 1, row, 1, 11);
        }
    }
}

template <int R>
inline void IdctColumns(int16_t* c) {
    // Works on column x in place with stride 8; R leading rows may be non-zero, so IdctColumns<2>
    // reads rows 0 and 1 only.
    for (int x = 0; x < 8; ++x) IdctPass<R>(c + x, 8, c + x, 8, 18);
}

// Scans down from row 7 and returns one past the last row holding a non-zero value; row 0 is never
// tested, so an all-zero block gives 1, and non-zeros only in rows 0 and 2 give 3.
inline int RowsUsed(const int16_t* c) {
    for (int r = 7; r > 0; --r) {
        const int16_t* row = c + 8 * r;
        for (int i = 0; i < 8; ++i)
            if (row[i]) return r + 1;
    }
    return 1;
}

#if defined(__SSE2__)
constexpr bool kVectorColumns = true;
#else
constexpr bool kVectorColumns = false;
// Without SSE2 these stubs are never reached: Idct8x8InPlace4x4 and 2x2 test kVectorColumns, and
// IdctRowsHint's vector flag defaults to it while Idct8x8InPlaceScalar passes false.
inline void IdctColumnsVector(int16_t*) {}
void QuantInvH263Scalar(int16_t* c, int q);
inline void QuantInvH263(int16_t* c, int q) { QuantInvH263Scalar(c, q); }
inline void Idct8x8Vector(int16_t*) {}
#endif

// Row pass over the leading rows, then the column pass: vector or scalar.
void IdctRowsHint(int16_t* c, int rows, bool vector = kVectorColumns) {
    // Rows from `rows` on count as zero whatever they held: each branch clears them up to the
    // extent its column pass reads, e.g. rows = 3 on the scalar path clears c[24..31] before
    // IdctColumns<4>.
    if (vector && rows > 2) {
        // three rows or more: both passes as vectors
        for (int i = 8 * rows; i < 64; ++i) c[i] = 0;
        // The vector routine runs both passes, so no scalar row pass comes first here.
        Idct8x8Vector(c);
    } else if (vector) {
        IdctRows<8>(c, rows);
        for (int i = 8 * rows; i < 64; ++i) c[i] = 0;
        IdctColumnsVector(c);
    } else if (rows <= 2) {
        IdctRows<8>(c, rows);
        for (int i = 8 * rows; i < 16; ++i) c[i] = 0;
        IdctColumns<2>(c);
    } else if (rows <= 4) {
        IdctRows<8>(c, rows);
        for (int i = 8 * rows; i < 32; ++i) c[i] = 0;
        IdctColumns<4>(c);
    } else {
        IdctRows<8>(c, rows);
        for (int i = 8 * rows; i < 64; ++i) c[i] = 0;
        IdctColumns<8>(c);
    }
}

}  // namespace

// Takes the row count from the data; the Scalar form keeps the scalar column pass even when SSE2
// is present.
void Idct8x8InPlace(int16_t* c) { IdctRowsHint(c, RowsUsed(c)); }
void Idct8x8InPlaceScalar(int16_t* c) { IdctRowsHint(c, RowsUsed(c), false); }

// Reads only entries 0..3 of rows 0..3 and leaves rows 4..7 as given, so the block should hold
// zeros outside its top-left 4x4.
void Idct8x8InPlace4x4(int16_t* c) {
    IdctRows<4>(c, 4);
    if (kVectorColumns) IdctColumnsVector(c);
    else IdctColumns<4>(c);
}

void Idct8x8InPlace2x2(int16_t* c) {
    IdctRows<2>(c, 2);
    if (kVectorColumns) IdctColumnsVector(c);
    else IdctColumns<2>(c);
}

// Row counts outside 1..8 are clamped, e.g. 0 becomes 1 and 12 becomes 8; c is left holding the
// unclipped spatial values.
void Idct8x8To8uRows(int16_t* c, int rows, uint8_t* dst, int dstStep) {
    rows = std::clamp(rows, 1, 8);
    IdctRowsHint(c, rows);
    StoreClipped8x8(c, dst, dstStep);
}

void Idct8x8To8u(int16_t* c, uint8_t* dst, int dstStep) { Idct8x8To8uRows(c, RowsUsed(c), dst, dstStep); }

// Saturates each sum to 0..255, e.g. pixel 250 plus residual 10 stores 255.
void AddResidual8x8Scalar(const int16_t* residual, uint8_t* dst, int dstStep) {
    for (int y = 0; y < 8; ++y, dst += dstStep)
        for (int x = 0; x < 8; ++x) dst[x] = Clip8(dst[x] + residual[8 * y + x]);
}

// --- prediction ---------------------------------------------------------------
void CopyHalfPelScalar(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    switch (pos & 3) {
    case 0:
        for (int y = 0; y < h; ++y) std::memcpy(d + ptrdiff_t(y) * ds, s + ptrdiff_t(y) * ss, w);
        break;
    case 1:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < w; ++x) d[x] = uint8_t((s[x] + s[x + 1] + 1 - rnd) >> 1);
        break;
    case 2:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < w; ++x) d[x] = uint8_t((s[x] + s[x + ss] + 1 - rnd) >> 1);
        break;
    default:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < w; ++x) d[x] = uint8_t((s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2 - rnd) >> 2);
        break;
    }
}

namespace {
// Half-sample value between t[i] and t[i + 1] of a line of n + 1 samples
// (0..n), samples outside mirrored about the line's ends.
inline int QpelTap(const int* t, int n, int i, int rnd) {
    auto at = [&](int k) {
        // Mirrors out-of-range indices, -1 to 0, -2 to 1, n + 1 to n, n + 2 to n - 1, so the eight
        // taps never read outside 0..n.
        if (k < 0) k = -1 - k;
        if (k > n) k = 2 * n + 1 - k;
        return t[k];
    };
    // The taps total 2 * (160 - 48 + 24 - 8) = 256, so a flat line of 100s gives (25600 + 128 -
    // rnd) >> 8 = 100.
    int v = 160 * (at(i) + at(i + 1)) - 48 * (at(i - 1) + at(i + 2)) + 24 * (at(i - 2) + at(i + 3)) -
            8 * (at(i - 3) + at(i + 4));
    v = (v + 128 - rnd) >> 8;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
// Interpolates n values at i + frac/4 from a line of n + 1 samples.
inline void QpelLine(const int* t, int n, int frac, int rnd, int* out) {
    // frac 1 averages the sample with the half value to its right, frac 3 averages that half value
    // with the next sample, frac 0 copies.
    for (int i = 0; i < n; ++i) {
        switch (frac) {
        case 0: out[i] = t[i]; break;
        case 2: out[i] = QpelTap(t, n, i, rnd); break;
        case 1: out[i] = (t[i] + QpelTap(t, n, i, rnd) + 1 - rnd) >> 1; break;
        default: out[i] = (QpelTap(t, n, i, rnd) + t[i + 1] + 1 - rnd) >> 1; break;
        }
    }
}
}  // namespace

// Bits 0-1 of pos set the horizontal quarter phase, bits 2-3 the vertical. The horizontal pass
// filters h + 1 rows into tmp, then each tmp column is filtered vertically; mirroring means the
// source is read only over w + 1 columns and h + 1 rows. The 17-entry buffers allow w and h up to
// 16.
void CopyQuarterPelScalar(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    const int fx = pos & 3, fy = (pos >> 2) & 3;
    int rowsIn = h + 1;
    int tmp[17][17];
    int line[17], out[17];
    for (int y = 0; y < rowsIn; ++y) {
        for (int x = 0; x <= w; ++x) line[x] = s[ptrdiff_t(y) * ss + x];
        QpelLine(line, w, fx, rnd, out);
        for (int x = 0; x < w; ++x) tmp[y][x] = out[x];
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < rowsIn; ++y) line[y] = tmp[y][x];
        QpelLine(line, h, fy, rnd, out);
        for (int y = 0; y < h; ++y) d[ptrdiff_t(y) * ds + x] = uint8_t(out[y]);
    }
}

// Writes the half-sample prediction into d first, then AddResidual8x8 adds res onto d in place.
void McAdd8x8HalfPel(const uint8_t* s, int ss, const int16_t* res, uint8_t* d, int ds, int pos, int rnd) {
    CopyHalfPel(s, ss, d, ds, 8, 8, pos, rnd);
    AddResidual8x8(res, d, ds);
}

namespace {
// At every position the own, vertical and horizontal weights sum to 8, matching the + 4 >> 3
// below.
constexpr uint8_t kObmcOwn[64] = {4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                  5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6,
                                  6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4};
constexpr uint8_t kObmcVert[64] = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                   1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr uint8_t kObmcHorz[64] = {2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1,
                                   2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1,
                                   1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2};

template <bool Quarter>
void Obmc8x8(const uint8_t* ref, int rs, uint8_t* d, int ds, Mpeg4Mv own, Mpeg4Mv l, Mpeg4Mv r, Mpeg4Mv a,
             Mpeg4Mv b, int rnd) {
    // Arithmetic shifts round negative components down and the masks keep the phase, packed as
    // CopyQuarterPel's pos (y in bits 2-3) or CopyHalfPel's (y in bit 1); e.g. half-sample (-3, 5)
    // gives offset (-2, 2) and pos 3.
    auto predict = [&](Mpeg4Mv mv, uint8_t* out) {
        const int sh = Quarter ? 2 : 1, mask = Quarter ? 3 : 1;
        const uint8_t* s = ref + ptrdiff_t(mv.y >> sh) * rs + (mv.x >> sh);
        if (Quarter)
            CopyQuarterPel(s, rs, out, 8, 8, 8, ((mv.y & mask) << 2) | (mv.x & mask), rnd);
        else
            CopyHalfPel(s, rs, out, 8, 8, 8, ((mv.y & mask) << 1) | (mv.x & mask), rnd);
    };
    uint8_t p0[64], pl[64], pr[64], pa[64], pb[64];
    predict(own, p0);
    predict(l, pl);
    predict(r, pr);
    predict(a, pa);
    predict(b, pb);
    // Rows 0-3 blend the above prediction and rows 4-7 the below one; columns 0-3 the left and 4-7
    // the right.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int i = 8 * y + x;
            const int v = (y < 4 ? pa[i] : pb[i]) * kObmcVert[i];
            const int h = (x < 4 ? pl[i] : pr[i]) * kObmcHorz[i];
            d[ptrdiff_t(y) * ds + x] = uint8_t((p0[i] * kObmcOwn[i] + v + h + 4) >> 3);
        }
}
}  // namespace

void Obmc8x8HalfPel(const uint8_t* ref, int rs, uint8_t* d, int ds, const Mpeg4Mv own, const Mpeg4Mv l,
                    const Mpeg4Mv r, const Mpeg4Mv a, const Mpeg4Mv b, int rnd) {
    Obmc8x8<false>(ref, rs, d, ds, own, l, r, a, b, rnd);
}
void Obmc8x8QuarterPel(const uint8_t* ref, int rs, uint8_t* d, int ds, const Mpeg4Mv own, const Mpeg4Mv l,
                       const Mpeg4Mv r, const Mpeg4Mv a, const Mpeg4Mv b, int rnd) {
    Obmc8x8<true>(ref, rs, d, ds, own, l, r, a, b, rnd);
}

// --- inverse quantisation -------------------------------------------------
size_t QuantInvIntraGetSize() { return sizeof(QuantInvContext); }
// Intra and inter share one context type, so both sizes are equal.
size_t QuantInvInterGetSize() { return sizeof(QuantInvContext); }
// A non-null matrix is copied, 64 bytes, and selects matrix mode; null selects H.263 mode and
// fills the matrix with 16. Returns -1 only for a null context.
int QuantInvIntraInit(const uint8_t* matrix, QuantInvContext* ctx) {
    if (!ctx) return -1;
    ctx->mpeg = matrix != nullptr;
    if (matrix) std::memcpy(ctx->matrix, matrix, 64);
    else std::memset(ctx->matrix, 16, 64);
    return 0;
}
// Same setup as intra: the mode depends only on whether a matrix is given.
int QuantInvInterInit(const uint8_t* matrix, QuantInvContext* ctx) { return QuantInvIntraInit(matrix, ctx); }

// q is clamped to 1..31 first; e.g. luma q 10 gives 18, chroma q 10 gives (10 + 13) / 2 = 11, and
// q 0 gives 8.
int DcScaler(int q, bool luma) {
    if (q < 1) q = 1;
    if (q > 31) q = 31;
    if (luma) {
        if (q <= 4) return 8;
        if (q <= 8) return 2 * q;
        if (q <= 24) return q + 8;
        return 2 * q - 16;
    }
    if (q <= 4) return 8;
    if (q <= 24) return (q + 13) / 2;
    return q - 6;
}

namespace {
// Saturates to the signed 12-bit range -2048..2047.
inline int Sat(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }
}

// Odd q adds q to the magnitude, even q adds q - 1; e.g. q 4 and level -3 give -24 - 3 = -27. Zero
// levels stay zero.
void QuantInvH263Scalar(int16_t* c, int q) {
    const int add = (q & 1) ? q : q - 1;
    const int q2 = 2 * q;
    for (int i = 0; i < 64; ++i) {
        const int v = c[i];
        if (!v) continue;
        c[i] = int16_t(v > 0 ? Sat(v * q2 + add) : Sat(v * q2 - add));
    }
}

// The DC is scaled by DcScaler in both modes; the H.263 path clears c[0] so QuantInvH263 leaves it
// at zero, then writes the DC back.
int QuantInvIntra(int16_t* c, int, const QuantInvContext* ctx, int q, bool luma) {
    const int dc = Sat(c[0] * DcScaler(q, luma));
    if (ctx && ctx->mpeg) {
        int sum = dc;
        c[0] = int16_t(dc);
        for (int i = 1; i < 64; ++i) {
            if (!c[i]) continue;
            // (2 * QF * W * Q) / 16, truncated towards zero
            const int v = c[i] * ctx->matrix[i] * q;
            // Truncates the magnitude, so negatives round towards zero; e.g. level -3, weight 16,
            // q 5 gives v = -240 and f = -30.
            const int f = Sat(v >= 0 ? v >> 3 : -((-v) >> 3));
            c[i] = int16_t(f);
            sum += f;
        }
        // When the sum of all reconstructed coefficients is even, flips the low bit of c[63],
        // making the sum odd; e.g. sum 40 with c[63] = 0 sets it to 1.
        if ((sum & 1) == 0) c[63] = int16_t(c[63] ^ 1);
        return 0;
    }
    c[0] = 0;
    QuantInvH263(c, q);
    c[0] = int16_t(dc);
    return 0;
}

// Matrix mode gives (2c + sign(c)) * W * q / 16 with the magnitude truncated, DC included; e.g. c
// 2, W 16, q 3 gives 240 >> 4 = 15.
int QuantInvInter(int16_t* c, int, const QuantInvContext* ctx, int q) {
    if (ctx && ctx->mpeg) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) {
            if (!c[i]) continue;
            const int s = c[i] > 0 ? 1 : -1;
            const int v = (2 * c[i] + s) * ctx->matrix[i] * q;
            const int f = Sat(v >= 0 ? v >> 4 : -((-v) >> 4));
            c[i] = int16_t(f);
            sum += f;
        }
        if ((sum & 1) == 0) c[63] = int16_t(c[63] ^ 1);
        return 0;
    }
    QuantInvH263(c, q);
    return 0;
}

const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
const uint8_t kAltHorizontal[64] = {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14,
                                    13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
                                    30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
                                    46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};
const uint8_t kAltVertical[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                                  41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                                  51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                                  53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
// Any 64-byte table such as these can be passed to QuantInvIntraInit or QuantInvInterInit, which
// copy it into the context as given.
const uint8_t kDefaultIntraMatrix[64] = {8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28,
                                         20, 21, 22, 23, 24, 26, 28, 30, 21, 22, 23, 24, 26, 28, 30, 32,
                                         22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28, 30, 32, 35, 38,
                                         25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45};
const uint8_t kDefaultNonIntraMatrix[64] = {16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,
                                            18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,
                                            20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,
                                            22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

}  // namespace mpeg4
