// Intra pictures decode to the same planes as the reference decoder.
#include <gtest/gtest.h>

#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;

namespace {

// One intra stream under the test data directory. h263 picks the picture splitter and the
// reference decoder's mode. width and height are the size every decoded picture must have.
// minFrames is the fewest pictures the stream must split into.
struct RefCase {
    const char* file;
    bool h263;
    int width, height;
    int minFrames;
};

class IntraReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(IntraReference, PlanesEqualReferenceDecoder) {
    const RefCase& c = GetParam();
    const auto stream = testsupport::ReadFileBytes(testsupport::DataDir() + "/" + c.file);
    // An empty buffer is taken as a missing or unreadable file, so the case stops here instead of
    // comparing nothing.
    ASSERT_FALSE(stream.empty()) << c.file;
    // Each element holds one picture's bytes. Both decoders take the same elements in the same
    // order, so any state they keep between pictures stays alike.
    const auto frames = c.h263 ? SplitH263Pictures(stream) : testsupport::SplitMpeg4Vops(stream);
    ASSERT_GE(int(frames.size()), c.minFrames);
    RefDecoder ref(c.h263);
    ASSERT_TRUE(ref.ok());
    CoreDecoder ours;
    ASSERT_TRUE(ours.ok());
    int compared = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        Planes want;
        ASSERT_TRUE(ref.Decode(frames[i], &want)) << "frame " << i;
        ASSERT_EQ(ours.Decode(frames[i]), mpeg4::MPEG4_DECODED) << "frame " << i;
        const Planes got = ours.Picture();
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        ASSERT_EQ(want.width, c.width);
        // Each plane is compared on its own, so a chroma mismatch is reported even when luma
        // matches.
        const PlaneDiff dy = Compare(got.y, want.y), dcb = Compare(got.cb, want.cb), dcr = Compare(got.cr, want.cr);
        // The first differing index is split into column and row by the picture width: index 353
        // in a 176-wide plane is x 1, y 2. The chroma messages give only the largest difference.
        EXPECT_EQ(dy.first, -1) << c.file << " frame " << i << " luma x " << dy.first % c.width << " y "
                                << dy.first / c.width << " max " << dy.maxAbs;
        EXPECT_EQ(dcb.first, -1) << c.file << " frame " << i << " cb max " << dcb.maxAbs;
        EXPECT_EQ(dcr.first, -1) << c.file << " frame " << i << " cr max " << dcr.maxAbs;
        ++compared;
    }
    EXPECT_GE(compared, c.minFrames);
    // the streams carry the tools their names say
    const std::string name = c.file;
    // The VOL read from the stream stays in the context after the last picture, so its flags can
    // be checked against the tags in the file name.
    const mpeg4::Mpeg4Vol& vol = ours.ctx()->vol;
    EXPECT_EQ(vol.shortHeader, c.h263 ? 1 : 0);
    // Each tag is searched with both its underscores, so it matches a whole word of the name and
    // not part of a longer one.
    if (name.find("_dp_") != std::string::npos) {
        EXPECT_EQ(vol.dataPartitioned, 1);
    }
    if (name.find("_packets_") != std::string::npos) {
        // Video packets are separated by resync markers, so a "_packets_" stream must leave
        // resync_marker_disable at 0.
        EXPECT_EQ(vol.resyncMarkerDisable, 0);
    }
    if (name.find("_mpegq_") != std::string::npos) {
        EXPECT_EQ(vol.quantType, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IntraReference,
    ::testing::Values(RefCase{"mpeg4_intra_q2_176x144.m4v", false, 176, 144, 3},
                      RefCase{"mpeg4_intra_q31_176x144.m4v", false, 176, 144, 3},
                      RefCase{"mpeg4_intra_720x576.m4v", false, 720, 576, 2},
                      RefCase{"mpeg4_intra_170x98.m4v", false, 170, 98, 3},
                      RefCase{"mpeg4_intra_99x75.m4v", false, 99, 75, 3},
                      RefCase{"mpeg4_intra_packets_176x144.m4v", false, 176, 144, 3},
                      RefCase{"mpeg4_intra_dp_176x144.m4v", false, 176, 144, 3},
                      RefCase{"mpeg4_intra_aic_176x144.m4v", false, 176, 144, 3},
                      RefCase{"mpeg4_intra_mpegq_176x144.m4v", false, 176, 144, 3},
                      RefCase{"h263_intra_352x288.h263", true, 352, 288, 2}),
    [](const ::testing::TestParamInfo<RefCase>& i) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character becomes an underscore: "mpeg4_intra_q2_176x144.m4v" gives
        // "mpeg4_intra_q2_176x144_m4v". The cast to unsigned char keeps isalnum defined for bytes
        // above 127.
        std::string n = i.param.file;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace

namespace {

// Predicted pictures: every plane of every picture equal to the reference,
// and the counters show that the stream reached the path it is meant for.
struct PCase {
    // One predicted stream with its expected picture size. path points at the counter in
    // Mpeg4PathCounters that must show the decoder took the path the stream is meant for. It is
    // read through the pointer to member at the end of the test.
    const char* file;
    bool h263;
    int width, height;
    long mpeg4::Mpeg4PathCounters::*path;  // must have run at least once
};

class PredictedReference : public ::testing::TestWithParam<PCase> {};

TEST_P(PredictedReference, PlanesEqualReferenceDecoder) {
    const PCase& c = GetParam();
    const auto stream = testsupport::ReadFileBytes(testsupport::DataDir() + "/" + c.file);
    ASSERT_FALSE(stream.empty()) << c.file;
    const auto frames = c.h263 ? SplitH263Pictures(stream) : testsupport::SplitMpeg4Vops(stream);
    ASSERT_GE(frames.size(), 4u);
    RefDecoder ref(c.h263);
    ASSERT_TRUE(ref.ok());
    CoreDecoder ours;
    ASSERT_TRUE(ours.ok());
    // Unlike the intra suite, fatal asserts stop at the first mismatching picture, because each
    // later predicted picture would carry the same error forward.
    for (size_t i = 0; i < frames.size(); ++i) {
        Planes want;
        ASSERT_TRUE(ref.Decode(frames[i], &want)) << "frame " << i;
        ASSERT_EQ(ours.Decode(frames[i]), mpeg4::MPEG4_DECODED) << c.file << " frame " << i;
        const Planes got = ours.Picture();
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        const PlaneDiff dy = Compare(got.y, want.y), dcb = Compare(got.cb, want.cb), dcr = Compare(got.cr, want.cr);
        ASSERT_EQ(dy.first, -1) << c.file << " frame " << i << " luma x " << dy.first % c.width << " y "
                                << dy.first / c.width << " max " << dy.maxAbs;
        ASSERT_EQ(dcb.first, -1) << c.file << " frame " << i << " cb at " << dcb.first << " max " << dcb.maxAbs;
        ASSERT_EQ(dcr.first, -1) << c.file << " frame " << i << " cr at " << dcr.first << " max " << dcr.maxAbs;
    }
    const mpeg4::Mpeg4PathCounters& n = ours.ctx()->counters;
    // At least half the pictures must be counted as P-VOPs, with integer division: 10 or 11
    // pictures need 5.
    EXPECT_GE(n.pVops, long(frames.size()) / 2);
    // n.*c.path reads whichever member the case names, so the same test body checks a different
    // decoder path for each stream.
    EXPECT_GT(n.*c.path, 0) << c.file;
}

using C = mpeg4::Mpeg4PathCounters;
// Some streams share a counter: both edge streams require outsideVectors, and the quarter-sample
// four-vector stream is checked on inter4Mv rather than quarterSampleMbs.
INSTANTIATE_TEST_SUITE_P(
    Streams, PredictedReference,
    ::testing::Values(PCase{"mpeg4_p_176x144.m4v", false, 176, 144, &C::inter1Mv},
                      PCase{"mpeg4_p_99x75.m4v", false, 99, 75, &C::inter1Mv},
                      PCase{"mpeg4_p_mv4_176x144.m4v", false, 176, 144, &C::inter4Mv},
                      PCase{"mpeg4_p_qpel_176x144.m4v", false, 176, 144, &C::quarterSampleMbs},
                      PCase{"mpeg4_p_mv4qpel_176x144.m4v", false, 176, 144, &C::inter4Mv},
                      PCase{"mpeg4_p_aic_dquant_176x144.m4v", false, 176, 144, &C::dquantMbs},
                      PCase{"mpeg4_p_edges_176x144.m4v", false, 176, 144, &C::outsideVectors},
                      PCase{"mpeg4_p_edges_qpel_176x144.m4v", false, 176, 144, &C::outsideVectors},
                      PCase{"mpeg4_p_mpegq_176x144.m4v", false, 176, 144, &C::mpegQuantInter},
                      PCase{"mpeg4_p_packets_176x144.m4v", false, 176, 144, &C::videoPackets},
                      PCase{"mpeg4_p_dp_176x144.m4v", false, 176, 144, &C::partitionedPackets},
                      PCase{"mpeg4_p_interlaced_176x144.m4v", false, 176, 144, &C::fieldPredicted},
                      PCase{"h263_p_sqcif.h263", true, 128, 96, &C::shortHeaderP},
                      PCase{"h263_p_qcif.h263", true, 176, 144, &C::shortHeaderP},
                      PCase{"h263_p_cif.h263", true, 352, 288, &C::shortHeaderP},
                      PCase{"h263_p_4cif.h263", true, 704, 576, &C::shortHeaderP},
                      PCase{"h263_p_gob_sqcif.h263", true, 128, 96, &C::gobHeaders},
                      PCase{"h263_p_gob_qcif.h263", true, 176, 144, &C::gobHeaders},
                      PCase{"h263_p_gob_cif.h263", true, 352, 288, &C::gobHeaders},
                      PCase{"h263_p_gob_4cif.h263", true, 704, 576, &C::gobHeaders}),
    [](const ::testing::TestParamInfo<PCase>& i) {
        // The same naming rule as the intra suite: every character other than a letter or digit
        // becomes an underscore.
        std::string n = i.param.file;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
