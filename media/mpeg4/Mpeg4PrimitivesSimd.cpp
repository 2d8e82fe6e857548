// Vector forms of the block primitives (SSE2, which every x86-64 processor
// has). Each gives exactly what its scalar form in Mpeg4Primitives.cpp gives;
// other processors and other block sizes use the scalar forms.
#include <cstring>

#include "media/mpeg4/Mpeg4Primitives.h"
#include "media/mpeg4/Sse2Transpose.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace mpeg4 {

#if defined(__SSE2__)
namespace {

// Load8 fills only the low eight bytes and zeroes the rest, so a later unpack or pack sees zeros
// in the high half. Load16 and both stores are unaligned, so blocks and planes need no particular
// alignment.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (a + b + 1 - rnd) >> 1 on bytes.
inline __m128i Avg(__m128i a, __m128i b, int rnd) {
    // _mm_avg_epu8 always rounds up: (a + b + 1) >> 1. When rnd is 1, it subtracts the low bit of
    // a ^ b, which is 1 exactly when a + b is odd. For example, a=3 and b=4 give 4 - 1 = 3 = 7 >>
    // 1, while a=3 and b=5 give 4 - 0 = 4.
    const __m128i r = _mm_avg_epu8(a, b);
    return rnd ? _mm_sub_epi8(r, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1))) : r;
}

// (a + b + c + d + 2 - rnd) >> 2 on eight bytes, in 16 bits.
inline __m128i Avg4Lo(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    // Widens to 16 bits before summing, since four bytes plus bias reach at most 4 * 255 + 2 =
    // 1022. That fits in 16 bits but not in 8.
    const __m128i z = _mm_setzero_si128();
    __m128i s = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
    return _mm_srli_epi16(_mm_add_epi16(s, bias), 2);
}
// Same as Avg4Lo for the high eight bytes, used only when a row holds 16 samples.
inline __m128i Avg4Hi(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    const __m128i z = _mm_setzero_si128();
    __m128i s = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
    return _mm_srli_epi16(_mm_add_epi16(s, bias), 2);
}

// Reads one column past the block when pos bit 0 is set and one row past it (row h) when pos bit 1
// is set. A width of 16 reads bytes s[1..16] for the shifted load.
template <int W>
void HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int pos, int rnd) {
    // W is a template constant, so each lambda reduces to a single load or store form.
    auto load = [](const uint8_t* p) { return W == 16 ? Load16(p) : Load8(p); };
    auto store = [](uint8_t* p, __m128i v) {
        if (W == 16) Store16(p, v);
        else Store8(p, v);
    };
    // pos 0 copies, 1 averages each sample with its right neighbour, 2 with the one below, 3
    // averages all four.
    switch (pos & 3) {
    case 0:
        for (int y = 0; y < h; ++y, s += ss, d += ds) store(d, load(s));
        break;
    case 1:
        for (int y = 0; y < h; ++y, s += ss, d += ds) store(d, Avg(load(s), load(s + 1), rnd));
        break;
    case 2:
        for (int y = 0; y < h; ++y, s += ss, d += ds) store(d, Avg(load(s), load(s + ss), rnd));
        break;
    default: {
        const __m128i bias = _mm_set1_epi16(short(2 - rnd));
        // The bottom row pair (c, e) becomes the next row's top pair, so each source row is loaded
        // once per pass rather than twice.
        __m128i a = load(s), b = load(s + 1);
        for (int y = 0; y < h; ++y, s += ss, d += ds) {
            const __m128i c = load(s + ss), e = load(s + ss + 1);
            const __m128i lo = Avg4Lo(a, b, c, e, bias);
            // For W=8, only eight results exist; packing with zero leaves them in the low half
            // that Store8 writes.
            const __m128i hi = W == 16 ? Avg4Hi(a, b, c, e, bias) : _mm_setzero_si128();
            store(d, _mm_packus_epi16(lo, hi));
            a = c;
            b = e;
        }
        break;
    }
    }
}

