// Sprite VOPs from hand-built streams: GMC pictures against the shifted
// reference and the reference decoder, static sprites against the sprite's
// own I-VOP, and refused and hostile streams.
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
}

#include "support/TestData.h"
#include "tests/mpeg4/Mpeg4TestUtil.h"

using namespace m4test;

namespace {

// A version-2 VOL with the sprite fields, GMC unless told.
struct SpriteVolOptions : VolOptions {
    // The sprite takes the picture's size, so a sprite decoded from an I-VOP of that size covers
    // the picture exactly. verid 2 is needed for sprite_enable 2 (GMC), which the version-1 VOL
    // syntax cannot express.
    SpriteVolOptions() {
        width = spriteWidth = 176;
        height = spriteHeight = 144;
        verid = 2;
        spriteEnable = 2;
    }
};

// One warping point component: dmv_length, dmv_code, marker.
void PutDmv(BitWriter& w, int v) {
    // The table is indexed by the bit length of |v|, 0 to 14. So |v| must stay below 16384; the
    // hostile test uses 16383, the largest value that fits.
    static const char* const kLen[15] = {"00",       "010",       "011",        "100",         "101",
                                         "110",      "1110",      "11110",      "111110",      "1111110",
                                         "11111110", "111111110", "1111111110", "11111111110", "111111111110"};
    int len = 0;
    for (int a = v < 0 ? -v : v; a; a >>= 1) ++len;
    w.PutBits(kLen[len]);
    // len is the bit length of |v|, so 5 gives 3 and 0 gives 0. Negative values go out as v +
    // 2^len - 1, which leaves their top bit 0: -5 is written as 2 (010) and 5 as 101. Zero writes
    // no code bits, only its length code and the marker.
    if (len) w.Put(uint32_t(v > 0 ? v : v + (1 << len) - 1), len);
    w.PutBit(1);
}

// The du and dv arrays hold four warping points, but only the VOL's points count of them is
// written; the rest stay zero. rounding, quant and fcode are written only where WriteSVopHeader's
// VOL case reaches them.
struct SVopOptions {
    int du[4] = {}, dv[4] = {};
    int rounding = 0, quant = 8, fcode = 1, timeIncrement = 1;
    const char* brightnessBits = "";  // the brightness change code, when the VOL has one
};

void WriteSVopHeader(BitWriter& w, const SpriteVolOptions& o, const SVopOptions& s) {
    w.StartCode(0xB6);
    // vop_coding_type 3, the sprite VOP.
    w.Put(3, 2);
    w.PutBit(0);  // modulo_time_base
    w.PutBit(1);
    // vop_time_increment takes as many bits as BitsFor gives for resolution - 1. The resolution
    // must match the VOL's, or every later field shifts.
    w.Put(uint32_t(s.timeIncrement), BitsFor(o.resolution - 1));
    w.PutBit(1);
    w.PutBit(1);  // vop_coded
    // vop_rounding_type is written for GMC only. Static sprites and the refused sprite_enable
    // values 0 and 3 skip it.
    if (o.spriteEnable == 2) w.PutBit(uint32_t(s.rounding));
    w.Put(0, 3);  // intra_dc_vlc_thr
    if (o.interlaced) w.PutBits("0 0");  // top_field_first, alternate_vertical_scan_flag
    // Points are written as du/dv pairs in order, point 0 first.
    if (o.spriteEnable == 1 || o.spriteEnable == 2) {
        for (int k = 0; k < o.points; ++k) {
            PutDmv(w, s.du[k]);
            PutDmv(w, s.dv[k]);
        }
        if (o.brightness) w.PutBits(s.brightnessBits);
        // A static-sprite S-VOP ends here. The tests follow it with stuffing only: no quantiser,
        // no f_code and no macroblocks.
        if (o.spriteEnable == 1) return;
    }
    // vop_quant, then vop_fcode_forward. The vector differences that MbVector writes are coded for
    // this f_code, which is 1 unless a case sets another.
    w.Put(uint32_t(s.quant), 5);
    w.Put(uint32_t(s.fcode), 3);
}

// Macroblocks of a GMC S-VOP.
void MbNotCoded(BitWriter& w) { w.PutBit(1); }
// One inter block with a single coefficient: last 1, run 0, |level| 1.
void PutOneCoefficient(BitWriter& w, int level) {
    w.PutBits("0111");
    w.PutBit(level < 0 ? 1 : 0);
}
// INTER with mcsel 1; with a level, block 0 carries one coefficient.
// Interlaced VOLs: dct_type follows a coded block pattern.
void MbGlobal(BitWriter& w, int level = 0, bool interlaced = false, int dct = 0) {
    // The three bits are not_coded 0, the INTER mcbpc with no chroma blocks, and mcsel 1.
    w.PutBits("0 1 1");
    if (!level) {
        w.PutBits("11");  // cbpy: nothing coded
        return;
    }
    // cbpy selects luma block 0 only, so the single coefficient code that follows is that block's
    // whole residual.
    w.PutBits("1011");  // cbpy: block 0
    if (interlaced) w.PutBit(uint32_t(dct));
    PutOneCoefficient(w, level);
}
// INTER with mcsel 0, no residual, the vector difference (f_code 1).
void MbVector(BitWriter& w, int dx, int dy, bool interlaced = false) {
    // The bits are not_coded 0, the INTER mcbpc, mcsel 0 and cbpy "11" with no blocks coded, so
    // after them only the vector difference remains.
    w.PutBits("0 1 0 11");
    if (interlaced) w.PutBit(0);  // field_prediction
    // Each component is a difference from the predicted vector. A zero difference makes the vector
    // equal its prediction, which may come from a global neighbour.
    PutMvd(w, dx);
    PutMvd(w, dy);
}

// The first picture of a real stream: its VOL fields, its VOP and its planes.
struct Reference {
    // The VOL fields our decoder read from the stream. OptionsFor copies them into a matching
    // hand-written VOL.
    mpeg4::Mpeg4Vol vol;
    std::vector<uint8_t> ivop;  // from the VOP start code
    // The decoded first picture, from which every expected picture is shifted or scaled.
    Planes planes;
};
// Returns a Reference with an empty ivop when the file is missing, splits into nothing, or its
// first packet fails to decode. Callers assert on ivop.empty().
Reference LoadReference(const char* file) {
    {
        Reference r;
        const auto frames =
            testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + file));
        if (frames.empty()) return r;
        CoreDecoder dec;
        if (!dec.ok() || dec.Decode(frames[0]) != mpeg4::MPEG4_DECODED) return r;
        r.vol = dec.ctx()->vol;
        r.planes = dec.Picture();
        const auto& f = frames[0];
        // The first 00 00 01 B6 in the first packet starts the I-VOP. Everything before it is
        // dropped, so FirstPacket can put a hand-written VOL in front instead.
        for (size_t i = 0; i + 3 < f.size(); ++i) {
            if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6) {
                r.ivop.assign(f.begin() + long(i), f.end());
                break;
            }
        }
        return r;
    }
}
const Reference& TestReference() {
    // Loaded once on first use and shared by every test that calls TestReference.
    static const Reference ref = LoadReference("mpeg4_176x144.m4v");
    return ref;
}

