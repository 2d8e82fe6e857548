// Imaging primitives: the inverse DCT (against libavcodec's integer IDCT, its
// reduced forms, IEEE 1180 accuracy), inverse quantisation, interpolation and
// the coefficient code tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "media/mpeg4/Mpeg4Primitives.h"
#include "media/mpeg4/Mpeg4Vlc.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace mpeg4;

namespace {

// Copies the 64 coefficients (128 bytes) into the output and transforms that copy in place, so the
// caller's input block stays intact for comparison.
void FullIdct(const int16_t* in, int16_t* out) {
    std::memcpy(out, in, 128);
    Idct8x8InPlace(out);
}

// Runs 200000 random sparse and dense blocks through both transforms. The test passes only if
// every output sample of every block matches libavcodec's integer IDCT exactly.
TEST(Idct, EqualsReferenceIntegerIdctOnRandomBlocks) {
    AVDCT* d = avcodec_dct_alloc();
    ASSERT_NE(d, nullptr);
    // The transform choice has to be set before avcodec_dct_init, which picks the idct function
    // and its coefficient permutation from it.
    av_opt_set_int(d, "idct", FF_IDCT_INT, 0);
    ASSERT_EQ(avcodec_dct_init(d), 0);
    std::mt19937 rng(11);
    int mismatches = 0;
    for (int t = 0; t < 200000; ++t) {
        int16_t c[64] = {};
        // Cycles the coefficient magnitude by trial: t % 3 == 0 gives 4096 (values -2048..2047), 1
        // gives 256 (-128..127), 2 gives 16 (-8..7).
        const int range = (t % 3 == 0) ? 4096 : (t % 3 == 1 ? 256 : 16);
        const int n = 1 + int(rng() % 12);
        for (int k = 0; k < n; ++k) {
            // Odd trials scatter coefficients over the whole block. Even trials keep them in the
            // top-left 4x4, since pos = column 0..3 plus 8 * row 0..3, which exercises the
            // low-frequency cases.
            const int pos = (t & 1) ? int(rng() % 64) : int(rng() % 4 + 8 * (rng() % 4));
            c[pos] = int16_t(int(rng() % range) - range / 2);
        }
        // Every eleventh trial overwrites all 64 coefficients, so fully dense blocks are covered
        // as well.
        if (t % 11 == 0)
            for (auto& v : c) v = int16_t(int(rng() % range) - range / 2);
        alignas(16) int16_t ref[64] = {};
        // The reference takes its input in its own coefficient order, so each natural-order
        // coefficient is scattered through idct_permutation. The output is then compared directly
        // with ours.
        for (int i = 0; i < 64; ++i) ref[d->idct_permutation[i]] = c[i];
        d->idct(ref);
        int16_t ours[64];
        FullIdct(c, ours);
        // Counts whole blocks that differ in any sample, not individual samples.
        if (std::memcmp(ours, ref, sizeof ours) != 0) ++mismatches;
    }
    // Releases the context returned by avcodec_dct_alloc; the ASSERTs above return before this
    // point if allocation or init fails.
    av_free(d);
    EXPECT_EQ(mismatches, 0);
}

// For each trial and each size 1, 2 and 4, only the top-left size x size coefficients can be
// non-zero. Each reduced transform must reproduce the full one bit for bit.
TEST(Idct, ReducedFormsEqualFullTransform) {
    std::mt19937 rng(5);
    for (int t = 0; t < 50000; ++t) {
        for (int size : {1, 2, 4}) {
            int16_t c[64] = {};
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (rng() % 3) c[8 * y + x] = int16_t(int(rng() % 4096) - 2048);
            int16_t full[64], reduced[64];
            FullIdct(c, full);
            std::memcpy(reduced, c, sizeof c);
            if (size == 1) {
                // A DC-only block becomes flat at (c0 + 4) >> 3. For example, c0 = 100 gives 104
                // >> 3 = 13, and c0 = -100 gives -96 >> 3 = -12, because the shift floors.
                for (auto& v : reduced) v = int16_t((c[0] + 4) >> 3);
            } else if (size == 2) {
                Idct8x8InPlace2x2(reduced);
            } else {
                Idct8x8InPlace4x4(reduced);
            }
            ASSERT_EQ(std::memcmp(full, reduced, sizeof full), 0) << "size " << size << " trial " << t;
            // the clipped form with a row hint gives the clipped full result
            int16_t hinted[64];
            std::memcpy(hinted, c, sizeof c);
            uint8_t px[64];
            // The row hint is the size of the non-zero area. Output is written as 8-bit samples
            // with a stride of 8 and must equal the full result clamped to 0..255.
            Idct8x8To8uRows(hinted, size, px, 8);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(px[i], std::clamp<int>(full[i], 0, 255));
        }
    }
}

// IEEE 1180-1990: random blocks, forward DCT in double precision, then the
// integer inverse against the exact one.
// The vector column pass gives what the scalar pass gives, on every pattern
// of non-zero odd inputs that the transform corrects for.
TEST(Idct, VectorColumnsEqualScalarColumns) {
    // Compares the vector path of Idct8x8InPlace against Idct8x8InPlaceScalar on identical copies
    // of each random block.
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        alignas(16) int16_t a[64] = {}, b[64];
        const int count = 1 + int(rng() % 12);
        // Alternates small magnitudes (-64..63) with large ones (-2048..2047) by round.
        const int range = round % 2 ? 2048 : 64;
        for (int k = 0; k < count; ++k) a[rng() % 64] = int16_t(int(rng() % (2 * range)) - range);
        if (round % 3 == 0)  // a single column's odd pattern
            for (int r : {1, 3, 5, 7}) a[8 * r + 2] = int16_t(rng() % 2 ? int(rng() % 600) - 300 : 0);
        std::memcpy(b, a, sizeof a);
        Idct8x8InPlace(a);
        Idct8x8InPlaceScalar(b);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "round " << round;
    }
}