// Eight half-sample values of the quarter-sample filter from 16-bit taps
// e[0..7] (the samples three before to four after), clipped to 0..255.
inline __m128i QpelFilter(__m128i e0, __m128i e1, __m128i e2, __m128i e3, __m128i e4, __m128i e5, __m128i e6,
                          __m128i e7, __m128i bias) {
    // The taps are -1, 3, -6, 20, 20, -6, 3, -1, summing to 32, so the shift by 5 normalises. For
    // a flat line of 100: 20*200 - 6*200 + 3*200 - 200 = 3200, and (3200 + 16) >> 5 = 100. Sums
    // range from -14*255 to 46*255, which fits in 16 bits. The result is still unclipped here; the
    // callers' _mm_packus_epi16 clips it to 0..255.
    __m128i v = _mm_mullo_epi16(_mm_add_epi16(e3, e4), _mm_set1_epi16(20));
    v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_add_epi16(e2, e5), _mm_set1_epi16(6)));
    v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_add_epi16(e1, e6), _mm_set1_epi16(3)));
    v = _mm_sub_epi16(v, _mm_add_epi16(e0, e7));
    return _mm_srai_epi16(_mm_add_epi16(v, bias), 5);
}

// Zero-extends the low eight bytes to 16-bit words.
inline __m128i Widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

inline __m128i LoadW(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Widens n bytes (a multiple of 8) to 16 bits.
inline void WidenRow(const uint8_t* src, int16_t* dst, int n) {
    // Reads exactly n source bytes and writes n words; n must be a multiple of 8.
    for (int k = 0; k < n; k += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), Widen(Load8(src + k)));
}

