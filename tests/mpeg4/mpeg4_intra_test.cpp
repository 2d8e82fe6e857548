// Intra macroblock syntax on hand-built pictures: the DC coding decision,
// quantiser changes, stuffing; and robustness on damaged real frames.
#include <gtest/gtest.h>

#include <random>

#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;

namespace {

// Two macroblocks (32x16), intra_dc_vlc_thr 1 (DC size codes below 13),
// vop_quant 12. Both are INTRA_Q with every block coded as one event
// (last 1, run 0, level 1) that holds the DC itself. The first changes the
// quantiser by +2: its own quantiser 14 decides, so the DC is among the
// coefficients; the second by -2: the quantiser before it (14) decides.
TEST(DcCoding, DecisionUsesOwnQuantiserOnlyAtPacketStart) {
    VolOptions o;
    o.width = 32;
    BitWriter w;
    WriteVol(w, o);
    WriteIVopHeader(w, o, 1, 12);
    for (const char* dq : {"11", "01"}) {
        w.PutBits("000011 0 11");  // INTRA_Q, CBPC 3; no AC prediction; CBPY 15
        w.PutBits(dq);
        for (int b = 0; b < 6; ++b) w.PutBits("0111 0");
    }
    w.Stuff();
    CoreDecoder d;
    ASSERT_EQ(d.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
    const Planes p = d.Picture();
    // macroblock 0 at quantiser 14 (scalers 22 and 13): predictions from 1024
    EXPECT_EQ(p.y[0], 132);        // (47 + 1) * 22 = 1056
    EXPECT_EQ(p.y[8], 135);        // from the left: (48 + 1) * 22 = 1078
    EXPECT_EQ(p.y[8 * 32], 135);   // from above
    EXPECT_EQ(p.y[8 * 32 + 8], 138);
    EXPECT_EQ(p.cb[0], 130);       // (79 + 1) * 13 = 1040
    EXPECT_EQ(p.cr[0], 130);
    // macroblock 1 at quantiser 12 (scaler 20): block 0 predicts from the left, 1078 / 20 -> 54
    EXPECT_EQ(p.y[16], 138);       // 55 * 20 = 1100
    EXPECT_EQ(d.ctx()->mbQuant[0], 14);
    EXPECT_EQ(d.ctx()->mbQuant[1], 12);
}

TEST(Dquant, ClampsToQuantiserRangeAndSkipsStuffing) {
    struct Case { int vopQuant; const char* dquant; int want; };
    for (Case c : {Case{31, "11", 31}, Case{2, "01", 1}, Case{30, "10", 31}, Case{5, "00", 4}}) {
        VolOptions o;
        o.width = 32;
        BitWriter w;
        WriteVol(w, o);
        WriteIVopHeader(w, o, 0, c.vopQuant);
        w.PutBits("000000001");  // stuffing before a macroblock
        w.PutBits("0001 0 0011");
        w.PutBits(c.dquant);
        w.PutBits("011 011 011 011 11 11");
        w.PutBits("000000001 000000001");  // stuffing between macroblocks
        w.PutBits("1 0 0011 011 011 011 011 11 11");
        w.PutBits("000000001");  // trailing stuffing
        w.Stuff();
        CoreDecoder d;
        ASSERT_EQ(d.Decode(w.bytes()), mpeg4::MPEG4_DECODED) << c.vopQuant << " " << c.dquant;
        EXPECT_EQ(d.ctx()->mbQuant[0], c.want) << c.vopQuant << " " << c.dquant;
        EXPECT_EQ(d.ctx()->mbQuant[1], c.want);
    }
}

TEST(Macroblocks, InvalidCodesEndThePicture) {
    for (const char* bad : {"000000000 1", "1 0 000000"}) {  // mcbpc, then cbpy with no code
        VolOptions o;
        BitWriter w;
        WriteVol(w, o);
        WriteIVopHeader(w, o, 0, 8);
        w.PutBits(bad);
        w.Put(0, 32);
        CoreDecoder d;
        EXPECT_EQ(d.Decode(w.bytes()), mpeg4::MPEG4_VOP_ERROR) << bad;
    }
}

// Damaged real frames: every prefix and random bit flips decode to a picture
// or to a result code, never past the data.
TEST(Robustness, PrefixesAndBitFlips) {
    struct Stream { const char* file; bool h263; };
    std::mt19937 rng(3);
    for (Stream s : {Stream{"mpeg4_intra_packets_176x144.m4v", false}, Stream{"mpeg4_intra_dp_176x144.m4v", false},
                     Stream{"mpeg4_intra_aic_176x144.m4v", false}, Stream{"mpeg4_intra_mpegq_176x144.m4v", false},
                     Stream{"h263_intra_352x288.h263", true}, Stream{"mpeg4_qpel_bvop_176x144.m4v", false}}) {
        const auto stream = testsupport::ReadFileBytes(testsupport::DataDir() + "/" + s.file);
        const auto frames = s.h263 ? SplitH263Pictures(stream) : testsupport::SplitMpeg4Vops(stream);
        ASSERT_FALSE(frames.empty());
        const auto& f = frames[0];
        CoreDecoder d;
        const size_t stepLen = f.size() > 4000 ? 7 : 1;
        for (size_t n = 0; n <= f.size(); n += stepLen) {
            const std::vector<uint8_t> part(f.begin(), f.begin() + long(n));
            const int r = d.Decode(part);
            ASSERT_TRUE(r >= -1 && r <= 3) << s.file << " prefix " << n;
        }
        for (int t = 0; t < 300; ++t) {
            std::vector<uint8_t> bad = f;
            for (int k = 0; k < 1 + t % 5; ++k) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
            const int r = d.Decode(bad);
            ASSERT_TRUE(r >= -1 && r <= 3) << s.file << " flip trial " << t;
        }
        // the decoder still decodes the intact frame afterwards
        EXPECT_EQ(d.Decode(f), mpeg4::MPEG4_DECODED) << s.file;
    }
}

}  // namespace
