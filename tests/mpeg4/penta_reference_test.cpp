// The Penta library against libavcodec's mpeg4 decoder with the same AP-922
// inverse DCT: every I- and P-VOP of real encoded streams decodes to the same
// planes.
#include <gtest/gtest.h>

#include "mpeg4/PentaTestUtil.h"

namespace {

// One stream of the suite: the file name is used both to load the frames and to name the test, and
// width and height size the decoder and turn a flat plane offset back into a column and row.
struct Case {
    const char* file;
    int width, height;
};

class PentaReference : public ::testing::TestWithParam<Case> {};

TEST_P(PentaReference, IAndPVopsEqualTheReference) {
    const Case c = GetParam();
    const auto frames = pentatest::Frames(c.file);
    // At least two frames are required, so a stream cut down to a single frame cannot pass.
    ASSERT_GE(frames.size(), 2u);
    pentatest::Instance inst(c.width, c.height);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    pentatest::Ap922Ref ref;
    ASSERT_TRUE(ref.ok());
    // Each frame goes through the library and then through the reference, and the two sets of
    // planes are compared byte for byte; a first of -1 means the plane matched.
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(inst.Decode(frames[i]), PENTA_OK) << "frame " << i;
        m4test::Planes want;
        ASSERT_TRUE(ref.Decode(frames[i], &want)) << "frame " << i;
        const m4test::Planes got = inst.Decoded();
        const auto dy = m4test::Compare(got.y, want.y), db = m4test::Compare(got.cb, want.cb),
                   dr = m4test::Compare(got.cr, want.cr);
        EXPECT_EQ(dy.first, -1) << c.file << " frame " << i << " type " << penta::g_penta.ctx->vop.codingType
                                << " luma differs at " << dy.first << " (x " << dy.first % c.width << ", y "
                                << dy.first / c.width << ") by up to " << dy.maxAbs;
        // Chroma rows are (width + 1) / 2 bytes long, so an odd width rounds up: 99 gives 50 and
        // 170 gives 85.
        EXPECT_EQ(db.first, -1) << c.file << " frame " << i << " Cb differs at " << db.first % ((c.width + 1) / 2) << "," << db.first / ((c.width + 1) / 2) << " by up to " << db.maxAbs;
        EXPECT_EQ(dr.first, -1) << c.file << " frame " << i << " Cr differs by up to " << dr.maxAbs;
        if (dy.first != -1) {
            const penta::Context* ctx = penta::g_penta.ctx;
            // Turns the first differing luma byte into its macroblock: offset 1000 at width 176 is
            // x 120, y 5, which is macroblock 7,0. The maps are read one past that index in each
            // direction.
            const int mx = int(dy.first % c.width) / 16, my = int(dy.first / c.width) / 16;
            ADD_FAILURE() << "mb " << mx << "," << my << " type " << int(ctx->mbTypeMap[my + 1][mx + 1]) << " mv "
                          << ctx->mv[my + 1][mx + 1][0][0] << "," << ctx->mv[my + 1][mx + 1][0][1] << " field "
                          << int(ctx->fieldPredMap[my + 1][mx + 1]) << " fcode " << ctx->vop.fcodeForward;
        }
        // Stops at the first frame whose luma or Cb differs, so later frames that can predict from
        // it don't add more failures. A difference in Cr alone does not stop the loop.
        if (dy.first != -1 || db.first != -1) break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PentaReference,
    ::testing::Values(Case{"mpeg4_intra_q2_176x144.m4v", 176, 144}, Case{"mpeg4_intra_q31_176x144.m4v", 176, 144},
                      Case{"mpeg4_intra_aic_176x144.m4v", 176, 144}, Case{"mpeg4_intra_mpegq_176x144.m4v", 176, 144},
                      Case{"mpeg4_intra_170x98.m4v", 170, 98}, Case{"mpeg4_intra_720x576.m4v", 720, 576},
                      Case{"mpeg4_p_mv4_aic_170x98.m4v", 170, 98}, Case{"mpeg4_p_mpegq_176x144.m4v", 176, 144},
                      Case{"mpeg4_p_interlaced_176x144.m4v", 176, 144}, Case{"mpeg4_p_720x576.m4v", 720, 576},
                      Case{"mpeg4_p_176x144.m4v", 176, 144}, Case{"mpeg4_p_99x75.m4v", 99, 75},
                      Case{"mpeg4_intra_99x75.m4v", 99, 75}, Case{"mpeg4_p_mv4_176x144.m4v", 176, 144},
                      Case{"mpeg4_p_aic_dquant_176x144.m4v", 176, 144}, Case{"mpeg4_p_edges_176x144.m4v", 176, 144}, Case{"mpeg4_p_scroll_170x98.m4v", 170, 98},
                      Case{"mpeg4_p_scroll_back_170x98.m4v", 170, 98}, Case{"mpeg4_p_352x288.m4v", 352, 288},
                      Case{"mpeg4_p_mv4_bottom_352x288.m4v", 352, 288},
                      Case{"mpeg4_p_mv4_bottom_720x576.m4v", 720, 576}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // The test name is the file name up to its first dot, with every other non-alphanumeric
        // character turned into an underscore.
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
