// The Penta library's output: the picture to show, the optional post-filter,
// and the writers for packed 4:2:2, planar 4:2:0 and four RGB depths (the
// RGB ones eight pixels at a time with SSE2, sixteen with AVX2 but for 24-bit
// pixels, which take SSSE3 shuffles there; all give the plain form's bytes).
#include <algorithm>
#include <cstring>

#include "media/mpeg4/PentaInternal.h"
#include "platform/SimdLevel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PENTA_AVX2_ROWS 1
#endif

namespace penta {

namespace {

// Saturates to the int16 range, the clamp _mm_adds_epi16 applies, so the plain and vector sums
// match byte for byte.
inline int16_t Sat(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline uint8_t ClampPixel(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// Truncates a to 16 bits, multiplies, and keeps the high half: _mm_mulhi_epi16 for one lane.
inline int MulHi(int a, int k) { return (int32_t(int16_t(a)) * k) >> 16; }

struct Rgb {
    uint8_t r, g, b;
};

// Fixed point YUV to RGB: samples times 8, then the high half of their
// products with these (1/8192 steps), for the plain and the vector forms.
constexpr int16_t kYScale = 9576, kCrToR = 13123, kCbToG = -3218, kCrToG = -6686, kCbToB = 16591;
// Luma black level and chroma midpoint, subtracted before scaling.
constexpr int16_t kYBlack = 16, kChromaZero = 128;

// Luma below 16 counts as 16. Example: y=235 gives (219*8)*9576 = 16777152, >>16 = 255. With
// u=v=128 both chroma terms are zero, so all three channels are 255.
inline Rgb Convert(int y, int u, int v) {
    const int yy = MulHi(std::max(y - kYBlack, 0) * 8, kYScale);
    const int uu = (u - kChromaZero) * 8, vv = (v - kChromaZero) * 8;
    return {ClampPixel(Sat(yy + MulHi(vv, kCrToR))),
            ClampPixel(Sat(yy + Sat(MulHi(uu, kCbToG) + MulHi(vv, kCrToG)))),
            ClampPixel(Sat(yy + MulHi(uu, kCbToB)))};
}

// Walks the source rows in the writer's order: top-down for a positive
// height, bottom-up for a negative one; the chroma row moves after every
// odd row counted from the first row written.
struct RowWalk {
    const uint8_t *y, *cb, *cr;
    int yStep, cStep, rows;
    // A negative height starts at the last luma row and at chroma row rows/2-1 (at least 0), with
    // negative steps. Example: height -4 starts at luma row 3 and chroma row 1.
    RowWalk(const uint8_t* y0, int yPitch, const uint8_t* cb0, const uint8_t* cr0, int cPitch, int height) {
        rows = height < 0 ? -height : height;
        if (height < 0) {
            y = y0 + (rows - 1) * yPitch;
            const int c = rows / 2 - 1 < 0 ? 0 : rows / 2 - 1;
            cb = cb0 + c * cPitch;
            cr = cr0 + c * cPitch;
            yStep = -yPitch;
            cStep = -cPitch;
        } else {
            y = y0, cb = cb0, cr = cr0;
            yStep = yPitch;
            cStep = cPitch;
        }
    }
    // j is the row just written; chroma advances only after odd ones. For 4 rows top-down, rows 0
    // and 1 read chroma row 0, and rows 2 and 3 read chroma row 1.
    void Next(int j) {
        y += yStep;
        if (j & 1) cb += cStep, cr += cStep;
    }
};

// Bytes B, G, R, then a zero fourth byte.
void PutRgb32(uint8_t* d, Rgb c) { d[0] = c.b, d[1] = c.g, d[2] = c.r, d[3] = 0; }
void PutRgb24(uint8_t* d, Rgb c) { d[0] = c.b, d[1] = c.g, d[2] = c.r; }
// Low byte first, so 16-bit pixels are little-endian whatever the host order.
void PutWord(uint8_t* d, unsigned w) { d[0] = uint8_t(w), d[1] = uint8_t(w >> 8); }
// Five bits per channel with red at bits 10-14; bit 15 stays zero.
void PutRgb555(uint8_t* d, Rgb c) { PutWord(d, ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)); }
// Green keeps six bits and red moves to bits 11-15.
void PutRgb565(uint8_t* d, Rgb c) { PutWord(d, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

// One row of pixels (a multiple of 8), each chroma sample serving two.
using RgbRow = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d, int pixels);

// Reference converter for every depth; pixel i reads chroma sample i/2.
template <int Bpp, void (*Put)(uint8_t*, Rgb)>
void RgbRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d, int pixels) {
    for (int i = 0; i < pixels; ++i) Put(d + i * Bpp, Convert(y[i], cb[i / 2], cr[i / 2]));
}

#if defined(__SSE2__)

// Eight pixels in 16-bit lanes, as Convert does them one at a time: the
// high-half multiplies and saturating adds are the same operations.
struct Rgb8 {
    __m128i r, g, b;  // clamped to 0..255, one per 16-bit lane
};

// Reads 8 luma bytes and 4 bytes of each chroma plane.
inline Rgb8 Convert8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
    const __m128i z = _mm_setzero_si128();
    __m128i yy = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), z);
    // Convert's steps on 8 lanes: subtract 16, clamp at zero with a signed max, multiply by 8,
    // take the high half with kYScale.
    yy = _mm_mulhi_epi16(_mm_slli_epi16(_mm_max_epi16(_mm_sub_epi16(yy, _mm_set1_epi16(kYBlack)), z), 3),
                         _mm_set1_epi16(kYScale));
    auto chroma = [z](const uint8_t* c) {
        int32_t four;
        std::memcpy(&four, c, 4);
        const __m128i v = _mm_cvtsi32_si128(four);
        // Unpacking a vector with itself repeats each byte, so lanes hold c0,c0,c1,c1,... as
        // cb[i/2] does in the plain form.
        const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, v), z);
        return _mm_slli_epi16(_mm_sub_epi16(pairs, _mm_set1_epi16(kChromaZero)), 3);
    };
    const __m128i uu = chroma(cb), vv = chroma(cr);
    const __m128i r = _mm_adds_epi16(yy, _mm_mulhi_epi16(vv, _mm_set1_epi16(kCrToR)));
    const __m128i g = _mm_adds_epi16(yy, _mm_adds_epi16(_mm_mulhi_epi16(uu, _mm_set1_epi16(kCbToG)),
                                                        _mm_mulhi_epi16(vv, _mm_set1_epi16(kCrToG))));
    const __m128i b = _mm_adds_epi16(yy, _mm_mulhi_epi16(uu, _mm_set1_epi16(kCbToB)));
    // packus saturates to 0..255 as ClampPixel does; the bytes are then widened back to 16-bit
    // lanes for packing.
    auto clamp = [z](__m128i v) { return _mm_unpacklo_epi8(_mm_packus_epi16(v, v), z); };
    return {clamp(r), clamp(g), clamp(b)};
}

