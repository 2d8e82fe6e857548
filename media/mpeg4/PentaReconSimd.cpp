// Vector forms of the Penta block reconstruction: the inverse DCT, block
// stores and adds, the H.263 inverse quantisation and the deblocking
// flatness counts, eight 16-bit or eight 8-bit samples at a time. Each gives
// exactly the bytes of its scalar form in PentaRecon.cpp: the row pass wraps
// and saturates where the scalar one does, the column pass uses the same
// saturating 16-bit steps.
#include "media/mpeg4/PentaRecon.h"
#include "media/mpeg4/Sse2Transpose.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>

namespace penta {
namespace {

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Save(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }


// Row constants with the rows in 32-bit lanes, each lane a pair of 16-bit
// multipliers for pmaddwd: [half][pair], half 0 for rows 0-3, 1 for rows 4-7.
struct RowConstants {
    __m128i k[2][12];
    __m128i rnd[2];
};

RowConstants MakeRowConstants() {
    RowConstants rc;
    for (int half = 0; half < 2; ++half) {
        alignas(16) int16_t pairs[12][8];
        alignas(16) int32_t rnd[4];
        for (int lane = 0; lane < 4; ++lane) {
            const int row = 4 * half + lane;
            const int32_t* t = kPentaRowTable[kPentaRowOfTable[row]];
            const int c4 = t[0], c2 = t[1], c6 = t[2], c1 = t[3], c3 = t[4], c5 = t[5], c7 = t[6];
            const int p[12][2] = {{c4, c4},   {c4, -c4}, {c2, c6},   {c6, -c2}, {c1, c3},  {c5, c7},
                                  {c3, -c7}, {-c1, -c5}, {c5, -c1}, {c7, c3},  {c7, -c5}, {c3, -c1}};
            for (int j = 0; j < 12; ++j) {
                pairs[j][2 * lane] = int16_t(p[j][0]);
                pairs[j][2 * lane + 1] = int16_t(p[j][1]);
            }
            rnd[lane] = kPentaRounder[row];
        }
        for (int j = 0; j < 12; ++j) rc.k[half][j] = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs[j]));
        rc.rnd[half] = _mm_load_si128(reinterpret_cast<const __m128i*>(rnd));
    }
    return rc;
}

const RowConstants& Rows() {
    static const RowConstants rc = MakeRowConstants();
    return rc;
}

namespace rows128 {
using V = __m128i;
#define ROW_TARGET
inline V Madd(V a, V b) { return _mm_madd_epi16(a, b); }
inline V Add(V a, V b) { return _mm_add_epi32(a, b); }
inline V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
inline V Shift11(V a) { return _mm_srai_epi32(a, 11); }
#include "media/mpeg4/PentaIdctRows.inc"
#undef ROW_TARGET
}  // namespace rows128

inline __m128i MulHi(__m128i a, int k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(int16_t(k))); }

