// The Penta library's motion-compensation kernels: plain forms and SSE2
// forms, which every x86-64 processor has, giving the same bytes.
#include "media/mpeg4/PentaMc.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace penta {

namespace {

// Case: 0 copy, 1 horizontal, 2 vertical, 3 both.
template <int W, int Case, int Rc, bool Average>
void McPlain(const uint8_t* s, uint8_t* d, int pitch, int rows) {
    // Source and destination step by the same pitch. Cases 1 and 3 read one sample past the
    // block's right edge, and cases 2 and 3 read one row past its last row, so the source needs
    // that margin.
    for (int r = 0; r < rows; ++r, s += pitch, d += pitch) {
        for (int i = 0; i < W; ++i) {
            int p;
            // Case is a template constant, so each instance keeps only one branch. Rounding type 1
            // drops the +1: a horizontal 3 and 4 give 4 with Rc 0 and 3 with Rc 1.
            if (Case == 0)
                p = s[i];
            else if (Case == 1)
                p = (s[i] + s[i + 1] + 1 - Rc) >> 1;
            else if (Case == 2)
                p = (s[i] + s[i + pitch] + 1 - Rc) >> 1;
            else
                p = (s[i] + s[i + 1] + s[i + pitch] + s[i + pitch + 1] + 2 - Rc) >> 2;
            // The averaging form rounds up the mean of the prediction and what the destination
            // holds. For example, p 10 over 13 gives 12, the same as _mm_avg_epu8.
            d[i] = uint8_t(Average ? (p + d[i] + 1) >> 1 : p);
        }
    }
}

// Entry n of the table, in McKernels' order: [average][width 16][slot],
// slot 0 the copy, 1-3 the half-sample cases with rounding type 0, 4-6 with 1.
template <template <int, int, int, bool> class K, int N>
constexpr McKernel Entry() {
    // Decomposes N back into its indices. For example, N 23 gives slot 2, width 16 since 23 / 7 is
    // odd, vertical case 2, rounding type 0, and averaging since 23 / 14 is 1.
    constexpr int slot = N % 7;
    constexpr int width = (N / 7) % 2 ? 16 : 8, halfCase = slot == 0 ? 0 : (slot - 1) % 3 + 1, rc = slot / 4;
    return K<width, halfCase, rc, (N / 14) != 0>::Run;
}

template <template <int, int, int, bool> class K, int... N>
constexpr McKernels Table(std::integer_sequence<int, N...>) {
    // The fold expression assigns all 28 entries at compile time. It indexes with the same
    // decomposition of N as Entry, so each slot gets the matching function.
    McKernels t{};
    ((t.k[N / 14][(N / 7) % 2][N % 7] = Entry<K, N>()), ...);
    return t;
}

template <template <int, int, int, bool> class K>
constexpr McKernels Table() {
    return Table<K>(std::make_integer_sequence<int, 2 * 2 * 7>());
}

template <int W, int Case, int Rc, bool Average>
struct Plain {
    static void Run(const uint8_t* s, uint8_t* d, int pitch, int rows) { McPlain<W, Case, Rc, Average>(s, d, pitch, rows); }
};

constexpr McKernels kPlain = Table<Plain>();

#if defined(__SSE2__)

template <int W>
inline __m128i Load(const uint8_t* p) {
    return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(uint8_t* p, __m128i v) {
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + 1 - rc) >> 1 per byte: the rounding-up average, less one where
// the sum is odd for rounding type 1.
template <int Rc>
inline __m128i Half(__m128i a, __m128i b) {
    // _mm_avg_epu8 gives (a + b + 1) >> 1. The low bit of a ^ b is 1 exactly when a + b is odd,
    // the only case where the two roundings differ: 3 and 4 give 4, less 1 is 3.
    const __m128i up = _mm_avg_epu8(a, b);
    return Rc ? _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1))) : up;
}

// (a + b + c + d + 2 - rc) >> 2 per byte, in 16-bit lanes.
template <int Rc>
inline __m128i Quarter(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Four bytes sum to at most 1020, so the sums are widened to 16 bits. After the shift every
    // lane is at most 255, so the pack never saturates.
    const __m128i z = _mm_setzero_si128(), bias = _mm_set1_epi16(short(2 - Rc));
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, bias), 2), _mm_srli_epi16(_mm_add_epi16(hi, bias), 2));
}

template <int W, int Case, int Rc, bool Average>
struct Sse2 {
    static void Run(const uint8_t* s, uint8_t* d, int pitch, int rows) {
        auto put = [d](int r, int pitchD, __m128i p) {
            uint8_t* q = d + r * pitchD;
            Store<W>(q, Average ? _mm_avg_epu8(p, Load<W>(q)) : p);
        };
        if (Case == 0) {
            for (int r = 0; r < rows; ++r) put(r, pitch, Load<W>(s + r * pitch));
        } else if (Case == 1) {
            for (int r = 0; r < rows; ++r) put(r, pitch, Half<Rc>(Load<W>(s + r * pitch), Load<W>(s + r * pitch + 1)));
        } else if (Case == 2) {
            // Each source row is loaded once, since the row below becomes the top of the next
            // output row. The loop reads row rows, one past the block.
            __m128i a = Load<W>(s);
            for (int r = 0; r < rows; ++r) {
                const __m128i b = Load<W>(s + (r + 1) * pitch);
                put(r, pitch, Half<Rc>(a, b));
                a = b;
            }
        } else {
            __m128i a = Load<W>(s), b = Load<W>(s + 1);
            for (int r = 0; r < rows; ++r) {
                const uint8_t* next = s + (r + 1) * pitch;
                const __m128i c = Load<W>(next), e = Load<W>(next + 1);
                put(r, pitch, Quarter<Rc>(a, b, c, e));
                a = c;
                b = e;
            }
        }
    }
};

constexpr McKernels kSse2 = Table<Sse2>();

#endif

}  // namespace

// Returns the SSE2 table only in an SSE2 build at level Sse2 or above, and the plain table
// otherwise; both give the same bytes.
const McKernels& McKernelsFor(lumivo::SimdLevel level) {
#if defined(__SSE2__)
    if (level >= lumivo::SimdLevel::Sse2) return kSse2;
#endif
    (void)level;
    return kPlain;
}

}  // namespace penta
