// The Penta library's command interface and stream headers: results of every
// command, buffer sizes, refused sizes and headers, the start code search,
// and the picture each decode call shows (the reference before it).
#include <gtest/gtest.h>

#include <cstring>

#include "media/mpeg4/Mpeg4Primitives.h"
#include "mpeg4/PentaTestUtil.h"

namespace {

using pentatest::Instance;

uint32_t StoreBytes(uint32_t w, uint32_t h) { return (w + 64) * (h + 64) + 2 * ((w / 2) + 64) * ((h / 2) + 64); }

TEST(PentaCommands, HandleZeroFailsEveryCommand) {
    Instance inst(176, 144);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    const uint32_t commands[] = {PENTA_CMD_DECODE,     PENTA_CMD_QUERY_SIZES, PENTA_CMD_OPEN, PENTA_CMD_CLOSE,
                                 PENTA_CMD_POSTFILTER, PENTA_CMD_SET_FORMAT,  PENTA_CMD_PROBE};
    int32_t word = 0;
    for (uint32_t cmd : commands)
        EXPECT_EQ(PentaCommand(0, cmd, &inst.block(), &word), PENTA_ERR_PARAM) << "command " << cmd;
    EXPECT_EQ(PentaCommand(7, PENTA_CMD_CLOSE, nullptr, nullptr), PENTA_OK);
}

TEST(PentaCommands, BufferSizesFollowThePictureSize) {
    struct Case {
        int w, h;
    } cases[] = {{352, 288}, {720, 576}, {170, 98}, {16, 16}};
    for (const Case& c : cases) {
        Instance inst(c.w, c.h);
        ASSERT_EQ(inst.querySizesResult(), PENTA_OK) << c.w << "x" << c.h;
        const PentaBufferSizes& s = inst.sizes();
        EXPECT_EQ(s.frameStore0, StoreBytes(c.w, c.h));
        EXPECT_EQ(s.frameStore1, StoreBytes(c.w, c.h));
        EXPECT_EQ(s.frameStore2, StoreBytes(c.w, c.h));
        EXPECT_EQ(s.outputBuffer, uint32_t(c.w * c.h + 2 * ((c.w * c.h) / 4)));
        EXPECT_EQ(s.context, 723484u);
        EXPECT_EQ(s.workArea, 11332u);
        EXPECT_EQ(s.reader, 2216u);
    }
    EXPECT_EQ(StoreBytes(352, 288), 416u * 352 + 2 * 240 * 208);
}

TEST(PentaCommands, SizesOutsideTheContextAndMissingBlocksAreRefused) {
    struct Case {
        int w, h;
    } bad[] = {{0, 144}, {176, 0}, {15, 144}, {176, 15}, {-16, 144}, {721, 576}, {720, 577}, {736, 64}, {64, 592}};
    for (const Case& c : bad) {
        PentaOpenBlock ob{};
        ob.width = c.w;
        ob.height = c.h;
        PentaBufferSizes s{};
        EXPECT_EQ(PentaCommand(1, PENTA_CMD_QUERY_SIZES, &ob, &s), PENTA_ERR_PARAM) << c.w << "x" << c.h;
    }
    PentaBufferSizes s{};
    PentaOpenBlock ob{176, 144, PENTA_FMT_RGB32, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_QUERY_SIZES, nullptr, &s), PENTA_ERR_PARAM);
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_QUERY_SIZES, &ob, nullptr), PENTA_ERR_PARAM);
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_OPEN, nullptr, nullptr), PENTA_ERR_PARAM);
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_OPEN, &ob, nullptr), PENTA_ERR_PARAM) << "no buffers";
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_DECODE, nullptr, &ob), PENTA_ERR_PARAM);
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_POSTFILTER, nullptr, nullptr), PENTA_ERR_PARAM);
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_SET_FORMAT, nullptr, nullptr), PENTA_ERR_PARAM);
    int32_t word = 0;
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_PROBE, nullptr, &word), PENTA_ERR_PARAM);
}

TEST(PentaCommands, DecodeRefusesAContextThatWasNeverOpened) {
    Instance inst(176, 144);
    const auto frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    EXPECT_EQ(inst.Decode(frames[0]), PENTA_ERR_PARAM);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    EXPECT_EQ(inst.Decode(frames[0]), PENTA_OK);
}