// Column pass on the row pass's rows t[0..7], results into coef.
__attribute__((always_inline)) inline void Columns(const __m128i t[8], int16_t* coef) {
    constexpr int kTg1 = 13036, kTg2 = 27146, kTg3m1 = -21746, kCos4 = 23170;
    const __m128i x0 = t[0], x1 = t[1], x2 = t[2], x3 = t[3], x4 = t[4], x5 = t[5], x6 = t[6], x7 = t[7];
    const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(MulHi(x3, kTg3m1), x3), x5);
    const __m128i tp35 = _mm_adds_epi16(_mm_adds_epi16(MulHi(x5, kTg3m1), x3), x5);
    const __m128i tp17 = _mm_adds_epi16(MulHi(x7, kTg1), x1);
    const __m128i tm17 = _mm_subs_epi16(MulHi(x1, kTg1), x7);
    const __m128i b0 = _mm_adds_epi16(tp17, tp35), b3 = _mm_subs_epi16(tm17, tm35);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35), t2 = _mm_adds_epi16(tm17, tm35);
    const __m128i b1h = MulHi(_mm_adds_epi16(t1, t2), kCos4), b2h = MulHi(_mm_subs_epi16(t1, t2), kCos4);
    const __m128i tm26 = _mm_subs_epi16(MulHi(x2, kTg2), x6);
    const __m128i tp26 = _mm_adds_epi16(MulHi(x6, kTg2), x2);
    const __m128i tp04 = _mm_adds_epi16(x0, x4), tm04 = _mm_subs_epi16(x0, x4);
    const __m128i a0 = _mm_adds_epi16(tp04, tp26), a3 = _mm_subs_epi16(tp04, tp26);
    const __m128i a1 = _mm_adds_epi16(tm04, tm26), a2 = _mm_subs_epi16(tm04, tm26);
    const __m128i b1 = _mm_adds_epi16(b1h, b1h), b2 = _mm_adds_epi16(b2h, b2h);
    Save(coef + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6));
    Save(coef + 56, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6));
    Save(coef + 8, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6));
    Save(coef + 48, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6));
    Save(coef + 16, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6));
    Save(coef + 40, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6));
    Save(coef + 24, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6));
    Save(coef + 32, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6));
}

// Rows 4 to 7 all zero: their row pass gives rounder >> 11, which is 0 for
// each of them, so that half need not be computed.
inline bool LowerRowsZero(const int16_t* coef) {
    const __m128i any = _mm_or_si128(_mm_or_si128(Load(coef + 32), Load(coef + 40)),
                                     _mm_or_si128(Load(coef + 48), Load(coef + 56)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

void PentaIdctSse2(int16_t* coef) {
    const RowConstants& rc = Rows();
    const bool lowerZero = LowerRowsZero(coef);
    __m128i x[8];
    for (int r = 0; r < 8; ++r) x[r] = Load(coef + 8 * r);
    mpeg4simd::Transpose8x8(x);  // x[k]: coefficient k of rows 0..7
    __m128i lo[8], hi[8];
    // four rows at a time: coefficient k of rows 0-3 in the low lanes, 4-7 in the high
    rows128::RowButterflies(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[2], x[6]),
                            _mm_unpacklo_epi16(x[1], x[3]), _mm_unpacklo_epi16(x[5], x[7]), rc.k[0], rc.rnd[0], lo);
    if (lowerZero) {
        for (__m128i& v : hi) v = _mm_setzero_si128();
    } else {
        rows128::RowButterflies(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[2], x[6]),
                                _mm_unpackhi_epi16(x[1], x[3]), _mm_unpackhi_epi16(x[5], x[7]), rc.k[1], rc.rnd[1], hi);
    }
    __m128i t[8];
    for (int k = 0; k < 8; ++k) t[k] = _mm_packs_epi32(lo[k], hi[k]);  // output k of rows 0..7, saturated
    mpeg4simd::Transpose8x8(t);  // t[r]: row r of the row pass
    Columns(t, coef);
}

namespace {

// Row constants for the AVX2 row pass: rows 0-3 in the low 128 bits, rows
// 4-7 in the high, each 32-bit lane a pair of multipliers for the pairs of
// coefficients (x0, x4), (x2, x6), (x1, x5) and (x3, x7).
struct RowConstants256 {
    __m256i k[12];
    __m256i rnd;
};

__attribute__((target("avx2"))) RowConstants256 MakeRowConstants256() {
    alignas(32) int16_t pairs[12][16];
    alignas(32) int32_t rnd[8];
    for (int row = 0; row < 8; ++row) {
        const int32_t* t = kPentaRowTable[kPentaRowOfTable[row]];
        const int c4 = t[0], c2 = t[1], c6 = t[2], c1 = t[3], c3 = t[4], c5 = t[5], c7 = t[6];
        // e04p, e04m, e26p, e26m, then b0..b3 as (x1, x5) and (x3, x7) parts
        const int p[12][2] = {{c4, c4}, {c4, -c4}, {c2, c6},  {c6, -c2},  {c1, c5}, {c3, c7},
                              {c3, -c1}, {-c7, -c5}, {c5, c7}, {-c1, c3}, {c7, c3}, {-c5, -c1}};
        for (int j = 0; j < 12; ++j) {
            pairs[j][2 * row] = int16_t(p[j][0]);
            pairs[j][2 * row + 1] = int16_t(p[j][1]);
        }
        rnd[row] = kPentaRounder[row];
    }
    RowConstants256 rc;
    for (int j = 0; j < 12; ++j) rc.k[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairs[j]));
    rc.rnd = _mm256_load_si256(reinterpret_cast<const __m256i*>(rnd));
    return rc;
}

__attribute__((target("avx2"))) const RowConstants256& Rows256() {
    static const RowConstants256 rc = MakeRowConstants256();
    return rc;
}

namespace rows256 {
using V = __m256i;
#define ROW_TARGET __attribute__((target("avx2")))
ROW_TARGET inline V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
ROW_TARGET inline V Add(V a, V b) { return _mm256_add_epi32(a, b); }
ROW_TARGET inline V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
ROW_TARGET inline V Shift11(V a) { return _mm256_srai_epi32(a, 11); }
#include "media/mpeg4/PentaIdctRows.inc"
#undef ROW_TARGET
}  // namespace rows256

}  // namespace

