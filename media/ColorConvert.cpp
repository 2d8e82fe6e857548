/*
 * Converts pictures between planar YV12 and packed pixel layouts. g_ColorConverters holds one
 * routine for each direction, packed layout and chroma row arrangement, all with one signature,
 * and Yv12ToBgr32 and Yv12ToPixelFormat call the same templates directly. YV12 to packed works one
 * row at a time, with each row's chroma row chosen by ChromaRowFor and RGB built from constant
 * fixed-point tables. B, G, R, 0 rows first go through the AVX-512, AVX2 and SSE2 code as far as
 * the build and the active SIMD level allow; each reproduces the table arithmetic so the bytes
 * match, and the scalar loop finishes the row. Packed to YV12 writes luma per pixel, then chroma
 * per 2 x 2 block.
 */
#include "media/ColorConvert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LUMIVO_HAVE_AVX2_PATH 1
#endif

#include "media/MediaTypes.h"
#include "platform/SimdLevel.h"

using lumivo::ActiveSimdLevel;
using lumivo::SimdLevel;

namespace {

// YUV to RGB lookup tables, 13 fractional bits. Built at compile time, so
// they exist before any thread can ask for them.
struct YuvTables {
    // A channel is luma plus its chroma terms: blue adds uBlue, red adds vRed, and green subtracts
    // both uGreen and vGreen.
    int32_t luma[256];
    int32_t uBlue[256];
    int32_t uGreen[256];
    int32_t vGreen[256];
    int32_t vRed[256];
};

// Each entry is its factor times the sample less 16 (luma) or less 128 (chroma), in units of
// 1/8192; the sum is shifted right by 13. Example: Y = 235 with U = V = 128 gives 9535 * 219 =
// 2088165 for every channel, and 2088165 >> 13 = 254.
constexpr YuvTables MakeYuvTables() {
    YuvTables t{};
    for (int i = 0; i < 256; ++i) {
        t.luma[i] = 9535 * (i - 16);
        t.uBlue[i] = 16531 * (i - 128);
        t.uGreen[i] = 3203 * (i - 128);
        t.vGreen[i] = 6660 * (i - 128);
        t.vRed[i] = 13074 * (i - 128);
    }
    return t;
}

constexpr YuvTables kYuv = MakeYuvTables();

// Every RGB output passes through this clamp after the shift.
inline BYTE Clip(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The offset is formed in ptrdiff_t so that a large row times stride does not overflow int.
inline BYTE* RowAt(BYTE* base, int row, int stride) {
    return base + static_cast<ptrdiff_t>(row) * stride;
}
inline const BYTE* RowAt(const BYTE* base, int row, int stride) {
    return base + static_cast<ptrdiff_t>(row) * stride;
}

// Packed output layouts, named by their bytes in memory, with 0 or Z marking a byte written as
// zero; R565 and R555 are little-endian 16-bit words.
enum class Packed { BGR0, RGB0, ZRGB, ZBGR, BGR24, R565, R555, UYVY, YUYV };

template <Packed F>
inline void PutRgb(BYTE* row, int x, int r, int g, int b) {
    if constexpr (F == Packed::BGR0) {
        BYTE* p = row + 4 * x;
        p[0] = BYTE(b), p[1] = BYTE(g), p[2] = BYTE(r), p[3] = 0;
    } else if constexpr (F == Packed::RGB0) {
        BYTE* p = row + 4 * x;
        p[0] = BYTE(r), p[1] = BYTE(g), p[2] = BYTE(b), p[3] = 0;
    } else if constexpr (F == Packed::ZRGB) {
        BYTE* p = row + 4 * x;
        p[0] = 0, p[1] = BYTE(r), p[2] = BYTE(g), p[3] = BYTE(b);
    } else if constexpr (F == Packed::ZBGR) {
        BYTE* p = row + 4 * x;
        p[0] = 0, p[1] = BYTE(b), p[2] = BYTE(g), p[3] = BYTE(r);
    } else if constexpr (F == Packed::BGR24) {
        BYTE* p = row + 3 * x;
        p[0] = BYTE(b), p[1] = BYTE(g), p[2] = BYTE(r);
    } else if constexpr (F == Packed::R565) {
        // The top 5, 6 and 5 bits of R, G and B go to bits 15-11, 10-5 and 4-0, low byte first:
        // white is 0xFFFF and pure red 0xF800.
        const unsigned v = ((unsigned(r) >> 3) << 11) | ((unsigned(g) >> 2) << 5) | (unsigned(b) >> 3);
        row[2 * x] = BYTE(v), row[2 * x + 1] = BYTE(v >> 8);
    } else if constexpr (F == Packed::R555) {
        // Green keeps 5 bits here and bit 15 is always 0, so white is 0x7FFF.
        const unsigned v = ((unsigned(r) >> 3) << 10) | ((unsigned(g) >> 3) << 5) | (unsigned(b) >> 3);
        row[2 * x] = BYTE(v), row[2 * x + 1] = BYTE(v >> 8);
    }
}

// One output row from one luma row and its chroma row; two pixels per chroma
// sample pair, the last odd column on its own.
template <Packed F>
void YuvRowScalar(BYTE* out, const BYTE* y, const BYTE* u, const BYTE* v, int x0, int width) {
    // x0 must be even, so each step starts a pixel pair and x >> 1 is its chroma sample; the SIMD
    // paths hand over multiples of 16.
    for (int x = x0; x < width; x += 2) {
        const int U = u[x >> 1];
        const int V = v[x >> 1];
        if constexpr (F == Packed::UYVY || F == Packed::YUYV) {
            BYTE* p = out + 2 * x;
            // For an odd last pixel only the first half of the group is written: UYVY gets U and
            // Y, YUYV gets Y and U, and the final V and Y are not written.
            const bool pair = x + 1 < width;
            if constexpr (F == Packed::UYVY) {
                p[0] = BYTE(U), p[1] = y[x];
                if (pair) p[2] = BYTE(V), p[3] = y[x + 1];
            } else {
                p[0] = y[x], p[1] = BYTE(U);
                if (pair) p[2] = y[x + 1], p[3] = BYTE(V);
            }
        } else {
            // The chroma terms are looked up once per pair, and each pixel adds its own luma.
            const int ub = kYuv.uBlue[U];
            const int gc = kYuv.uGreen[U] + kYuv.vGreen[V];
            const int vr = kYuv.vRed[V];
            // n is 1 only for the last pixel of an odd width.
            const int n = std::min(2, width - x);
            for (int k = 0; k < n; ++k) {
                const int l = kYuv.luma[y[x + k]];
                PutRgb<F>(out, x + k, Clip((l + vr) >> 13), Clip((l - gc) >> 13), Clip((l + ub) >> 13));
            }
        }
    }
}

#if defined(__SSE2__)
// 16 pixels of B, G, R, 0 with the exact table arithmetic: each product is
// formed in 32 bits by pmaddwd on (Y - 16, C - 128) pairs.
inline void Bgr0Block16(BYTE* out, const BYTE* y, const BYTE* u, const BYTE* v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_set1_epi16(16);
    const __m128i c128 = _mm_set1_epi16(128);
    // Each 32-bit constant holds two 16-bit factors. pmaddwd multiplies them with a (Y - 16, C -
    // 128) pair and adds, giving exactly 9535 * (Y - 16) + 16531 * (U - 128), the scalar l + ub.
    const __m128i kBlue = _mm_set1_epi32((16531 << 16) | 9535);
    const __m128i kRed = _mm_set1_epi32((13074 << 16) | 9535);
    // For green the high factor is -3203, so pmaddwd gives l - 3203 * (U - 128). V's part, 6660 *
    // (V - 128), comes from a (V - 128, 0) pair and is subtracted.
    const __m128i kGreenU = _mm_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(-3203)) << 16) | 9535u));
    const __m128i kGreenV = _mm_set1_epi32(6660);

    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    // Eight chroma samples serve the sixteen pixels: 16 luma bytes and 8 bytes of each chroma
    // plane are read.
    const __m128i uv8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
    const __m128i vv8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
    const __m128i u16 = _mm_sub_epi16(_mm_unpacklo_epi8(uv8, zero), c128);
    const __m128i v16 = _mm_sub_epi16(_mm_unpacklo_epi8(vv8, zero), c128);

    __m128i bOut[2], gOut[2], rOut[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i y16 = _mm_sub_epi16(half ? _mm_unpackhi_epi8(yv, zero) : _mm_unpacklo_epi8(yv, zero), c16);
        // Each chroma sample is duplicated so that pixels 2k and 2k + 1 share it, as in the scalar
        // loop.
        const __m128i ud = half ? _mm_unpackhi_epi16(u16, u16) : _mm_unpacklo_epi16(u16, u16);
        const __m128i vd = half ? _mm_unpackhi_epi16(v16, v16) : _mm_unpacklo_epi16(v16, v16);
        __m128i b32[2], g32[2], r32[2];
        for (int q = 0; q < 2; ++q) {
            const __m128i yu = q ? _mm_unpackhi_epi16(y16, ud) : _mm_unpacklo_epi16(y16, ud);
            const __m128i yvv = q ? _mm_unpackhi_epi16(y16, vd) : _mm_unpacklo_epi16(y16, vd);
            const __m128i v0 = q ? _mm_unpackhi_epi16(vd, zero) : _mm_unpacklo_epi16(vd, zero);
            // The arithmetic shift floors negative sums, as >> on int does in the scalar code.
            b32[q] = _mm_srai_epi32(_mm_madd_epi16(yu, kBlue), 13);
            r32[q] = _mm_srai_epi32(_mm_madd_epi16(yvv, kRed), 13);
            g32[q] = _mm_srai_epi32(_mm_sub_epi32(_mm_madd_epi16(yu, kGreenU), _mm_madd_epi16(v0, kGreenV)), 13);
        }
        // packs saturates to 16 bits and packus then clamps to 0..255, which matches Clip.
        bOut[half] = _mm_packs_epi32(b32[0], b32[1]);
        gOut[half] = _mm_packs_epi32(g32[0], g32[1]);
        rOut[half] = _mm_packs_epi32(r32[0], r32[1]);
    }
    const __m128i b = _mm_packus_epi16(bOut[0], bOut[1]);
    const __m128i g = _mm_packus_epi16(gOut[0], gOut[1]);
    const __m128i r = _mm_packus_epi16(rOut[0], rOut[1]);
    // B is interleaved with G and R with 0, and the 16-bit unpacks then give four groups of 4
    // pixels as B, G, R, 0: 64 bytes in all.
    const __m128i bgLo = _mm_unpacklo_epi8(b, g);
    const __m128i bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i r0Lo = _mm_unpacklo_epi8(r, zero);
    const __m128i r0Hi = _mm_unpackhi_epi8(r, zero);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi16(bgLo, r0Lo));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, r0Lo));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, r0Hi));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, r0Hi));
}
#endif

