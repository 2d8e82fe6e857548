// Vector forms of the block primitives (SSE2, which every x86-64 processor
// has). Each gives exactly what its scalar form in Mpeg4Primitives.cpp gives;
// other processors and other block sizes use the scalar forms.
#include <cstring>

#include "media/mpeg4/Mpeg4Primitives.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mpeg4 {

#if defined(__SSE2__)
namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// (a + b + 1 - rnd) >> 1 on bytes.
inline __m128i Avg(__m128i a, __m128i b, int rnd) {
    const __m128i r = _mm_avg_epu8(a, b);
    return rnd ? _mm_sub_epi8(r, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1))) : r;
}

// (a + b + c + d + 2 - rnd) >> 2 on eight bytes, in 16 bits.
inline __m128i Avg4Lo(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    const __m128i z = _mm_setzero_si128();
    __m128i s = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
    s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
    return _mm_srli_epi16(_mm_add_epi16(s, bias), 2);
}
inline __m128i Avg4Hi(__m128i a, __m128i b, __m128i c, __m128i d, __m128i bias) {
    const __m128i z = _mm_setzero_si128();
    __m128i s = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
    s = _mm_add_epi16(s, _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
    return _mm_srli_epi16(_mm_add_epi16(s, bias), 2);
}

template <int W>
void HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int pos, int rnd) {
    auto load = [](const uint8_t* p) { return W == 16 ? Load16(p) : Load8(p); };
    auto store = [](uint8_t* p, __m128i v) {
        if (W == 16) Store16(p, v);
        else Store8(p, v);
    };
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
        __m128i a = load(s), b = load(s + 1);
        for (int y = 0; y < h; ++y, s += ss, d += ds) {
            const __m128i c = load(s + ss), e = load(s + ss + 1);
            const __m128i lo = Avg4Lo(a, b, c, e, bias);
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
    __m128i v = _mm_mullo_epi16(_mm_add_epi16(e3, e4), _mm_set1_epi16(20));
    v = _mm_sub_epi16(v, _mm_mullo_epi16(_mm_add_epi16(e2, e5), _mm_set1_epi16(6)));
    v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_add_epi16(e1, e6), _mm_set1_epi16(3)));
    v = _mm_sub_epi16(v, _mm_add_epi16(e0, e7));
    return _mm_srai_epi16(_mm_add_epi16(v, bias), 5);
}

inline __m128i Widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

// One line of n (8 or 16) outputs at fraction frac from n + 1 samples, the
// samples beyond either end mirrored about it.
template <int N>
inline void QpelRow(const uint8_t* t, int frac, int rnd, uint8_t* out) {
    if (frac == 0) {
        std::memcpy(out, t, N);
        return;
    }
    alignas(16) uint8_t e[N + 8 + 8];
    e[0] = t[2];
    e[1] = t[1];
    e[2] = t[0];
    std::memcpy(e + 3, t, N + 1);
    e[N + 4] = t[N];
    e[N + 5] = t[N - 1];
    e[N + 6] = t[N - 2];
    const __m128i bias = _mm_set1_epi16(short(16 - rnd));
    for (int half = 0; half < N / 8; ++half) {
        const uint8_t* p = e + 8 * half;
        const __m128i f = QpelFilter(Widen(Load8(p)), Widen(Load8(p + 1)), Widen(Load8(p + 2)), Widen(Load8(p + 3)),
                                     Widen(Load8(p + 4)), Widen(Load8(p + 5)), Widen(Load8(p + 6)),
                                     Widen(Load8(p + 7)), bias);
        __m128i r = _mm_packus_epi16(f, f);
        if (frac == 1) r = Avg(r, Load8(t + 8 * half), rnd);
        else if (frac == 3) r = Avg(r, Load8(t + 8 * half + 1), rnd);
        Store8(out + 8 * half, r);
    }
}

// Vertical pass over rows rows[0..h] (each W wide) into dst.
template <int W>
void QpelColumns(const uint8_t (*rows)[16], int h, int frac, int rnd, uint8_t* d, int ds) {
    if (frac == 0) {
        for (int y = 0; y < h; ++y) std::memcpy(d + ptrdiff_t(y) * ds, rows[y], W);
        return;
    }
    const __m128i bias = _mm_set1_epi16(short(16 - rnd));
    auto row = [&](int k) {
        if (k < 0) k = -1 - k;
        if (k > h) k = 2 * h + 1 - k;
        return rows[k];
    };
    for (int y = 0; y < h; ++y) {
        for (int half = 0; half < W / 8; ++half) {
            const int o = 8 * half;
            const __m128i f = QpelFilter(Widen(Load8(row(y - 3) + o)), Widen(Load8(row(y - 2) + o)),
                                         Widen(Load8(row(y - 1) + o)), Widen(Load8(row(y) + o)),
                                         Widen(Load8(row(y + 1) + o)), Widen(Load8(row(y + 2) + o)),
                                         Widen(Load8(row(y + 3) + o)), Widen(Load8(row(y + 4) + o)), bias);
            __m128i r = _mm_packus_epi16(f, f);
            if (frac == 1) r = Avg(r, Load8(rows[y] + o), rnd);
            else if (frac == 3) r = Avg(r, Load8(rows[y + 1] + o), rnd);
            Store8(d + ptrdiff_t(y) * ds + o, r);
        }
    }
}

template <int W>
void QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int pos, int rnd) {
    const int fx = pos & 3, fy = (pos >> 2) & 3;
    alignas(16) uint8_t rows[17][16];
    for (int y = 0; y <= h; ++y) QpelRow<W>(s + ptrdiff_t(y) * ss, fx, rnd, rows[y]);
    QpelColumns<W>(rows, h, fy, rnd, d, ds);
}

}  // namespace

void CopyHalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    if (w == 16) HalfPel<16>(s, ss, d, ds, h, pos, rnd);
    else if (w == 8) HalfPel<8>(s, ss, d, ds, h, pos, rnd);
    else CopyHalfPelScalar(s, ss, d, ds, w, h, pos, rnd);
}

void CopyQuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, int pos, int rnd) {
    if (w == 16 && h <= 16) QuarterPel<16>(s, ss, d, ds, h, pos, rnd);
    else if (w == 8 && h <= 16) QuarterPel<8>(s, ss, d, ds, h, pos, rnd);
    else CopyQuarterPelScalar(s, ss, d, ds, w, h, pos, rnd);
}

void AddResidual8x8(const int16_t* r, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, d += ds) {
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
    for (int y = 0; y < 16; ++y, s += ss, d += ds) Store16(d, _mm_avg_epu8(Load16(d), Load16(s)));
}
void Average8x8(const uint8_t* s, int ss, uint8_t* d, int ds) {
    for (int y = 0; y < 8; ++y, s += ss, d += ds) Store8(d, _mm_avg_epu8(Load8(d), Load8(s)));
}

const char* Mpeg4BlockPath() { return "SSE2"; }

#else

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

#endif

void Copy16x16HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 16, 16, pos, rnd); }
void Copy16x8HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 16, 8, pos, rnd); }
void Copy8x8HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 8, 8, pos, rnd); }
void Copy8x4HalfPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyHalfPel(s, ss, d, ds, 8, 4, pos, rnd); }
void Copy16x16QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 16, 16, pos, rnd); }
void Copy16x8QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 16, 8, pos, rnd); }
void Copy8x8QuarterPel(const uint8_t* s, int ss, uint8_t* d, int ds, int pos, int rnd) { CopyQuarterPel(s, ss, d, ds, 8, 8, pos, rnd); }

}  // namespace mpeg4