TEST(Idct, MeetsIeee1180Accuracy) {
    double cosTab[8][8];
    // Orthonormal DCT basis: the k = 0 row is scaled by sqrt(1/8) and all other rows by 1/2, so
    // fdct and idct below are exact inverses in double precision.
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            cosTab[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * M_PI / 16);
    // Separable forward transform: rows into tmp first, then columns of tmp into out.
    auto fdct = [&](const double* in, double* out) {
        double tmp[64];
        for (int y = 0; y < 8; ++y)
            for (int k = 0; k < 8; ++k) {
                double s = 0;
                for (int n = 0; n < 8; ++n) s += cosTab[k][n] * in[8 * y + n];
                tmp[8 * y + k] = s;
            }
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 8; ++k) {
                double s = 0;
                for (int n = 0; n < 8; ++n) s += cosTab[k][n] * tmp[8 * n + x];
                out[8 * k + x] = s;
            }
    };
    // Exact inverse, using the same table with the roles of k and n swapped, again rows then
    // columns.
    auto idct = [&](const double* in, double* out) {
        double tmp[64];
        for (int y = 0; y < 8; ++y)
            for (int n = 0; n < 8; ++n) {
                double s = 0;
                for (int k = 0; k < 8; ++k) s += cosTab[k][n] * in[8 * y + k];
                tmp[8 * y + n] = s;
            }
        for (int x = 0; x < 8; ++x)
            for (int n = 0; n < 8; ++n) {
                double s = 0;
                for (int k = 0; k < 8; ++k) s += cosTab[k][n] * tmp[8 * k + x];
                out[8 * n + x] = s;
            }
    };
    struct Range { int lo, hi; };
    // Sample ranges of -256..255, -5..5 and -300..300, each run with both signs, give six measured
    // runs of 10000 blocks.
    for (Range r : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
        for (int sign : {1, -1}) {
            // The generator restarts for each sign, so the negated run sees the same magnitudes as
            // the positive one.
            uint32_t randx = 1;
            auto rnd = [&](int L, int H) {
                randx = randx * 1103515245u + 12345u;
                // Maps the 31-bit state onto 0..L+H and subtracts L, giving integers in -L..H.
                const double x = double(randx & 0x7FFFFFFE) / double(0x7FFFFFFF) * (L + H + 1);
                return long(x) - L;
            };
            double sumErr[64] = {}, sumSq[64] = {};
            int peak = 0;
            const int blocks = 10000;
            for (int b = 0; b < blocks; ++b) {
                double px[64], f[64];
                for (auto& v : px) v = double(rnd(r.lo, r.hi) * sign);
                fdct(px, f);
                int16_t c[64];
                double fr[64];
                for (int i = 0; i < 64; ++i) {
                    // Rounds each forward coefficient to the nearest integer and saturates it to
                    // the 12-bit range. The rounded values feed both inverses, so only the inverse
                    // transforms' error is measured.
                    const double v = std::clamp(std::floor(f[i] + 0.5), -2048.0, 2047.0);
                    c[i] = int16_t(v);
                    fr[i] = v;
                }
                double exact[64];
                idct(fr, exact);
                int16_t ours[64];
                FullIdct(c, ours);
                for (int i = 0; i < 64; ++i) {
                    // Both the reference and our output are clipped to -256..255 before taking the
                    // signed error.
                    const int ref = std::clamp(int(std::floor(exact[i] + 0.5)), -256, 255);
                    const int got = std::clamp(int(ours[i]), -256, 255);
                    const int e = got - ref;
                    peak = std::max(peak, std::abs(e));
                    sumErr[i] += e;
                    sumSq[i] += e * e;
                }
            }
            // Per-position mean square and mean error over all blocks, plus totals across the 64
            // positions for the overall averages.
            double totalErr = 0, totalSq = 0, worstMse = 0, worstMean = 0;
            for (int i = 0; i < 64; ++i) {
                worstMse = std::max(worstMse, sumSq[i] / blocks);
                worstMean = std::max(worstMean, std::abs(sumErr[i]) / blocks);
                totalErr += sumErr[i];
                totalSq += sumSq[i];
            }
            SCOPED_TRACE(::testing::Message() << "range -" << r.lo << ".." << r.hi << " sign " << sign);
            // Limits: peak error 1, per-position MSE 0.06, overall MSE 0.02, per-position mean
            // 0.015, overall mean 0.0015.
            EXPECT_LE(peak, 1);
            EXPECT_LE(worstMse, 0.06);
            EXPECT_LE(totalSq / (64.0 * blocks), 0.02);
            EXPECT_LE(worstMean, 0.015);
            EXPECT_LE(std::abs(totalErr) / (64.0 * blocks), 0.0015);
        }
    }
}

