// Stream headers: VOL fields and refusals, loaded matrices, short-header
// source formats, the encoder signature in user data, resynchronisation
// markers, and what a new header does to the context.
#include <gtest/gtest.h>

#include <cstring>

#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;

namespace {

// VOL plus a one-macroblock-row I-VOP of flat grey blocks (DC size codes).
std::vector<uint8_t> IntraStream(const VolOptions& o, int quant = 8) {
    BitWriter w;
    WriteVol(w, o);
    WriteIVopHeader(w, o, 0, quant);
    const int mbs = ((o.width + 15) / 16) * ((o.height + 15) / 16);
    for (int i = 0; i < mbs; ++i) w.PutBits("1 0 0011 011 011 011 011 11 11");
    w.Stuff();
    return w.bytes();
}

TEST(VolHeader, TimeIncrementBitCount) {
    struct Case { int resolution, bits; };
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{25, 5}, Case{30000, 15}, Case{65535, 16}}) {
        VolOptions o;
        o.resolution = c.resolution;
        CoreDecoder d;
        ASSERT_EQ(d.Decode(IntraStream(o)), mpeg4::MPEG4_DECODED) << c.resolution;
        EXPECT_EQ(d.ctx()->vol.timeIncrementBits, c.bits) << c.resolution;
        EXPECT_EQ(d.Picture().y[0], 128);
    }
}

TEST(VolHeader, LoadedMatrixEndingEarlyRepeatsItsLastValue) {
    VolOptions o;
    o.quantType = 1;
    o.intraMatrix = {8, 20, 30, 0};
    CoreDecoder d;
    ASSERT_EQ(d.Decode(IntraStream(o)), mpeg4::MPEG4_DECODED);
    const uint8_t* m = d.ctx()->vol.intraMatrix;
    EXPECT_EQ(m[mpeg4::kZigzag[0]], 8);
    EXPECT_EQ(m[mpeg4::kZigzag[1]], 20);
    for (int i = 2; i < 64; ++i) EXPECT_EQ(m[mpeg4::kZigzag[i]], 30) << i;
    // the absent non-intra matrix is the default one
    EXPECT_EQ(std::memcmp(d.ctx()->vol.nonIntraMatrix, mpeg4::kDefaultNonIntraMatrix, 64), 0);
}

TEST(VolHeader, RefusedHeadersGiveNoHeaders) {
    struct Case { const char* what; VolOptions o; };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        VolOptions o;
        change(o);
        cases.push_back({what, o});
    };
    add("width 0", [](VolOptions& o) { o.width = 0; });
    add("height 0", [](VolOptions& o) { o.height = 0; });
    add("1288 wide", [](VolOptions& o) { o.width = 1288; o.height = 720; });
    add("1040 high", [](VolOptions& o) { o.width = 1280; o.height = 1040; });
    add("resolution 0", [](VolOptions& o) { o.resolution = 0; });
    add("chroma 4:2:2", [](VolOptions& o) { o.chromaFormat = 2; });
    add("binary shape", [](VolOptions& o) { o.shape = 1; });
    add("not 8 bit", [](VolOptions& o) { o.not8Bit = 1; });
    add("scalability", [](VolOptions& o) { o.scalability = 1; });
    add("marker", [](VolOptions& o) { o.widthMarker = 0; });
    for (const Case& c : cases) {
        CoreDecoder d;
        EXPECT_EQ(d.Decode(IntraStream(c.o)), mpeg4::MPEG4_NO_HEADERS) << c.what;
        EXPECT_FALSE(d.ctx()->initialised) << c.what;
    }
    // the largest picture the planes hold is accepted
    VolOptions big;
    big.width = 1280;
    big.height = 1024;
    CoreDecoder d;
    EXPECT_EQ(d.Decode(IntraStream(big)), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.ctx()->mbw, 80);
}

