// Predicted pictures on hand-built bitstreams: overlapped motion
// compensation, macroblock stuffing, not-coded pictures and macroblocks,
// refused syntax; and the vector arithmetic on the standard's cases.
#include <gtest/gtest.h>

#include <random>

#include "media/mpeg4/Mpeg4Motion.h"
#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;
using mpeg4::Mpeg4Mv;

namespace {

// VOL and an I-VOP of DC-only blocks: a flat 128 picture, or (textured) one
// whose blocks step up and down by their DC differentials.
std::vector<uint8_t> IntraPicture(const VolOptions& o, bool textured) {
    BitWriter w;
    WriteVol(w, o);
    WriteIVopHeader(w, o, 0, 8);
    const int mbs = ((o.width + 15) / 16) * ((o.height + 15) / 16);
    for (int i = 0; i < mbs; ++i) {
        w.PutBits("1 0 0011");  // INTRA, CBPC 0, no AC prediction, CBPY 0
        for (int b = 0; b < 6; ++b) PutDcDiff(w, textured ? (i * 7 + b * 3) % 9 - 4 : 0, b < 4);
    }
    w.Stuff();
    return w.bytes();
}

// A P-VOP with one vector (f_code 1) per macroblock, no residual; a vector of
// {99, 99} codes the macroblock as not coded, {-99, k} as INTER4V with four
// vectors k, -k, 2k, -2k on both axes.
std::vector<uint8_t> PredictedPicture(const VolOptions& o, const std::vector<Mpeg4Mv>& mvs, int time = 1,
                                      bool stuffing = false) {
    BitWriter w;
    WritePVopHeader(w, o, 8, 1, time);
    for (const Mpeg4Mv& mv : mvs) {
        if (stuffing) w.PutBits("0 000000001");
        if (mv.x == 99) {
            w.PutBit(1);
            continue;
        }
        if (mv.x == -99) {
            w.PutBits("0 010 11");  // INTER4V, CBPC 0, CBPY 0 (coded 15)
            for (int k : {mv.y, -mv.y, 2 * mv.y, -2 * mv.y}) {
                PutMvd(w, k);
                PutMvd(w, -k);
            }
            continue;
        }
        w.PutBits("0 1 11");  // INTER, CBPC 0, CBPY 0
        PutMvd(w, mv.x);
        PutMvd(w, mv.y);
    }
    if (stuffing) w.PutBits("0000000001 0000000001 0000000001");
    w.Stuff();
    return w.bytes();
}

// Vectors of a 48x32 picture (3 x 2 macroblocks) that differ from each other.
const std::vector<Mpeg4Mv> kMixed = {{5, -3}, {-99, 3}, {99, 99}, {-7, 4}, {2, 2}, {-99, -5}};

bool AllEqual(const std::vector<uint8_t>& plane, uint8_t v) {
    for (uint8_t s : plane)
        if (s != v) return false;
    return true;
}

TEST(Obmc, ConstantPlaneStaysConstant) {
    VolOptions o;
    o.width = 48;
    o.height = 32;
    o.obmcDisable = 0;
    CoreDecoder d;
    ASSERT_EQ(d.Decode(IntraPicture(o, false)), mpeg4::MPEG4_DECODED);
    ASSERT_EQ(d.Decode(PredictedPicture(o, kMixed)), mpeg4::MPEG4_DECODED);
    const Planes p = d.Picture();
    EXPECT_TRUE(AllEqual(p.y, 128));
    EXPECT_TRUE(AllEqual(p.cb, 128));
    EXPECT_TRUE(AllEqual(p.cr, 128));
    EXPECT_EQ(d.ctx()->counters.obmcMbs, 6);
}

// With one vector everywhere each block's neighbours predict what it does, so
// the overlapped prediction is the plain one; with differing vectors it is not.
TEST(Obmc, UniformVectorsEqualPlainPredictionOthersBlend) {
    VolOptions plain;
    plain.width = 48;
    plain.height = 32;
    VolOptions overlapped = plain;
    overlapped.obmcDisable = 0;
    // one coded difference, then the prediction alone: the same vector everywhere
    const std::vector<Mpeg4Mv> uniform = {{3, -1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    for (const auto& mvs : {uniform, kMixed}) {
        CoreDecoder a, b;
        ASSERT_EQ(a.Decode(IntraPicture(plain, true)), mpeg4::MPEG4_DECODED);
        ASSERT_EQ(b.Decode(IntraPicture(overlapped, true)), mpeg4::MPEG4_DECODED);
        ASSERT_EQ(a.Decode(PredictedPicture(plain, mvs)), mpeg4::MPEG4_DECODED);
        ASSERT_EQ(b.Decode(PredictedPicture(overlapped, mvs)), mpeg4::MPEG4_DECODED);
        const Planes pa = a.Picture(), pb = b.Picture();
        EXPECT_EQ(pa.cb, pb.cb);  // chrominance is never overlapped
        EXPECT_EQ(pa.cr, pb.cr);
        if (mvs[1].x != -99) EXPECT_EQ(pa.y, pb.y);
        else EXPECT_NE(pa.y, pb.y);
    }
}

TEST(Stuffing, MacroblockAndTrailingStuffingDecodeNothing) {
    VolOptions o;
    o.width = 48;
    o.height = 32;
    CoreDecoder a, b;
    ASSERT_EQ(a.Decode(IntraPicture(o, true)), mpeg4::MPEG4_DECODED);
    ASSERT_EQ(b.Decode(IntraPicture(o, true)), mpeg4::MPEG4_DECODED);
    ASSERT_EQ(a.Decode(PredictedPicture(o, kMixed)), mpeg4::MPEG4_DECODED);
    ASSERT_EQ(b.Decode(PredictedPicture(o, kMixed, 1, true)), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(a.Picture().y, b.Picture().y);
    EXPECT_EQ(a.Picture().cb, b.Picture().cb);
    EXPECT_EQ(b.ctx()->counters.stuffing, 6 + 3);
    EXPECT_EQ(b.ctx()->bs.BitsLeft() < 8, true);  // the trailing codes were consumed
}

TEST(NotCoded, MacroblocksAndPicturesRepeatTheReference) {
    VolOptions o;
    o.width = 48;
    o.height = 32;
    CoreDecoder d;
    ASSERT_EQ(d.Decode(IntraPicture(o, true)), mpeg4::MPEG4_DECODED);
    const Planes ref = d.Picture();
    ASSERT_EQ(d.Decode(PredictedPicture(o, std::vector<Mpeg4Mv>(6, Mpeg4Mv{99, 99}))), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.Picture().y, ref.y);
    EXPECT_EQ(d.Picture().cr, ref.cr);
    for (int i = 0; i < 6; ++i) {
        const mpeg4::Mpeg4MbInfo& r = d.ctx()->mbInfo[i];
        EXPECT_EQ(r.notCoded, 1);
        EXPECT_EQ(r.mbType, 0);
        EXPECT_EQ(r.mv[3][0] | r.mv[3][1], 0);
    }
    // a moved picture, then a not-coded VOP: the moved picture again
    ASSERT_EQ(d.Decode(PredictedPicture(o, {{4, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2)),
              mpeg4::MPEG4_DECODED);
    const Planes moved = d.Picture();
    EXPECT_NE(moved.y, ref.y);
    auto notCoded = [&](int time) {
        BitWriter w;
        w.StartCode(0xB6);
        w.PutBits("01 0 1");
        w.Put(uint32_t(time), BitsFor(o.resolution - 1));
        w.PutBits("1 0");  // marker, vop_coded 0
        w.Stuff();
        return w.bytes();
    };
    EXPECT_EQ(d.Decode(notCoded(3)), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.Picture().y, moved.y);
    // the time of the reference it repeats: nothing new to show
    EXPECT_EQ(d.Decode(notCoded(2)), mpeg4::MPEG4_NO_NEW_PICTURE);
}

TEST(Refused, SyntaxOutsideTheDecodedSubset) {
    // interlaced with data partitioning: the header is refused
    VolOptions o;
    o.interlaced = 1;
    o.dataPartitioned = 1;
    o.resyncDisable = 0;
    CoreDecoder d;
    EXPECT_EQ(d.Decode(IntraPicture(o, false)), mpeg4::MPEG4_NO_HEADERS);

    // short-header P-picture with H.263 options that MPEG-4 does not allow
    const auto frames = SplitH263Pictures(testsupport::ReadFileBytes(testsupport::DataDir() + "/h263_p_qcif.h263"));
    ASSERT_GE(frames.size(), 2u);
    for (int option = 0; option < 4; ++option) {
        CoreDecoder s;
        ASSERT_EQ(s.Decode(frames[0]), mpeg4::MPEG4_DECODED);
        auto p = frames[1];
        // PTYPE bit 10 + option lies 22 + 8 + 9 + option bits into the picture
        const int bit = 22 + 8 + 9 + option;
        p[size_t(bit / 8)] ^= uint8_t(0x80 >> (bit % 8));
        EXPECT_EQ(s.Decode(p), mpeg4::MPEG4_VOP_ERROR) << option;
    }

    // a data-partitioned packet whose motion marker never comes
    VolOptions dp;
    dp.width = 32;
    dp.height = 16;
    dp.dataPartitioned = 1;
    dp.resyncDisable = 0;
    CoreDecoder e;
    BitWriter w;
    WriteVol(w, dp);
    WriteIVopHeader(w, dp, 0, 8);
    w.PutBits("1 011 011 011 011 11 11  1 011 011 011 011 11 11");  // first partition
    w.PutBits("110 1011 0000 0000 0001");                            // DC marker
    w.PutBits("0 0011 0 0011");                                      // ac_pred, cbpy
    w.Stuff();
    ASSERT_EQ(e.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
    BitWriter pw;
    WritePVopHeader(pw, dp, 8, 1, 1);
    for (int i = 0; i < 4; ++i) pw.PutBit(1);  // not-coded macroblocks, no marker
    pw.Stuff();
    EXPECT_EQ(e.Decode(pw.bytes()), mpeg4::MPEG4_VOP_ERROR);
}

TEST(MotionVectors, DecodeWrapClipAndChroma) {
    EXPECT_EQ(mpeg4::Median3(3, 9, 5), 5);
    EXPECT_EQ(mpeg4::Median3(9, 3, -1), 3);
    // f_code 1: prediction 30 plus 5 wraps to -29
    BitWriter w;
    PutMvd(w, 5);
    PutMvd(w, -3);
    // the reader expects its zero padding behind the data
    std::vector<uint8_t> data = w.bytes();
    data.resize(data.size() + mpeg4::kReaderPadding, 0);
    mpeg4::Mpeg4BitReader bs;
    bs.Reset(data.data(), int64_t(w.bytes().size()));
    Mpeg4Mv mv{30, 0};
    ASSERT_EQ(mpeg4::DecodeMv(&bs, 1, &mv), 0);
    EXPECT_EQ(mv.x, -29);
    EXPECT_EQ(mv.y, -3);
    // twelve zero bits are no code
    const std::vector<uint8_t> zeros(4 + mpeg4::kReaderPadding, 0);
    bs.Reset(zeros.data(), 4);
    EXPECT_EQ(mpeg4::DecodeMv(&bs, 1, &mv), -5);

    const mpeg4::Mpeg4ClipWindow luma{-16, -16, 176 + 32, 144 + 32};
    EXPECT_EQ(mpeg4::ClipMvSized(luma, 0, 0, {-40, 3}, 16).x, -32);
    EXPECT_EQ(mpeg4::ClipMvSized(luma, 0, 0, {-40, 3}, 16).y, 3);
    EXPECT_EQ(mpeg4::ClipMvSized(luma, 160, 0, {40, 0}, 16).x, 32);
    EXPECT_EQ(mpeg4::ClipMvSizedQuarter(luma, 0, 0, {-40, 0}, 16).x, -40);
    EXPECT_EQ(mpeg4::ClipMvSizedQuarter(luma, 160, 0, {80, 0}, 16).x, 64);
    EXPECT_EQ(mpeg4::ClipMvField(luma, 0, 0, {0, -20}).y, -16);

    auto four = [](int x) {
        const Mpeg4Mv v[4] = {{x, x}, {x, x}, {x, x}, {x, x}};
        return mpeg4::ChromaMvFromFour(v).x;
    };
    EXPECT_EQ(four(1), 1);
    EXPECT_EQ(four(3), 1);
    EXPECT_EQ(four(7), 3);
    EXPECT_EQ(four(-1), -1);
    EXPECT_EQ(mpeg4::ChromaHalf(3), 1);
    EXPECT_EQ(mpeg4::ChromaHalf(-3), -1);
    EXPECT_EQ(mpeg4::ChromaHalf(5), 3);
    EXPECT_EQ(mpeg4::ChromaMvFromLuma({-3, 5}).x, -1);
    EXPECT_EQ(mpeg4::ChromaMvFromLuma({-3, 5}).y, 1);
}

// A picture cut where one video packet ends and the next would begin is not
// whole: every loop, with and without data partitioning, I and P, reports a
// macroblock error for it rather than a decoded picture.
TEST(Robustness, APictureCutAtAPacketEndIsAnError) {
    for (const char* file : {"mpeg4_intra_packets_176x144.m4v", "mpeg4_intra_dp_176x144.m4v",
                             "mpeg4_p_packets_176x144.m4v", "mpeg4_p_dp_packets_176x144.m4v"}) {
        const auto frames = testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + file));
        ASSERT_GE(frames.size(), 2u);
        // the last resynchronisation marker of a picture after the first
        // (byte aligned: two zero bytes, then a byte that is not a start code's)
        size_t pick = 0, cut = 0;
        for (size_t i = 1; i < frames.size() && !cut; ++i) {
            const auto& f = frames[i];
            for (size_t k = f.size() - 3; k > 8; --k)
                if (f[k] == 0 && f[k + 1] == 0 && f[k + 2] > 1) {
                    pick = i;
                    cut = k;
                    break;
                }
        }
        ASSERT_GT(cut, 0u) << file;
        CoreDecoder d;
        for (size_t i = 0; i < pick; ++i) ASSERT_EQ(d.Decode(frames[i]), mpeg4::MPEG4_DECODED) << file;
        const std::vector<uint8_t> part(frames[pick].begin(), frames[pick].begin() + long(cut));
        EXPECT_EQ(d.Decode(part), mpeg4::MPEG4_VOP_ERROR) << file << " picture " << pick << " cut at " << cut;
        EXPECT_EQ(d.Decode(frames[pick]), mpeg4::MPEG4_DECODED) << file;
    }
}

// Damaged predicted pictures end with an error or decode; nothing crashes and
// the next key frame decodes cleanly.
TEST(Robustness, DamagedPredictedFrames) {
    for (const char* file : {"mpeg4_p_mv4qpel_176x144.m4v", "mpeg4_p_dp_176x144.m4v", "mpeg4_p_interlaced_176x144.m4v"}) {
        const auto frames = testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + file));
        ASSERT_GE(frames.size(), 6u);
        std::mt19937 rng(7);
        CoreDecoder d;
        for (int round = 0; round < 40; ++round) {
            for (size_t i = 0; i < 6; ++i) {
                auto f = frames[i];
                if (i > 0 && f.size() > 8)
                    for (int k = 0; k < 3; ++k) f[8 + rng() % (f.size() - 8)] ^= uint8_t(1 << (rng() % 8));
                d.Decode(f);
            }
        }
        EXPECT_EQ(d.Decode(frames[0]), mpeg4::MPEG4_DECODED) << file;
    }
}

}  // namespace