// Copies the fields that decide how the reference I-VOP's bits are parsed, so that I-VOP still
// decodes under the new VOL. The sprite takes the picture's size.
SpriteVolOptions OptionsFor(const Reference& r) {
    SpriteVolOptions o;
    o.resolution = r.vol.timeIncrementResolution;
    o.width = r.vol.width;
    o.height = r.vol.height;
    o.spriteWidth = r.vol.width;
    o.spriteHeight = r.vol.height;
    o.resyncDisable = r.vol.resyncMarkerDisable;
    o.dataPartitioned = r.vol.dataPartitioned;
    o.interlaced = r.vol.interlaced;
    return o;
}

// The VOL followed by the reference's I-VOP: one packet.
std::vector<uint8_t> FirstPacket(const SpriteVolOptions& o, const Reference& r) {
    BitWriter w;
    WriteVol(w, o);
    std::vector<uint8_t> out = w.bytes();
    // The I-VOP bytes follow the VOL directly. Decoding this one packet both sets up the sprite
    // VOL and decodes the picture that later S-VOPs warp or use as the sprite.
    out.insert(out.end(), r.ivop.begin(), r.ivop.end());
    return out;
}

// Our decoder after the VOL and the reference's I-VOP.
::testing::AssertionResult Start(CoreDecoder& dec, const SpriteVolOptions& o, const Reference& r) {
    // Returns an AssertionResult, so ASSERT_TRUE(Start(...)) stops the test and prints the reason.
    if (!dec.ok()) return ::testing::AssertionFailure() << "no decoder";
    const int result = dec.Decode(FirstPacket(o, r));
    if (result != mpeg4::MPEG4_DECODED) return ::testing::AssertionFailure() << "first packet gave " << result;
    return ::testing::AssertionSuccess();
}

// Bilinear sample of a packed plane at (px, py) in 1/s units (s = 1 << rho),
// every tap clamped into the plane: the standard's sample reconstruction.
uint8_t Bilinear(const std::vector<uint8_t>& p, int w, int h, int64_t px, int64_t py, int rho, int rnd) {
    const int s = 1 << rho;
    // Integer part and fraction in 1/s units. With two's complement shifts, a negative position
    // rounds down and fx stays in 0..s-1: px -3 at rho 1 gives ix -2 and fx 1.
    const int64_t ix = px >> rho, iy = py >> rho;
    const int fx = int(px & (s - 1)), fy = int(py & (s - 1));
    auto at = [&](int64_t x, int64_t y) {
        // Clamping repeats the edge samples, so positions far outside the plane read the nearest
        // edge.
        x = std::clamp<int64_t>(x, 0, w - 1);
        y = std::clamp<int64_t>(y, 0, h - 1);
        return int(p[size_t(y) * size_t(w) + size_t(x)]);
    };
    const int v = (s - fy) * ((s - fx) * at(ix, iy) + fx * at(ix + 1, iy)) +
                  fy * ((s - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1));
    // The four weights sum to 2^(2*rho). Adding half of that, less rnd, rounds the sum: at rho 1,
    // taps 10 and 11 halfway across (fx 1, fy 0) give v 42, which becomes 11 with rnd 0 and 10
    // with rnd 1. rho must be at least 1 for the shift by 2*rho - 1.
    return uint8_t((v + (1 << (2 * rho - 1)) - rnd) >> (2 * rho));
}