TEST(PentaCommands, UnknownCommandNumbersDecode) {
    Instance inst(176, 144);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    const auto frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    for (uint32_t cmd : {1u, 0x10001u, 0x12345u}) {
        PentaDecodeBlock db{nullptr, frames[0].data(), int32_t(frames[0].size()), 0, 176};
        EXPECT_EQ(PentaCommand(1, cmd, &db, &inst.block()), PENTA_OK) << cmd;
        EXPECT_EQ(penta::g_penta.ctx->vop.codingType, penta::VOP_I);
    }
    std::vector<uint8_t> noStart(64, 0xAB);
    PentaDecodeBlock db{nullptr, noStart.data(), int32_t(noStart.size()), 0, 176};
    EXPECT_EQ(PentaCommand(1, 1, &db, &inst.block()), PENTA_ERR_STREAM);
}

TEST(PentaCommands, PostFilterLevelsGiveTheirMasks) {
    Instance inst(176, 144);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    struct Case {
        int level, on, mask;
    } cases[] = {{1, 1, 0x01},  {9, 1, 0x01},  {10, 1, 0x03}, {19, 1, 0x03}, {20, 1, 0x13}, {30, 1, 0x17},
                 {40, 1, 0x1F}, {49, 1, 0x1F}, {50, 1, 0x3F}, {100, 1, 0x3F}, {0, 0, 0x3F}};
    for (const Case& c : cases) {
        int32_t level = c.level;
        ASSERT_EQ(PentaCommand(1, PENTA_CMD_POSTFILTER, &level, nullptr), PENTA_OK) << c.level;
        EXPECT_EQ(penta::g_penta.ctx->postFilterOn, c.on) << c.level;
        EXPECT_EQ(penta::g_penta.ctx->postFilterMask, c.mask) << c.level;
    }
    for (int32_t level : {-1, 101}) {
        EXPECT_EQ(PentaCommand(1, PENTA_CMD_POSTFILTER, &level, nullptr), PENTA_ERR_PARAM);
        EXPECT_EQ(penta::g_penta.ctx->postFilterMask, 0x3F) << "unchanged";
    }
}

TEST(PentaCommands, ProbeReadsTheVolSizeWithinTheData) {
    const auto stream = testsupport::ReadFileBytes(testsupport::DataDir() + "/mpeg4_p_mv4_aic_170x98.m4v");
    size_t vo = 0;
    while (vo + 4 < stream.size() && !(stream[vo] == 0 && stream[vo + 1] == 0 && stream[vo + 2] == 1 &&
                                       stream[vo + 3] == 0))
        ++vo;
    std::vector<uint8_t> data(stream.begin() + long(vo), stream.end());
    int32_t word = -1;
    PentaProbeBlock pb{data.data(), int32_t(data.size())};
    ASSERT_EQ(PentaCommand(1, PENTA_CMD_PROBE, &pb, &word), PENTA_OK);
    EXPECT_EQ(word, (170 << 12) | 98);
    // the stream itself begins with a visual object sequence, not a video object
    word = -1;
    PentaProbeBlock whole{stream.data(), int32_t(stream.size())};
    EXPECT_EQ(PentaCommand(1, PENTA_CMD_PROBE, &whole, &word), PENTA_ERR_STREAM);
    EXPECT_EQ(word, -1) << "not written on failure";
    // a VOL cut before its size reads nothing past the data (zero bits) and finds size 0
    std::vector<uint8_t> cut(data.begin(), data.begin() + 12);
    PentaProbeBlock shortBlock{cut.data(), int32_t(cut.size())};
    word = -1;
    PentaCommand(1, PENTA_CMD_PROBE, &shortBlock, &word);
    EXPECT_NE(word, (170 << 12) | 98);
}

// A one-macroblock I-VOP of flat grey after a hand-written VOL.
std::vector<uint8_t> GreyStream(const m4test::VolOptions& o, int quant = 8, bool withVol = true) {
    m4test::BitWriter w;
    if (withVol) m4test::WriteVol(w, o);
    m4test::WriteIVopHeader(w, o, 0, quant);
    for (int mb = 0; mb < (o.width / 16) * (o.height / 16); ++mb) {
        w.PutBits("1");     // MCBPC: intra, no chroma coded
        w.PutBits("0");     // ac_pred_flag
        w.PutBits("0011");  // CBPY: nothing coded
        if (o.interlaced) w.PutBit(0);
        for (int k = 0; k < 4; ++k) w.PutBits("011");  // luma DC size 0
        w.PutBits("11");
        w.PutBits("11");
    }
    w.Stuff();
    return w.bytes();
}