// B, G, R, 0 of eight pixels in two registers.
inline void Bgr0(const Rgb8& c, __m128i* lo, __m128i* hi) {
    // Each 16-bit lane gets B in its low byte and G in its high byte. Interleaving with R, whose
    // high byte is zero, gives 32-bit B,G,R,0 words: pixels 0-3 in lo and 4-7 in hi.
    const __m128i bg = _mm_or_si128(c.b, _mm_slli_epi16(c.g, 8));
    *lo = _mm_unpacklo_epi16(bg, c.r);
    *hi = _mm_unpackhi_epi16(bg, c.r);
}

void Rgb32RowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d, int pixels) {
    // There is no tail loop, so pixels must be a multiple of 8; each step writes 32 bytes.
    for (int i = 0; i < pixels; i += 8, d += 32) {
        __m128i lo, hi;
        Bgr0(Convert8(y + i, cb + i / 2, cr + i / 2), &lo, &hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), hi);
    }
}

void Rgb24RowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d, int pixels) {
    // Aligned scratch, since _mm_store_si128 needs 16-byte alignment.
    alignas(16) uint8_t t[32];
    for (int i = 0; i < pixels; i += 8, d += 24) {
        __m128i lo, hi;
        Bgr0(Convert8(y + i, cb + i / 2, cr + i / 2), &lo, &hi);
        _mm_store_si128(reinterpret_cast<__m128i*>(t), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(t + 16), hi);
        // Keeps the first three bytes of each 4-byte pixel and drops the zero.
        for (int k = 0; k < 8; ++k) std::memcpy(d + 3 * k, t + 4 * k, 3);
    }
}