// The reference shifted by (du, dv) half samples (warping accuracy rho - 1),
// cropped to w x h at (left, top) of the reference.
Planes Shifted(const Planes& ref, int w, int h, int left, int top, int du, int dv, int rho, int rnd) {
    const int s = 1 << rho;
    // du and dv count half samples at any rho, and s/2 converts them. So du 3 is 3 halves (1.5
    // samples) at rho 1 and 12 eighths (also 1.5 samples) at rho 3.
    const int64_t i0 = int64_t(s / 2) * du, j0 = int64_t(s / 2) * dv;  // in 1/s samples
    Planes out;
    out.width = w;
    out.height = h;
    out.y.resize(size_t(w) * h);
    // Window sample (i, j) reads the reference at (i + left, j + top) plus the shift. left and top
    // may be negative.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.y[size_t(j) * w + i] = Bilinear(ref.y, ref.width, ref.height, int64_t(i + left) * s + i0,
                                                 int64_t(j + top) * s + j0, rho, rnd);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2, rcw = (ref.width + 1) / 2, rch = (ref.height + 1) / 2;
    // chrominance: half the luminance offset, a half rounded to the odd neighbour
    const int64_t ci0 = (i0 >> 1) | (i0 & 1), cj0 = (j0 >> 1) | (j0 & 1);
    // ci0 halves i0 and rounds a half to the odd neighbour: 3 gives 1, 5 gives 3, 6 gives 3, -3
    // gives -1. The chroma window starts at left/2 and top/2 and uses the rounded-up chroma sizes.
    out.cb.resize(size_t(cw) * ch);
    out.cr.resize(size_t(cw) * ch);
    for (int j = 0; j < ch; ++j) {
        for (int i = 0; i < cw; ++i) {
            const int64_t px = int64_t(i + left / 2) * s + ci0, py = int64_t(j + top / 2) * s + cj0;
            out.cb[size_t(j) * cw + i] = Bilinear(ref.cb, rcw, rch, px, py, rho, rnd);
            out.cr[size_t(j) * cw + i] = Bilinear(ref.cr, rcw, rch, px, py, rho, rnd);
        }
    }
    return out;
}

void ExpectPlanesEqual(const Planes& got, const Planes& want, const std::string& what) {
    // These ASSERTs end only this helper, not the calling test. A size mismatch skips the plane
    // comparison, but the test goes on.
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    const PlaneDiff dy = Compare(got.y, want.y), dcb = Compare(got.cb, want.cb), dcr = Compare(got.cr, want.cr);
    // The first differing index is split into column and row by the picture width.
    EXPECT_EQ(dy.first, -1) << what << ": luma x " << dy.first % got.width << " y " << dy.first / got.width
                            << " max " << dy.maxAbs;
    EXPECT_EQ(dcb.first, -1) << what << ": cb at " << dcb.first << " max " << dcb.maxAbs;
    EXPECT_EQ(dcr.first, -1) << what << ": cr at " << dcr.first << " max " << dcr.maxAbs;
}

// Decodes the packets with both decoders; the pictures after each must match.
void ExpectLikeReferenceDecoder(const std::vector<std::vector<uint8_t>>& packets, const std::string& what) {
    // Both decoders are fresh in each call, and the reference decoder uses its default mode rather
    // than h263. So each call replays its packets from the start.
    RefDecoder ref;
    ASSERT_TRUE(ref.ok());
    CoreDecoder ours;
    ASSERT_TRUE(ours.ok());
    for (size_t i = 0; i < packets.size(); ++i) {
        Planes want;
        // Both decoders see each packet in turn, so an S-VOP is compared with the reference
        // decoder's warp of the same I-VOP.
        ASSERT_TRUE(ref.Decode(packets[i], &want)) << what << " packet " << i;
        ASSERT_EQ(ours.Decode(packets[i]), mpeg4::MPEG4_DECODED) << what << " packet " << i;
        ExpectPlanesEqual(ours.Picture(), want, what + " packet " + std::to_string(i));
    }
}

// A GMC S-VOP whose macroblocks all take the global warp.
std::vector<uint8_t> AllGlobalSVop(const SpriteVolOptions& o, const SVopOptions& s, int mbCount) {
    BitWriter w;
    WriteSVopHeader(w, o, s);
    // Not-coded macroblocks of a GMC S-VOP are predicted by the global warp, which the gmcMbs
    // count in the first test checks. mbCount must equal the picture's macroblock count.
    for (int i = 0; i < mbCount; ++i) MbNotCoded(w);
    w.Stuff();
    return w.bytes();
}

class SpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // the reference decoder's x86 GMC is wrong for small warps below
        // 1/16-sample accuracy (samples that no interpolation gives); its C
        // form is the reference
        av_force_cpu_flags(0);
        const Reference& r = TestReference();
        ASSERT_FALSE(r.ivop.empty());
        // The hand-written macroblocks assume H.263 quantisation and progressive syntax. An MPEG
        // quantiser or an interlaced VOL would change what their bits mean.
        ASSERT_EQ(r.vol.quantType, 0);
        ASSERT_EQ(r.vol.interlaced, 0);
        // Macroblocks per row times rows, each rounded up: 176x144 gives 11 * 9 = 99.
        mbCount_ = ((r.vol.width + 15) / 16) * ((r.vol.height + 15) / 16);
    }
    int mbCount_ = 0;
};