// The row pass on all eight rows at once, rows r and r + 4 sharing a
// register; the column pass as in SSE2.
__attribute__((target("avx2"))) void PentaIdctAvx2(int16_t* coef) {
    const RowConstants256& rc = Rows256();
    // each row's coefficients as the pairs (x0, x4), (x1, x5), (x2, x6), (x3, x7)
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    __m256i y[4];
    for (int r = 0; r < 4; ++r)
        y[r] = _mm256_shuffle_epi8(_mm256_set_m128i(Load(coef + 8 * (r + 4)), Load(coef + 8 * r)), order);
    // a 4x4 transpose of those pairs: one register per pair, one lane per row
    const __m256i l01 = _mm256_unpacklo_epi32(y[0], y[1]), l23 = _mm256_unpacklo_epi32(y[2], y[3]);
    const __m256i h01 = _mm256_unpackhi_epi32(y[0], y[1]), h23 = _mm256_unpackhi_epi32(y[2], y[3]);
    const __m256i u04 = _mm256_unpacklo_epi64(l01, l23), u15 = _mm256_unpackhi_epi64(l01, l23);
    const __m256i u26 = _mm256_unpacklo_epi64(h01, h23), u37 = _mm256_unpackhi_epi64(h01, h23);
    __m256i out[8];
    rows256::RowButterflies(u04, u26, u15, u37, rc.k, rc.rnd, out);
    // saturated to 16 bits and turned back into rows: v[r] holds rows r and r + 4
    const __m256i w01 = _mm256_packs_epi32(out[0], out[1]), w23 = _mm256_packs_epi32(out[2], out[3]);
    const __m256i w45 = _mm256_packs_epi32(out[4], out[5]), w67 = _mm256_packs_epi32(out[6], out[7]);
    const __m256i a = _mm256_unpacklo_epi16(w01, w23), b = _mm256_unpackhi_epi16(w01, w23);
    const __m256i c = _mm256_unpacklo_epi16(w45, w67), d = _mm256_unpackhi_epi16(w45, w67);
    const __m256i r01 = _mm256_unpacklo_epi16(a, b), r23 = _mm256_unpackhi_epi16(a, b);
    const __m256i s01 = _mm256_unpacklo_epi16(c, d), s23 = _mm256_unpackhi_epi16(c, d);
    const __m256i v[4] = {_mm256_unpacklo_epi64(r01, s01), _mm256_unpackhi_epi64(r01, s01),
                          _mm256_unpacklo_epi64(r23, s23), _mm256_unpackhi_epi64(r23, s23)};
    __m128i t[8];
    for (int r = 0; r < 4; ++r) {
        t[r] = _mm256_castsi256_si128(v[r]);
        t[r + 4] = _mm256_extracti128_si256(v[r], 1);
    }
    Columns(t, coef);
}