// The horizontal line filter with SSSE3 byte shuffles: the mirrored line is
// built in registers (no store and reload), the taps are register shifts.
template <int N>
__attribute__((target("ssse3"))) void QpelRowShuffle(const uint8_t* t, int frac, int rnd, uint8_t* out) {
    // The filter for output i needs samples t[i-3..i+4]. Indices below 0 map to t[0], t[1], t[2]
    // (edge sample repeated), and those past t[N] map to t[N], t[N-1], t[N-2].
    const __m128i z = _mm_setzero_si128();
    // only the line's n + 1 samples are read
    __m128i w[3];
    if (N == 8) {
        // t[8] is inserted as a 16-bit word at word 4, putting it in byte 8. The shuffle then lays
        // out t2 t1 t0 t0 .. t8 t8 t7 t6 (and one more unused byte).
        const __m128i line = _mm_insert_epi16(Load8(t), t[8], 4);
        const __m128i a = _mm_shuffle_epi8(line, _mm_setr_epi8(2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5));
        w[0] = _mm_unpacklo_epi8(a, z);
        w[1] = _mm_unpackhi_epi8(a, z);
    } else {
        // e0 holds the first 16 bytes of the mirrored line. e1 takes t13..t16 from the load at
        // t+1, then the mirrored t16 t15 t14; the -1 indices produce zero bytes.
        const __m128i e0 = _mm_shuffle_epi8(Load16(t), _mm_setr_epi8(2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
        const __m128i e1 =
            _mm_shuffle_epi8(Load16(t + 1), _mm_setr_epi8(12, 13, 14, 15, 15, 14, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        w[0] = _mm_unpacklo_epi8(e0, z);
        w[1] = _mm_unpackhi_epi8(e0, z);
        w[2] = _mm_unpacklo_epi8(e1, z);
    }
    const __m128i bias = _mm_set1_epi16(short(16 - rnd));
    for (int half = 0; half < N / 8; ++half) {
        // _mm_alignr_epi8 by 2k bytes yields words k..k+7 of the widened line, i.e. tap k for each
        // of the eight outputs.
        const __m128i lo = w[half], hi = w[half + 1];
        const __m128i f = QpelFilter(lo, _mm_alignr_epi8(hi, lo, 2), _mm_alignr_epi8(hi, lo, 4), _mm_alignr_epi8(hi, lo, 6),
                                     _mm_alignr_epi8(hi, lo, 8), _mm_alignr_epi8(hi, lo, 10), _mm_alignr_epi8(hi, lo, 12),
                                     _mm_alignr_epi8(hi, lo, 14), bias);
        __m128i r = _mm_packus_epi16(f, f);
        // Quarter positions average the half-sample result with the nearer whole sample. frac 1
        // uses t[i] and frac 3 uses t[i+1]; frac 2 keeps the filter output.
        if (frac == 1) r = Avg(r, Load8(t + 8 * half), rnd);
        else if (frac == 3) r = Avg(r, Load8(t + 8 * half + 1), rnd);
        Store8(out + 8 * half, r);
    }
}

// Set once during static initialisation from the processor's feature report.
// Mpeg4UseProcessorExtensions can clear it or set it again afterwards.
bool g_useSsse3 = __builtin_cpu_supports("ssse3");

// One line of n (8 or 16) outputs at fraction frac from n + 1 samples, the
// samples beyond either end mirrored about it.
template <int N>
inline void QpelRow(const uint8_t* t, int frac, int rnd, uint8_t* out) {
    // Whole-sample horizontal position: copies N samples and reads no extra column.
    if (frac == 0) {
        std::memcpy(out, t, N);
        return;
    }
    if (g_useSsse3) {
        QpelRowShuffle<N>(t, frac, rnd, out);
        return;
    }
    // This path builds the same mirrored line as QpelRowShuffle in memory, then widens it to words
    // so unaligned word loads give the eight tap windows.
    alignas(16) uint8_t e[N + 8 + 8];
    alignas(16) int16_t w[N + 8 + 8];
    // Mirrors about the first sample: e[0..2] = t2, t1, t0, so t0 appears twice, as in the shuffle
    // form.
    e[0] = t[2];
    e[1] = t[1];
    e[2] = t[0];
    std::memcpy(e + 3, t, N + 1);
    e[N + 4] = t[N];
    e[N + 5] = t[N - 1];
    e[N + 6] = t[N - 2];
    // Pads the line to N + 8 bytes for WidenRow. No output reads e[N+7], since the last output
    // uses up to e[N+6].
    e[N + 7] = 0;
    WidenRow(e, w, N + 8);
    const __m128i bias = _mm_set1_epi16(short(16 - rnd));
    for (int half = 0; half < N / 8; ++half) {
        const int16_t* p = w + 8 * half;
        const __m128i f = QpelFilter(LoadW(p), LoadW(p + 1), LoadW(p + 2), LoadW(p + 3), LoadW(p + 4), LoadW(p + 5),
                                     LoadW(p + 6), LoadW(p + 7), bias);
        __m128i r = _mm_packus_epi16(f, f);
        if (frac == 1) r = Avg(r, Load8(t + 8 * half), rnd);
        else if (frac == 3) r = Avg(r, Load8(t + 8 * half + 1), rnd);
        Store8(out + 8 * half, r);
    }
}

// Vertical pass over rows rows[0..h] (each W wide) into dst.
template <int W>
void QpelColumns(const uint8_t (*rows)[16], int h, int frac, int rnd, uint8_t* d, int ds) {
    // A whole-sample vertical position copies the h rows of the horizontal pass, so rows[h] need
    // not exist.
    if (frac == 0) {
        for (int y = 0; y < h; ++y) std::memcpy(d + ptrdiff_t(y) * ds, rows[y], W);
        return;
    }
    // rows -3 .. h + 3, the ones beyond either end mirrored, widened once
    alignas(16) int16_t wide[17 + 6][16];
    // Each filtered row is widened once into a (h + 7)-row window, at most 23 rows for h=16,
    // instead of once per tap. With h=8, k = -1, -2, -3 map to rows 0, 1, 2, and k = 9, 10, 11 map
    // to rows 8, 7, 6.
    for (int k = -3; k <= h + 3; ++k) {
        const int m = k < 0 ? -1 - k : (k > h ? 2 * h + 1 - k : k);
        WidenRow(rows[m], wide[k + 3], W);
    }
    const __m128i bias = _mm_set1_epi16(short(16 - rnd));
    for (int y = 0; y < h; ++y) {
        for (int half = 0; half < W / 8; ++half) {
            const int o = 8 * half;
            // Output row y uses widened rows y-3..y+4, centred between rows[y] and rows[y+1].
            const __m128i f = QpelFilter(LoadW(wide[y] + o), LoadW(wide[y + 1] + o), LoadW(wide[y + 2] + o),
                                         LoadW(wide[y + 3] + o), LoadW(wide[y + 4] + o), LoadW(wide[y + 5] + o),
                                         LoadW(wide[y + 6] + o), LoadW(wide[y + 7] + o), bias);
            __m128i r = _mm_packus_epi16(f, f);
            // As in the row pass, frac 1 averages with the upper row rows[y] and frac 3 with
            // rows[y+1].
            if (frac == 1) r = Avg(r, Load8(rows[y] + o), rnd);
            else if (frac == 3) r = Avg(r, Load8(rows[y + 1] + o), rnd);
            Store8(d + ptrdiff_t(y) * ds + o, r);
        }
    }
}

template <int W>
void QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int pos, int rnd) {
    // pos packs the vertical fraction in bits 2-3 and the horizontal fraction in bits 0-1. For
    // example, pos 6 gives fx=2 (half) and fy=1 (quarter).
    const int fx = pos & 3, fy = (pos >> 2) & 3;
    // Holds h + 1 horizontally filtered rows; the dispatch limits h to 16, giving 17 rows.
    alignas(16) uint8_t rows[17][16];
    // a whole-sample vertical position needs no row below the block
    const int last = fy ? h : h - 1;
    // The horizontal pass runs first, and the vertical filter then mirrors these already filtered
    // rows at the top and bottom.
    for (int y = 0; y <= last; ++y) QpelRow<W>(s + ptrdiff_t(y) * ss, fx, rnd, rows[y]);
    QpelColumns<W>(rows, h, fy, rnd, d, ds);
}

}  // namespace

void CopyHalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    // Any height takes the vector path for widths 16 and 8; other widths take the scalar form.
    if (w == 16) HalfPel<16>(s, ss, d, ds, h, pos, rnd);
    else if (w == 8) HalfPel<8>(s, ss, d, ds, h, pos, rnd);
    else CopyHalfPelScalar(s, ss, d, ds, w, h, pos, rnd);
}

void CopyQuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    // The height limit matches the 17-row buffer in QuarterPel; taller blocks go to the scalar
    // form.
    if (w == 16 && h <= 16) QuarterPel<16>(s, ss, d, ds, h, pos, rnd);
    else if (w == 8 && h <= 16) QuarterPel<8>(s, ss, d, ds, h, pos, rnd);
    else CopyQuarterPelScalar(s, ss, d, ds, w, h, pos, rnd);
}