// A VOL that does not name its version takes the one of the visual object
// header before it in its own stream, or 1 when the stream has none: a
// version sent by an earlier stream does not carry over.
TEST(VolHeader, VersionComesFromTheVisualObjectOfTheSameStream) {
    VolOptions v5;
    v5.verid = 5;
    v5.ownVerid = 0;
    BitWriter w;
    w.StartCode(0xB5);
    w.PutBit(1);     // is_visual_object_identifier
    w.Put(5, 4);     // visual_object_verid
    w.Put(1, 3);     // priority
    w.Put(1, 4);     // video
    w.PutBit(0);     // no video signal type
    w.Stuff();
    std::vector<uint8_t> first = w.bytes();
    const std::vector<uint8_t> body = IntraStream(v5);
    first.insert(first.end(), body.begin(), body.end());
    const VolOptions v1;
    CoreDecoder d;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(d.Decode(first), mpeg4::MPEG4_DECODED) << round;
        EXPECT_EQ(d.ctx()->vol.verid, 5);
        EXPECT_EQ(d.Picture().y, std::vector<uint8_t>(256, 128));
        ASSERT_EQ(d.Decode(IntraStream(v1)), mpeg4::MPEG4_DECODED) << round;
        EXPECT_EQ(d.ctx()->vol.verid, 1);
        EXPECT_EQ(d.ctx()->vol.quantType, 0);
        EXPECT_EQ(d.Picture().y, std::vector<uint8_t>(256, 128));
        EXPECT_EQ(d.Picture().cb, std::vector<uint8_t>(64, 128));
    }
}

TEST(VolHeader, GeometryOf720x576) {
    VolOptions o;
    o.width = 720;
    o.height = 576;
    CoreDecoder d;
    ASSERT_EQ(d.Decode(IntraStream(o)), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.ctx()->mbw, 45);
    EXPECT_EQ(d.ctx()->mbh, 36);
    EXPECT_EQ(d.ctx()->cur.yStep, 752);
    EXPECT_EQ(d.ctx()->cur.cbStep, 376);
}

TEST(VolHeader, VolWithoutVideoObjectStartCodeIsNotRecognised) {
    VolOptions o;
    auto s = IntraStream(o);
    ASSERT_EQ(s[3], 0x00);
    s.erase(s.begin(), s.begin() + 4);  // drop the video object start code
    CoreDecoder d;
    EXPECT_EQ(d.Decode(s), mpeg4::MPEG4_NO_HEADERS);
}

TEST(ShortHeader, SourceFormats) {
    struct Case { int format, width, height, gobs, perGob; };
    for (Case c : {Case{1, 128, 96, 6, 8}, Case{2, 176, 144, 9, 11}, Case{3, 352, 288, 18, 22},
                   Case{6, 0, 0, 0, 0}, Case{0, 0, 0, 0, 0}}) {
        BitWriter w;
        w.PutBits("0000 0000 0000 0000 1000 00");
        w.Put(0, 8);     // temporal reference
        w.PutBits("1 0 000");
        w.Put(uint32_t(c.format), 3);
        w.PutBits("0 0000");  // I picture
        w.Put(8, 5);
        w.PutBits("0 0");
        w.Put(0, 32);
        CoreDecoder d;
        const int r = d.Decode(w.bytes());
        if (!c.width) {
            EXPECT_EQ(r, mpeg4::MPEG4_NO_HEADERS) << c.format;
            continue;
        }
        EXPECT_NE(r, mpeg4::MPEG4_NO_HEADERS) << c.format;
        EXPECT_EQ(d.ctx()->vol.width, c.width);
        EXPECT_EQ(d.ctx()->vol.height, c.height);
        EXPECT_EQ(d.ctx()->vol.gobCount, c.gobs);
        EXPECT_EQ(d.ctx()->vol.mbPerGob, c.perGob);
    }
}