template <bool Green6>
void Rgb16RowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d, int pixels) {
    const __m128i top5 = _mm_set1_epi16(0xF8), top6 = _mm_set1_epi16(0xFC);
    for (int i = 0; i < pixels; i += 8, d += 16) {
        const Rgb8 c = Convert8(y + i, cb + i / 2, cr + i / 2);
        // (r & 0xF8) << 7 equals (r >> 3) << 10, and << 8 equals (r >> 3) << 11: the positions
        // PutRgb555 and PutRgb565 use.
        const __m128i r = _mm_slli_epi16(_mm_and_si128(c.r, top5), Green6 ? 8 : 7);
        const __m128i g = Green6 ? _mm_slli_epi16(_mm_and_si128(c.g, top6), 3) : _mm_slli_epi16(_mm_and_si128(c.g, top5), 2);
        const __m128i w = _mm_or_si128(_mm_or_si128(r, g), _mm_srli_epi16(c.b, 3));
        // Lanes are stored little-endian, the byte order PutWord gives.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w);
    }
}

#endif

#if defined(PENTA_AVX2_ROWS)

// Sixteen pixels at once: Convert8's operations on 256-bit registers, the
// clamp to 0..255 kept in the 16-bit lanes.
struct Rgb16 {
    __m256i r, g, b;
};

__attribute__((target("avx2"))) inline __m256i Chroma16(const uint8_t* c) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    // Eight chroma bytes serve 16 pixels; self-unpacking doubles each sample before widening.
    const __m256i pairs = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v, v));
    return _mm256_slli_epi16(_mm256_sub_epi16(pairs, _mm256_set1_epi16(kChromaZero)), 3);
}

