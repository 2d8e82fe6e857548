// Bidirectional pictures: every B picture and every reference picture of real
// streams equal to the reference decoder's; hand-built macroblocks; direct
// mode vectors; damaged pictures.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "media/ColorConvert.h"
#include "media/mpeg4/IppMpeg4Decoder.h"
#include "media/mpeg4/Mpeg4Motion.h"
#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;
using mpeg4::Mpeg4Mv;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

Frames Fixture(const std::string& file) {
    return testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + file));
}

// Coding type of the VOP in a frame (headers may come first), -1 for none.
int VopType(const std::vector<uint8_t>& f) {
    for (size_t i = 0; i + 4 < f.size(); ++i)
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6) return (f[i + 4] >> 6) & 3;
    return -1;
}

// Where each frame of the stream shows: B pictures at once, a reference
// after the B pictures that follow it.
std::vector<size_t> DisplayPositions(const Frames& frames) {
    std::vector<size_t> order;
    std::optional<size_t> held;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (VopType(frames[i]) == mpeg4::VOP_B) {
            order.push_back(i);
            continue;
        }
        if (held) order.push_back(*held);
        held = i;
    }
    if (held) order.push_back(*held);
    std::vector<size_t> position(frames.size());
    for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
    return position;
}

// Our decoder with the B pictures tapped as they are decoded.
class TappedDecoder {
public:
    TappedDecoder() {
        ctx()->bVopTap = [](void* user, const mpeg4::Mpeg4Frame& f, int status) {
            auto* self = static_cast<TappedDecoder*>(user);
            self->bPictures_.push_back(CoreDecoder::Visible(self->core_.ctx(), f));
            self->bStatus_.push_back(status);
        };
        ctx()->bVopTapUser = this;
    }
    bool ok() { return core_.ok(); }
    mpeg4::Mpeg4Context* ctx() { return core_.ctx(); }
    int Decode(const std::vector<uint8_t>& data) { return core_.Decode(data); }
    Planes Picture() { return core_.Picture(); }
    std::vector<Planes>& bPictures() { return bPictures_; }
    std::vector<int>& bStatus() { return bStatus_; }

private:
    CoreDecoder core_;
    std::vector<Planes> bPictures_;
    std::vector<int> bStatus_;
};

struct DisplayOrder {
    std::vector<Planes> pictures;
    // B pictures of an open GOP whose forward reference lies before an I-VOP
    // that is not the stream's first: the decoder keeps no picture from before
    // that I-VOP (the I-VOP is copied into the forward slot, and a VOL that
    // comes again resets the slots), so it predicts them from the I-VOP alone.
    // They are never delivered; the reference decoder keeps the older picture.
    std::vector<bool> openGop;
    std::string error;
};

// Every picture of a stream in display order: the reference pictures as the
// decoder delivers them, each B picture from the tap, put where it shows.
// afterReference runs after each reference picture is decoded.
DisplayOrder DecodeInDisplayOrder(const Frames& frames, TappedDecoder& d,
                                  const std::function<void(int)>& afterReference = nullptr) {
    DisplayOrder out;
    std::optional<Planes> held;
    int references = 0;
    bool afterLaterI = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        d.bPictures().clear();
        const int r = d.Decode(frames[i]);
        if (r != mpeg4::MPEG4_DECODED) {
            out.error = "frame " + std::to_string(i) + " result " + std::to_string(r);
            return out;
        }
        if (d.ctx()->cur.vopType == mpeg4::VOP_B) {
            if (d.bPictures().size() != 1) {
                out.error = "frame " + std::to_string(i) + " B picture not tapped";
                return out;
            }
            out.pictures.push_back(d.bPictures()[0]);
            out.openGop.push_back(afterLaterI);
        } else {
            afterLaterI = d.ctx()->cur.vopType == mpeg4::VOP_I && references > 0;
            if (afterReference) afterReference(references);
            ++references;
            if (held) {
                out.pictures.push_back(*held);
                out.openGop.push_back(false);
            }
            held = d.Picture();
        }
    }
    if (held) {
        out.pictures.push_back(*held);
        out.openGop.push_back(false);
    }
    return out;
}

std::vector<Planes> ReferenceInDisplayOrder(const Frames& frames) {
    RefDecoder ref(false, FF_IDCT_INT, false);
    std::vector<Planes> out;
    for (const auto& f : frames) {
        Planes p;
        if (ref.Decode(f, &p)) out.push_back(p);
    }
    ref.Flush(&out);
    return out;
}