TEST_F(SpriteTest, GmcWithoutWarpRepeatsTheReference) {
    const Reference& r = TestReference();
    // points 0 has no warping points, and 1 or 3 points with all offsets zero describe no motion.
    // So every case must reproduce the I-VOP's planes, with either rounding.
    for (int points : {0, 1, 3}) {
        for (int rounding : {0, 1}) {
            SpriteVolOptions o = OptionsFor(r);
            o.points = points;
            o.accuracy = 3;
            SVopOptions s;
            s.rounding = rounding;
            CoreDecoder dec;
            ASSERT_TRUE(Start(dec, o, r));
            // The count is read after the first packet, so only the S-VOP's macroblocks are
            // compared with mbCount_.
            const long before = dec.ctx()->counters.gmcMbs;
            ASSERT_EQ(dec.Decode(AllGlobalSVop(o, s, mbCount_)), mpeg4::MPEG4_DECODED);
            EXPECT_EQ(dec.ctx()->counters.gmcMbs - before, mbCount_);
            // Each case uses a fresh decoder, so gmcVops counts just this S-VOP.
            EXPECT_EQ(dec.ctx()->counters.gmcVops, 1);
            ExpectPlanesEqual(dec.Picture(), r.planes,
                              "points " + std::to_string(points) + " rounding " + std::to_string(rounding));
        }
    }
}

TEST_F(SpriteTest, GmcTranslationShiftsTheReference) {
    const Reference& r = TestReference();
    struct Case {
        int accuracy, du, dv, rounding;
    };
    // whole, half and finer sample offsets; offsets that reach past the edges
    const Case cases[] = {{0, 4, -6, 0}, {0, 3, 5, 0}, {0, 3, 5, 1}, {1, -7, 9, 0}, {3, 13, -21, 1},
                          {2, 81, 0, 0}, {0, -400, 333, 0}};
    // Shifted takes rho = accuracy + 1. {0, 3, 5} moves 1.5 and 2.5 samples. {0, -400, 333} moves
    // 200 samples left and 166.5 down, far past the edges, so every sample is an edge copy.
    for (const Case& c : cases) {
        SpriteVolOptions o = OptionsFor(r);
        o.points = 1;
        o.accuracy = c.accuracy;
        SVopOptions s;
        s.du[0] = c.du;
        s.dv[0] = c.dv;
        s.rounding = c.rounding;
        const auto first = FirstPacket(o, r), svop = AllGlobalSVop(o, s, mbCount_);
        CoreDecoder dec;
        ASSERT_TRUE(dec.ok());
        ASSERT_EQ(dec.Decode(first), mpeg4::MPEG4_DECODED);
        ASSERT_EQ(dec.Decode(svop), mpeg4::MPEG4_DECODED);
        const std::string what = "accuracy " + std::to_string(c.accuracy) + " du " + std::to_string(c.du) + " dv " +
                                 std::to_string(c.dv) + " rounding " + std::to_string(c.rounding);
        // Each case is checked twice: against the bilinear shift model and against the reference
        // decoder on the same two packets.
        ExpectPlanesEqual(dec.Picture(),
                          Shifted(r.planes, r.vol.width, r.vol.height, 0, 0, c.du, c.dv, c.accuracy + 1, c.rounding),
                          what);
        ExpectLikeReferenceDecoder({first, svop}, what);
    }
}

TEST_F(SpriteTest, GmcAffineWarpsLikeReferenceDecoder) {
    const Reference& r = TestReference();
    struct Case {
        int points, accuracy, rounding;
        int du[3], dv[3];
    };
    // With two points only du[0..1] and dv[0..1] are written; the third entries stay zero and
    // unused. The large offsets stretch the warp far beyond the picture.
    const Case cases[] = {
        {2, 0, 0, {3, -4, 0}, {-2, 5, 0}},     {2, 1, 1, {9, -5, 0}, {-3, 8, 0}},
        {2, 3, 1, {17, 9, 0}, {-31, -6, 0}},   {2, 2, 0, {400, -300, 0}, {-350, 200, 0}},
        {3, 1, 0, {5, 3, -2}, {1, -4, 6}},     {3, 0, 1, {9, -5, 7}, {-3, 8, -6}},
        {3, 3, 1, {-11, 7, 4}, {23, 2, -9}},   {3, 2, 0, {40, -30, 25}, {-35, 20, 45}},
    };
    for (const Case& c : cases) {
        SpriteVolOptions o = OptionsFor(r);
        o.points = c.points;
        o.accuracy = c.accuracy;
        SVopOptions s;
        for (int k = 0; k < 3; ++k) {
            s.du[k] = c.du[k];
            s.dv[k] = c.dv[k];
        }
        s.rounding = c.rounding;
        ExpectLikeReferenceDecoder({FirstPacket(o, r), AllGlobalSVop(o, s, mbCount_)},
                                   "points " + std::to_string(c.points) + " accuracy " + std::to_string(c.accuracy));
    }
}