TEST(PentaHeaders, HandWrittenStreamsDecodeAndRefusedFeaturesFail) {
    m4test::VolOptions o;
    Instance inst(16, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    ASSERT_EQ(inst.Decode(GreyStream(o)), PENTA_OK);
    const m4test::Planes p = inst.Decoded();
    pentatest::Ap922Ref ref;
    m4test::Planes want;
    ASSERT_TRUE(ref.Decode(GreyStream(o), &want));
    EXPECT_EQ(p.y, want.y);
    EXPECT_EQ(p.cb, want.cb);
    EXPECT_EQ(p.cr, want.cr);

    struct Case {
        const char* what;
        m4test::VolOptions o;
        int quant;
    } refused[] = {{"not 8 bit", [] { m4test::VolOptions v; v.not8Bit = 1; return v; }(), 8},
                   {"grayscale shape", [] { m4test::VolOptions v; v.shape = 3; return v; }(), 8},
                   {"data partitioned", [] { m4test::VolOptions v; v.dataPartitioned = 1; return v; }(), 8},
                   {"scalability", [] { m4test::VolOptions v; v.scalability = 1; return v; }(), 8},
                   {"quantiser 0", m4test::VolOptions{}, 0}};
    for (const Case& c : refused) EXPECT_EQ(inst.Decode(GreyStream(c.o, c.quant)), PENTA_ERR_STREAM) << c.what;
    // the next call starts afresh
    EXPECT_EQ(inst.Decode(GreyStream(o)), PENTA_OK);
}

TEST(PentaHeaders, AVopThatIsNotCodedRepeatsTheReference) {
    m4test::VolOptions o;
    Instance inst(16, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    ASSERT_EQ(inst.Decode(GreyStream(o)), PENTA_OK);
    const m4test::Planes intra = inst.Decoded();
    m4test::BitWriter w;
    w.StartCode(0xB6);
    w.Put(1, 2);  // P
    w.PutBit(0);
    w.PutBit(1);
    w.Put(1, m4test::BitsFor(o.resolution - 1));
    w.PutBit(1);
    w.PutBit(0);  // vop_coded
    w.Stuff();
    ASSERT_EQ(inst.Decode(w.bytes()), PENTA_OK);
    const m4test::Planes repeat = inst.Decoded();
    EXPECT_EQ(repeat.y, intra.y);
    EXPECT_EQ(repeat.cr, intra.cr);
    EXPECT_NE(penta::g_penta.bwd.y, penta::g_penta.fwd.y);
}

TEST(PentaHeaders, AStreamWithoutVolDecodesWithTheOpenDefaults) {
    m4test::VolOptions o;
    o.resolution = 15;  // the open's default: 4-bit time increments
    Instance inst(32, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    o.width = 32;
    EXPECT_EQ(penta::g_penta.ctx->vol.timeIncrementResolution, 15);
    ASSERT_EQ(inst.Decode(GreyStream(o, 8, false)), PENTA_OK);
    EXPECT_EQ(inst.Decoded().y, std::vector<uint8_t>(32 * 16, 128));
    // every open starts from the same defaults
    Instance other(32, 16);
    ASSERT_EQ(other.Open(), PENTA_OK);
    EXPECT_EQ(penta::g_penta.ctx->vol.timeIncrementResolution, 15);
}

// A VOL of a shape other than rectangular is refused, and so are the VOPs
// that follow it: a binary-only VOP has no quantiser and no fcode.
TEST(PentaHeaders, ShapesOtherThanRectangularAreRefused) {
    for (int shape : {1, 2, 3}) {
        m4test::VolOptions o;
        o.shape = shape;
        m4test::BitWriter w;
        m4test::WriteVol(w, o);
        // a P-VOP laid out as for the binary-only shape
        w.StartCode(0xB6);
        w.Put(1, 2);
        w.PutBits("0 1");  // modulo_time_base, marker
        w.Put(1, m4test::BitsFor(o.resolution - 1));
        w.PutBits("1 1");  // marker, vop_coded
        for (int k = 0; k < 4; ++k) {
            w.Put(k < 2 ? 16 : 0, 13);  // vop_width, vop_height, the two spatial references
            w.PutBit(1);
        }
        w.PutBits("1 0");     // change_conv_ratio_disable, vop_constant_alpha
        w.PutBits("0 1 11");  // inter, nothing coded, and a vector
        m4test::PutMvd(w, 5);
        m4test::PutMvd(w, -7);
        w.Stuff();
        Instance inst(16, 16);
        ASSERT_EQ(inst.Open(), PENTA_OK);
        EXPECT_EQ(inst.Decode(w.bytes()), PENTA_ERR_STREAM) << "shape " << shape;
        // the VOP alone in the next call
        std::vector<uint8_t> vop(w.bytes());
        size_t at = 4;
        while (!(vop[at] == 0 && vop[at + 1] == 0 && vop[at + 2] == 1 && vop[at + 3] == 0xB6)) ++at;
        vop.erase(vop.begin(), vop.begin() + long(at));
        EXPECT_EQ(inst.Decode(vop), PENTA_ERR_STREAM) << "shape " << shape;
        // a rectangular VOL decodes again
        EXPECT_EQ(inst.Decode(GreyStream(m4test::VolOptions{})), PENTA_OK) << "shape " << shape;
        EXPECT_EQ(inst.Decoded().y, std::vector<uint8_t>(256, 128));
    }
}

// A VOL with MPEG quantisation that loads no matrix uses the default ones,
// whatever the stream before it loaded.
TEST(PentaHeaders, AVolWithoutMatricesUsesTheDefaultsAfterOneThatLoadedThem) {
    const auto loaded = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    const auto plain = pentatest::Frames("mpeg4_intra_mpegq_176x144.m4v");
    Instance inst(176, 144);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    for (const auto& f : loaded) ASSERT_EQ(inst.Decode(f), PENTA_OK);
    ASSERT_NE(std::memcmp(penta::g_penta.work->intraMatrix, mpeg4::kDefaultIntraMatrix, 64), 0);
    pentatest::Ap922Ref ref;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(inst.Decode(plain[i]), PENTA_OK);
        m4test::Planes want;
        ASSERT_TRUE(ref.Decode(plain[i], &want));
        const m4test::Planes got = inst.Decoded();
        EXPECT_EQ(m4test::Compare(got.y, want.y).maxAbs, 0) << "frame " << i;
        EXPECT_EQ(m4test::Compare(got.cb, want.cb).maxAbs, 0) << "frame " << i;
        EXPECT_EQ(m4test::Compare(got.cr, want.cr).maxAbs, 0) << "frame " << i;
    }
    EXPECT_EQ(std::memcmp(penta::g_penta.work->intraMatrix, mpeg4::kDefaultIntraMatrix, 64), 0);
    EXPECT_EQ(std::memcmp(penta::g_penta.work->nonIntraMatrix, mpeg4::kDefaultNonIntraMatrix, 64), 0);
}

TEST(PentaHeaders, LoadedMatrixEndingInZeroRepeatsItsLastValue) {
    m4test::VolOptions o;
    o.quantType = 1;
    o.intraMatrix = {20, 0};
    Instance inst(16, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    ASSERT_EQ(inst.Decode(GreyStream(o)), PENTA_OK);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(penta::g_penta.work->intraMatrix[i], 20) << i;
    EXPECT_EQ(penta::g_penta.work->nonIntraMatrix[63], 33) << "default kept";
}

TEST(PentaHeaders, TimeIncrementWidthsAndStuffingBeforeStartCodes) {
    EXPECT_EQ(penta::TimeIncrementBits(1), 1);
    EXPECT_EQ(penta::TimeIncrementBits(2), 1);
    EXPECT_EQ(penta::TimeIncrementBits(25), 5);
    EXPECT_EQ(penta::TimeIncrementBits(30000), 15);
    EXPECT_EQ(penta::TimeIncrementBits(65535), 16);
    // at a byte boundary the stuffing byte is skipped; off one, the bits to the boundary
    const uint8_t aligned[] = {0x7F, 0x00, 0x00, 0x01, 0xB6};
    penta::Reader rd{};
    penta::ReaderStart(&rd, aligned, 5);
    penta::NextStartCode(&rd);
    EXPECT_EQ(penta::ShowBits(&rd, 32), 0x000001B6u);
    const uint8_t offBoundary[] = {0x8F, 0x00, 0x00, 0x01, 0xB6};
    penta::ReaderStart(&rd, offBoundary, 5);
    penta::SkipBits(&rd, 4);
    penta::NextStartCode(&rd);
    EXPECT_EQ(penta::ShowBits(&rd, 32), 0x000001B6u);
    // reads past the end give zero bits
    penta::ReaderStart(&rd, aligned, 2);
    EXPECT_EQ(penta::ShowBits(&rd, 32), 0x7F000000u);
}

TEST(PentaHeaders, UserDataGovAndJunkBeforeTheVopAreSkipped) {
    m4test::VolOptions o;
    m4test::BitWriter w;
    for (int i = 0; i < 5; ++i) w.Put(0xA5, 8);  // junk
    m4test::WriteVol(w, o);
    w.StartCode(0xB2);
    for (char ch : std::string("user data")) w.Put(uint8_t(ch), 8);
    w.StartCode(0xB3);
    w.Put(0, 18);
    w.PutBit(1);
    w.PutBit(0);
    w.Stuff();
    w.StartCode(0xB2);
    w.Put(0x41, 8);
    std::vector<uint8_t> head = w.bytes();
    const std::vector<uint8_t> vop = GreyStream(o, 8, false);
    head.insert(head.end(), vop.begin(), vop.end());
    Instance inst(16, 16);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    ASSERT_EQ(inst.Decode(head), PENTA_OK);
    EXPECT_EQ(penta::g_penta.ctx->gov.closedGov, 1);
    EXPECT_EQ(inst.Decoded().y, std::vector<uint8_t>(256, 128));
}

// Each call shows the reference before the VOP it decodes; the first call
// after the open shows the empty store.
TEST(PentaDisplayOrder, EachCallShowsThePictureBeforeIt) {
    const auto frames = pentatest::Frames("mpeg4_p_mpegq_176x144.m4v");
    Instance inst(176, 144, PENTA_FMT_YV12);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    pentatest::Ap922Ref ref;
    std::vector<uint8_t> out(176 * 144 * 3 / 2, 0xEE);
    m4test::Planes previous;
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(inst.Decode(frames[i], out.data(), 176, 1), PENTA_OK);
        if (i == 0) {
            EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0)) << "the empty reference";
        } else {
            EXPECT_TRUE(std::equal(previous.y.begin(), previous.y.end(), out.begin())) << "frame " << i;
            EXPECT_TRUE(std::equal(previous.cr.begin(), previous.cr.end(), out.begin() + 176 * 144)) << i;
            EXPECT_TRUE(std::equal(previous.cb.begin(), previous.cb.end(), out.begin() + 176 * 144 * 5 / 4)) << i;
        }
        ASSERT_TRUE(ref.Decode(frames[i], &previous));
    }
    // decoding the same I-VOP twice shows it on the second call
    ASSERT_EQ(inst.Decode(frames[0], out.data(), 176, 1), PENTA_OK);
    ASSERT_EQ(inst.Decode(frames[0], out.data(), 176, 1), PENTA_OK);
    pentatest::Ap922Ref fresh;
    m4test::Planes first;
    ASSERT_TRUE(fresh.Decode(frames[0], &first));
    EXPECT_TRUE(std::equal(first.y.begin(), first.y.end(), out.begin()));
}