void AddResidual8x8(const int16_t* r, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, d += ds) {
        // The residual is added in 16 bits, and packus clamps: 250 + 10 gives 255, and 5 - 10
        // gives 0.
        const __m128i v = _mm_add_epi16(Widen(Load8(d)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 8 * y)));
        Store8(d, _mm_packus_epi16(v, v));
    }
}

void Copy16x16(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 16; ++y) Store16(d + ptrdiff_t(y) * ds, Load16(s + ptrdiff_t(y) * ss));
}
void Copy8x8(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y) Store8(d + ptrdiff_t(y) * ds, Load8(s + ptrdiff_t(y) * ss));
}

void Average16x16(const uint8_t* s, int ss, uint8_t* d, int ds) {
    // _mm_avg_epu8 always rounds halves up, with no rounding control, matching the scalar loops in
    // the other branch.
    for (int y = 0; y < 16; ++y, s += ss, d += ds) Store16(d, _mm_avg_epu8(Load16(d), Load16(s)));
}
void Average8x8(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, s += ss, d += ds) Store8(d, _mm_avg_epu8(Load8(d), Load8(s)));
}

// The column pass of the inverse DCT on all eight columns at once: each output
// is the scalar pass's sum written as products of the inputs with merged
// constants (exact in integers), plus the same per-column corrections for the
// input patterns the transform folds into single constants.
namespace {


// The low 16 bits of each 32-bit value, as the scalar pass stores them.
inline __m128i Pack16(__m128i lo, __m128i hi) {
    // Shifting left and then arithmetically right by 16 sign-extends the low 16 bits. packs_epi32
    // then never saturates, so a value of 40000 becomes 40000 - 65536 = -25536.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Declared here so that the two entry points below can call it before its definition in the same
// unnamed namespace.
void IdctPassVector(__m128i* r, int shift);

}  // namespace

// Each register holds one coefficient row, so the pass runs down all eight columns at once.
void IdctColumnsVector(int16_t* c) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k));
    // Shift 18 removes the 13 bits of the constants, the two extra bits the row pass keeps, and 3
    // more for the divide by 8.
    IdctPassVector(r, 18);
    for (int k = 0; k < 8; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * k), r[k]);
}