TEST_F(SpriteTest, GmcMacroblocksWithResidualAndVectorsAfterThem) {
    const Reference& r = TestReference();
    SpriteVolOptions o = OptionsFor(r);
    o.points = 2;
    o.accuracy = 1;
    SVopOptions s;
    // Two warping points at accuracy 1, and quantiser 5 for the macroblocks with residual.
    s.du[0] = 6;
    s.dv[0] = -4;
    s.du[1] = 3;
    s.dv[1] = 2;
    s.quant = 5;
    BitWriter w;
    WriteSVopHeader(w, o, s);
    const int mbw = (r.vol.width + 15) / 16;
    for (int i = 0; i < mbCount_; ++i) {
        // A repeating five-kind pattern: not coded, a zero vector difference, global with level
        // +1, global with level -1, then a vector difference of 3 at the start of a row and -2
        // elsewhere.
        switch (i % 5) {
        case 0: MbNotCoded(w); break;
        case 1: MbVector(w, 0, 0); break;   // predicted from the global vector before it
        case 2: MbGlobal(w, 1); break;
        case 3: MbGlobal(w, -1); break;
        default: MbVector(w, i % mbw == 0 ? 3 : -2, 1); break;
        }
    }
    w.Stuff();
    ExpectLikeReferenceDecoder({FirstPacket(o, r), w.bytes()}, "mixed macroblocks");
}

TEST_F(SpriteTest, VectorAfterGlobalMacroblockTakesTheGlobalVector) {
    const Reference& r = TestReference();
    SpriteVolOptions o = OptionsFor(r);
    o.points = 1;
    o.accuracy = 0;
    // a translation's global vector is its offset (half samples), within the f_code 1 range
    for (const auto& [du, dv] : {std::pair{6, -5}, std::pair{-3, 7}, std::pair{8, 4}, std::pair{100, 70}}) {
        // The expected vector clamps each offset to -32..31, so (100, 70) expects (31, 31) and the
        // smaller pairs stay as given.
        const int mx = std::clamp(du, -32, 31), my = std::clamp(dv, -32, 31);
        SVopOptions s;
        s.du[0] = du;
        s.dv[0] = dv;
        BitWriter w;
        WriteSVopHeader(w, o, s);
        // Macroblock 0 is not coded and so global. Macroblock 1 codes a zero difference, so its
        // vector is exactly its prediction from macroblock 0.
        MbNotCoded(w);
        MbVector(w, 0, 0);
        for (int i = 2; i < mbCount_; ++i) MbNotCoded(w);
        w.Stuff();
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
        const mpeg4::Mpeg4MbInfo& rec = dec.ctx()->mbInfo[1];
        EXPECT_EQ(rec.mv[0][0], mx);
        EXPECT_EQ(rec.mv[0][1], my);
        // The vector macroblock and the global one must record different types.
        EXPECT_EQ(rec.mbType, 0);
        EXPECT_EQ(dec.ctx()->mbInfo[0].mbType, 3);
        // the vector macroblock's luminance is shifted by that vector
        const Planes got = dec.Picture();
        const Planes want = Shifted(r.planes, r.vol.width, r.vol.height, 0, 0, mx, my, 1, 0);
        // Rows 0..15 and columns 16..31 are macroblock 1's luminance. Shifted at rho 1 takes mx
        // and my as half samples, the unit of the vector.
        for (int y = 0; y < 16; ++y)
            for (int x = 16; x < 32; ++x)
                ASSERT_EQ(got.y[size_t(y) * got.width + x], want.y[size_t(y) * want.width + x]) << x << "," << y;
        // the reference decoder's global vector of a translation is a half
        // sample off for some negative offsets, though the mean is exact
        if (du >= 0 && dv >= 0) ExpectLikeReferenceDecoder({FirstPacket(o, r), w.bytes()}, "after a global macroblock");
    }
}

TEST_F(SpriteTest, StaticSpriteIdentityAndTranslations) {
    const Reference& r = TestReference();
    // a window smaller than the sprite, whose corner lies left of and below the sprite's
    for (int points = 0; points <= 4; ++points) {
        // A 112x80 window over the reference-sized sprite, with the sprite corner at (-16, 8).
        // Shifted crops at the negated corner, (16, -8).
        SpriteVolOptions o = OptionsFor(r);
        o.spriteEnable = 1;
        o.width = 112;
        o.height = 80;
        o.spriteLeft = -16;
        o.spriteTop = 8;
        o.points = points;
        o.accuracy = 1;
        SVopOptions s;
        // With zero points the warp is the identity. With 1 to 4 points only the first offset is
        // set: 2.5 samples right and 3.5 up at rho 2.
        const int du = points ? 5 : 0, dv = points ? -7 : 0;
        s.du[0] = du;  // every point moves alike: a translation
        s.dv[0] = dv;
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        BitWriter w;
        WriteSVopHeader(w, o, s);
        w.Stuff();
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED) << points;
        EXPECT_EQ(dec.ctx()->counters.staticSpriteVops, 1);
        // rho 2 follows from accuracy 1, as in the GMC tests.
        ExpectPlanesEqual(dec.Picture(), Shifted(r.planes, o.width, o.height, 16, -8, du, dv, 2, 0),
                          "static sprite, points " + std::to_string(points));
    }
}