__attribute__((target("avx2"))) inline __m256i Clamp16(__m256i v) {
    // A signed max and min give the values packus saturation gives in Convert8, kept in 16-bit
    // lanes.
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

__attribute__((target("avx2"))) inline void Convert16(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, Rgb16* c) {
    const __m256i z = _mm256_setzero_si256();
    // Sixteen luma bytes, each widened to a 16-bit lane.
    __m256i yy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    yy = _mm256_max_epi16(_mm256_sub_epi16(yy, _mm256_set1_epi16(kYBlack)), z);
    yy = _mm256_mulhi_epi16(_mm256_slli_epi16(yy, 3), _mm256_set1_epi16(kYScale));
    const __m256i uu = Chroma16(cb), vv = Chroma16(cr);
    c->r = Clamp16(_mm256_adds_epi16(yy, _mm256_mulhi_epi16(vv, _mm256_set1_epi16(kCrToR))));
    c->g = Clamp16(_mm256_adds_epi16(yy, _mm256_adds_epi16(_mm256_mulhi_epi16(uu, _mm256_set1_epi16(kCbToG)),
                                                           _mm256_mulhi_epi16(vv, _mm256_set1_epi16(kCrToG)))));
    c->b = Clamp16(_mm256_adds_epi16(yy, _mm256_mulhi_epi16(uu, _mm256_set1_epi16(kCbToB))));
}

__attribute__((target("avx2"))) void Rgb32RowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d,
                                                  int pixels) {
    // Whole groups of 16 take this path. Callers pass multiples of 8, so the rest is 0 or 8 pixels
    // for the SSE2 row; 40 pixels give 32 here and 8 there.
    const int wide = pixels & ~15;
    for (int i = 0; i < wide; i += 16, d += 64) {
        Rgb16 c;
        Convert16(y + i, cb + i / 2, cr + i / 2, &c);
        const __m256i bg = _mm256_or_si256(c.b, _mm256_slli_epi16(c.g, 8));
        // each 128-bit lane interleaves its own eight pixels
        const __m256i lo = _mm256_unpacklo_epi16(bg, c.r), hi = _mm256_unpackhi_epi16(bg, c.r);
        // The 16-bit unpacks work inside each 128-bit lane, so lo holds pixels 0-3 and 8-11 and hi
        // holds 4-7 and 12-15. Selector 0x20 joins the low lanes (pixels 0-7) and 0x31 the high
        // lanes (pixels 8-15).
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (wide < pixels) Rgb32RowSse2(y + wide, cb + wide / 2, cr + wide / 2, d, pixels - wide);
}

// 24-bit pixels from the 32-bit ones with byte shuffles: SSSE3, which every
// AVX2 processor has, so it serves the AVX2 level.
__attribute__((target("ssse3"))) void Rgb24RowSsse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d,
                                                    int pixels) {
    // Keeps B, G and R of each 4-byte pixel and skips each fourth byte; -1 entries yield zero.
    const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int i = 0; i < pixels; i += 8, d += 24) {
        __m128i lo, hi;
        Bgr0(Convert8(y + i, cb + i / 2, cr + i / 2), &lo, &hi);
        const __m128i a = _mm_shuffle_epi8(lo, pick), b = _mm_shuffle_epi8(hi, pick);
        // The first 16 bytes are a's 12 plus b's first 4, shifted up by 12. The last 8 bytes are
        // the rest of b: 24 bytes for 8 pixels.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(b, 4));
    }
}

template <bool Green6>
__attribute__((target("avx2"))) void Rgb16RowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* d,
                                                  int pixels) {
    const __m256i top5 = _mm256_set1_epi16(0xF8), top6 = _mm256_set1_epi16(0xFC);
    const int wide = pixels & ~15;
    for (int i = 0; i < wide; i += 16, d += 32) {
        Rgb16 c;
        Convert16(y + i, cb + i / 2, cr + i / 2, &c);
        // Same bit packing as Rgb16RowSse2, 16 pixels and 32 bytes per step.
        const __m256i r = _mm256_slli_epi16(_mm256_and_si256(c.r, top5), Green6 ? 8 : 7);
        const __m256i g = Green6 ? _mm256_slli_epi16(_mm256_and_si256(c.g, top6), 3)
                                 : _mm256_slli_epi16(_mm256_and_si256(c.g, top5), 2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm256_or_si256(_mm256_or_si256(r, g), _mm256_srli_epi16(c.b, 3)));
    }
    if (wide < pixels) Rgb16RowSse2<Green6>(y + wide, cb + wide / 2, cr + wide / 2, d, pixels - wide);
}

#endif

template <int Bpp>
void WriteRgb(const uint8_t* y, int yPitch, const uint8_t* cb, const uint8_t* cr, int cPitch, uint8_t* dst, int width,
              int height, int stride, RgbRow row) {
    RowWalk walk(y, yPitch, cb, cr, cPitch, height);
    // Every row converter needs a multiple of 8, so width 100 writes 96 pixels per row and leaves
    // the last 4 columns untouched.
    const int pixels = (width / 8) * 8;
    // Output rows run from 0 upward while the walk gives source rows in its own order, so a
    // negative height flips the picture vertically. stride counts pixels, so row j starts
    // j*stride*Bpp bytes in.
    for (int j = 0; j < walk.rows; ++j, walk.Next(j - 1))
        row(walk.y, walk.cb, walk.cr, dst + size_t(j) * size_t(stride) * Bpp, pixels);
}