TEST(InverseQuant, H263AndMpegMethods) {
    QuantInvContext h263{}, mpeg{};
    // A null matrix sets up the context used for the H.263 cases; the default intra matrix sets up
    // the MPEG one.
    QuantInvIntraInit(nullptr, &h263);
    QuantInvIntraInit(kDefaultIntraMatrix, &mpeg);
    struct Case { int q, level, want; };
    // |F| = q (2|L| + 1), minus one for an even q; saturated at -2048..2047
    for (Case c : {Case{1, 1, 3}, Case{2, 1, 5}, Case{7, -3, -49}, Case{31, 40, 2047}, Case{31, -40, -2048}}) {
        int16_t b[64] = {};
        b[5] = int16_t(c.level);
        QuantInvInter(b, 63, &h263, c.q);
        EXPECT_EQ(b[5], c.want) << "q " << c.q << " level " << c.level;
    }
    // intra DC by the non-linear scaler: q 1..4 -> 8, 5..8 -> 2q, 9..24 -> q + 8, 25.. -> 2q - 16
    for (auto [q, luma, chroma] : {std::tuple{3, 8, 8}, {6, 12, 9}, {20, 28, 16}, {30, 44, 24}}) {
        // For example, q 20 lies in 9..24, so the luma scaler is 20 + 8 = 28; chroma values are
        // checked as listed.
        EXPECT_EQ(DcScaler(q, true), luma);
        EXPECT_EQ(DcScaler(q, false), chroma);
    }
    // MPEG method: intra AC = QF * W * q / 8; mismatch control makes the sum odd
    int16_t b[64] = {};
    b[0] = 10;  // F = 80 at q 2 (scaler 8)
    b[1] = 3;   // 3 * 17 * 2 / 8 = 12
    QuantInvIntra(b, 63, &mpeg, 2, true);
    EXPECT_EQ(b[0], 80);
    EXPECT_EQ(b[1], 12);
    // The coefficient sum 92 is even, so the lowest bit of coefficient 63 flips from 0 to 1 and
    // the sum becomes odd.
    EXPECT_EQ(b[63], 1);  // 80 + 12 is even: coefficient 63 toggles
    // inter MPEG: (2 QF + sign) W q / 16, truncated towards zero
    QuantInvContext inter{};
    QuantInvInterInit(kDefaultNonIntraMatrix, &inter);
    int16_t p[64] = {};
    // 2 * (-1) plus the sign -1 gives -3; times W 16 and q 3 gives -144, and dividing by 16 gives
    // -9.
    p[0] = -1;  // (-3) * 16 * 3 / 16 = -9
    QuantInvInter(p, 0, &inter, 3);
    EXPECT_EQ(p[0], -9);
    EXPECT_EQ(p[63], 0);  // sum -9 is odd: no toggle
}