TEST_F(SpriteTest, StaticSpriteAffineEqualsGmcOfTheSamePicture) {
    // the sprite covers the picture: both warp the same reference alike
    const Reference& r = TestReference();
    for (int points : {2, 3}) {
        SpriteVolOptions st = OptionsFor(r), gmc = OptionsFor(r);
        st.spriteEnable = 1;
        // The two VOLs share points, accuracy and the warp; they differ only in sprite_enable.
        st.points = gmc.points = points;
        st.accuracy = gmc.accuracy = 2;
        SVopOptions s;
        const int du[3] = {9, -5, 7}, dv[3] = {-3, 8, -6};
        for (int k = 0; k < 3; ++k) {
            s.du[k] = du[k];
            s.dv[k] = dv[k];
        }
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, st, r));
        BitWriter w;
        WriteSVopHeader(w, st, s);
        w.Stuff();
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
        // The expected planes come from the reference decoder, which decodes the same warp as an
        // all-global GMC S-VOP after the same I-VOP.
        RefDecoder ref;
        ASSERT_TRUE(ref.ok());
        Planes want;
        ASSERT_TRUE(ref.Decode(FirstPacket(gmc, r), &want));
        ASSERT_TRUE(ref.Decode(AllGlobalSVop(gmc, s, mbCount_), &want));
        ExpectPlanesEqual(dec.Picture(), want, "points " + std::to_string(points));
    }
}

TEST_F(SpriteTest, StaticSpriteBrightnessChange) {
    const Reference& r = TestReference();
    struct Case {
        const char* bits;
        int factor;
    };
    // Each case pairs brightness change bits with the factor the decoder must report, from -112 to
    // 113.
    const Case cases[] = {{"0 11001", 10}, {"10 011100", -20}, {"1110 000000000", 113}, {"110 0000000", -112}};
    for (const Case& c : cases) {
        SpriteVolOptions o = OptionsFor(r);
        o.spriteEnable = 1;
        o.brightness = 1;
        SVopOptions s;
        s.brightnessBits = c.bits;
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        BitWriter w;
        WriteSVopHeader(w, o, s);
        w.Stuff();
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
        EXPECT_EQ(dec.ctx()->vop.brightnessChange, c.factor);
        Planes want = r.planes;
        // Only luma is scaled, by (100 + factor) percent, rounded and clamped: factor 10 turns 200
        // into (22000 + 50) / 100 = 220. Chroma stays as decoded.
        for (auto& v : want.y) v = uint8_t(std::clamp((v * (100 + c.factor) + 50) / 100, 0, 255));
        ExpectPlanesEqual(dec.Picture(), want, "factor " + std::to_string(c.factor));
    }
}

TEST_F(SpriteTest, RefusedSpritePictures) {
    const Reference& r = TestReference();
    auto picture = [](CoreDecoder& d) { return d.Picture(); };
    // S-VOPs without sprites (sprite_enable 0 and 3)
    for (int enable : {0, 3}) {
        SpriteVolOptions o = OptionsFor(r);
        o.spriteEnable = enable;
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        const Planes before = picture(dec);
        BitWriter w;
        // With sprite_enable 0 or 3, the header carries neither warping points nor the rounding
        // bit, only the quantiser and f_code.
        WriteSVopHeader(w, o, SVopOptions());
        for (int i = 0; i < mbCount_; ++i) MbNotCoded(w);
        w.Stuff();
        EXPECT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_VOP_ERROR) << enable;
        // A refused S-VOP must leave the previous picture untouched.
        ExpectPlanesEqual(picture(dec), before, "sprite_enable " + std::to_string(enable));
    }
    // a static-sprite S-VOP before the sprite, and a P-VOP in a static-sprite VOL
    SpriteVolOptions o = OptionsFor(r);
    o.spriteEnable = 1;
    o.points = 1;
    {
        // The VOL and the S-VOP come in one packet with no I-VOP before them, so there is no
        // sprite yet. The error must come before any static-sprite picture is counted.
        CoreDecoder dec;
        ASSERT_TRUE(dec.ok());
        BitWriter w;
        WriteVol(w, o);
        WriteSVopHeader(w, o, SVopOptions());
        w.Stuff();
        EXPECT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_VOP_ERROR);
        EXPECT_EQ(dec.ctx()->counters.staticSpriteVops, 0);
    }
    {
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        // A default VolOptions with only the time resolution copied, so the P-VOP's time increment
        // has the width the sprite VOL expects.
        VolOptions plain;
        plain.resolution = o.resolution;
        BitWriter w;
        WritePVopHeader(w, plain, 8, 1, 2);
        for (int i = 0; i < mbCount_; ++i) MbNotCoded(w);
        w.Stuff();
        EXPECT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_VOP_ERROR);
    }
}