TEST(UserData, EncoderVersionAndBuild) {
    struct Case { const char* text; int family, old; };
    for (Case c : {Case{"DivX500Build413", 2, 1}, Case{"DivX503b999p", 2, 1}, Case{"DivX503b1393p", 2, 0},
                   Case{"DivX600b1", 2, 0}, Case{"Lavc58.134", 0, 0}, Case{"DivX", 0, 0}}) {
        mpeg4::Mpeg4Context ctx;
        mpeg4::Mpeg4ParseUserData(&ctx, reinterpret_cast<const uint8_t*>(c.text), int64_t(std::strlen(c.text)));
        EXPECT_EQ(ctx.encoderFamily, c.family) << c.text;
        EXPECT_EQ(ctx.oldEncoder, c.old) << c.text;
    }
    // the signature is read from the user data that follow the VOL
    VolOptions o;
    BitWriter w;
    WriteVol(w, o);
    w.StartCode(0xB2);
    for (const char* p = "DivX501b100p"; *p; ++p) w.Put(uint8_t(*p), 8);
    auto s = w.bytes();
    const auto vop = IntraStream(o);
    size_t at = 0;
    while (!(vop[at] == 0 && vop[at + 1] == 0 && vop[at + 2] == 1 && vop[at + 3] == 0xB6)) ++at;
    s.insert(s.end(), vop.begin() + long(at), vop.end());
    CoreDecoder d;
    ASSERT_EQ(d.Decode(s), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.ctx()->encoderFamily, 2);
    EXPECT_EQ(d.ctx()->oldEncoder, 1);
    // a new VOL without that signature names no encoder: the old one's flags go
    EXPECT_EQ(d.Decode(IntraStream(o)), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(d.ctx()->encoderFamily, 0);
    EXPECT_EQ(d.ctx()->oldEncoder, 0);
}

TEST(Resync, MarkerLengthsAndStuffing) {
    struct Case { const char* bits; int length, found; };
    for (Case c : {Case{"0111 1111 0000 0000 0000 0000 001", 19, 1},   // aligned: a whole stuffing byte
                   Case{"0111 1111 0000 0000 0000 0000 1", 17, 1},
                   Case{"0111 1111 0000 0000 0000 0000 001", 17, 0},
                   Case{"1 0111111 0000 0000 0000 0000 1", 17, 1},  // after one bit: 7 stuffing bits
                   Case{"1 0011111 0000 0000 0000 0000 1", 17, 0}}) {
        BitWriter w;
        w.PutBits(c.bits);
        w.Put(0, 32);
        // the reader expects its zero padding behind the data
        std::vector<uint8_t> data = w.bytes();
        const int64_t length = int64_t(data.size());
        data.resize(data.size() + mpeg4::kReaderPadding, 0);
        mpeg4::Mpeg4Context ctx;
        ctx.bs.Reset(data.data(), length);
        if (c.bits[0] == '1') ctx.bs.Skip(1);
        EXPECT_EQ(mpeg4::Mpeg4CheckResync(&ctx, c.length), c.found) << c.bits << " / " << c.length;
    }
}

TEST(Context, HeadersThatAreNotAVolKeepTheContext) {
    const auto frames =
        testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/mpeg4_intra_q2_176x144.m4v"));
    CoreDecoder d;
    ASSERT_EQ(d.Decode(frames[0]), mpeg4::MPEG4_DECODED);
    // a GOV header and user data, then the VOP: no VOL among them
    std::vector<uint8_t> vop;
    for (size_t i = 0; i + 3 < frames[1].size(); ++i)
        if (frames[1][i] == 0 && frames[1][i + 1] == 0 && frames[1][i + 2] == 1 && frames[1][i + 3] == 0xB6) {
            vop.assign(frames[1].begin() + long(i), frames[1].end());
            break;
        }
    std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x00, 0x00, 0x10, 0x00, 0, 0, 1, 0xB2, 'x', 'y'};
    s.insert(s.end(), vop.begin(), vop.end());
    EXPECT_EQ(d.Decode(s), mpeg4::MPEG4_DECODED);
    EXPECT_TRUE(d.ctx()->initialised);
    // data with no VOP at all: nothing to show, the context stays
    const std::vector<uint8_t> gov = {0, 0, 1, 0xB3, 0x00, 0x00, 0x10, 0x00};
    EXPECT_EQ(d.Decode(gov), mpeg4::MPEG4_NO_VOP);
    EXPECT_TRUE(d.ctx()->initialised);
    // fewer than four bytes change nothing
    const std::vector<uint8_t> tiny = {0, 0, 1};
    EXPECT_EQ(d.Decode(tiny), mpeg4::MPEG4_NO_VOP);
    EXPECT_EQ(d.Decode(vop), mpeg4::MPEG4_DECODED);
}

}  // namespace
