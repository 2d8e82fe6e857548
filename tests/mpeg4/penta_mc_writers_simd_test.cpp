// Every processor-dependent path of the Penta library gives the bytes of its
// plain form: the motion-compensation kernels (held to hand-worked blocks on
// every level) and the RGB writers, each forced to every level this processor
// offers. Whole streams through every level are in penta_simd_test.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/mpeg4/PentaMc.h"
#include "mpeg4/PentaTestUtil.h"
#include "platform/SimdLevel.h"
#include "support/SimdLevels.h"

using lumivo::SimdLevel;

namespace {

using simdtest::ForcedLevel;
using simdtest::Levels;

// Sample patterns: random, the extremes, and alternating extremes, where
// every rounding choice shows.
std::vector<uint8_t> Pattern(int kind, size_t n, std::mt19937& rng) {
    // One sample per position; kind picks the pattern, and any kind above 3 falls to the default
    // branch.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        // Kind 0 draws from the shared engine, so each call continues the sequence and the fixed
        // seed keeps every run the same.
        case 0: v[i] = uint8_t(rng()); break;
        case 1: v[i] = 0; break;
        case 2: v[i] = 255; break;
        // The low bit of i ^ (i / 37) flips on every sample, and its phase flips again every 37
        // samples. So samples 36 and 37 are both 0, and rows of a 48-byte pitch do not all start
        // on the same value.
        case 3: v[i] = ((i ^ (i / 37)) & 1) ? 255 : 0; break;
        // 254 or 255 at random: neighbours that differ by one, so their sum is odd about half the
        // time.
        default: v[i] = uint8_t(254 + (rng() & 1)); break;
        }
    }
    return v;
}

// Blocks worked by hand: the source repeats a 3 x 2 tile and so does every
// prediction from it; the average meets a destination tiled the same way.
TEST(PentaSimd, MotionKernelsPredictHandWorkedBlocksOnEveryLevel) {
    constexpr int kPitch = 48;  // a multiple of 3: every row starts the tile again
    // The tile behind every expected value below. For half 1 with rc 0, row 0 gives (0 + 255 + 1)
    // / 2 = 128, and rc 1 drops the 1 to give 127. The third column wraps to the tile start: (101
    // + 0 + 1) / 2 = 51.
    const uint8_t src[2][3] = {{0, 255, 101}, {54, 9, 200}};
    const uint8_t dst[2][3] = {{100, 3, 250}, {17, 200, 64}};
    struct Case {
        // Bit 0 of half is the horizontal half-sample flag and bit 1 the vertical one, as the Pick
        // call splits them; rc is passed on as the rounding flag.
        int half, rc;
        // Average rounds up against the destination whatever rc is, e.g. put 127 on 100 gives (127
        // + 100 + 1) / 2 = 114. Half 3 sums four neighbours, (0 + 255 + 54 + 9 + 2) / 4 = 80, or
        // 79 with rc set.
        uint8_t put[2][3], average[2][3];
    } cases[] = {
        {0, 0, {{0, 255, 101}, {54, 9, 200}}, {{50, 129, 176}, {36, 105, 132}}},
        {0, 1, {{0, 255, 101}, {54, 9, 200}}, {{50, 129, 176}, {36, 105, 132}}},
        {1, 0, {{128, 178, 51}, {32, 105, 127}}, {{114, 91, 151}, {25, 153, 96}}},
        {1, 1, {{127, 178, 50}, {31, 104, 127}}, {{114, 91, 150}, {24, 152, 96}}},
        {2, 0, {{27, 132, 151}, {27, 132, 151}}, {{64, 68, 201}, {22, 166, 108}}},
        {2, 1, {{27, 132, 150}, {27, 132, 150}}, {{64, 68, 200}, {22, 166, 107}}},
        {3, 0, {{80, 141, 89}, {80, 141, 89}}, {{90, 72, 170}, {49, 171, 77}}},
        {3, 1, {{79, 141, 89}, {79, 141, 89}}, {{90, 72, 170}, {48, 171, 77}}},
    };
    // 18 source rows leave room for the extra row a vertical half-sample reads below a 16-row
    // block. The destination is checked over 16 full pitches.
    std::vector<uint8_t> source(size_t(kPitch) * 18), before(size_t(kPitch) * 16);
    for (size_t k = 0; k < source.size(); ++k) source[k] = src[(k / kPitch) % 2][k % 3];
    for (size_t k = 0; k < before.size(); ++k) before[k] = dst[(k / kPitch) % 2][k % 3];
    for (SimdLevel l : Levels()) {
        ForcedLevel forced(l);
        for (const Case& c : cases)
            for (int width : {8, 16})
                for (int rows : {4, 16})
                    for (bool average : {false, true}) {
                        // A fresh copy of the destination tile for each run, so an average never
                        // meets an earlier result.
                        std::vector<uint8_t> at = before;
                        penta::ActiveMcKernels().Pick(width, c.half & 1, c.half >> 1, c.rc, average)(
                            source.data(), at.data(), kPitch, rows);
                        // The whole 16-row, full-pitch area is compared, so a kernel that writes
                        // past its width or row count fails as well.
                        for (int r = 0; r < 16; ++r)
                            for (int i = 0; i < kPitch; ++i) {
                                const bool inside = r < rows && i < width;
                                // Outside the block, the untouched destination tile must survive.
                                const uint8_t want = !inside ? dst[r % 2][i % 3]
                                                     : average ? c.average[r % 2][i % 3]
                                                               : c.put[r % 2][i % 3];
                                ASSERT_EQ(at[size_t(r) * kPitch + i], want)
                                    << lumivo::SimdLevelName(l) << " half " << c.half << " rc " << c.rc << " width "
                                    << width << " rows " << rows << " average " << average << " at " << i << "," << r;
                            }
                    }
    }
}