TEST_F(SpriteTest, HostileWarpingPointsStayInsideThePlanes) {
    const Reference& r = TestReference();
    // 16383 is the largest offset PutDmv can code. The rows place the points at opposite extremes,
    // all to one side, along each axis, and all at zero.
    const int big = 16383, cases[][8] = {{big, big, -big, big, big, -big, -big, -big},
                                         {-big, -big, -big, -big, -big, -big, -big, -big},
                                         {big, 0, -big, 0, 0, big, 0, -big},
                                         {0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        for (int enable : {1, 2}) {
            SpriteVolOptions o = OptionsFor(r);
            o.spriteEnable = enable;
            // Static sprites take 4 points, GMC takes 3.
            o.points = enable == 1 ? 4 : 3;
            o.accuracy = 3;
            if (enable == 1) {
                // The static sprite's corner lies thousands of samples away, so the warp reads far
                // outside the sprite.
                o.spriteLeft = -4000;
                o.spriteTop = 4000;
            }
            SVopOptions s;
            for (int k = 0; k < 4; ++k) {
                s.du[k] = c[2 * k];
                s.dv[k] = c[2 * k + 1];
            }
            // f_code 7, the largest value of its 3-bit field, for the vector differences.
            s.fcode = 7;
            CoreDecoder dec;
            ASSERT_TRUE(Start(dec, o, r));
            BitWriter w;
            WriteSVopHeader(w, o, s);
            if (enable == 2) {
                // Global macroblocks with residual alternate with zero-difference vectors that
                // take on the extreme global vectors.
                for (int i = 0; i < mbCount_; ++i) {
                    if (i % 2) MbVector(w, 0, 0);
                    else MbGlobal(w, 1);
                }
            }
            w.Stuff();
            const int result = dec.Decode(w.bytes());
            // Either code is accepted; the test only requires that decoding ends with one of them.
            EXPECT_TRUE(result == mpeg4::MPEG4_DECODED || result == mpeg4::MPEG4_VOP_ERROR);
        }
    }
    // a sprite I-VOP coded for another size than the VOL's sprite
    for (const auto& [sw, sh] : {std::pair{64, 48}, std::pair{352, 288}, std::pair{1280, 16}}) {
        // The VOL names a sprite size different from the I-VOP's coded size.
        SpriteVolOptions o = OptionsFor(r);
        o.spriteEnable = 1;
        o.spriteWidth = sw;
        o.spriteHeight = sh;
        o.points = 2;
        CoreDecoder dec;
        ASSERT_TRUE(dec.ok());
        const int first = dec.Decode(FirstPacket(o, r));
        // The mismatched I-VOP may be decoded or refused.
        EXPECT_TRUE(first == mpeg4::MPEG4_DECODED || first == mpeg4::MPEG4_VOP_ERROR) << sw;
        SVopOptions s;
        s.du[0] = 9;
        s.dv[1] = -9;
        BitWriter w;
        WriteSVopHeader(w, o, s);
        w.Stuff();
        // Whichever happened, the static-sprite S-VOP after it must decode.
        EXPECT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED) << sw;
    }
}

}  // namespace

namespace {

TEST_F(SpriteTest, GmcInQuarterSampleAndOverlappedVols) {
    const Reference& r = TestReference();
    // quarter samples: the global vector is in quarter samples
    SpriteVolOptions o = OptionsFor(r);
    // With quarterSample 1, global vectors are recorded in quarter samples.
    o.points = 2;
    o.accuracy = 3;
    o.quarterSample = 1;
    SVopOptions s;
    // Half-sample offsets 8 and -12 are 4 and -6 samples, that is 16 and -24 quarter samples, the
    // values macroblock 0's vector is checked against.
    s.du[0] = 8;
    s.dv[0] = -12;
    s.du[1] = 5;
    s.dv[1] = 3;
    BitWriter w;
    WriteSVopHeader(w, o, s);
    for (int i = 0; i < mbCount_; ++i) {
        if (i % 3 == 0) MbNotCoded(w);
        else if (i % 3 == 1) MbVector(w, 1, -1);
        else MbGlobal(w, -1);
    }
    w.Stuff();
    ExpectLikeReferenceDecoder({FirstPacket(o, r), w.bytes()}, "quarter sample");
    {
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
        EXPECT_GT(dec.ctx()->counters.quarterSampleMbs, 0);
        // the first macroblock moves by 4 and -6 samples plus the warp's slope
        const mpeg4::Mpeg4MbInfo& rec = dec.ctx()->mbInfo[0];
        // The tolerance of 2 quarter samples allows for the second point's slope across the
        // macroblock.
        EXPECT_NEAR(rec.mv[0][0], 16, 2);
        EXPECT_NEAR(rec.mv[0][1], -24, 2);
    }

    // OBMC: global macroblocks are not overlapped, so a picture of them
    // equals the same picture without OBMC
    SpriteVolOptions plain = OptionsFor(r), overlapped = OptionsFor(r);
    plain.points = overlapped.points = 3;
    plain.accuracy = overlapped.accuracy = 2;
    // obmcDisable 0 turns OBMC on in the second VOL only.
    overlapped.obmcDisable = 0;
    SVopOptions warp;
    warp.du[0] = 7, warp.dv[0] = -3, warp.du[1] = 4, warp.dv[1] = 2, warp.du[2] = -5, warp.dv[2] = 6;
    Planes pictures[2];
    for (int k = 0; k < 2; ++k) {
        const SpriteVolOptions& vo = k ? overlapped : plain;
        BitWriter b;
        WriteSVopHeader(b, vo, warp);
        for (int i = 0; i < mbCount_; ++i) {
            if (i % 2) MbGlobal(b, 1);
            else MbNotCoded(b);
        }
        b.Stuff();
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, vo, r));
        ASSERT_EQ(dec.Decode(b.bytes()), mpeg4::MPEG4_DECODED);
        pictures[k] = dec.Picture();
        // Every macroblock here is global, whether not coded or with residual, so none may be
        // counted as overlapped.
        EXPECT_EQ(dec.ctx()->counters.obmcMbs, 0);
    }
    ExpectPlanesEqual(pictures[1], pictures[0], "overlapped");
}

