// Bidirectional pictures: every B picture and every reference picture of real
// streams equal to the reference decoder's; hand-built macroblocks; direct
// mode vectors; damaged pictures.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>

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
            if (((frames[i][4] >> 6) & 3) == mpeg4::VOP_P) {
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

}  // namespace
