// The Penta library's vector forms give the bytes of its scalar ones: each
// block primitive on random and extreme input, and whole streams through the
// post-filter and every output format, forced to every SIMD level this
// processor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/mpeg4/PentaRecon.h"
#include "mpeg4/PentaTestUtil.h"
#include "platform/SimdLevel.h"
#include "support/SimdLevels.h"

using lumivo::SimdLevel;

namespace {

using simdtest::Levels;

// Holds the library's forms to a level for one scope.
struct ForcedLevel : simdtest::ForcedLevel {
    // The lambda reruns the library's path selection, so its dispatch follows the forced level.
    explicit ForcedLevel(SimdLevel l) : simdtest::ForcedLevel(l, [] { penta::SelectReconPaths(); }) {}
};

using Block = std::vector<int16_t>;

// Coefficient blocks: random at several ranges, and the extremes that push
// the row pass's 32-bit sums and the column pass's saturation.
std::vector<Block> CoefficientBlocks() {
    std::vector<Block> blocks;
    // The fixed seed makes every run draw the same blocks.
    std::mt19937 rng(25);
    // There are 7 ranges of 300 random blocks each, and every value falls in [-range, range - 1].
    // Range 32768 therefore spans the whole int16_t scale.
    for (int range : {1, 8, 64, 256, 2048, 4096, 32768})
        for (int n = 0; n < 300; ++n) {
            Block b(64, 0);
            // Between 1 and 64 random positions are written, and a position may be drawn more than
            // once, so sparse blocks are common.
            const int density = 1 + int(rng() % 64);
            for (int i = 0; i < density; ++i) b[rng() % 64] = int16_t(int(rng() % (2 * range)) - range);
            blocks.push_back(b);
        }
    for (int16_t v : {int16_t(32767), int16_t(-32768), int16_t(2047), int16_t(-2048), int16_t(1), int16_t(-1)}) {
        blocks.push_back(Block(64, v));
        Block alternating(64), checker(64);
        for (int i = 0; i < 64; ++i) {
            alternating[size_t(i)] = (i & 1) ? v : int16_t(-v);
            // Since i is 8*row + column and i >> 3 is the row, this tests the low bit of row XOR
            // column, which gives a checkerboard.
            checker[size_t(i)] = ((i ^ (i >> 3)) & 1) ? v : 0;
        }
        blocks.push_back(alternating);
        blocks.push_back(checker);
        for (int i = 0; i < 64; ++i) {
            Block one(64, 0);
            one[size_t(i)] = v;
            blocks.push_back(one);
        }
    }
    // That makes 2100 random blocks plus 6 values times 67 fixed patterns (constant, alternating,
    // checker and 64 single-coefficient blocks), 2502 in all.
    return blocks;
}

TEST(PentaSimd, TheInverseDctGivesTheScalarBytesOnEveryLevel) {
    const std::vector<Block> blocks = CoefficientBlocks();
    for (SimdLevel l : Levels()) {
        SCOPED_TRACE(lumivo::SimdLevelName(l));
        ForcedLevel forced(l);
        int mismatches = 0;
        for (const Block& in : blocks) {
            Block ours = in, scalar = in;
            penta::PentaIdct(ours.data());
            penta::PentaIdctScalar(scalar.data());
            // Every mismatch is counted, but only the first three are reported so one bad level
            // doesn't flood the log.
            if (ours != scalar && ++mismatches <= 3) ADD_FAILURE() << "block starting " << in[0] << ", " << in[1];
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(PentaSimd, StoresAndAddsClampLikeTheScalarFormOnEveryLevel) {
    std::mt19937 rng(7);
    std::vector<Block> residuals = CoefficientBlocks();
    // Keeps at most 3000 blocks.
    residuals.resize(std::min<size_t>(residuals.size(), 3000));
    for (SimdLevel l : Levels()) {
        SCOPED_TRACE(lumivo::SimdLevelName(l));
        ForcedLevel forced(l);
        for (const Block& coef : residuals) {
            // a block inside a wider plane: nothing beside it may change
            constexpr int kPitch = 24;
            // The plane is 24 by 10 and the 8x8 block sits at row 1, column 8. Every byte around
            // it is compared too, so a write outside the block fails.
            std::vector<uint8_t> plane(size_t(kPitch) * 10);
            // A third of the bytes are 0 or 255, so adding a residual hits both clamps often.
            for (uint8_t& b : plane) b = uint8_t(rng() % 3 == 0 ? (rng() & 1) * 255 : rng());
            std::vector<uint8_t> stored = plane, storedScalar = plane, added = plane, addedScalar = plane;
            penta::PentaStoreBlock(coef.data(), stored.data() + kPitch + 8, kPitch);
            penta::PentaStoreBlockScalar(coef.data(), storedScalar.data() + kPitch + 8, kPitch);
            penta::PentaAddBlock(coef.data(), added.data() + kPitch + 8, kPitch);
            penta::PentaAddBlockScalar(coef.data(), addedScalar.data() + kPitch + 8, kPitch);
            ASSERT_EQ(stored, storedScalar);
            ASSERT_EQ(added, addedScalar);
        }
    }
}

TEST(PentaSimd, InverseQuantisationGivesTheScalarValuesOnEveryLevel) {
    std::vector<Block> levels = CoefficientBlocks();
    // Keeps at most 2500 blocks, each run through all 31 qp values and both values of first on
    // every level.
    levels.resize(std::min<size_t>(levels.size(), 2500));
    for (SimdLevel l : Levels()) {
        SCOPED_TRACE(lumivo::SimdLevelName(l));
        ForcedLevel forced(l);
        for (int qp = 1; qp <= 31; ++qp)
            for (int first = 0; first < 2; ++first)
                for (const Block& in : levels) {
                    Block ours = in, scalar = in;
                    penta::PentaDequantH263(ours.data(), qp, first);
                    penta::PentaDequantH263Scalar(scalar.data(), qp, first);
                    ASSERT_EQ(ours, scalar) << "qp " << qp << " first " << first;
                }
    }
}

TEST(PentaSimd, FlatnessCountsGiveTheScalarCountOnEveryLevel) {
    std::mt19937 rng(11);
    constexpr int kPitch = 40, kRows = 12;
    for (SimdLevel l : Levels()) {
        SCOPED_TRACE(lumivo::SimdLevelName(l));
        ForcedLevel forced(l);
        for (int n = 0; n < 4000; ++n) {
            // steps of 0 to 3 around a base make every pair near the limit of 1
            std::vector<uint8_t> plane(size_t(kPitch) * kRows);
            // The four kinds are fully random bytes, a walk of -2 to +2, only 0 or 255, and only 0
            // or 1.
            const int kind = n % 4;
            int v = int(rng() % 256);
            for (uint8_t& b : plane) {
                if (kind == 0) v = int(rng() % 256);
                else if (kind == 1) v = std::clamp(v + int(rng() % 5) - 2, 0, 255);
                else if (kind == 2) v = (rng() & 1) ? 0 : 255;
                else v = std::clamp(v + int(rng() % 3) - 1, 0, 1);
                b = uint8_t(v);
            }
            // x ranges from 0 to 31, so an 8-byte-wide window always fits inside the 40-byte row.
            const int x = int(rng() % (kPitch - 8));
            const uint8_t* rows = plane.data() + x;
            const uint8_t* edge = plane.data() + 5 * kPitch + x;
            ASSERT_EQ(penta::PentaFlatRows(rows, kPitch), penta::PentaFlatRowsScalar(rows, kPitch));
            ASSERT_EQ(penta::PentaFlatColumns(edge, kPitch), penta::PentaFlatColumnsScalar(edge, kPitch));
        }
        std::vector<uint8_t> flat(size_t(kPitch) * kRows, 77);
        // A constant plane pins the counts themselves (28 for rows, 64 for columns), which the
        // scalar-versus-vector comparison above cannot do.
        EXPECT_EQ(penta::PentaFlatRows(flat.data(), kPitch), 28);
        EXPECT_EQ(penta::PentaFlatColumns(flat.data() + 5 * kPitch, kPitch), 64);
    }
}

// One whole-stream run: the stream, the output format it is written in, and the post-filter level
// given before decoding.
struct StreamCase {
    const char* name;
    int format;
    int32_t postFilter;
    bool reference;  // I- and P-VOPs only: every decoded picture equals libavcodec's
};

// Gives the bytes of one output picture: YV12 is 1.5 per pixel (38016 at 176x144), RGB32 is 4,
// RGB24 is 3, and every other format, such as RGB565 or YUYV, is 2.
size_t OutputBytes(int format, int width, int height) {
    const size_t pixels = size_t(width) * size_t(height);
    switch (format) {
    case PENTA_FMT_YV12: return pixels * 3 / 2;
    case PENTA_FMT_RGB32: case PENTA_FMT_RGB32_BOTTOMUP: return pixels * 4;
    case PENTA_FMT_RGB24: case PENTA_FMT_RGB24_BOTTOMUP: return pixels * 3;
    default: return pixels * 2;
    }
}

// Every call's written picture, the last frame given twice (pictures show
// one call late); with the reference, each decoded picture is checked too.
std::vector<std::vector<uint8_t>> DecodeAll(const StreamCase& c) {
    constexpr int kWidth = 176, kHeight = 144;
    pentatest::Instance inst(kWidth, kHeight, c.format);
    EXPECT_EQ(inst.Open(), PENTA_OK);
    int32_t level = c.postFilter;
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_POSTFILTER, &level, nullptr), PENTA_OK);
    pentatest::Ap922Ref ref;
    std::vector<std::vector<uint8_t>> pictures;
    auto frames = pentatest::Frames(c.name);
    // coded counts only the real frames, so the repeated last frame is never checked against the
    // reference.
    const size_t coded = frames.size();
    frames.push_back(frames.back());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each buffer starts filled with 0xCC, so any byte a writer leaves untouched is still the
        // same in both runs being compared.
        std::vector<uint8_t> out(OutputBytes(c.format, kWidth, kHeight), 0xCC);
        EXPECT_EQ(inst.Decode(frames[i], out.data(), kWidth, 1), PENTA_OK) << "frame " << i;
        pictures.push_back(std::move(out));
        if (c.reference && i < coded) {
            m4test::Planes want;
            EXPECT_TRUE(ref.Decode(frames[i], &want)) << "frame " << i;
            const m4test::Planes got = inst.Decoded();
            EXPECT_TRUE(got.y == want.y && got.cb == want.cb && got.cr == want.cr) << "frame " << i;
        }
    }
    return pictures;
}

// Whole streams through every level and every part that depends on it: the
// inverse DCT and dequantisation of intra and inter blocks, the motion
// kernels (P-VOPs round both ways, four vectors reach into the borders,
// field vectors, B-VOPs average), the post-filter and every writer.
TEST(PentaSimd, StreamsDecodeToTheSameBytesOnEveryLevel) {
    // The streams that skip the reference hold B-VOPs, so only the cross-level comparison checks
    // them.
    const StreamCase cases[] = {
        {"mpeg4_p_176x144.m4v", PENTA_FMT_YV12, 0, true},
        {"mpeg4_p_176x144.m4v", PENTA_FMT_YV12, 50, true},
        {"mpeg4_intra_q2_176x144.m4v", PENTA_FMT_YV12, 50, true},
        {"mpeg4_intra_q31_176x144.m4v", PENTA_FMT_YV12, 50, true},
        {"mpeg4_p_mpegq_176x144.m4v", PENTA_FMT_YV12, 50, true},
        {"mpeg4_p_aic_dquant_176x144.m4v", PENTA_FMT_YV12, 40, true},
        {"mpeg4_p_mv4_176x144.m4v", PENTA_FMT_RGB565, 0, true},
        {"mpeg4_p_edges_176x144.m4v", PENTA_FMT_RGB32, 0, true},
        {"mpeg4_p_interlaced_176x144.m4v", PENTA_FMT_YUYV, 0, true},
        {"mpeg4_b_mv4_176x144.m4v", PENTA_FMT_RGB32, 0, false},
        {"mpeg4_b_mv4_176x144.m4v", PENTA_FMT_RGB24_BOTTOMUP, 50, false},
        {"mpeg4_bvop_176x144.m4v", PENTA_FMT_RGB32, 0, false},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(c.format) + " post-filter " +
                     std::to_string(c.postFilter));
        std::vector<std::vector<uint8_t>> scalar;
        {
            // The scalar baseline is decoded in its own scope, so its forced level ends before any
            // other level is forced.
            ForcedLevel forced(SimdLevel::Scalar);
            scalar = DecodeAll(c);
        }
        // Even the shortest stream must give at least four pictures, the repeated last call
        // included.
        ASSERT_GE(scalar.size(), 4u);
        for (SimdLevel l : Levels()) {
            // The scalar level is the baseline itself, so it is not compared with itself.
            if (l == SimdLevel::Scalar) continue;
            SCOPED_TRACE(lumivo::SimdLevelName(l));
            ForcedLevel forced(l);
            const auto pictures = DecodeAll(c);
            ASSERT_EQ(pictures.size(), scalar.size());
            // Pictures are compared by index, which holds the one-call lag equally in both runs.
            for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], scalar[i]) << "picture " << i;
        }
    }
}

}  // namespace