TEST_F(SpriteTest, GmcInterlacedMacroblocks) {
    // A static local loaded on first use, separate from TestReference. mbCount_ still comes from
    // the default reference, so both streams must have the same macroblock count.
    static const Reference r = LoadReference("mpeg4_p_interlaced_176x144.m4v");
    ASSERT_FALSE(r.ivop.empty());
    ASSERT_EQ(r.vol.interlaced, 1);
    ASSERT_EQ(r.vol.quantType, 0);
    SpriteVolOptions o = OptionsFor(r);
    o.points = 3;
    o.accuracy = 3;
    SVopOptions s;
    s.du[0] = 10, s.dv[0] = -6, s.du[1] = 3, s.dv[1] = 1, s.du[2] = -2, s.dv[2] = 4;
    BitWriter w;
    WriteSVopHeader(w, o, s);
    for (int i = 0; i < mbCount_; ++i) {
        switch (i % 4) {
        case 0: MbGlobal(w, 1, true, 1); break;   // field DCT residual
        case 1: MbVector(w, 0, 0, true); break;
        case 2: MbGlobal(w, -1, true, 0); break;  // frame DCT residual
        default: MbNotCoded(w); break;
        }
    }
    w.Stuff();
    ExpectLikeReferenceDecoder({FirstPacket(o, r), w.bytes()}, "interlaced");
    CoreDecoder dec;
    ASSERT_TRUE(Start(dec, o, r));
    ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
    // The dct 1 macroblocks must be counted as field DCT. fieldPredicted stays 0 because MbVector
    // writes field_prediction 0.
    EXPECT_GT(dec.ctx()->counters.fieldDct, 0);
    EXPECT_EQ(dec.ctx()->counters.fieldPredicted, 0);
}

// The reference decoder conceals data-partitioned S-VOPs instead of decoding
// them, so the partitioned loop is checked against the translation itself;
// the same macroblocks unpartitioned are checked against the reference decoder.
TEST_F(SpriteTest, GmcDataPartitioned) {
    for (const char* file : {"mpeg4_176x144.m4v", "mpeg4_p_dp_176x144.m4v"}) {
        // Loaded anew for each file: the first stream is unpartitioned, the second partitioned.
        const Reference r = LoadReference(file);
        ASSERT_FALSE(r.ivop.empty());
        ASSERT_EQ(r.vol.reversibleVlc, 0);
        ASSERT_EQ(r.vol.quantType, 0);
        const bool dp = r.vol.dataPartitioned != 0;
        SpriteVolOptions o = OptionsFor(r);
        o.points = 1;
        o.accuracy = 0;
        SVopOptions s;
        s.du[0] = 8;  // four samples right, two down
        s.dv[0] = 4;
        // 0 not coded, 1 global with a residual in block 0, 2 a vector predicted from the global ones
        std::vector<int> kinds;
        for (int i = 0; i < mbCount_; ++i) kinds.push_back(i % 3);
        BitWriter w;
        WriteSVopHeader(w, o, s);
        // The partitioned layout comes in three parts. First every macroblock's not_coded, mcbpc,
        // mcsel and vector difference, then the motion marker. Then the cbpy of each coded
        // macroblock, and last the residual of the global ones.
        if (dp) {
            for (int k : kinds) {
                if (k == 0) w.PutBit(1);
                else w.PutBits(k == 1 ? "0 1 1" : "0 1 0 1 1");  // mcsel; zero vector difference
            }
            w.PutBits("1 1111 0000 0000 0001");  // motion marker
            for (int k : kinds)
                if (k) w.PutBits(k == 1 ? "1011" : "11");
            for (int k : kinds)
                if (k == 1) PutOneCoefficient(w, 1);
        } else {
            for (int k : kinds) {
                if (k == 0) MbNotCoded(w);
                else if (k == 1) MbGlobal(w, 1);
                else MbVector(w, 0, 0);
            }
        }
        w.Stuff();
        CoreDecoder dec;
        ASSERT_TRUE(Start(dec, o, r));
        ASSERT_EQ(dec.Decode(w.bytes()), mpeg4::MPEG4_DECODED);
        // Not-coded and global macroblocks both count as global. With 99 macroblocks, kinds 0 and
        // 1 make 33 + 33 = 66.
        EXPECT_EQ(dec.ctx()->counters.gmcMbs, 2 * ((mbCount_ + 2) / 3));
        EXPECT_EQ(dec.ctx()->counters.partitionedPackets, dp ? 1 : 0);
        // level 1 at quantiser 8: 23, a DC-only block of 3
        Planes want = Shifted(r.planes, r.vol.width, r.vol.height, 0, 0, 8, 4, 1, 0);
        // Kind-1 macroblocks start at index 1 and repeat every 3. Their block 0 is the
        // macroblock's top-left 8x8, raised by 3 and capped at 255.
        const int mbw = (r.vol.width + 15) / 16;
        for (int i = 1; i < mbCount_; i += 3)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint8_t& v = want.y[size_t(16 * (i / mbw) + y) * want.width + 16 * (i % mbw) + x];
                    v = uint8_t(std::min(255, v + 3));
                }
        ExpectPlanesEqual(dec.Picture(), want, file);
        if (!dp) ExpectLikeReferenceDecoder({FirstPacket(o, r), w.bytes()}, file);
    }
}

}  // namespace