TEST(Interpolation, HalfSampleRoundingAndAverage) {
    // The 17x17 source gives the extra column and row that half-sample positions read. Samples i *
    // 7 wrap modulo 256, so neighbours differ.
    uint8_t src[17 * 17];
    for (int i = 0; i < 17 * 17; ++i) src[i] = uint8_t(i * 7);
    uint8_t d[256];
    struct Case { int pos, rnd; };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}, Case{2, 0}, Case{3, 0}, Case{3, 1}}) {
        Copy16x16HalfPel(src, 17, d, 16, c.pos, c.rnd);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int a = src[17 * y + x], b = src[17 * y + x + 1], e = src[17 * (y + 1) + x],
                          f = src[17 * (y + 1) + x + 1];
                int want = a;
                // Position 1 averages horizontally, 2 vertically and 3 over four samples; rnd
                // subtracts one from the rounding term. For example, a = 10 and b = 13 give 12
                // with rnd 0 and 11 with rnd 1.
                if (c.pos == 1) want = (a + b + 1 - c.rnd) >> 1;
                if (c.pos == 2) want = (a + e + 1 - c.rnd) >> 1;
                if (c.pos == 3) want = (a + b + e + f + 2 - c.rnd) >> 2;
                ASSERT_EQ(d[16 * y + x], want) << "pos " << c.pos << " rnd " << c.rnd;
            }
    }
    // quarter-sample position 0 is a copy; a flat area stays flat at every position
    uint8_t flat[17 * 17];
    std::memset(flat, 77, sizeof flat);
    for (int pos = 0; pos < 16; ++pos) {
        // All 16 quarter positions are checked, with the rounding control alternating as pos & 1.
        Copy16x16QuarterPel(flat, 17, d, 16, pos, pos & 1);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(d[i], 77) << "pos " << pos;
    }
    uint8_t avg[64];
    std::memset(avg, 10, sizeof avg);
    uint8_t s8[64];
    std::memset(s8, 13, sizeof s8);
    // Averages the source into the destination, rounding halves up.
    Average8x8(s8, 8, avg, 8);
    EXPECT_EQ(avg[0], 12);  // (10 + 13 + 1) / 2
}