// The row converter of the processor level in use.
RgbRow PickRow(RgbRow plain, RgbRow sse2, RgbRow avx2 = nullptr) {
    const lumivo::SimdLevel level = lumivo::ActiveSimdLevel();
    // A null converter is skipped, falling back to the next level and finally to the plain form.
    if (avx2 && level >= lumivo::SimdLevel::Avx2) return avx2;
    if (sse2 && level >= lumivo::SimdLevel::Sse2) return sse2;
    return plain;
}

#if !defined(__SSE2__)
// Without SSE2 these names are null converters, so the writers below still compile and PickRow
// passes over them.
constexpr RgbRow Rgb32RowSse2 = nullptr, Rgb24RowSse2 = nullptr;
template <bool>
constexpr RgbRow Rgb16RowSse2 = nullptr;
#endif
#if !defined(PENTA_AVX2_ROWS)
// Likewise null without the AVX2 rows, leaving SSE2 or plain.
constexpr RgbRow Rgb32RowAvx2 = nullptr, Rgb24RowSsse3 = nullptr;
template <bool>
constexpr RgbRow Rgb16RowAvx2 = nullptr;
#endif

void WriterRgb32(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                 int s) {
    WriteRgb<4>(y, yp, cb, cr, cp, d, w, h, s, PickRow(RgbRowPlain<4, PutRgb32>, Rgb32RowSse2, Rgb32RowAvx2));
}
void WriterRgb24(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                 int s) {
    // The SSSE3 24-bit converter fills the AVX2 slot.
    WriteRgb<3>(y, yp, cb, cr, cp, d, w, h, s, PickRow(RgbRowPlain<3, PutRgb24>, Rgb24RowSse2, Rgb24RowSsse3));
}
void WriterRgb555(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                  int s) {
    WriteRgb<2>(y, yp, cb, cr, cp, d, w, h, s, PickRow(RgbRowPlain<2, PutRgb555>, Rgb16RowSse2<false>, Rgb16RowAvx2<false>));
}
void WriterRgb565(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                  int s) {
    WriteRgb<2>(y, yp, cb, cr, cp, d, w, h, s, PickRow(RgbRowPlain<2, PutRgb565>, Rgb16RowSse2<true>, Rgb16RowAvx2<true>));
}

template <bool Uyvy>
void WritePacked(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* dst, int w, int h,
                 int stride) {
    RowWalk walk(y, yp, cb, cr, cp, h);
    // Only an even number of rows is written: 5 rows write 4.
    const int rows = (walk.rows / 2) * 2;
    for (int j = 0; j < rows; ++j, walk.Next(j - 1)) {
        uint8_t* d = dst + size_t(j) * size_t(stride) * 2;
        // Each 4 output bytes hold two pixels sharing one chroma pair; an odd width drops its last
        // column.
        for (int i = 0; i < w / 2; ++i, d += 4) {
            const uint8_t y0 = walk.y[2 * i], y1 = walk.y[2 * i + 1], u = walk.cb[i], v = walk.cr[i];
            if (Uyvy)
                d[0] = u, d[1] = y0, d[2] = v, d[3] = y1;
            else
                d[0] = y0, d[1] = u, d[2] = y1, d[3] = v;
        }
    }
}

void WriterYuyv(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                int s) {
    WritePacked<false>(y, yp, cb, cr, cp, d, w, h, s);
}
void WriterUyvy(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                int s) {
    WritePacked<true>(y, yp, cb, cr, cp, d, w, h, s);
}