#if defined(LUMIVO_HAVE_AVX2_PATH)
// The same arithmetic on 32 pixels: each 128-bit lane does the work of
// Bgr0Block16 on its own 16 pixels. Returns the pixels done.
__attribute__((target("avx2"))) int Bgr0RowAvx2(BYTE* out, const BYTE* y, const BYTE* u, const BYTE* v, int width) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c16 = _mm256_set1_epi16(16);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i kBlue = _mm256_set1_epi32((16531 << 16) | 9535);
    const __m256i kRed = _mm256_set1_epi32((13074 << 16) | 9535);
    const __m256i kGreenU = _mm256_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(-3203)) << 16) | 9535u));
    const __m256i kGreenV = _mm256_set1_epi32(6660);
    int x = 0;
    // Each step reads 32 luma bytes and 16 bytes of each chroma plane and writes 128 bytes; a tail
    // of under 32 pixels is left to the caller.
    for (; x + 32 <= width; x += 32) {
        const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        // Chroma samples 0-7 to the low lane, 8-15 to the high lane.
        const __m256i u8 = _mm256_permute4x64_epi64(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), 0x50);
        const __m256i v8 = _mm256_permute4x64_epi64(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), 0x50);
        const __m256i u16 = _mm256_sub_epi16(_mm256_unpacklo_epi8(u8, zero), c128);
        const __m256i v16 = _mm256_sub_epi16(_mm256_unpacklo_epi8(v8, zero), c128);
        __m256i bOut[2], gOut[2], rOut[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i y16 =
                _mm256_sub_epi16(half ? _mm256_unpackhi_epi8(yv, zero) : _mm256_unpacklo_epi8(yv, zero), c16);
            const __m256i ud = half ? _mm256_unpackhi_epi16(u16, u16) : _mm256_unpacklo_epi16(u16, u16);
            const __m256i vd = half ? _mm256_unpackhi_epi16(v16, v16) : _mm256_unpacklo_epi16(v16, v16);
            __m256i b32[2], g32[2], r32[2];
            for (int q = 0; q < 2; ++q) {
                const __m256i yu = q ? _mm256_unpackhi_epi16(y16, ud) : _mm256_unpacklo_epi16(y16, ud);
                const __m256i yvv = q ? _mm256_unpackhi_epi16(y16, vd) : _mm256_unpacklo_epi16(y16, vd);
                const __m256i v0 = q ? _mm256_unpackhi_epi16(vd, zero) : _mm256_unpacklo_epi16(vd, zero);
                b32[q] = _mm256_srai_epi32(_mm256_madd_epi16(yu, kBlue), 13);
                r32[q] = _mm256_srai_epi32(_mm256_madd_epi16(yvv, kRed), 13);
                g32[q] = _mm256_srai_epi32(
                    _mm256_sub_epi32(_mm256_madd_epi16(yu, kGreenU), _mm256_madd_epi16(v0, kGreenV)), 13);
            }
            bOut[half] = _mm256_packs_epi32(b32[0], b32[1]);
            gOut[half] = _mm256_packs_epi32(g32[0], g32[1]);
            rOut[half] = _mm256_packs_epi32(r32[0], r32[1]);
        }
        const __m256i b = _mm256_packus_epi16(bOut[0], bOut[1]);
        const __m256i g = _mm256_packus_epi16(gOut[0], gOut[1]);
        const __m256i r = _mm256_packus_epi16(rOut[0], rOut[1]);
        const __m256i bgLo = _mm256_unpacklo_epi8(b, g);
        const __m256i bgHi = _mm256_unpackhi_epi8(b, g);
        const __m256i r0Lo = _mm256_unpacklo_epi8(r, zero);
        const __m256i r0Hi = _mm256_unpackhi_epi8(r, zero);
        const __m256i p0 = _mm256_unpacklo_epi16(bgLo, r0Lo);  // pixels 0-3 | 16-19
        const __m256i p1 = _mm256_unpackhi_epi16(bgLo, r0Lo);  // 4-7 | 20-23
        const __m256i p2 = _mm256_unpacklo_epi16(bgHi, r0Hi);  // 8-11 | 24-27
        const __m256i p3 = _mm256_unpackhi_epi16(bgHi, r0Hi);  // 12-15 | 28-31
        __m256i* o = reinterpret_cast<__m256i*>(out + 4 * x);
        // Lane 0 of each p holds pixels from 0-15 and lane 1 from 16-31. Selector 0x20 joins the
        // low lanes of two registers and 0x31 the high ones, so the stores come out as pixels 0-7,
        // 8-15, 16-23 and 24-31.
        _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}