// "" when the planes are equal, else where they first differ.
std::string Difference(const Planes& got, const Planes& want) {
    if (got.width != want.width || got.height != want.height) return "size";
    const int w = got.width, cw = (w + 1) / 2;
    const PlaneDiff dy = Compare(got.y, want.y), dcb = Compare(got.cb, want.cb), dcr = Compare(got.cr, want.cr);
    auto at = [](const char* plane, const PlaneDiff& d, int width) {
        return std::string(plane) + " x " + std::to_string(d.first % width) + " y " + std::to_string(d.first / width) +
               " max " + std::to_string(d.maxAbs) + "; ";
    };
    std::string s;
    if (dy.first >= 0) s += at("luma", dy, w);
    if (dcb.first >= 0) s += at("cb", dcb, cw);
    if (dcr.first >= 0) s += at("cr", dcr, cw);
    return s;
}

using C = mpeg4::Mpeg4PathCounters;

struct BCase {
    const char* file;
    long C::*path;   // must have run at least once
    long C::*path2;  // the same
    int openGopB;    // B pictures predicted across a later I-VOP (see DisplayOrder)
};

class BReference : public ::testing::TestWithParam<BCase> {};

TEST_P(BReference, EveryPictureEqualsReferenceDecoder) {
    const BCase& c = GetParam();
    const Frames frames = Fixture(c.file);
    ASSERT_GE(frames.size(), 6u) << c.file;
    const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
    ASSERT_EQ(want.size(), frames.size()) << c.file;
    TappedDecoder ours;
    ASSERT_TRUE(ours.ok());
    const DisplayOrder got = DecodeInDisplayOrder(frames, ours);
    ASSERT_TRUE(got.error.empty()) << c.file << ": " << got.error;
    ASSERT_EQ(got.pictures.size(), want.size());
    int openGop = 0;
    for (size_t i = 0; i < got.pictures.size(); ++i) {
        if (got.openGop[i]) {
            ++openGop;
            continue;
        }
        EXPECT_EQ(Difference(got.pictures[i], want[i]), "") << c.file << " picture " << i;
    }
    EXPECT_EQ(openGop, c.openGopB) << c.file;
    const C& n = ours.ctx()->counters;
    EXPECT_GE(n.bVops, 2) << c.file;
    EXPECT_GT(n.*c.path, 0) << c.file;
    EXPECT_GT(n.*c.path2, 0) << c.file;
    // every B-VOP decoded whole
    for (int s : ours.bStatus()) EXPECT_EQ(s, 0) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BReference,
    ::testing::Values(BCase{"mpeg4_bvop_176x144.m4v", &C::bInterpolated, &C::bSkipped, 0},
                      BCase{"mpeg4_qpel_bvop_176x144.m4v", &C::bQuarterSample, &C::bPackets, 2},
                      BCase{"mpeg4_b_cgop_176x144.m4v", &C::bDirect, &C::bBackward, 0},
                      BCase{"mpeg4_b_mv4_176x144.m4v", &C::bDirectFour, &C::bForward, 0},
                      BCase{"mpeg4_b_qpel_176x144.m4v", &C::bQuarterSample, &C::bDirectFour, 0},
                      BCase{"mpeg4_b_interlaced_top0_176x144.m4v", &C::bFieldPredicted, &C::bFieldDirect, 0},
                      BCase{"mpeg4_b_interlaced_top1_176x144.m4v", &C::bFieldDct, &C::bFieldDirect, 0},
                      BCase{"mpeg4_b_packets_176x144.m4v", &C::bPackets, &C::bDbquant, 0}),
    [](const ::testing::TestParamInfo<BCase>& i) {
        std::string n = i.param.file;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// libavcodec loses one vector of a P-VOP: when a video packet starts with a
// four-vector macroblock, the stored vector of block 3 of the macroblock
// before the packet becomes 0 (the macroblock itself was predicted with its
// decoded vector). ISO/IEC 14496-2 derives direct mode from the co-located
// macroblock's decoded vectors, so B pictures with direct macroblocks on such
// a co-located macroblock differ. Shown here: the references agree, the only
// vectors that differ are those, and with them set to 0 in our table as well
// every B picture agrees.
TEST(BReferenceDecoder, ForgetsTheLastVectorBeforeAFourVectorPacket) {
    const Frames frames = Fixture("mpeg4_b_mv4_packets_176x144.m4v");
    ASSERT_GE(frames.size(), 6u);
    const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
    ASSERT_EQ(want.size(), frames.size());

    // the reference decoder's vectors of each P picture, by 8x8 block; the
    // last P-VOP is given twice so that it comes out before the stream ends
    std::vector<std::map<std::pair<int, int>, Mpeg4Mv>> refVectors;
    {
        RefDecoder ref(false, FF_IDCT_INT, false, true);
        Frames fed = frames;
        for (size_t i = frames.size(); i-- > 0;)
            if (VopType(frames[i]) == mpeg4::VOP_P) {
                fed.push_back(frames[i]);
                break;
            }
        for (const auto& f : fed) {
            Planes p;
            std::vector<AVMotionVector> mvs;
            if (!ref.Decode(f, &p, &mvs) || mvs.empty() || mvs[0].source > 0) continue;
            bool forwardOnly = true;
            for (const auto& v : mvs) forwardOnly = forwardOnly && v.source < 0;
            if (!forwardOnly) continue;  // a B picture
            std::map<std::pair<int, int>, Mpeg4Mv> blocks;
            for (const auto& v : mvs) {
                const Mpeg4Mv mv{v.motion_x, v.motion_y};
                if (v.w == 8) blocks[{(v.dst_x - 4) / 8, (v.dst_y - 4) / 8}] = mv;
                else
                    for (int b = 0; b < 4; ++b) blocks[{(v.dst_x - 8) / 8 + (b & 1), (v.dst_y - 8) / 8 + (b >> 1)}] = mv;
            }
            refVectors.push_back(blocks);
        }
    }
    ASSERT_GE(refVectors.size(), 3u);

    int differingB = 0;
    {
        TappedDecoder ours;
        const DisplayOrder got = DecodeInDisplayOrder(frames, ours);
        ASSERT_TRUE(got.error.empty()) << got.error;
        ASSERT_EQ(got.pictures.size(), want.size());
        for (size_t i = 0; i < got.pictures.size(); ++i)
            if (!Difference(got.pictures[i], want[i]).empty()) ++differingB;
    }
    EXPECT_GT(differingB, 0) << "the stream no longer shows the reference decoder's fault";

    TappedDecoder ours;
    int pIndex = 0, forgotten = 0;
    const DisplayOrder got = DecodeInDisplayOrder(frames, ours, [&](int) {
        mpeg4::Mpeg4Context* c = ours.ctx();
        if (c->cur.vopType != mpeg4::VOP_P) return;
        ASSERT_LT(size_t(pIndex), refVectors.size());
        const auto& blocks = refVectors[size_t(pIndex++)];
        for (int mb = 0; mb < c->mbCount; ++mb) {
            mpeg4::Mpeg4MbInfo& r = c->mbInfo[mb];
            if (r.notCoded || r.mbType >= 3) continue;
            for (int b = 0; b < 4; ++b) {
                const auto it = blocks.find({2 * (mb % c->mbw) + (b & 1), 2 * (mb / c->mbw) + (b >> 1)});
                ASSERT_NE(it, blocks.end()) << "P " << pIndex << " macroblock " << mb;
                if (it->second.x == r.mv[b][0] && it->second.y == r.mv[b][1]) continue;
                ASSERT_EQ(r.mbType, 2) << "P " << pIndex << " macroblock " << mb;
                ASSERT_EQ(b, 3);
                ASSERT_EQ(it->second.x | it->second.y, 0);
                r.mv[3][0] = r.mv[3][1] = 0;
                ++forgotten;
            }
        }
    });
    ASSERT_TRUE(got.error.empty()) << got.error;
    EXPECT_GT(forgotten, 0);
    ASSERT_EQ(got.pictures.size(), want.size());
    for (size_t i = 0; i < got.pictures.size(); ++i)
        EXPECT_EQ(Difference(got.pictures[i], want[i]), "") << "picture " << i;
}

// Macroblocks (raster index) whose samples differ in any plane.
std::vector<int> DifferingMacroblocks(const Planes& a, const Planes& b) {
    std::vector<int> out;
    const int w = a.width, cw = (w + 1) / 2, mbw = (w + 15) / 16, mbh = (a.height + 15) / 16;
    for (int mb = 0; mb < mbw * mbh; ++mb) {
        const int mx = mb % mbw, my = mb / mbw;
        bool differs = false;
        for (int y = 16 * my; y < std::min(16 * my + 16, a.height) && !differs; ++y)
            for (int x = 16 * mx; x < std::min(16 * mx + 16, w) && !differs; ++x)
                differs = a.y[size_t(y) * w + x] != b.y[size_t(y) * w + x];
        for (int y = 8 * my; y < std::min(8 * my + 8, (a.height + 1) / 2) && !differs; ++y)
            for (int x = 8 * mx; x < std::min(8 * mx + 8, cw) && !differs; ++x) {
                const size_t k = size_t(y) * cw + x;
                differs = a.cb[k] != b.cb[k] || a.cr[k] != b.cr[k];
            }
        if (differs) out.push_back(mb);
    }
    return out;
}

// libavcodec filters the 16x8 block of a field-predicted quarter-sample
// macroblock as two 8x8 blocks, mirroring the samples in the middle of the
// field block; ISO/IEC 14496-2 mirrors at the edges of the block predicted
// (the primitives test shows the two differ). The first P picture of an
// interlaced quarter-sample stream differs from libavcodec's in exactly such
// macroblocks; later pictures inherit the difference, so this stream's B
// pictures are decoded here without a picture to compare them with.
TEST(BReferenceDecoder, FiltersQuarterSampleFieldBlocksAsTwoHalves) {
    const Frames frames = Fixture("mpeg4_b_interlaced_qpel_176x144.m4v");
    ASSERT_GE(frames.size(), 6u);
    ASSERT_EQ(VopType(frames[1]), mpeg4::VOP_P);
    const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
    ASSERT_EQ(want.size(), frames.size());
    const std::vector<size_t> position = DisplayPositions(frames);
    TappedDecoder ours;
    ASSERT_EQ(ours.Decode(frames[0]), mpeg4::MPEG4_DECODED);
    EXPECT_EQ(Difference(ours.Picture(), want[position[0]]), "");
    ASSERT_EQ(ours.Decode(frames[1]), mpeg4::MPEG4_DECODED);
    const mpeg4::Mpeg4Context* c = ours.ctx();
    ASSERT_EQ(c->vol.quarterSample, 1);
    const std::vector<int> differing = DifferingMacroblocks(ours.Picture(), want[position[1]]);
    EXPECT_FALSE(differing.empty());
    for (int mb : differing) {
        const mpeg4::Mpeg4MbInfo& r = c->mbInfo[mb];
        EXPECT_TRUE(!r.notCoded && r.mbType < 2 && (r.fieldInfo & 1)) << "macroblock " << mb;
    }
    for (size_t i = 2; i < frames.size(); ++i) ASSERT_EQ(ours.Decode(frames[i]), mpeg4::MPEG4_DECODED) << i;
    for (int s : ours.bStatus()) EXPECT_EQ(s, 0);
    EXPECT_GT(c->counters.bFieldPredicted, 0);
    EXPECT_GT(c->counters.bQuarterSample, 0);
}

// --- direct-mode vectors -------------------------------------------------------

// A context whose reader holds a delta vector (none for modb 1), or the
// given bits.
struct VectorContext {
    explicit VectorContext(const std::optional<Mpeg4Mv>& delta) {
        BitWriter w;
        if (delta) {
            PutMvd(w, delta->x);
            PutMvd(w, delta->y);
        }
        deltaBits = w.BitCount();
        Load(w);
    }
    explicit VectorContext(const char* bits) {
        BitWriter w;
        w.PutBits(bits);
        Load(w);
    }
    void Load(BitWriter& w) {
        w.Put(0, 8);
        data = w.bytes();
        const size_t n = data.size();
        data.resize(n + mpeg4::kReaderPadding, 0);
        ctx.bs.Reset(data.data(), int64_t(n));
    }
    std::vector<uint8_t> data;
    int deltaBits = 0;
    mpeg4::Mpeg4Context ctx;
};

TEST(DirectMode, VectorsFromTheColocatedMacroblock) {
    struct Case {
        const char* what;
        Mpeg4Mv col[4];
        int colType, trb, trd;
        std::optional<Mpeg4Mv> delta;  // none for modb 1
        Mpeg4Mv fwd[4], bwd[4];
    };
    const Mpeg4Mv a{4, -3};
    const Case cases[] = {
        {"no delta", {a, a, a, a}, 0, 1, 2, {}, {{2, -1}, {2, -1}, {2, -1}, {2, -1}}, {{-2, 1}, {-2, 1}, {-2, 1}, {-2, 1}}},
        // the delta x (+1) makes the backward x forward - co-located; y keeps its scaled form
        {"delta (1, 0)", {a, a, a, a}, 0, 1, 3, Mpeg4Mv{1, 0}, {{2, -1}, {2, -1}, {2, -1}, {2, -1}}, {{-2, 2}, {-2, 2}, {-2, 2}, {-2, 2}}},
        {"delta (0, 0) read through modb 01", {a, a, a, a}, 0, 1, 3, Mpeg4Mv{0, 0}, {{1, -1}, {1, -1}, {1, -1}, {1, -1}},
         {{-2, 2}, {-2, 2}, {-2, 2}, {-2, 2}}},
        {"four co-located vectors",
         {{6, 0}, {0, 6}, {-6, 0}, {0, -6}}, 2, 1, 3, Mpeg4Mv{0, 0},
         {{2, 0}, {0, 2}, {-2, 0}, {0, -2}}, {{-4, 0}, {0, -4}, {4, 0}, {0, 4}}},
        // the delta is a vector of f_code 1: +32 wraps to -32
        {"delta +32 wraps", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0, 1, 2, Mpeg4Mv{32, 0},
         {{-32, 0}, {-32, 0}, {-32, 0}, {-32, 0}}, {{-32, 0}, {-32, 0}, {-32, 0}, {-32, 0}}},
        // products beyond 32 bits: 32767 x 2^30 / (2^30 + 1)
        {"64-bit products", {{32767, -32768}, {}, {}, {}}, 0, 1 << 30, (1 << 30) + 1, {},
         {{32766, -32767}, {32766, -32767}, {32766, -32767}, {32766, -32767}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        VectorContext v(c.delta);
        mpeg4::Mpeg4MbInfo col{};
        for (int b = 0; b < 4; ++b) {
            col.mv[b][0] = int16_t(c.col[b].x);
            col.mv[b][1] = int16_t(c.col[b].y);
        }
        col.mbType = uint8_t(c.colType);
        Mpeg4Mv fwd[4], bwd[4];
        ASSERT_EQ(mpeg4::ComputeDirectMv(&v.ctx, &col, fwd, bwd, c.trb, c.trd, c.delta ? 0 : 2, c.colType), 0) << c.what;
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(fwd[b].x, c.fwd[b].x) << c.what << " block " << b;
            EXPECT_EQ(fwd[b].y, c.fwd[b].y) << c.what << " block " << b;
            EXPECT_EQ(bwd[b].x, c.bwd[b].x) << c.what << " block " << b;
            EXPECT_EQ(bwd[b].y, c.bwd[b].y) << c.what << " block " << b;
        }
        EXPECT_EQ(v.ctx.bs.pos, uint64_t(v.deltaBits)) << c.what << ": the delta's bits, no more";
    }
    VectorContext broken("0000000000000");
    mpeg4::Mpeg4MbInfo col{};
    Mpeg4Mv fwd[4], bwd[4];
    EXPECT_EQ(mpeg4::ComputeDirectMv(&broken.ctx, &col, fwd, bwd, 1, 2, 0, 0), -5);
}

TEST(DirectMode, FieldVectorsFromTheColocatedFields) {
    struct Case {
        const char* what;
        int period, trb, trd, topFieldFirst, selTop, selBottom;
        Mpeg4Mv top, bottom;
        std::optional<Mpeg4Mv> delta;
        Mpeg4Mv fwdTop, fwdBottom, bwdTop, bwdBottom;
    };
    const Case cases[] = {
        // a macroblock of the interlaced streams, as the reference decoder predicts it
        {"bottom field first", 1, 1, 3, 0, 1, 1, {2, -6}, {6, -12}, Mpeg4Mv{0, 20},
         {0, 18}, {2, 16}, {-1, 24}, {-4, 28}},
        {"top field first", 1, 1, 3, 1, 1, 1, {2, -6}, {6, -12}, Mpeg4Mv{0, 20},
         {0, 19}, {2, 16}, {-1, 25}, {-4, 28}},
        // times in frame periods of 3, rounded: TRD 7 -> 2, TRB 2 -> 1; both fields 4 and 2 apart
        {"rounded field distances", 3, 2, 7, 0, 0, 1, {8, 8}, {-8, 4}, {}, {4, 4}, {-4, 2}, {-4, -4}, {4, -2}},
    };
    for (const Case& c : cases) {
        VectorContext v(c.delta);
        v.ctx.framePeriod = c.period;
        v.ctx.vop.topFieldFirst = c.topFieldFirst;
        Mpeg4Mv ft, fb, bt, bb;
        ASSERT_EQ(mpeg4::ComputeDirectMvField(&v.ctx, c.selTop, c.selBottom, c.top, c.bottom, &ft, &fb, &bt, &bb, c.trb,
                                              c.trd, c.delta ? 0 : 2),
                  0)
            << c.what;
        EXPECT_EQ(ft.x, c.fwdTop.x) << c.what;
        EXPECT_EQ(ft.y, c.fwdTop.y) << c.what;
        EXPECT_EQ(fb.x, c.fwdBottom.x) << c.what;
        EXPECT_EQ(fb.y, c.fwdBottom.y) << c.what;
        EXPECT_EQ(bt.x, c.bwdTop.x) << c.what;
        EXPECT_EQ(bt.y, c.bwdTop.y) << c.what;
        EXPECT_EQ(bb.x, c.bwdBottom.x) << c.what;
        EXPECT_EQ(bb.y, c.bwdBottom.y) << c.what;
    }
    // a damaged stream's frame period or distances of 0 divide nothing by zero
    for (int period : {0, 100}) {
        VectorContext v(std::optional<Mpeg4Mv>{});
        v.ctx.framePeriod = period;
        Mpeg4Mv ft, fb, bt, bb;
        EXPECT_EQ(mpeg4::ComputeDirectMvField(&v.ctx, 0, 0, {5, 5}, {5, 5}, &ft, &fb, &bt, &bb, 1, 2, 2), 0);
    }
}

// --- hand-built B-VOPs ---------------------------------------------------------

// 32x16 pictures: an I-VOP of DC-only blocks that differ, a P-VOP whose first
// macroblock moves by (6, -4) half samples and whose second is not coded, and
// a B-VOP between them (TRB 1, TRD 2) whose second macroblock is therefore
// skipped.
VolOptions HandBuiltVol() {
    VolOptions o;
    o.width = 32;
    o.height = 16;
    o.lowDelay = 0;
    return o;
}

std::vector<uint8_t> HandBuiltIntra(const VolOptions& o) {
    BitWriter w;
    WriteVol(w, o);
    WriteIVopHeader(w, o, 0, 8);
    for (int i = 0; i < 2; ++i) {
        w.PutBits("1 0 0011");  // INTRA, CBPC 0, no AC prediction, CBPY 0
        for (int b = 0; b < 6; ++b) PutDcDiff(w, (i * 7 + b * 5) % 11 - 5, b < 4);
    }
    w.Stuff();
    return w.bytes();
}

std::vector<uint8_t> HandBuiltPredicted(const VolOptions& o) {
    BitWriter w;
    WritePVopHeader(w, o, 8, 1, 2);
    w.PutBits("0 1 11");  // INTER, CBPC 0, CBPY 0
    PutMvd(w, 6);
    PutMvd(w, -4);
    w.PutBit(1);  // not coded
    w.Stuff();
    return w.bytes();
}

// One inter coefficient with the third escape: last, run 0, the level.
void PutEscapedCoefficient(BitWriter& w, int level) {
    w.PutBits("0000011 11 1 000000 1");
    w.Put(uint32_t(level) & 0xFFF, 12);
    w.PutBit(1);
}

TEST(HandBuilt, MacroblockKindsEqualTheReferenceDecoder) {
    struct Case {
        const char* what;
        int quant;
        std::function<void(BitWriter&)> firstMb;
        int result;
        // checks of the B picture against the two references (luminance of
        // block 0, rows and columns 0..7); nullptr: the reference decoder only
        std::function<void(const Planes& b, const Planes& i, const Planes& p)> check;
    };
    auto blockDelta = [](int delta, bool fromP) {
        return [delta, fromP](const Planes& b, const Planes& i, const Planes& p) {
            const Planes& ref = fromP ? p : i;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(b.y[size_t(y) * 32 + x], std::min(255, ref.y[size_t(y) * 32 + x] + delta)) << x << "," << y;
        };
    };
    const Case cases[] = {
        {"modb 1: direct without delta or texture", 8, [](BitWriter& w) { w.PutBits("1"); }, mpeg4::MPEG4_DECODED,
         nullptr},
        {"direct with a delta", 8, [](BitWriter& w) {
             w.PutBits("01 1");
             PutMvd(w, 3);
             PutMvd(w, -1);
         }, mpeg4::MPEG4_DECODED, nullptr},
        {"interpolated", 8, [](BitWriter& w) {
             w.PutBits("01 01");
             PutMvd(w, 2);
             PutMvd(w, 0);
             PutMvd(w, -1);
             PutMvd(w, 3);
         }, mpeg4::MPEG4_DECODED, nullptr},
        // dbquant 11 at quantiser 30: 31 (not 32); level 3 gives 31 x 7 = 217, a DC step of 27
        {"dbquant +2 held at 31", 30, [](BitWriter& w) {
             w.PutBits("00 0001 100000 11 1 1");  // forward, block 0 coded, dbquant +2, zero vector
             PutEscapedCoefficient(w, 3);
         }, mpeg4::MPEG4_DECODED, blockDelta(27, false)},
        // dbquant 10 at quantiser 2: 1 (not 0); level 4 gives 9, a DC step of 1
        {"dbquant -2 held at 1", 2, [](BitWriter& w) {
             w.PutBits("00 001 100000 10 1 1");  // backward, block 0 coded, dbquant -2, zero vector
             PutEscapedCoefficient(w, 4);
         }, mpeg4::MPEG4_DECODED, blockDelta(1, true)},
        {"mb_type 0000", 8, [](BitWriter& w) { w.PutBits("01 0000 1 1"); }, mpeg4::MPEG4_VOP_ERROR, nullptr},
    };
    const VolOptions o = HandBuiltVol();
    const auto intra = HandBuiltIntra(o), predicted = HandBuiltPredicted(o);
    for (const Case& c : cases) {
        BitWriter w;
        WriteBVopHeader(w, o, c.quant, 1, 1, 1);
        c.firstMb(w);
        w.Stuff();
        const Frames frames = {intra, predicted, w.bytes()};
        TappedDecoder ours;
        ASSERT_EQ(ours.Decode(frames[0]), mpeg4::MPEG4_DECODED) << c.what;
        const Planes i = ours.Picture();
        ASSERT_EQ(ours.Decode(frames[1]), mpeg4::MPEG4_DECODED) << c.what;
        const Planes p = ours.Picture();
        ASSERT_EQ(ours.Decode(frames[2]), c.result) << c.what;
        if (c.result != mpeg4::MPEG4_DECODED) continue;
        ASSERT_EQ(ours.bPictures().size(), 1u) << c.what;
        const Planes& b = ours.bPictures()[0];
        const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
        ASSERT_EQ(want.size(), 3u) << c.what;
        EXPECT_EQ(Difference(b, want[1]), "") << c.what;
        // the skipped second macroblock is the forward reference's
        for (int y = 0; y < 16; ++y)
            for (int x = 16; x < 32; ++x) ASSERT_EQ(b.y[size_t(y) * 32 + x], i.y[size_t(y) * 32 + x]) << c.what;
        EXPECT_EQ(b.cb[8 + 3 * 16], i.cb[8 + 3 * 16]) << c.what;
        if (c.check) c.check(b, i, p);
        EXPECT_EQ(ours.ctx()->counters.bSkipped, 1) << c.what;
    }
}

// modb 1 on an intra co-located macroblock (zero vectors): each sample is the
// rounded-up average of the two references.
TEST(HandBuilt, DirectWithoutDeltaAveragesTheReferences) {
    const VolOptions o = HandBuiltVol();
    BitWriter p;
    WritePVopHeader(p, o, 8, 1, 2);
    p.PutBits("0 00011 0 0011");  // INTRA, CBPC 0, no AC prediction, CBPY 0
    for (int b = 0; b < 6; ++b) PutDcDiff(p, 6 - 3 * b, b < 4);
    p.PutBit(1);  // not coded
    p.Stuff();
    BitWriter b;
    WriteBVopHeader(b, o, 8, 1, 1, 1);
    b.PutBits("1");
    b.Stuff();
    TappedDecoder ours;
    ASSERT_EQ(ours.Decode(HandBuiltIntra(o)), mpeg4::MPEG4_DECODED);
    const Planes i = ours.Picture();
    ASSERT_EQ(ours.Decode(p.bytes()), mpeg4::MPEG4_DECODED);
    const Planes ref = ours.Picture();
    ASSERT_NE(i.y, ref.y);
    ASSERT_EQ(ours.Decode(b.bytes()), mpeg4::MPEG4_DECODED);
    ASSERT_EQ(ours.bPictures().size(), 1u);
    const Planes& got = ours.bPictures()[0];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t k = size_t(y) * 32 + x;
            ASSERT_EQ(got.y[k], (i.y[k] + ref.y[k] + 1) >> 1) << x << "," << y;
        }
}

// --- damaged B-VOPs ------------------------------------------------------------

TEST(Damaged, TruncatedAndFlippedBVopsEndThePictureOnly) {
    const Frames frames = Fixture("mpeg4_b_cgop_176x144.m4v");
    const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
    std::mt19937 rng(18);
    TappedDecoder ours;
    std::optional<Planes> held;
    std::vector<Planes> got;
    int damaged = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        if (VopType(f) == mpeg4::VOP_B) {
            // prefixes past the header: the picture ends with the VOP error
            for (size_t n = 12; n < f.size() * 3 / 4; n += 37) {
                const std::vector<uint8_t> part(f.begin(), f.begin() + long(n));
                ASSERT_EQ(ours.Decode(part), mpeg4::MPEG4_VOP_ERROR) << "frame " << i << " prefix " << n;
                ++damaged;
            }
            for (int t = 0; t < 40; ++t) {
                std::vector<uint8_t> bad = f;
                for (int k = 0; k < 1 + t % 4; ++k) bad[8 + rng() % (bad.size() - 8)] ^= uint8_t(1u << (rng() % 8));
                const int r = ours.Decode(bad);
                ASSERT_TRUE(r == mpeg4::MPEG4_DECODED || r == mpeg4::MPEG4_VOP_ERROR) << "frame " << i << " trial " << t;
            }
            for (int s : ours.bStatus()) {
                if (s) EXPECT_EQ(s, -5);
            }
        }
        // the intact picture decodes as if nothing had happened
        ours.bPictures().clear();
        ASSERT_EQ(ours.Decode(f), mpeg4::MPEG4_DECODED) << "frame " << i;
        if (ours.ctx()->cur.vopType == mpeg4::VOP_B) {
            got.push_back(ours.bPictures().at(0));
        } else {
            if (held) got.push_back(*held);
            held = ours.Picture();
        }
    }
    got.push_back(*held);
    EXPECT_GT(damaged, 10);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Difference(got[i], want[i]), "") << "picture " << i;
}