__attribute__((target("avx2"))) void PentaDequantH263Avx2(int16_t* coef, int qp, int first) {
    const int16_t keep = coef[0];
    const __m256i mul = _mm256_set1_epi16(int16_t(2 * qp)), add = _mm256_set1_epi16(int16_t((qp & 1) ? qp : qp - 1));
    for (int i = 0; i < 64; i += 16) {
        __m256i* p = reinterpret_cast<__m256i*>(coef + i);
        const __m256i c = _mm256_loadu_si256(p);
        // sign: +add, -add or 0 with the level's sign
        _mm256_storeu_si256(p, _mm256_add_epi16(_mm256_mullo_epi16(c, mul), _mm256_sign_epi16(add, c)));
    }
    if (first) coef[0] = keep;
}

void PentaStoreBlockSse2(const int16_t* coef, uint8_t* dst, int pitch) {
    for (int r = 0; r < 8; r += 2, dst += 2 * pitch) {
        const __m128i v = _mm_packus_epi16(Load(coef + 8 * r), Load(coef + 8 * r + 8));
        Store8(dst, v);
        Store8(dst + pitch, _mm_unpackhi_epi64(v, v));
    }
}

void PentaAddBlockSse2(const int16_t* coef, uint8_t* dst, int pitch) {
    const __m128i z = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2, dst += 2 * pitch) {
        const __m128i a = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(dst), z), Load(coef + 8 * r));
        const __m128i b = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(dst + pitch), z), Load(coef + 8 * r + 8));
        const __m128i v = _mm_packus_epi16(a, b);
        Store8(dst, v);
        Store8(dst + pitch, _mm_unpackhi_epi64(v, v));
    }
}

void PentaDequantH263Sse2(int16_t* coef, int qp, int first) {
    const int16_t keep = coef[0];
    const __m128i mul = _mm_set1_epi16(int16_t(2 * qp)), add = _mm_set1_epi16(int16_t((qp & 1) ? qp : qp - 1));
    const __m128i z = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load(coef + i);
        const __m128i neg = _mm_srai_epi16(c, 15);
        // +add for positive levels, -add for negative ones, nothing for zeros
        const __m128i signedAdd = _mm_andnot_si128(_mm_cmpeq_epi16(c, z), _mm_sub_epi16(_mm_xor_si128(add, neg), neg));
        Save(coef + i, _mm_add_epi16(_mm_mullo_epi16(c, mul), signedAdd));
    }
    if (first) coef[0] = keep;
}

namespace {

// Lanes whose absolute difference is at most 1, as 0xFF bytes.
inline __m128i Within1(__m128i a, __m128i b) {
    const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    return _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(1)), _mm_setzero_si128());
}

}  // namespace

int PentaFlatRowsSse2(const uint8_t* p, int pitch) {
    // two rows per register; each sample against its right neighbour within
    // its own row (the eighth lane of a row has none and is not counted)
    int count = 0;
    for (int r = 0; r < 4; r += 2) {
        const __m128i a = _mm_unpacklo_epi64(Load8(p + r * pitch), Load8(p + (r + 1) * pitch));
        count += __builtin_popcount(unsigned(_mm_movemask_epi8(Within1(a, _mm_srli_epi64(a, 8)))) & 0x7F7Fu);
    }
    return count;
}

int PentaFlatColumnsSse2(const uint8_t* p, int pitch) {
    __m128i row[9];
    for (int k = 0; k < 9; ++k) row[k] = Load8(p + (k - 4) * pitch);
    int count = 0;
    for (int k = 0; k < 8; k += 2) {
        const __m128i a = _mm_unpacklo_epi64(row[k], row[k + 1]), b = _mm_unpacklo_epi64(row[k + 1], row[k + 2]);
        count += __builtin_popcount(unsigned(_mm_movemask_epi8(Within1(a, b))));
    }
    return count;
}

}  // namespace penta

#endif