// Both passes, the rows as columns of the transposed block.
void Idct8x8Vector(int16_t* c) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k));
    // After the transpose, r[k] holds column k, so the same pass works along the rows. Its shift
    // of 11 leaves the two extra bits. For DC 100: (100 * 8192 + 1024) >> 11 = 400, then (400 *
    // 8192 + 2^17) >> 18 = 13 = (100 + 4) >> 3.
    mpeg4simd::Transpose8x8(r);
    IdctPassVector(r, 11);
    mpeg4simd::Transpose8x8(r);
    IdctPassVector(r, 18);
    for (int k = 0; k < 8; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * k), r[k]);
}

namespace {

void IdctPassVector(__m128i* r, int shift) {
    // pair(a, b) repeats a in even words and b in odd words. _mm_madd_epi16 with an interleaved
    // (x, y) vector then gives x*a + y*b per 32-bit lane.
    auto pair = [](short a, short b) { return _mm_set_epi16(b, a, b, a, b, a, b, a); };
    const __m128i k13_0 = pair(2260, -6436), k57_0 = pair(9633, -11363);
    const __m128i k13_1 = pair(6437, -11362), k57_1 = pair(2261, 9633);
    const __m128i k13_2 = pair(9633, -2259), k57_2 = pair(-11362, -6436);
    const __m128i k13_3 = pair(11363, 9633), k57_3 = pair(6437, 2260);
    const __m128i k04_0 = pair(8192, 8192), k04_1 = pair(8192, -8192);
    const __m128i k26_2 = pair(4433, -10704), k26_3 = pair(10703, 4433);
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i out[2][8];
    // half 0 handles columns 0-3 in the low words and half 1 handles columns 4-7, each in 32-bit
    // lanes.
    for (int half = 0; half < 2; ++half) {
        auto un = [&](__m128i a, __m128i b) { return half ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
        // Interleaving a word with itself and shifting arithmetically by 16 gives its
        // sign-extended 32-bit value.
        auto wide = [&](__m128i a) { return _mm_srai_epi32(un(a, a), 16); };
        const __m128i p13 = un(r[1], r[3]), p57 = un(r[5], r[7]), p04 = un(r[0], r[4]), p26 = un(r[2], r[6]);
        __m128i a0 = _mm_add_epi32(_mm_madd_epi16(p13, k13_0), _mm_madd_epi16(p57, k57_0));
        __m128i a1 = _mm_add_epi32(_mm_madd_epi16(p13, k13_1), _mm_madd_epi16(p57, k57_1));
        __m128i a2 = _mm_add_epi32(_mm_madd_epi16(p13, k13_2), _mm_madd_epi16(p57, k57_2));
        __m128i a3 = _mm_add_epi32(_mm_madd_epi16(p13, k13_3), _mm_madd_epi16(p57, k57_3));
        const __m128i t0 = _mm_madd_epi16(p04, k04_0), t1 = _mm_madd_epi16(p04, k04_1);
        __m128i t2 = _mm_madd_epi16(p26, k26_2);
        const __m128i t3 = _mm_madd_epi16(p26, k26_3);
        const __m128i d1 = wide(r[1]), d3 = wide(r[3]), d5 = wide(r[5]), d7 = wide(r[7]);
        // even part: d6 alone
        t2 = _mm_add_epi32(t2, _mm_and_si128(_mm_cmpeq_epi32(wide(r[2]), zero), wide(r[6])));
        // odd part: pattern of non-zero d1, d3, d5, d7 per column
        auto nz = [&](__m128i d, int bit) { return _mm_andnot_si128(_mm_cmpeq_epi32(d, zero), _mm_set1_epi32(bit)); };
        // pat is the 4-bit set of non-zero odd inputs per column, and is(p) masks columns matching
        // p exactly. With only d1 and d3 non-zero (pat 3): a0 += d1, a1 -= d1 + d3, a2 -= d3, and
        // a3 is unchanged.
        const __m128i pat = _mm_or_si128(_mm_or_si128(nz(d1, 1), nz(d3, 2)), _mm_or_si128(nz(d5, 4), nz(d7, 8)));
        auto is = [&](int p) { return _mm_cmpeq_epi32(pat, _mm_set1_epi32(p)); };
        const __m128i m1 = is(1), m2 = is(2), m3 = is(3), m4 = is(4), m5 = is(5), m6 = is(6), m9 = is(9), m10 = is(10),
                      m12 = is(12);
        auto sel = [](__m128i m, __m128i v) { return _mm_and_si128(m, v); };
        auto or3 = [](__m128i a, __m128i b, __m128i c3) { return _mm_or_si128(_mm_or_si128(a, b), c3); };
        a0 = _mm_add_epi32(a0, _mm_add_epi32(sel(m3, d1), sel(_mm_or_si128(m10, m12), d7)));
        a1 = _mm_sub_epi32(a1, _mm_add_epi32(_mm_add_epi32(sel(or3(m1, m3, m5), d1), sel(or3(m2, m3, m6), d3)),
                                             sel(or3(m4, m5, m6), d5)));
        // Pattern 6 appears in both d3 terms, so it subtracts d3 twice from a2.
        a2 = _mm_sub_epi32(a2, _mm_add_epi32(_mm_add_epi32(sel(_mm_or_si128(or3(m2, m3, m10), m6), d3), sel(m6, d3)),
                                             sel(_mm_or_si128(m4, m6), d5)));
        a3 = _mm_sub_epi32(a3, _mm_add_epi32(sel(_mm_or_si128(m5, m9), d1), sel(_mm_or_si128(m4, m5), d5)));
        // The even part combines into four sums, each paired with one odd sum for a mirrored
        // output pair: 0/7, 1/6, 2/5, 3/4.
        const __m128i t10 = _mm_add_epi32(t0, t3), t13 = _mm_sub_epi32(t0, t3);
        const __m128i t11 = _mm_add_epi32(t1, t2), t12 = _mm_sub_epi32(t1, t2);
        // Rounds by half the divisor. The shift count is a runtime value, so _mm_sra_epi32 takes
        // it from a register.
        auto fin = [&](__m128i v) { return _mm_sra_epi32(_mm_add_epi32(v, round), count); };
        out[half][0] = fin(_mm_add_epi32(t10, a3));
        out[half][7] = fin(_mm_sub_epi32(t10, a3));
        out[half][1] = fin(_mm_add_epi32(t11, a2));
        out[half][6] = fin(_mm_sub_epi32(t11, a2));
        out[half][2] = fin(_mm_add_epi32(t12, a1));
        out[half][5] = fin(_mm_sub_epi32(t12, a1));
        out[half][3] = fin(_mm_add_epi32(t13, a0));
        out[half][4] = fin(_mm_sub_epi32(t13, a0));
    }
    // Joins the two column halves back into eight 16-bit rows.
    for (int k = 0; k < 8; ++k) r[k] = Pack16(out[0][k], out[1][k]);
}

}  // namespace

void StoreClipped8x8(const int16_t* c, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, d += ds) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * y));
        // packus clamps each value to 0..255, so -3 gives 0 and 300 gives 255; only the low eight
        // bytes are stored.
        Store8(d, _mm_packus_epi16(v, v));
    }
}