void WriterYv12(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* dst, int w, int h,
                int stride) {
    const int rows = h < 0 ? -h : h;
    const size_t lumaBytes = size_t(stride) * size_t(rows);
    uint8_t* dCr = dst + lumaBytes;
    // Cr follows the luma plane and Cb comes a quarter-plane later. Example: stride 640 with 480
    // rows puts Cr at byte 307200 and Cb at 384000.
    uint8_t* dCb = dst + lumaBytes * 5 / 4;
    RowWalk walk(y, yp, cb, cr, cp, h);
    for (int j = 0; j < rows; ++j, walk.Next(j - 1)) {
        std::memcpy(dst + size_t(j) * size_t(stride), walk.y, size_t(w));
        // Chroma rows come from even output rows at half the stride; the j/2 < rows/2 test keeps
        // an odd height from writing past the quarter-planes.
        if (!(j & 1) && j / 2 < rows / 2) {
            std::memcpy(dCr + size_t(j / 2) * size_t(stride / 2), walk.cr, size_t(w / 2));
            std::memcpy(dCb + size_t(j / 2) * size_t(stride / 2), walk.cb, size_t(w / 2));
        }
    }
}

}  // namespace

// Both orientations of an RGB depth share one writer, and direction's sign picks between them. An
// unknown format gives null, which WriteOutput treats as nothing to write.
Writer WriterFor(int32_t format) {
    switch (format) {
    case PENTA_FMT_YUYV:
        return WriterYuyv;
    case PENTA_FMT_UYVY:
        return WriterUyvy;
    case PENTA_FMT_YV12:
        return WriterYv12;
    case PENTA_FMT_RGB32_BOTTOMUP:
    case PENTA_FMT_RGB32:
        return WriterRgb32;
    case PENTA_FMT_RGB24_BOTTOMUP:
    case PENTA_FMT_RGB24:
        return WriterRgb24;
    case PENTA_FMT_RGB555_BOTTOMUP:
    case PENTA_FMT_RGB555:
        return WriterRgb555;
    case PENTA_FMT_RGB565_BOTTOMUP:
    case PENTA_FMT_RGB565:
        return WriterRgb565;
    default:
        return nullptr;
    }
}

void SelectWriter(Context* ctx, int32_t format) {
    // A format outside this range keeps the earlier writer, but direction is still recomputed: -1
    // in the bottom-up range, 1 otherwise.
    if (format >= PENTA_FMT_YUYV && format <= PENTA_FMT_RGB565) ctx->writer = format;
    ctx->direction = (format >= PENTA_FMT_RGB32_BOTTOMUP && format <= PENTA_FMT_RGB565_BOTTOMUP) ? -1 : 1;
}

void WriteOutput(uint8_t* output, int32_t stride, int32_t writeOutput) {
    Context* c = g_penta.ctx;
    // B pictures, and any picture while refHold is set, show cur; otherwise fwd is shown.
    const Picture& pic = (c->vop.codingType == VOP_B || c->refHold) ? g_penta.cur : g_penta.fwd;
    if (!writeOutput || !output) return;
    const Writer writer = WriterFor(c->writer);
    if (!writer) return;
    // the stream's size, kept within the planes and the caller's buffer
    const int w = std::min(c->picWidth, c->openWidth), h = std::min(c->picHeight, c->openHeight);
    // Nothing is written for an empty size or a stride narrower than the width.
    if (w <= 0 || h <= 0 || stride < w) return;
    // Runs only when enabled and the filter buffers exist. The filter reads the picture at the
    // luma pitch and writes planes at openWidth pitch, chroma at half, which the writer then
    // reads.
    if (c->postFilterOn && g_penta.pfY) {
        const uint8_t* const src[3] = {pic.y0, pic.cb0, pic.cr0};
        uint8_t* const dst[3] = {g_penta.pfY, g_penta.pfCb, g_penta.pfCr};
        PentaPostFilter(src, c->lumaPitch, dst, c->openWidth, c->openWidth, c->openHeight, &c->quantMap[0][0],
                        kQuantMapRow, c->postFilterMask);
        writer(g_penta.pfY, c->openWidth, g_penta.pfCb, g_penta.pfCr, c->openWidth / 2, output, w,
               c->direction * h, stride);
        return;
    }
    // direction*h passes a negative height for bottom-up formats.
    writer(pic.y0, c->lumaPitch, pic.cb0, pic.cr0, c->chromaPitch, output, w, c->direction * h, stride);
}

}  // namespace penta