// B-VOPs go to their own store and show themselves. Their forward, backward,
// interpolated and skipped macroblocks are exact; direct macroblocks average
// both references at zero displacement, so the picture is close to the
// reference decoder's, not equal.
TEST(PentaDisplayOrder, BVopsShowThemselvesBetweenTheirReferences) {
    const auto frames = pentatest::Frames("mpeg4_bvop_176x144.m4v");
    Instance inst(176, 144, PENTA_FMT_YV12);
    ASSERT_EQ(inst.Open(), PENTA_OK);
    pentatest::Ap922Ref ref(false);
    std::vector<m4test::Planes> display;
    std::vector<uint8_t> out(176 * 144 * 3 / 2);
    int bCount = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(inst.Decode(frames[i], out.data(), 176, 1), PENTA_OK);
        m4test::Planes p;
        if (ref.Decode(frames[i], &p)) display.push_back(p);
        const penta::Context* c = penta::g_penta.ctx;
        if (c->vop.codingType == penta::VOP_B) {
            ++bCount;
            EXPECT_EQ(penta::g_penta.cur.y, penta::g_penta.stores[0]) << "B-VOPs go to store 0";
            // I P B: the B-VOP is the second picture in display order
            ASSERT_GE(display.size(), size_t(i));
            const m4test::Planes& want = display[i - 1];
            long sum = 0;
            for (size_t k = 0; k < want.y.size(); ++k) sum += std::abs(int(out[k]) - int(want.y[k]));
            EXPECT_LT(double(sum) / double(want.y.size()), 3.0) << "frame " << i;
        } else {
            EXPECT_NE(penta::g_penta.cur.y, penta::g_penta.stores[0]);
            EXPECT_EQ(penta::g_penta.cur.y, penta::g_penta.bwd.y);
        }
    }
    EXPECT_GT(bCount, 0);
}