void QuantInvH263(int16_t* c, int q) {
    // add is q for odd q and q - 1 for even q, giving |c| * 2q + add with c's sign. For q=5 and
    // c=-3 this is -35; for q=4 and c=2 it is 19.
    const __m128i q2 = _mm_set1_epi16(short(2 * q)), add = _mm_set1_epi16(short((q & 1) ? q : q - 1));
    const __m128i lo = _mm_set1_epi32(-2048), hi = _mm_set1_epi32(2047), zero = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * k));
        const __m128i neg = _mm_cmplt_epi16(v, zero), isZero = _mm_cmpeq_epi16(v, zero);
        // v * 2q in 32 bits, then +add or -add by the sign
        const __m128i pl = _mm_mullo_epi16(v, q2), ph = _mm_mulhi_epi16(v, q2);
        // (add ^ neg) - neg negates add where the coefficient is negative. The andnot clears it
        // for zero coefficients, so zeros stay zero.
        const __m128i sa = _mm_andnot_si128(isZero, _mm_sub_epi16(_mm_xor_si128(add, neg), neg));
        const __m128i sl = _mm_srai_epi32(_mm_unpacklo_epi16(sa, sa), 16), sh = _mm_srai_epi32(_mm_unpackhi_epi16(sa, sa), 16);
        auto clamp = [&](__m128i x) {
            // Clamps to -2048..2047 with compare masks, since SSE2 has no 32-bit min and max. The
            // following packs_epi32 then never saturates.
            const __m128i a = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(x, hi), hi), _mm_andnot_si128(_mm_cmpgt_epi32(x, hi), x));
            return _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(a, lo), lo), _mm_andnot_si128(_mm_cmplt_epi32(a, lo), a));
        };
        const __m128i r0 = clamp(_mm_add_epi32(_mm_unpacklo_epi16(pl, ph), sl));
        const __m128i r1 = clamp(_mm_add_epi32(_mm_unpackhi_epi16(pl, ph), sh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 8 * k), _mm_packs_epi32(r0, r1));
    }
}