// The vector forms of the block primitives give what the scalar forms give,
// for every sub-sample position, both rounding controls and every block size,
// on random and on extreme samples.
TEST(Interpolation, VectorFormsEqualScalarForms) {
    // Runs the whole comparison once with processor extensions enabled and once with them
    // disabled. The previous setting is restored at the end.
    for (bool extensions : {true, false}) {
        const bool was = Mpeg4UseProcessorExtensions(extensions);
        std::printf("block primitives: %s\n", Mpeg4BlockPath());
        std::mt19937 rng(11);
        constexpr int kStep = 48;
        std::vector<uint8_t> src(kStep * 40);
        uint8_t a[kStep * 20], b[kStep * 20];
        for (int round = 0; round < 60; ++round) {
            // Every third round uses only 0 and 255 samples, to exercise overflow and saturation
            // in the vector paths.
            for (auto& v : src) v = round % 3 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : uint8_t(rng());
            // The block starts 3 rows and 5 columns into the buffer, at an odd offset of 149
            // bytes.
            const uint8_t* s = src.data() + 3 * kStep + 5;
            for (const auto& size : {std::pair{16, 16}, std::pair{16, 8}, std::pair{8, 8}, std::pair{8, 4}})
                for (int rnd = 0; rnd < 2; ++rnd) {
                    for (int pos = 0; pos < 4; ++pos) {
                        // Both destinations are pre-filled with 7, so any write outside the block
                        // must also agree between the two forms.
                        std::memset(a, 7, sizeof a);
                        std::memset(b, 7, sizeof b);
                        CopyHalfPel(s, kStep, a, kStep, size.first, size.second, pos, rnd);
                        CopyHalfPelScalar(s, kStep, b, kStep, size.first, size.second, pos, rnd);
                        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "half " << size.first << "x" << size.second << " pos " << pos;
                    }
                    for (int pos = 0; pos < 16; ++pos) {
                        std::memset(a, 7, sizeof a);
                        std::memset(b, 7, sizeof b);
                        CopyQuarterPel(s, kStep, a, kStep, size.first, size.second, pos, rnd);
                        CopyQuarterPelScalar(s, kStep, b, kStep, size.first, size.second, pos, rnd);
                        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "quarter " << size.first << "x" << size.second << " pos " << pos;
                    }
                }
            int16_t res[64];
            // Residuals in -512..511 push the sums past both 0 and 255, so clipping is compared as
            // well.
            for (auto& r : res) r = int16_t(int(rng() % 1024) - 512);
            std::memcpy(a, s, sizeof a);
            std::memcpy(b, s, sizeof b);
            AddResidual8x8(res, a, kStep);
            AddResidual8x8Scalar(res, b, kStep);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "residual";
        }
        for (int q = 1; q <= 31; ++q) {
            alignas(16) int16_t x[64], y[64];
            // Every third coefficient is zero, and coefficients 5 and 6 hold the 12-bit extremes,
            // for each quantiser from 1 to 31.
            for (int i = 0; i < 64; ++i) x[i] = int16_t(i % 3 == 0 ? 0 : int(rng() % 4096) - 2048);
            x[5] = 2047;
            x[6] = -2048;
            std::memcpy(y, x, sizeof x);
            QuantInvH263(x, q);
            QuantInvH263Scalar(y, q);
            ASSERT_EQ(std::memcmp(x, y, sizeof x), 0) << "quantiser " << q;
        }
        Mpeg4UseProcessorExtensions(was);
    }
}

// The quarter-sample filter mirrors the samples at the edge of the block it
// predicts: a 16x8 field block is one block, so it equals two 8x8 blocks only
// when no horizontal filtering crosses the middle (whole horizontal position).
TEST(Interpolation, QuarterSampleFieldBlockMirrorsAtItsOwnEdge) {
    std::mt19937 rng(7);
    constexpr int kStep = 48;
    std::vector<uint8_t> src(kStep * 40);
    for (auto& v : src) v = uint8_t(rng());
    const uint8_t* s = src.data() + 4 * kStep + 4;
    for (int pos = 0; pos < 16; ++pos) {
        uint8_t whole[kStep * 20] = {}, halves[kStep * 20] = {};
        // field rows: doubled steps
        Copy16x8QuarterPel(s, 2 * kStep, whole, 2 * kStep, pos, 0);
        Copy8x8QuarterPel(s, 2 * kStep, halves, 2 * kStep, pos, 0);
        Copy8x8QuarterPel(s + 8, 2 * kStep, halves + 8, 2 * kStep, pos, 0);
        // Nonzero pos & 3 is a fractional horizontal position, where filtering near column 8
        // differs between one 16-wide block and two 8-wide halves.
        if (pos & 3) EXPECT_NE(std::memcmp(whole, halves, sizeof whole), 0) << "pos " << pos;
        else EXPECT_EQ(std::memcmp(whole, halves, sizeof whole), 0) << "pos " << pos;
    }
}

