// Every processor-dependent path gives the bytes of the plain one: the YV12
// to 32-bit converter and the 32-bit row stretch, each forced to every level
// this processor offers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/ColorConvert.h"
#include "media/MediaTypes.h"
#include "platform/SimdLevel.h"
#include "platform/qt/SoftDraw.h"
#include "support/SimdLevels.h"

using lumivo::SimdLevel;

namespace {

using simdtest::ForcedLevel;
using simdtest::Levels;

// Each ForcedLevel holds the active level only while it is in scope. After the scope ends, the
// active level is expected to be the processor's best again.
TEST(SimdPaths, ForcingHoldsEveryPathToTheLevel) {
    const SimdLevel best = lumivo::ProcessorSimdLevel();
    EXPECT_EQ(lumivo::ActiveSimdLevel(), best);
    for (SimdLevel l : Levels()) {
        ForcedLevel forced(l);
        EXPECT_EQ(lumivo::ActiveSimdLevel(), l);
    }
    {
        // A request above the processor's level is clamped, so the best level the processor has
        // stays active.
        ForcedLevel above(SimdLevel::Avx512);
        EXPECT_EQ(lumivo::ActiveSimdLevel(), best) << "never above what the processor has";
    }
    EXPECT_EQ(lumivo::ActiveSimdLevel(), best);
    EXPECT_STREQ(lumivo::SimdLevelName(SimdLevel::Avx2), "avx2");
}

TEST(SimdPaths, TheConverterGivesTheSameBytesOnEveryPath) {
    std::mt19937 rng(3);
    // Widths that leave every block size a remainder: 64, 32 and 16 pixels.
    for (int w : {1, 15, 17, 63, 64, 65, 127, 130, 1920 + 46}) {
        // Chroma rounds up: width 17 gives cw 9, and height 6 gives ch 3.
        const int h = 6, cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<BYTE> y(size_t(w) * h), u(size_t(cw) * ch), v(size_t(cw) * ch);
        for (BYTE& b : y) b = BYTE(rng());
        for (BYTE& b : u) b = BYTE(rng());
        for (BYTE& b : v) b = BYTE(rng());
        std::vector<BYTE> scalar;
        for (SimdLevel l : Levels()) {
            SCOPED_TRACE(std::string(lumivo::SimdLevelName(l)) + " width " + std::to_string(w));
            ForcedLevel forced(l);
            // The 16 extra 0xEE bytes are compared too. A path that writes past the picture
            // differently from the scalar one fails.
            std::vector<BYTE> out(size_t(w) * 4 * h + 16, 0xEE), viaFormat(out);
            Yv12ToBgr32(out.data(), w * 4, y.data(), u.data(), v.data(), w, cw, w, h, FALSE);
            Yv12ToPixelFormat(PIXFMT_BGRA, viaFormat.data(), w * 4, y.data(), u.data(), v.data(), w, cw, w, h);
            EXPECT_EQ(viaFormat, out);
            // The other levels are compared with the bytes kept here, so the scalar pass has to
            // come before them in Levels().
            if (l == SimdLevel::Scalar) {
                scalar = out;
            } else {
                EXPECT_EQ(out, scalar);
            }
        }
    }
}

TEST(SimdPaths, TheRowStretchGivesTheSameBytesOnEveryPath) {
    struct Case {
        int srcW, dstW;
    };
    const Case cases[] = {{1920, 1280}, {1920, 1366}, {100, 70}, {64, 33}, {40, 100}, {352, 351}, {33, 17}};
    for (const Case& c : cases) {
        std::vector<BYTE> in(size_t(c.srcW) * 4);
        // Byte i is i * 13 + i / 97 cut to a byte. For example, i = 100 gives 1301, which is 21.
        for (size_t i = 0; i < in.size(); ++i) in[i] = BYTE(i * 13 + i / 97);
        std::vector<BYTE> scalar;
        for (SimdLevel l : Levels()) {
            SCOPED_TRACE(std::string(lumivo::SimdLevelName(l)) + " " + std::to_string(c.srcW) + " -> " +
                         std::to_string(c.dstW));
            ForcedLevel forced(l);
            std::vector<BYTE> out(size_t(c.dstW) * 4 + 8, 0xEE);
            const lumivo::RowStretcher stretch(c.srcW, c.dstW, 4);
            // Every level below Avx512 is expected to stretch on the scalar path.
            if (l < SimdLevel::Avx512) {
                EXPECT_STREQ(stretch.Path(), "scalar");
            }
            stretch.Row(out.data(), in.data());
            if (l == SimdLevel::Scalar) {
                scalar = out;
            } else {
                EXPECT_EQ(out, scalar);
            }
        }
    }
}

}  // namespace