const char* Mpeg4BlockPath() { return g_useSsse3 ? "SSE2 with SSSE3 quarter-sample rows" : "SSE2"; }
bool Mpeg4UseProcessorExtensions(bool use) {
    const bool old = g_useSsse3;
    // Enabling takes effect only where the processor reports SSSE3, so asking for it elsewhere
    // leaves the SSE2 forms in use.
    g_useSsse3 = use && __builtin_cpu_supports("ssse3");
    return old;
}

#else

// Without SSE2, every vector entry point forwards to or repeats its scalar form.
void CopyHalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    CopyHalfPelScalar(s, ss, d, ds, w, h, pos, rnd);
}
void CopyQuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    CopyQuarterPelScalar(s, ss, d, ds, w, h, pos, rnd);
}
void AddResidual8x8(const int16_t* r, uint8_t* d, int ds) { AddResidual8x8Scalar(r, d, ds); }
void Copy16x16(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 16; ++y) std::memcpy(d + ptrdiff_t(y) * ds, s + ptrdiff_t(y) * ss, 16);
}
void Copy8x8(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y) std::memcpy(d + ptrdiff_t(y) * ds, s + ptrdiff_t(y) * ss, 8);
}
void Average16x16(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 16; ++y, s += ss, d += ds)
        for (int x = 0; x < 16; ++x) d[x] = uint8_t((d[x] + s[x] + 1) >> 1);
}
void Average8x8(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, s += ss, d += ds)
        for (int x = 0; x < 8; ++x) d[x] = uint8_t((d[x] + s[x] + 1) >> 1);
}
const char* Mpeg4BlockPath() { return "scalar"; }
// No processor extensions exist in this build, so the setting is always off.
bool Mpeg4UseProcessorExtensions(bool) { return false; }

#endif

// The fixed-size forms only pass their width and height to the dispatchers. On SSE2 builds, all of
// them take the vector path, including the four-row Copy8x4HalfPel.
void Copy16x16HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 16, 16, pos, rnd); }
void Copy16x8HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 16, 8, pos, rnd); }
void Copy8x8HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 8, 8, pos, rnd); }
void Copy8x4HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 8, 4, pos, rnd); }
void Copy16x16QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 16, 16, pos, rnd); }
void Copy16x8QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 16, 8, pos, rnd); }
void Copy8x8QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 8, 8, pos, rnd); }

}  // namespace mpeg4