// GCC 12's AVX-512 intrinsics pass an undefined register as the unused merge
// source, which its flow analysis reports as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// The same arithmetic on 64 pixels: each 128-bit lane does the work of
// Bgr0Block16 on its own 16 pixels. Returns the pixels done.
__attribute__((target("avx512f,avx512bw"))) int Bgr0RowAvx512(BYTE* out, const BYTE* y, const BYTE* u,
                                                               const BYTE* v, int width) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i c16 = _mm512_set1_epi16(16);
    const __m512i c128 = _mm512_set1_epi16(128);
    const __m512i kBlue = _mm512_set1_epi32((16531 << 16) | 9535);
    const __m512i kRed = _mm512_set1_epi32((13074 << 16) | 9535);
    const __m512i kGreenU = _mm512_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(-3203)) << 16) | 9535u));
    const __m512i kGreenV = _mm512_set1_epi32(6660);
    // Chroma samples 8k to 8k + 7 to the low half of lane k.
    const __m512i spread = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    int x = 0;
    // Each step reads 64 luma bytes and 32 bytes of each chroma plane and writes 256 bytes; a tail
    // of under 64 pixels is left to the caller.
    for (; x + 64 <= width; x += 64) {
        const __m512i yv = _mm512_loadu_si512(y + x);
        const __m512i u8 = _mm512_permutexvar_epi64(
            spread, _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2))));
        const __m512i v8 = _mm512_permutexvar_epi64(
            spread, _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2))));
        const __m512i u16 = _mm512_sub_epi16(_mm512_unpacklo_epi8(u8, zero), c128);
        const __m512i v16 = _mm512_sub_epi16(_mm512_unpacklo_epi8(v8, zero), c128);
        __m512i bOut[2], gOut[2], rOut[2];
        for (int half = 0; half < 2; ++half) {
            const __m512i y16 =
                _mm512_sub_epi16(half ? _mm512_unpackhi_epi8(yv, zero) : _mm512_unpacklo_epi8(yv, zero), c16);
            const __m512i ud = half ? _mm512_unpackhi_epi16(u16, u16) : _mm512_unpacklo_epi16(u16, u16);
            const __m512i vd = half ? _mm512_unpackhi_epi16(v16, v16) : _mm512_unpacklo_epi16(v16, v16);
            __m512i b32[2], g32[2], r32[2];
            for (int q = 0; q < 2; ++q) {
                const __m512i yu = q ? _mm512_unpackhi_epi16(y16, ud) : _mm512_unpacklo_epi16(y16, ud);
                const __m512i yvv = q ? _mm512_unpackhi_epi16(y16, vd) : _mm512_unpacklo_epi16(y16, vd);
                const __m512i v0 = q ? _mm512_unpackhi_epi16(vd, zero) : _mm512_unpacklo_epi16(vd, zero);
                b32[q] = _mm512_srai_epi32(_mm512_madd_epi16(yu, kBlue), 13);
                r32[q] = _mm512_srai_epi32(_mm512_madd_epi16(yvv, kRed), 13);
                g32[q] = _mm512_srai_epi32(
                    _mm512_sub_epi32(_mm512_madd_epi16(yu, kGreenU), _mm512_madd_epi16(v0, kGreenV)), 13);
            }
            bOut[half] = _mm512_packs_epi32(b32[0], b32[1]);
            gOut[half] = _mm512_packs_epi32(g32[0], g32[1]);
            rOut[half] = _mm512_packs_epi32(r32[0], r32[1]);
        }
        const __m512i b = _mm512_packus_epi16(bOut[0], bOut[1]);
        const __m512i g = _mm512_packus_epi16(gOut[0], gOut[1]);
        const __m512i r = _mm512_packus_epi16(rOut[0], rOut[1]);
        const __m512i bgLo = _mm512_unpacklo_epi8(b, g);
        const __m512i bgHi = _mm512_unpackhi_epi8(b, g);
        const __m512i r0Lo = _mm512_unpacklo_epi8(r, zero);
        const __m512i r0Hi = _mm512_unpackhi_epi8(r, zero);
        const __m512i p0 = _mm512_unpacklo_epi16(bgLo, r0Lo);  // lane k: pixels 16k to 16k + 3
        const __m512i p1 = _mm512_unpackhi_epi16(bgLo, r0Lo);  // 16k + 4 to 16k + 7
        const __m512i p2 = _mm512_unpacklo_epi16(bgHi, r0Hi);  // 16k + 8 to 16k + 11
        const __m512i p3 = _mm512_unpackhi_epi16(bgHi, r0Hi);  // 16k + 12 to 16k + 15
        const __m512i a = _mm512_shuffle_i64x2(p0, p1, _MM_SHUFFLE(1, 0, 1, 0));  // p0.0 p0.1 p1.0 p1.1
        const __m512i c = _mm512_shuffle_i64x2(p2, p3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512i d = _mm512_shuffle_i64x2(p0, p1, _MM_SHUFFLE(3, 2, 3, 2));  // p0.2 p0.3 p1.2 p1.3
        const __m512i e = _mm512_shuffle_i64x2(p2, p3, _MM_SHUFFLE(3, 2, 3, 2));
        BYTE* o = out + 4 * x;
        // Each store takes one lane from each of p0 to p3 in turn: the first gives p0.0, p1.0,
        // p2.0, p3.0 (pixels 0-15) and the second lane 1 of each (16-31); d and e then give 32-47
        // and 48-63.
        _mm512_storeu_si512(o + 0, _mm512_shuffle_i64x2(a, c, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm512_storeu_si512(o + 64, _mm512_shuffle_i64x2(a, c, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm512_storeu_si512(o + 128, _mm512_shuffle_i64x2(d, e, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm512_storeu_si512(o + 192, _mm512_shuffle_i64x2(d, e, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return x;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

// The 32-bit B, G, R, 0 rows take the widest vectors the level allows, the
// rest of the row the next narrower ones; every level gives the same bytes.
template <Packed F>
void YuvRow(BYTE* out, const BYTE* y, const BYTE* u, const BYTE* v, int width, SimdLevel level) {
    // Example at the AVX-512 level with width 100: AVX-512 does 64 pixels, AVX2 32 more, SSE2 none
    // since 96 + 16 passes 100, and the scalar loop does 96-99. x stays a multiple of 16, so the
    // chroma offset x / 2 stays on pair boundaries.
    int x = 0;
    if constexpr (F == Packed::BGR0) {
#if defined(LUMIVO_HAVE_AVX2_PATH)
        if (level >= SimdLevel::Avx512) x = Bgr0RowAvx512(out, y, u, v, width);
        if (level >= SimdLevel::Avx2) x += Bgr0RowAvx2(out + 4 * x, y + x, u + x / 2, v + x / 2, width - x);
#endif
#if defined(__SSE2__)
        if (level >= SimdLevel::Sse2)
            for (; x + 16 <= width; x += 16) Bgr0Block16(out + 4 * x, y + x, u + x / 2, v + x / 2);
#endif
    }
    (void)level;
    YuvRowScalar<F>(out, y, u, v, x, width);
}

// Progressive: row r takes chroma row r / 2. Interlaced: each group of four
// rows shares two chroma rows, rows 4j and 4j + 2 chroma row 2j, rows 4j + 1
// and 4j + 3 chroma row 2j + 1 (kept inside the plane at the bottom).
inline int ChromaRowFor(int row, int height, bool interlaced) {
    // Example: interlaced with height 6, rows 0-5 take chroma rows 0, 1, 0, 1, 2 and 2; row 5's 3
    // is clamped to the last of the three chroma rows.
    if (!interlaced) return row / 2;
    return std::min((row / 4) * 2 + (row & 1), (height + 1) / 2 - 1);
}

template <Packed F, bool Interlaced>
void Yv12ToPacked(BYTE* packed, int stride, BYTE* y, BYTE* u, BYTE* v, int yStride, int uvStride, int width,
                  int height, BOOL flip) {
    // Null planes or an empty picture leave the output untouched; the SIMD level is read once per
    // picture.
    if (!packed || !y || !u || !v || width < 1 || height < 1) return;
    const SimdLevel level = ActiveSimdLevel();
    for (int r = 0; r < height; ++r) {
        const int cr = ChromaRowFor(r, height, Interlaced);
        // With flip, the first source row goes to the last output row. Each output row must hold
        // width pixels of the layout.
        YuvRow<F>(RowAt(packed, flip ? height - 1 - r : r, stride), RowAt(y, r, yStride), RowAt(u, cr, uvStride),
                  RowAt(v, cr, uvStride), width, level);
    }
}

// Sources towards YV12.
enum class Source { UYVY, YUYV, ZRGB, RGB0, ZBGR, BGR0, BGR24, R565, R555 };

constexpr bool IsYuvSource(Source s) { return s == Source::UYVY || s == Source::YUYV; }

template <Source S>
inline void GetRgb(const BYTE* row, int x, int& r, int& g, int& b) {
    if constexpr (S == Source::ZRGB) {
        const BYTE* p = row + 4 * x;
        r = p[1], g = p[2], b = p[3];
    } else if constexpr (S == Source::RGB0) {
        const BYTE* p = row + 4 * x;
        r = p[0], g = p[1], b = p[2];
    } else if constexpr (S == Source::ZBGR) {
        const BYTE* p = row + 4 * x;
        b = p[1], g = p[2], r = p[3];
    } else if constexpr (S == Source::BGR0) {
        const BYTE* p = row + 4 * x;
        b = p[0], g = p[1], r = p[2];
    } else if constexpr (S == Source::BGR24) {
        const BYTE* p = row + 3 * x;
        b = p[0], g = p[1], r = p[2];
    } else if constexpr (S == Source::R565) {
        const unsigned w = row[2 * x] | (unsigned(row[2 * x + 1]) << 8);
        // Narrow channels are widened by shifting left, so a 5-bit 31 becomes 248, not 255.
        r = int((w >> 11) & 31) << 3, g = int((w >> 5) & 63) << 2, b = int(w & 31) << 3;
    } else {
        const unsigned w = row[2 * x] | (unsigned(row[2 * x + 1]) << 8);
        r = int((w >> 10) & 31) << 3, g = int((w >> 5) & 31) << 3, b = int(w & 31) << 3;
    }
}

// Y, U and V samples of pixel x of a packed YUV row of width pixels (two
// bytes each). The last pixel of an odd row carries no V: its neighbour's is
// used, or the neutral 128 for a one-pixel row.
template <Source S>
inline void GetYuv(const BYTE* row, int x, int width, int& Y, int& U, int& V) {
    // pair is the byte offset of the 4-byte group that holds pixel x. Example: with width 3, pixel
    // 2 has pair 4 and 4 + 3 < 6 fails, so its V comes from the group before. Width 1 has no group
    // before, so V is 128.
    const int pair = (x / 2) * 4;
    const bool hasV = pair + 3 < 2 * width;
    if constexpr (S == Source::UYVY) {
        Y = row[2 * x + 1];
        U = row[pair];
        V = hasV ? row[pair + 2] : (pair >= 4 ? row[pair - 2] : 128);
    } else {
        Y = row[2 * x];
        U = row[pair + 1];
        V = hasV ? row[pair + 3] : (pair >= 4 ? row[pair - 1] : 128);
    }
}

template <Source S, bool Interlaced>
void PackedToYv12(BYTE* packed, int stride, BYTE* y, BYTE* u, BYTE* v, int yStride, int uvStride, int width,
                  int height, BOOL flip) {
    if (!packed || !y || !u || !v || width < 1 || height < 1) return;
    const BYTE* src = packed;
    // flip reads the source bottom row first; both the luma and the chroma pass go through this.
    auto srcRow = [&](int r) { return RowAt(src, flip ? height - 1 - r : r, stride); };
    for (int r = 0; r < height; ++r) {
        const BYTE* row = srcRow(r);
        BYTE* yo = RowAt(y, r, yStride);
        for (int x = 0; x < width; ++x) {
            if constexpr (IsYuvSource(S)) {
                int Y, U, V;
                GetYuv<S>(row, x, width, Y, U, V);
                yo[x] = BYTE(Y);
            } else {
                int R, G, B;
                GetRgb<S>(row, x, R, G, B);
                // Integer BT.601 studio-range luma: white gives (220 * 255) >> 8 + 16 = 235, and
                // black gives 16.
                yo[x] = BYTE(((66 * R + 129 * G + 25 * B) >> 8) + 16);
            }
        }
    }
    // Chroma: per 2 x 2 block; the block's rows come from one field when
    // interlaced. Blocks cut by the right or bottom edge count the pixels they
    // have as often as needed to make four.
    const int chromaRows = (height + 1) / 2;
    const int chromaCols = (width + 1) / 2;
    for (int cr = 0; cr < chromaRows; ++cr) {
        int r0, r1;
        if (Interlaced) {
            // Chroma rows 0, 1, 2 and 3 take source rows 0 and 2, 1 and 3, 4 and 6, and 5 and 7,
            // pairing rows of the same field.
            r0 = (cr / 2) * 4 + (cr & 1);
            r1 = r0 + 2;
            if (r0 >= height) r0 = 2 * cr;  // bottom rows that have no field partner
            // At the bottom r1 falls back to the row after r0, kept inside the picture: with
            // height 6, chroma row 2 takes rows 4 and 5.
            if (r1 >= height) r1 = std::min(r0 + 1, height - 1);
        } else {
            r0 = 2 * cr;
            // An odd last row is paired with itself.
            r1 = std::min(r0 + 1, height - 1);
        }
        const BYTE* rows[2] = {srcRow(r0), srcRow(r1)};
        BYTE* uo = RowAt(u, cr, uvStride);
        BYTE* vo = RowAt(v, cr, uvStride);
        for (int cc = 0; cc < chromaCols; ++cc) {
            const int x0 = 2 * cc;
            // An odd last column is counted twice, so every block sums four samples.
            const int x1 = std::min(x0 + 1, width - 1);
            if constexpr (IsYuvSource(S)) {
                int Y, U0, V0, U1, V1;
                // Packed YUV already carries chroma per pair: the two rows' samples at x0 are
                // averaged, rounding down, and Y is discarded.
                GetYuv<S>(rows[0], x0, width, Y, U0, V0);
                GetYuv<S>(rows[1], x0, width, Y, U1, V1);
                uo[cc] = BYTE((U0 + U1) >> 1);
                vo[cc] = BYTE((V0 + V1) >> 1);
            } else {
                int sr = 0, sg = 0, sb = 0;
                for (const BYTE* row : rows) {
                    for (int x : {x0, x1}) {
                        int R, G, B;
                        GetRgb<S>(row, x, R, G, B);
                        sr += R, sg += G, sb += B;
                    }
                }
                // Sums of four pixels, so >> 10 divides by 4 and by 256. Example, pure red: sr =
                // 1020 and the rest 0 give U = (-38760 >> 10) + 128 = 90 and V = (114240 >> 10) +
                // 128 = 239. Each set of factors sums to 0, so grey gives 128 for both.
                uo[cc] = BYTE(((-38 * sr - 74 * sg + 112 * sb) >> 10) + 128);
                vo[cc] = BYTE(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
            }
        }
    }
}

// Entry 0: the packed buffer receives a contiguous YV12 picture: Y rows of
// packedStride bytes, then V and U of (height / 2) rows of packedStride / 2.
void Yv12Copy(BYTE* packed, int stride, BYTE* y, BYTE* u, BYTE* v, int yStride, int uvStride, int width,
              int height, BOOL flip) {
    // The output's chroma rows are stride / 2 bytes apart.
    if (!packed || !y || !u || !v || width < 1 || height < 1 || stride < width) return;
    // Odd widths and heights drop the last chroma column and row. Example: 640 x 480 with stride
    // 640 puts V at 307200 and U at 307200 + 320 * 240 = 384000.
    const int cw = width / 2, ch = height / 2, cstride = stride / 2;
    BYTE* vDst = packed + static_cast<ptrdiff_t>(stride) * height;
    BYTE* uDst = vDst + static_cast<ptrdiff_t>(cstride) * ch;
    // flip reverses the source row order, for luma here and for chroma below.
    for (int r = 0; r < height; ++r)
        std::memcpy(RowAt(packed, r, stride), RowAt(y, flip ? height - 1 - r : r, yStride), size_t(width));
    // cw > 0 skips the chroma copies for a one-pixel-wide picture.
    for (int r = 0; r < ch && cw > 0; ++r) {
        const int s = flip ? ch - 1 - r : r;
        std::memcpy(RowAt(vDst, r, cstride), RowAt(v, s, uvStride), size_t(cw));
        std::memcpy(RowAt(uDst, r, cstride), RowAt(u, s, uvStride), size_t(cw));
    }
}

}  // namespace

// Indexed by converter number: 0 is the YV12 copy; 1-9 are YV12 to packed with interlaced chroma
// and 10-18 the same progressive; 19-27 are packed to YV12 from interlaced sources and 28-36
// progressive. Within each group of nine the order is UYVY, YUYV, ZRGB, RGB0, ZBGR, BGR0, BGR24,
// R565, R555.
ColorConvertFn g_ColorConverters[CC_COUNT] = {
    Yv12Copy,
    Yv12ToPacked<Packed::UYVY, true>,
    Yv12ToPacked<Packed::YUYV, true>,
    Yv12ToPacked<Packed::ZRGB, true>,
    Yv12ToPacked<Packed::RGB0, true>,
    Yv12ToPacked<Packed::ZBGR, true>,
    Yv12ToPacked<Packed::BGR0, true>,
    Yv12ToPacked<Packed::BGR24, true>,
    Yv12ToPacked<Packed::R565, true>,
    Yv12ToPacked<Packed::R555, true>,
    Yv12ToPacked<Packed::UYVY, false>,
    Yv12ToPacked<Packed::YUYV, false>,
    Yv12ToPacked<Packed::ZRGB, false>,
    Yv12ToPacked<Packed::RGB0, false>,
    Yv12ToPacked<Packed::ZBGR, false>,
    Yv12ToPacked<Packed::BGR0, false>,
    Yv12ToPacked<Packed::BGR24, false>,
    Yv12ToPacked<Packed::R565, false>,
    Yv12ToPacked<Packed::R555, false>,
    PackedToYv12<Source::UYVY, true>,
    PackedToYv12<Source::YUYV, true>,
    PackedToYv12<Source::ZRGB, true>,
    PackedToYv12<Source::RGB0, true>,
    PackedToYv12<Source::ZBGR, true>,
    PackedToYv12<Source::BGR0, true>,
    PackedToYv12<Source::BGR24, true>,
    PackedToYv12<Source::R565, true>,
    PackedToYv12<Source::R555, true>,
    PackedToYv12<Source::UYVY, false>,
    PackedToYv12<Source::YUYV, false>,
    PackedToYv12<Source::ZRGB, false>,
    PackedToYv12<Source::RGB0, false>,
    PackedToYv12<Source::ZBGR, false>,
    PackedToYv12<Source::BGR0, false>,
    PackedToYv12<Source::BGR24, false>,
    PackedToYv12<Source::R565, false>,
    PackedToYv12<Source::R555, false>,
};

void InitColorConverters() {
    // The lookup tables and the table of routines are constant data, built
    // before the program runs; nothing is left to do here.
}

// Progressive chroma. The const_casts only fit the shared signature: Yv12ToPacked reads the planes
// and writes only dst.
void Yv12ToBgr32(BYTE* dst, int dstStride, const BYTE* y, const BYTE* u, const BYTE* v, int yStride, int uvStride,
                 int width, int height, BOOL flip) {
    Yv12ToPacked<Packed::BGR0, false>(dst, dstStride, const_cast<BYTE*>(y), const_cast<BYTE*>(u),
                                      const_cast<BYTE*>(v), yStride, uvStride, width, height, flip);
}

// Never flips and uses progressive chroma; BGR4 and BGRA both get 0 as the fourth byte. YV12
// becomes one contiguous buffer laid out as by Yv12Copy, with dstStride as the luma stride.
// Unknown formats return FALSE and leave dst alone, but TRUE does not mean anything was written:
// the converters return early on null or empty input.
BOOL Yv12ToPixelFormat(int pixelFormat, BYTE* dst, int dstStride, const BYTE* y, const BYTE* u, const BYTE* v,
                       int yStride, int uvStride, int width, int height) {
    BYTE* py = const_cast<BYTE*>(y);
    BYTE* pu = const_cast<BYTE*>(u);
    BYTE* pv = const_cast<BYTE*>(v);
    switch (pixelFormat) {
    case PIXFMT_BGR4:
    case PIXFMT_BGRA:
        Yv12ToPacked<Packed::BGR0, false>(dst, dstStride, py, pu, pv, yStride, uvStride, width, height, FALSE);
        return TRUE;
    case PIXFMT_BGR3:
        Yv12ToPacked<Packed::BGR24, false>(dst, dstStride, py, pu, pv, yStride, uvStride, width, height, FALSE);
        return TRUE;
    case PIXFMT_R565:
        Yv12ToPacked<Packed::R565, false>(dst, dstStride, py, pu, pv, yStride, uvStride, width, height, FALSE);
        return TRUE;
    case PIXFMT_R555:
        Yv12ToPacked<Packed::R555, false>(dst, dstStride, py, pu, pv, yStride, uvStride, width, height, FALSE);
        return TRUE;
    case PIXFMT_YV12:
        Yv12Copy(dst, dstStride, py, pu, pv, yStride, uvStride, width, height, FALSE);
        return TRUE;
    default:
        return FALSE;
    }
}