TEST(CoefficientCodes, TablesArePrefixCodesWithTheEscape) {
    for (const TcoefCode* t : {kIntraTcoef, kInterTcoef}) {
        // Kraft sum: each code of length n covers 2^-n of all bit patterns, starting with the
        // 7-bit escape's 1/128.
        double kraft = 1.0 / 128;  // escape 0000011
        std::set<std::string> codes;
        for (int i = 0; i < 102; ++i) {
            const std::string c = t[i].bits;
            // No code may repeat, and none may start with the escape pattern.
            EXPECT_TRUE(codes.insert(c).second) << c;
            EXPECT_NE(c.rfind("0000011", 0), 0u) << c;
            kraft += std::ldexp(1.0, -int(c.size()));
        }
        for (const auto& a : codes)
            for (const auto& b : codes)
                if (a != b) {
                // Checks every ordered pair, so no code is a prefix of any other.
                EXPECT_NE(b.rfind(a, 0), 0u) << a << " prefixes " << b;
            }
        // the only unused patterns start with nine zeros
        EXPECT_NEAR(kraft, 1.0 - std::ldexp(1.0, -9), 1e-12) << kraft;
    }
    // escape offsets: largest levels and runs of the tables
    EXPECT_EQ(TcoefMaxLevel(true, 0, 0), 27);
    EXPECT_EQ(TcoefMaxLevel(true, 1, 0), 8);
    EXPECT_EQ(TcoefMaxLevel(false, 0, 0), 12);
    EXPECT_EQ(TcoefMaxLevel(false, 1, 1), 2);
    EXPECT_EQ(TcoefMaxRun(true, 0, 1), 14);
    EXPECT_EQ(TcoefMaxRun(true, 1, 1), 20);
    EXPECT_EQ(TcoefMaxRun(false, 0, 1), 26);
    EXPECT_EQ(TcoefMaxRun(false, 1, 1), 40);
}

// Every intra code word, in a one-macroblock picture, decodes like the
// reference decoder: the code, then an escaped coefficient when the code does
// not end the block.
TEST(CoefficientCodes, IntraCodesDecodeLikeReference) {
    // Compares each of the 102 intra codes, one picture per code, against the reference decoder's
    // luma output.
    m4test::RefDecoder ref;
    m4test::CoreDecoder ours;
    for (int i = 0; i < 102; ++i) {
        const TcoefCode& e = kIntraTcoef[i];
        m4test::BitWriter w;
        m4test::VolOptions o;
        m4test::WriteVol(w, o);
        m4test::WriteIVopHeader(w, o, 0, 4);
        // After the header, only block 0 of the single intra macroblock carries coefficients.
        w.PutBits("1 0 00010");  // intra, no AC prediction, only block 0 coded
        w.PutBits("011");         // DC size 0
        w.PutBits(e.bits);
        // The sign bit that follows each non-escape code.
        w.PutBit(1);  // negative
        // Codes that do not end the block are followed by an escaped event that does, so every
        // block terminates.
        if (!e.last) w.PutBits("0000011 11 1 000000 1 000000000011 1");  // last, run 0, level 3
        // DC size 0 for the three remaining luma blocks (011) and the two chroma blocks (11).
        w.PutBits("011 011 011 11 11");
        w.Stuff();
        m4test::Planes want;
        ASSERT_TRUE(ref.Decode(w.bytes(), &want)) << e.bits;
        ASSERT_EQ(ours.Decode(w.bytes()), 0) << e.bits;
        EXPECT_EQ(ours.Picture().y, want.y) << e.bits;
    }
}

}  // namespace
