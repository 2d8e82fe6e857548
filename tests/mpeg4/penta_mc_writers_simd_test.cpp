// Every processor-dependent path of the Penta library gives the bytes of its
// plain form: the motion-compensation kernels, the RGB writers and whole
// decoded streams, each forced to every level this processor offers.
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
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0: v[i] = uint8_t(rng()); break;
        case 1: v[i] = 0; break;
        case 2: v[i] = 255; break;
        case 3: v[i] = ((i ^ (i / 37)) & 1) ? 255 : 0; break;
        default: v[i] = uint8_t(254 + (rng() & 1)); break;
        }
    }
    return v;
}

// The prediction by the standard's formulas, and the average with the destination.
int Predict(const uint8_t* s, int pitch, int i, int hx, int hy, int rc) {
    if (!hx && !hy) return s[i];
    if (!hy) return (s[i] + s[i + 1] + 1 - rc) >> 1;
    if (!hx) return (s[i] + s[i + pitch] + 1 - rc) >> 1;
    return (s[i] + s[i + 1] + s[i + pitch] + s[i + pitch + 1] + 2 - rc) >> 2;
}

TEST(PentaSimd, MotionKernelsGiveTheStandardsPredictionOnEveryLevel) {
    std::mt19937 rng(7);
    const int pitch = 48;  // a field block's doubled pitch is just another pitch
    for (int kind = 0; kind < 5; ++kind) {
        const auto src = Pattern(kind, size_t(pitch) * 18, rng);
        const auto before = Pattern((kind + 1) % 5, size_t(pitch) * 16, rng);  // what an average meets
        for (int width : {8, 16})
            for (int rows : {4, 8, 16})
                for (int half = 0; half < 4; ++half)
                    for (int rc = 0; rc < 2; ++rc)
                        for (bool average : {false, true}) {
                            const int hx = half & 1, hy = half >> 1;
                            std::vector<uint8_t> want = before;
                            for (int r = 0; r < rows; ++r)
                                for (int i = 0; i < width; ++i) {
                                    const int p = Predict(src.data() + r * pitch, pitch, i, hx, hy, rc);
                                    uint8_t& d = want[size_t(r) * pitch + i];
                                    d = uint8_t(average ? (p + d + 1) >> 1 : p);
                                }
                            for (SimdLevel l : Levels()) {
                                ForcedLevel forced(l);
                                std::vector<uint8_t> at = before;
                                penta::ActiveMcKernels().Pick(width, hx, hy, rc, average)(src.data(), at.data(), pitch,
                                                                                            rows);
                                ASSERT_EQ(at, want) << lumivo::SimdLevelName(l) << " pattern " << kind << " width "
                                                    << width << " rows " << rows << " half " << half << " rc " << rc
                                                    << " average " << average;
                            }
                        }
    }
}

TEST(PentaSimd, RgbWritersGiveThePlainBytesOnEveryLevel) {
    std::mt19937 rng(11);
    const int formats[] = {PENTA_FMT_RGB32, PENTA_FMT_RGB24, PENTA_FMT_RGB555, PENTA_FMT_RGB565};
    const int bpp[] = {4, 3, 2, 2};
    struct Size {
        int w, h;
    } sizes[] = {{8, 1}, {16, 2}, {100, 5}, {720, 3}};
    for (int kind = 0; kind < 5; ++kind)
        for (const Size& sz : sizes) {
            const int cw = (sz.w + 1) / 2, ch = (sz.h + 1) / 2;
            const auto y = Pattern(kind, size_t(sz.w) * sz.h, rng);
            // chroma with its own extremes: full saturation either way; one
            // row more above, which an odd height written bottom-up reads
            // (a frame store's border)
            const auto cb = Pattern(kind == 3 ? 3 : kind, size_t(cw) * (ch + 1), rng);
            const auto cr = Pattern(kind == 1 ? 2 : kind == 2 ? 1 : kind, size_t(cw) * (ch + 1), rng);
            for (int f = 0; f < 4; ++f)
                for (int direction : {1, -1}) {
                    const int stride = sz.w + 3;
                    std::vector<uint8_t> plain;
                    for (SimdLevel l : Levels()) {
                        ForcedLevel forced(l);
                        std::vector<uint8_t> out(size_t(stride) * sz.h * bpp[f] + 64, 0xCC);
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

// Whole streams through every level: B-VOPs average, P-VOPs round both ways,
// four vectors reach into the borders, the writer converts every picture.
TEST(PentaSimd, StreamsDecodeToTheSameBytesOnEveryLevel) {
    for (const char* file : {"mpeg4_b_mv4_176x144.m4v", "mpeg4_p_edges_176x144.m4v", "mpeg4_bvop_176x144.m4v"}) {
        const auto frames = pentatest::Frames(file);
        ASSERT_GE(frames.size(), 4u) << file;
        std::vector<std::vector<uint8_t>> plain;
        for (SimdLevel l : Levels()) {
            ForcedLevel forced(l);
            pentatest::Instance inst(176, 144, PENTA_FMT_RGB32);
            ASSERT_EQ(inst.Open(), PENTA_OK);
            for (size_t i = 0; i < frames.size(); ++i) {
                std::vector<uint8_t> out(176 * 144 * 4, 0xCC);
                ASSERT_EQ(inst.Decode(frames[i], out.data(), 176, 1), PENTA_OK);
                if (l == SimdLevel::Scalar)
                    plain.push_back(out);
                else
                    ASSERT_EQ(out, plain[i]) << file << " " << lumivo::SimdLevelName(l) << " picture " << i;
            }
        }
    }
}

}  // namespace