// An inter macroblock with nothing coded and an unchanged vector is 011111:
// when it fills the last byte of a VOP, its bits look like the stuffing
// before a byte boundary, and the VOP's stuffing byte 0x7F follows it. It is
// a macroblock all the same, whether the data end after the stuffing byte or
// a start code follows.
TEST(PentaVop, ALastMacroblockThatLooksLikeStuffingIsDecoded) {
    m4test::VolOptions o;
    o.width = 64;
    o.height = 16;
    // a grey picture, then a darker one (one DC differential, predicted on)
    const std::vector<uint8_t> grey = GreyStream(o);
    m4test::BitWriter dw;
    m4test::WriteIVopHeader(dw, o, 0, 8, 1);
    for (int mb = 0; mb < 4; ++mb) {
        dw.PutBits("1 0 0011");
        for (int k = 0; k < 4; ++k) m4test::PutDcDiff(dw, mb == 0 && k == 0 ? -15 : 0, true);
        dw.PutBits("11 11");
    }
    dw.Stuff();
    const std::vector<uint8_t> dark = dw.bytes();
    // the P-VOP: the first three macroblocks end two bits into a byte, the
    // last one is 011111
    std::vector<uint8_t> pvop;
    const char* const kShort[] = {"1", "011111"};
    for (int first = 0; first < 7 && pvop.empty(); ++first)
        for (int combo = 0; combo < 4 && pvop.empty(); ++combo) {
            m4test::BitWriter w;
            m4test::WritePVopHeader(w, o, 8, 1, 2);
            if (first < 2) {
                w.PutBits(kShort[first]);
            } else {
                w.PutBits("0 1 11");
                m4test::PutMvd(w, first - 1);
                m4test::PutMvd(w, 0);
            }
            w.PutBits(kShort[combo & 1]);
            w.PutBits(kShort[combo >> 1]);
            if (w.BitCount() % 8 != 2) continue;
            w.PutBits("0 1 11 1 1");
            ASSERT_EQ(w.BitCount() % 8, 0);
            w.Stuff();
            pvop = w.bytes();
        }
    ASSERT_FALSE(pvop.empty());
    ASSERT_EQ(pvop.back(), 0x7F);

    pentatest::Ap922Ref ref;
    m4test::Planes want;
    ASSERT_TRUE(ref.Decode(grey, &want));
    ASSERT_TRUE(ref.Decode(dark, &want));
    ASSERT_TRUE(ref.Decode(pvop, &want));
    ASSERT_EQ(want.y[63], want.y[0]) << "the last macroblock is predicted like the others";
    for (bool startCode : {false, true}) {
        std::vector<uint8_t> data = pvop;
        if (startCode) data.insert(data.end(), {0x00, 0x00, 0x01, 0xB6});
        Instance inst(64, 16);
        ASSERT_EQ(inst.Open(), PENTA_OK);
        ASSERT_EQ(inst.Decode(grey), PENTA_OK);
        ASSERT_EQ(inst.Decode(dark), PENTA_OK);
        ASSERT_EQ(inst.Decode(data), PENTA_OK);
        const m4test::Planes got = inst.Decoded();
        const auto dy = m4test::Compare(got.y, want.y);
        EXPECT_EQ(dy.first, -1) << "start code after: " << startCode << "; luma differs from x " << dy.first % 64
                                << " by up to " << dy.maxAbs;
        EXPECT_EQ(m4test::Compare(got.cb, want.cb).maxAbs, 0) << "start code after: " << startCode;
        EXPECT_EQ(m4test::Compare(got.cr, want.cr).maxAbs, 0) << "start code after: " << startCode;
    }
}

}  // namespace