// --- through the wrapper -------------------------------------------------------

// B pictures are decoded but not delivered: every call succeeds, and after a
// B-VOP the wrapper gives the newest reference picture again.
TEST(Wrapper, BVopsDeliverTheNewestReference) {
    const Frames frames = Fixture("mpeg4_b_cgop_176x144.m4v");
    const std::vector<Planes> want = ReferenceInDisplayOrder(frames);
    ASSERT_EQ(want.size(), frames.size());
    const std::vector<size_t> position = DisplayPositions(frames);
    CIppMpeg4Decoder dec;
    ASSERT_EQ(dec.Init(176, 144, PIXFMT_BGRA), MEDIA_OK);
    std::optional<size_t> newest;
    int bVops = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<uint8_t> out(176 * 144 * 4, 0xAB);
        int outLen = -1;
        ASSERT_EQ(dec.Decode(frames[i].data(), int(frames[i].size()), 176, 144, 1, 0, out.data(), &outLen, out.size()),
                  MEDIA_OK)
            << "frame " << i;
        if (VopType(frames[i]) == mpeg4::VOP_B) ++bVops;
        else newest = i;
        ASSERT_TRUE(newest);
        const Planes& p = want[position[*newest]];
        std::vector<uint8_t> bgr(out.size(), 0xAB);
        Yv12ToBgr32(bgr.data(), 176 * 4, p.y.data(), p.cb.data(), p.cr.data(), 176, 88, 176, 144, FALSE);
        EXPECT_EQ(out, bgr) << "frame " << i;
    }
    EXPECT_GE(bVops, 4);
}

}  // namespace