// Random and extreme samples have no hand-worked answer, so each level is held to the Scalar
// level's bytes for the same input.
TEST(PentaSimd, MotionKernelsGiveTheScalarBytesOnEveryLevel) {
    std::mt19937 rng(7);
    const int pitch = 48;  // a field block's doubled pitch is just another pitch
    for (int kind = 0; kind < 5; ++kind) {
        const auto src = Pattern(kind, size_t(pitch) * 18, rng);
        // A different kind, so the average meets a pattern unlike the source. Both draws use the
        // same rng, so their order fixes the data.
        const auto before = Pattern((kind + 1) % 5, size_t(pitch) * 16, rng);  // what an average meets
        for (int width : {8, 16})
            for (int rows : {4, 8, 16})
                for (int half = 0; half < 4; ++half)
                    for (int rc = 0; rc < 2; ++rc)
                        for (bool average : {false, true}) {
                            const int hx = half & 1, hy = half >> 1;
                            std::vector<uint8_t> scalar;
                            for (SimdLevel l : Levels()) {
                                ForcedLevel forced(l);
                                std::vector<uint8_t> at = before;
                                penta::ActiveMcKernels().Pick(width, hx, hy, rc, average)(src.data(), at.data(), pitch,
                                                                                            rows);
                                // The Scalar result is kept as the reference. Levels() must yield
                                // Scalar before any other level, or the comparison is made against
                                // an empty vector.
                                if (l == SimdLevel::Scalar)
                                    scalar = at;
                                else
                                    ASSERT_EQ(at, scalar) << lumivo::SimdLevelName(l) << " pattern " << kind
                                                          << " width " << width << " rows " << rows << " half " << half
                                                          << " rc " << rc << " average " << average;
                            }
                        }
    }
}

TEST(PentaSimd, RgbWritersGiveThePlainBytesOnEveryLevel) {
    std::mt19937 rng(11);
    const int formats[] = {PENTA_FMT_RGB32, PENTA_FMT_RGB24, PENTA_FMT_RGB555, PENTA_FMT_RGB565};
    // Bytes per pixel, in the same order as formats.
    const int bpp[] = {4, 3, 2, 2};
    struct Size {
        int w, h;
    } sizes[] = {{8, 1}, {16, 2}, {100, 5}, {720, 3}};
    for (int kind = 0; kind < 5; ++kind)
        for (const Size& sz : sizes) {
            // Chroma dimensions round up: 100x5 gives cw 50 and ch 3.
            const int cw = (sz.w + 1) / 2, ch = (sz.h + 1) / 2;
            const auto y = Pattern(kind, size_t(sz.w) * sz.h, rng);
            // chroma with its own extremes: full saturation either way; one
            // row more above, which an odd height written bottom-up reads
            // (a frame store's border)
            const auto cb = Pattern(kind == 3 ? 3 : kind, size_t(cw) * (ch + 1), rng);
            // Cr swaps kinds 1 and 2, so an all-0 Cb meets an all-255 Cr and the other way round.
            const auto cr = Pattern(kind == 1 ? 2 : kind == 2 ? 1 : kind, size_t(cw) * (ch + 1), rng);
            for (int f = 0; f < 4; ++f)
                for (int direction : {1, -1}) {
                    // The stride is in pixels and runs 3 past the width. That leaves a gap after
                    // each row, and the gap's 0xCC fill is compared too.
                    const int stride = sz.w + 3;
                    std::vector<uint8_t> plain;
                    for (SimdLevel l : Levels()) {
                        ForcedLevel forced(l);
                        // 64 spare bytes past the last row, also filled with 0xCC and compared.
                        std::vector<uint8_t> out(size_t(stride) * sz.h * bpp[f] + 64, 0xCC);
                        // cb and cr start one chroma row in, so the row above exists. The height
                        // is signed, and a direction of -1 passes -h.
                        penta::WriterFor(formats[f])(y.data(), sz.w, cb.data() + cw, cr.data() + cw, cw, out.data(), sz.w,
                                                     direction * sz.h, stride);
                        if (l == SimdLevel::Scalar)
                            plain = out;
                        else
                            ASSERT_EQ(out, plain) << lumivo::SimdLevelName(l) << " format " << formats[f]
                                                  << " pattern " << kind << " " << sz.w << "x" << sz.h;
                    }
                }
        }
}

}  // namespace
