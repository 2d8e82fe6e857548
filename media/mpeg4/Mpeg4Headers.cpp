// Start codes, markers and the stream headers.
#include <cstring>

#include "media/mpeg4/Mpeg4Decoder.h"

namespace mpeg4 {

namespace {
// Reads one bit; true only for a 1.
inline bool Marker(Mpeg4BitReader& bs) { return bs.Get1() == 1; }
}  // namespace

// Aligns to a byte and scans for 00 00 01 with the wanted code byte present; another start code is
// skipped whole. On success the reader is just past the code byte, otherwise three bytes before
// the end (or at 0).
int Mpeg4FindStartCode(Mpeg4Context* ctx, int code) {
    Mpeg4BitReader& bs = ctx->bs;
    bs.AlignToByte();
    const uint8_t* d = bs.data;
    const int64_t n = bs.length;
    for (int64_t i = bs.BytePos(); i + 3 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (d[i + 3] == uint8_t(code)) {
                bs.SetBytePos(i + 4);
                return 1;
            }
            i += 2;
        }
    }
    bs.SetBytePos(n >= 3 ? n - 3 : 0);
    return 0;
}

// Matches 16 zeros and a third byte whose top six bits are 100000; the reader stops on that third
// byte, so its six marker bits stay unread for ParseVop's first Skip(6).
int Mpeg4FindShortHeader(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    bs.AlignToByte();
    const uint8_t* d = bs.data;
    const int64_t n = bs.length;
    for (int64_t i = bs.BytePos(); i + 2 < n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && (d[i + 2] & 0xFC) == 0x80) {
            bs.SetBytePos(i + 2);
            return 1;
        }
    }
    bs.SetBytePos(n >= 3 ? n - 3 : 0);
    return 0;
}

// Looks on a copy, so the real reader neither aligns nor moves.
uint32_t Mpeg4ShowBits17(Mpeg4Context* ctx) {
    Mpeg4BitReader probe = ctx->bs;
    probe.AlignToByte();
    return probe.Show(17);
}

// A GOB start reads as 16 zeros and a 1 (17-bit value 1); it is taken at the current bit or at the
// next byte boundary. The marker and the seven header bits after it are skipped, and a quantiser
// of 0 becomes 1.
int Mpeg4ReadGobHeader(Mpeg4Context* ctx, int* quant) {
    Mpeg4BitReader& bs = ctx->bs;
    bool at = bs.Show(17) == 1;
    if (!at && Mpeg4ShowBits17(ctx) == 1) {
        bs.AlignToByte();
        at = true;
    }
    if (!at) return 0;
    bs.Skip(17 + 5 + 2);
    const int q = int(bs.Get(5));
    *quant = q < 1 ? 1 : q;
    return 1;
}

// Works on a copy. Stuffing fills to the byte boundary, a whole byte when already aligned: with 3
// bits used, 5 bits 01111 (15) are expected. The marker of length bits must then read as 1 and be
// present.
int Mpeg4CheckResync(Mpeg4Context* ctx, int length) {
    Mpeg4BitReader probe = ctx->bs;
    const int used = probe.BitOffset();
    const int stuff = used ? 8 - used : 8;
    // stuffing: a 0 then 1s up to the byte boundary
    const uint32_t expect = (1u << (stuff - 1)) - 1;
    if (probe.Show(stuff) != expect) return 0;
    probe.Skip(stuff);
    if (probe.BitsLeft() < length) return 0;
    return probe.Show(length) == 1 ? 1 : 0;
}

// Resets the visual object first; any type other than 1 returns -3 before the signal fields are
// read.
int Mpeg4ParseVisualObject(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    Mpeg4VisualObject& vo = ctx->vo;
    vo = Mpeg4VisualObject();
    vo.isIdentifier = int(bs.Get1());
    if (vo.isIdentifier) {
        vo.verid = int(bs.Get(4));
        vo.priority = int(bs.Get(3));
    }
    vo.type = int(bs.Get(4));
    if (vo.type != 1) return -3;
    vo.videoSignalType = int(bs.Get1());
    if (vo.videoSignalType) {
        vo.videoFormat = int(bs.Get(3));
        vo.videoRange = int(bs.Get1());
        vo.colourDescription = int(bs.Get1());
        if (vo.colourDescription) {
            vo.colourPrimaries = int(bs.Get(8));
            vo.transferCharacteristics = int(bs.Get(8));
            vo.matrixCoefficients = int(bs.Get(8));
        }
    }
    return 0;
}

// Each row holds width, height, GOB count and macroblocks per GOB for source formats 1..5; format
// 2 gives 176x144 with 9 GOBs of 11.
bool Mpeg4ShortHeaderFormat(int f, int* w, int* h, int* gobs, int* perGob) {
    static const int kTable[5][4] = {
        {128, 96, 6, 8}, {176, 144, 9, 11}, {352, 288, 18, 22}, {704, 576, 18, 88}, {1408, 1152, 18, 352}};
    if (f < 1 || f > 5) return false;
    *w = kTable[f - 1][0];
    *h = kTable[f - 1][1];
    *gobs = kTable[f - 1][2];
    *perGob = kTable[f - 1][3];
    return true;
}

// Reads up to 64 bytes in zigzag order; a 0 ends the list early and the last value read fills the
// rest, so 8, 16, 0 gives 8 and 16 followed by 62 entries of 16.
int Mpeg4ReadQuantMatrix(Mpeg4Context* ctx, uint8_t* m) {
    Mpeg4BitReader& bs = ctx->bs;
    int last = 0, i = 0;
    for (; i < 64; ++i) {
        const int v = int(bs.Get(8));
        if (v == 0) break;
        m[kZigzag[i]] = uint8_t(v);
        last = v;
    }
    for (; i < 64; ++i) m[kZigzag[i]] = uint8_t(last);
    return 0;
}

namespace {
// Methods above 1 read nothing more and leave every switch 0; each group's switches follow only
// when its disable bit is 0. c[24] stays 1 for method 0, so switches 25 and 26 stay off.
int ParseComplexityDefinition(Mpeg4BitReader& bs, Mpeg4Vol& v) {
    v.estimationMethod = int(bs.Get(2));
    std::memset(v.complexity, 0, sizeof v.complexity);
    if (v.estimationMethod > 1) return 0;
    uint8_t* c = v.complexity;
    // c[0] shape disable, 1..6 shape switches, 7 set-1 disable, 8..11,
    // 12 set-2 disable, 13..16, 17 motion disable, 18..23, 24 v2 disable, 25..26
    c[0] = uint8_t(bs.Get1());
    if (!c[0])
        for (int i = 1; i <= 6; ++i) c[i] = uint8_t(bs.Get1());
    c[7] = uint8_t(bs.Get1());
    if (!c[7])
        for (int i = 8; i <= 11; ++i) c[i] = uint8_t(bs.Get1());
    if (!Marker(bs)) return -4;
    c[12] = uint8_t(bs.Get1());
    if (!c[12])
        for (int i = 13; i <= 16; ++i) c[i] = uint8_t(bs.Get1());
    c[17] = uint8_t(bs.Get1());
    if (!c[17])
        for (int i = 18; i <= 23; ++i) c[i] = uint8_t(bs.Get1());
    if (!Marker(bs)) return -4;
    c[24] = 1;
    if (v.estimationMethod == 1) {
        c[24] = uint8_t(bs.Get1());
        if (!c[24]) {
            c[25] = uint8_t(bs.Get1());
            c[26] = uint8_t(bs.Get1());
        }
    }
    return 0;
}

// Reads one value per enabled switch in the order fixed for the VOP type, 8 bits each except
// switch 16 with 4; bits are consumed even past the 32 stored values. Only static-sprite S-VOPs
// carry values.
void ReadComplexityValues(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    const uint8_t* c = v.complexity;
    const int t = ctx->vop.codingType;
    int n = 0;
    auto rd = [&](bool on, int bits) {
        if (on) {
            const int val = int(bs.Get(bits));
            if (n < 32) ctx->complexityValues[n++] = val;
        }
    };
    if (v.estimationMethod > 1) return;
    // switches: 1 opaque, 2 transparent, 3 intra_cae, 4 inter_cae, 5 no_update,
    // 6 upsampling, 8 intra, 9 inter, 10 inter4v, 11 not_coded, 13 dct_coefs,
    // 14 dct_lines, 15 vlc_symbols, 16 vlc_bits, 18 apm, 19 npm,
    // 20 interpolate_mc_q, 21 forw_back_mc_q, 22 halfpel2, 23 halfpel4,
    // 25 sadct, 26 quarterpel
    if (t == VOP_I || t == VOP_P || t == VOP_B) {
        for (int i = 1; i <= 6; ++i) rd(c[i], 8);
        rd(c[8], 8);
        rd(c[11], 8);
        rd(c[13], 8);
        rd(c[14], 8);
        rd(c[15], 8);
        rd(c[16], 4);
        if (t != VOP_I) {
            rd(c[9], 8);
            rd(c[10], 8);
            rd(c[18], 8);
            rd(c[19], 8);
            rd(c[21], 8);
            rd(c[22], 8);
            rd(c[23], 8);
            if (t == VOP_B) rd(c[20], 8);
        }
        rd(c[25], 8);
        if (t != VOP_I) rd(c[26], 8);
    } else if (t == VOP_S && v.spriteEnable == 1) {
        rd(c[8], 8);
        rd(c[11], 8);
        rd(c[13], 8);
        rd(c[14], 8);
        rd(c[15], 8);
        rd(c[16], 4);
        rd(c[9], 8);
        rd(c[10], 8);
        rd(c[18], 8);
        rd(c[19], 8);
        rd(c[21], 8);
        rd(c[22], 8);
        rd(c[23], 8);
        rd(c[20], 8);
    }
}
}  // namespace

// A short-header word (top 22 bits 0000 0000 0000 0000 1000 00) is only peeked at, so the picture
// search can find it again; the VOL is filled from fixed values and the source format.
int Mpeg4ParseVol(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    Mpeg4Vol& v = ctx->vol;
    const uint32_t word = bs.Show(32);
    if ((word & 0xFFFFFC00u) == 0x00008000u) {
        v = Mpeg4Vol();
        v.shortHeader = 1;
        v.obmcDisable = 1;
        v.resyncMarkerDisable = 1;
        v.complexityEstimationDisable = 1;
        v.quantPrecision = 5;
        v.bitsPerPixel = 8;
        v.timeIncrementResolution = 30000;
        v.timeIncrementBits = 15;
        ctx->vop.coded = 1;
        ctx->vop.fcodeForward = 1;
        ctx->vop.roundingType = 0;
        ctx->vo.colourPrimaries = 1;
        ctx->vo.transferCharacteristics = 1;
        ctx->vo.matrixCoefficients = 6;
        // source_format: bits 4..2 of the fifth byte from here
        Mpeg4BitReader probe = bs;
        probe.Skip(32);
        const int fifth = int(probe.Show(8));
        v.sourceFormat = (fifth >> 2) & 7;
        if (!Mpeg4ShortHeaderFormat(v.sourceFormat, &v.width, &v.height, &v.gobCount, &v.mbPerGob)) return -4;
        return 0;
    }
    // Needs the VOL start code 00 00 01 2x; its low four bits become layerId.
    if ((word & 0xFFFFFFF0u) != 0x00000120u) return -4;
    bs.Skip(32);
    // Fields go into a local copy, so a refused long-form header leaves ctx->vol unchanged; it is
    // stored only after every check.
    Mpeg4Vol n;
    n.layerId = int(word & 15);
    n.randomAccessible = int(bs.Get1());
    n.typeIndication = int(bs.Get(8));
    n.isIdentifier = int(bs.Get1());
    n.verid = ctx->vo.verid;
    if (n.isIdentifier) {
        n.verid = int(bs.Get(4));
        n.priority = int(bs.Get(3));
    }
    n.aspectRatioInfo = int(bs.Get(4));
    if (n.aspectRatioInfo == 15) {
        n.parWidth = int(bs.Get(8));
        n.parHeight = int(bs.Get(8));
    }
    n.controlParameters = int(bs.Get1());
    if (n.controlParameters) {
        n.chromaFormat = int(bs.Get(2));
        n.lowDelay = int(bs.Get1());
        n.vbvParameters = int(bs.Get1());
        if (n.chromaFormat != 1) return -4;
        if (n.vbvParameters) {
            const int a = int(bs.Get(15));
            if (!Marker(bs)) return -4;
            const int b = int(bs.Get(15));
            if (!Marker(bs)) return -4;
            // Bit rate joins two 15-bit halves, (a << 15) + b; occupancy joins 11 and 15 bits the
            // same way, and buffer size is c * 8 + d.
            n.bitRate = (a << 15) + b;
            const int c = int(bs.Get(15));
            if (!Marker(bs)) return -4;
            const int d = int(bs.Get(3));
            n.vbvBufferSize = c * 8 + d;
            const int e = int(bs.Get(11));
            if (!Marker(bs)) return -4;
            const int f = int(bs.Get(15));
            if (!Marker(bs)) return -4;
            n.vbvOccupancy = (e << 15) + f;
        }
    }
    n.shape = int(bs.Get(2));
    if (n.shape != 0) return -4;
    if (!Marker(bs)) return -4;
    n.timeIncrementResolution = int(bs.Get(16));
    if (!Marker(bs)) return -4;
    // A resolution of 0 is refused; the increment width is the smallest count with 2^bits >=
    // resolution, at least 1, so 30 gives 5 and 1024 gives 10.
    if (n.timeIncrementResolution == 0) return -4;
    n.timeIncrementBits = 1;
    while ((1 << n.timeIncrementBits) < n.timeIncrementResolution) ++n.timeIncrementBits;
    n.fixedVopRate = int(bs.Get1());
    if (n.fixedVopRate) n.fixedVopTimeIncrement = int(bs.Get(n.timeIncrementBits));
    if (!Marker(bs)) return -4;
    n.width = int(bs.Get(13));
    if (!Marker(bs)) return -4;
    n.height = int(bs.Get(13));
    if (!Marker(bs)) return -4;
    if (n.width == 0 || n.height == 0) return -4;
    n.interlaced = int(bs.Get1());
    n.obmcDisable = int(bs.Get1());
    // Version 1 carries a one-bit sprite flag; other versions two bits, which also allow 2.
    n.spriteEnable = int(n.verid == 1 ? bs.Get1() : bs.Get(2));
    if (n.spriteEnable == 1 || n.spriteEnable == 2) {
        if (n.spriteEnable != 2) {
            n.spriteWidth = int(bs.Get(13));
            if (!Marker(bs)) return -4;
            n.spriteHeight = int(bs.Get(13));
            if (!Marker(bs)) return -4;
            n.spriteLeft = int(bs.Get(13));
            // Sign-extends the 13-bit value, so 0x1FFE becomes -2.
            if (n.spriteLeft & 0x1000) n.spriteLeft -= 0x2000;
            if (!Marker(bs)) return -4;
            n.spriteTop = int(bs.Get(13));
            if (n.spriteTop & 0x1000) n.spriteTop -= 0x2000;
            if (!Marker(bs)) return -4;
            if ((n.spriteLeft & 1) || (n.spriteTop & 1)) return -4;
        }
        n.spriteWarpingPoints = int(bs.Get(6));
        n.spriteWarpingAccuracy = int(bs.Get(2));
        n.spriteBrightnessChange = int(bs.Get1());
        // More than four warping points are refused, as are four points or brightness change with
        // spriteEnable 2.
        if (n.spriteWarpingPoints > 4 || (n.spriteWarpingPoints == 4 && n.spriteEnable == 2)) return -4;
        if (n.spriteBrightnessChange && n.spriteEnable == 2) return -4;
        if (n.spriteEnable != 2) {
            n.lowLatencySprite = int(bs.Get1());
            if (n.lowLatencySprite) return -4;
        }
    }
    n.not8Bit = int(bs.Get1());
    if (n.not8Bit) return -4;
    n.quantType = int(bs.Get1());
    std::memcpy(n.intraMatrix, kDefaultIntraMatrix, 64);
    std::memcpy(n.nonIntraMatrix, kDefaultNonIntraMatrix, 64);
    if (n.quantType) {
        n.loadIntraMatrix = int(bs.Get1());
        if (n.loadIntraMatrix) Mpeg4ReadQuantMatrix(ctx, n.intraMatrix);
        n.loadNonIntraMatrix = int(bs.Get1());
        if (n.loadNonIntraMatrix) Mpeg4ReadQuantMatrix(ctx, n.nonIntraMatrix);
    }
    if (n.verid != 1) n.quarterSample = int(bs.Get1());
    n.complexityEstimationDisable = int(bs.Get1());
    if (!n.complexityEstimationDisable && ParseComplexityDefinition(bs, n)) return -4;
    n.resyncMarkerDisable = int(bs.Get1());
    n.dataPartitioned = int(bs.Get1());
    if (n.dataPartitioned) n.reversibleVlc = int(bs.Get1());
    // the partitioned loops read none of the field syntax
    if (n.dataPartitioned && n.interlaced) return -4;
    if (n.verid != 1) {
        n.newpred = int(bs.Get1());
        if (n.newpred) return -4;
        n.reducedResolution = int(bs.Get1());
        if (n.reducedResolution) return -4;
    }
    n.scalability = int(bs.Get1());
    if (n.scalability) return -4;
    v = n;

    // user data after the VOL: the encoder's signature and version
    const int64_t volEnd = (int64_t(bs.pos) + 7) >> 3;
    bs.SetBytePos(volEnd);
    if (Mpeg4FindStartCode(ctx, 0xB2)) {
        const int64_t start = bs.BytePos();
        int64_t end = start;
        while (end + 2 < bs.length && !(bs.data[end] == 0 && bs.data[end + 1] == 0 && bs.data[end + 2] == 1)) ++end;
        if (end + 2 >= bs.length) end = bs.length;
        Mpeg4ParseUserData(ctx, bs.data + start, end - start);
    }
    bs.SetBytePos(volEnd);
    return 0;
}

// Needs the four-byte signature and seven bytes in all; the three bytes after it are read as
// decimal digits, so '5', '0', '3' give 503. Older versions are marked old; for 503 the digits
// from byte 8 up to a zero byte, non-digits ignored, form a build number and a build below 1000
// counts as old.
void Mpeg4ParseUserData(Mpeg4Context* ctx, const uint8_t* d, int64_t n) {
    if (n < 7 || std::memcmp(d, "DivX", 4) != 0) return;
    ctx->encoderFamily = 2;
    int version = 0;
    for (int i = 4; i < 7; ++i) version = version * 10 + (int(d[i]) - '0');
    if (version < 503) {
        ctx->oldEncoder = 1;
    } else if (version == 503) {
        int64_t build = 0;
        bool any = false;
        for (int64_t i = 8; i < n && d[i] != 0; ++i) {
            if (d[i] >= '0' && d[i] <= '9') {
                if (build < 100000000) build = build * 10 + (d[i] - '0');
                any = true;
            }
        }
        ctx->oldEncoder = (any && build < 1000) ? 1 : 0;
    } else {
        ctx->oldEncoder = 0;
    }
}

int Mpeg4ParseSpriteTrajectory(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    // dmv_length codes for lengths 0..14
    static const char* const kLen[15] = {"00",     "010",     "011",      "100",       "101",
                                         "110",    "1110",    "11110",    "111110",    "1111110",
                                         "11111110", "111111110", "1111111110", "11111111110", "111111111110"};
    // Tries the codes in order of length and consumes the first match; -1 when none matches.
    auto readLen = [&]() -> int {
        for (int l = 0; l < 15; ++l) {
            const int n = int(std::strlen(kLen[l]));
            uint32_t code = 0;
            for (int k = 0; k < n; ++k) code = (code << 1) | uint32_t(kLen[l][k] - '0');
            if (bs.Show(n) == code) {
                bs.Skip(n);
                return l;
            }
        }
        return -1;
    };
    auto readDmv = [&](int* out) -> int {
        const int len = readLen();
        if (len < 0) return -4;
        int v = 0;
        if (len > 0) {
            v = int(bs.Get(len));
            // A length-bit value with a 0 top bit is negative: for length 3, bits 010 give 2 - 8 +
            // 1 = -5, while 101 gives 5. Each value is followed by a marker bit.
            if (!(v >> (len - 1))) v = v - (1 << len) + 1;
        }
        if (!Marker(bs)) return -4;
        *out = v;
        return 0;
    };
    for (int i = 0; i < ctx->vol.spriteWarpingPoints && i < 4; ++i) {
        if (readDmv(&ctx->vop.du[i]) || readDmv(&ctx->vop.dv[i])) return -4;
    }
    return 0;
}

int Mpeg4ParseVop(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    Mpeg4Vop& p = ctx->vop;
    const Mpeg4Vol& v = ctx->vol;
    // Short-header path: the six remaining marker bits, the temporal reference, a marker, four
    // skipped bits, the source format and one type bit (0 gives VOP_I, 1 VOP_P).
    if (v.shortHeader) {
        bs.Skip(6);
        p.temporalReference = int(bs.Get(8));
        if (!Marker(bs)) return -4;
        bs.Skip(1);
        bs.Skip(3);
        p.sourceFormat = int(bs.Get(3));
        if (p.sourceFormat < 1 || p.sourceFormat > 5) return -4;
        p.codingType = int(bs.Get1());
        // unrestricted vectors, arithmetic coding, advanced prediction and PB
        // frames are not part of MPEG-4's short header
        if (bs.Get(4)) return -4;
        // After the quantiser and one skipped bit, each 1 bit is followed by a byte that is
        // skipped, at most 4096 times.
        p.quant = int(bs.Get(5));
        bs.Skip(1);
        p.coded = 1;
        for (int guard = 0; bs.Get1() && guard < 4096; ++guard) bs.Skip(8);
        return 0;
    }
    p.codingType = int(bs.Get(2));
    p.moduloTimeBase = 0;
    // Counts 1 bits as whole seconds of modulo time base, refusing more than 1000 or a reader
    // overrun.
    while (bs.Get1()) {
        if (++p.moduloTimeBase > 1000 || bs.Overrun()) return -4;
    }
    if (!Marker(bs)) return -4;
    p.timeIncrement = v.timeIncrementBits > 0 ? int(bs.Get(v.timeIncrementBits)) : 0;
    if (!Marker(bs)) return -4;
    p.coded = int(bs.Get1());
    // An uncoded VOP ends here, and later fields keep the previous VOP's values.
    if (!p.coded) return 0;
    if (p.codingType == VOP_P || (p.codingType == VOP_S && v.spriteEnable == 2)) p.roundingType = int(bs.Get1());
    if (!v.complexityEstimationDisable) ReadComplexityValues(ctx);
    p.intraDcVlcThr = int(bs.Get(3));
    if (v.interlaced) {
        p.topFieldFirst = int(bs.Get1());
        p.alternateVerticalScan = int(bs.Get1());
    } else {
        p.topFieldFirst = 0;
        p.alternateVerticalScan = 0;
    }
    if (p.codingType == VOP_S && (v.spriteEnable == 1 || v.spriteEnable == 2)) {
        if (v.spriteWarpingPoints > 0 && Mpeg4ParseSpriteTrajectory(ctx)) return -4;
        p.brightnessChange = 0;
        if (v.spriteBrightnessChange) {
            // A prefix picks the width and offset: 10 takes 6 bits, so 40 becomes 25 and 10
            // becomes -38.
            const uint32_t look = bs.Show(4);
            int val;
            if (look == 15) { bs.Skip(4); val = int(bs.Get(10)) + 625; }
            else if (look == 14) { bs.Skip(4); val = int(bs.Get(9)) + 113; }
            else if ((look >> 1) == 6) { bs.Skip(3); val = int(bs.Get(7)); val = val < 64 ? val - 112 : val - 15; }
            else if ((look >> 2) == 2) { bs.Skip(2); val = int(bs.Get(6)); val = val < 32 ? val - 48 : val - 15; }
            else { bs.Skip(1); val = int(bs.Get(5)); val = val < 16 ? val - 16 : val - 15; }
            p.brightnessChange = val;
        }
        // A static-sprite S-VOP has no quantiser or f_code.
        if (v.spriteEnable == 1) return 0;
    }
    p.quant = int(bs.Get(v.quantPrecision));
    if (p.codingType != VOP_I) {
        p.fcodeForward = int(bs.Get(3));
        if (p.fcodeForward == 0) return -4;
    }
    if (p.codingType == VOP_B) {
        p.fcodeBackward = int(bs.Get(3));
        if (p.fcodeBackward == 0) return -4;
    }
    return 0;
}

int Mpeg4ParseVideoPacketHeader(Mpeg4Context* ctx, int* quant, int* found) {
    Mpeg4BitReader& bs = ctx->bs;
    Mpeg4Vop& p = ctx->vop;
    const Mpeg4Vol& v = ctx->vol;
    *found = 0;
    // The marker is 17 bits for I-VOPs, 16 + f_code for P and S, and 16 + the larger f_code for B;
    // a P-VOP with f_code 2 expects 18 bits.
    int len = 17;
    if (p.codingType == VOP_P || p.codingType == VOP_S) len = 16 + p.fcodeForward;
    else if (p.codingType == VOP_B) len = 16 + (p.fcodeForward > p.fcodeBackward ? p.fcodeForward : p.fcodeBackward);
    if (!Mpeg4CheckResync(ctx, len)) {
        // Common encoders write B-VOP markers of at least 18 bits; no macroblock
        // data hold 17 zeros, so the longer marker is taken too.
        if (p.codingType != VOP_B || len != 17 || !Mpeg4CheckResync(ctx, 18)) return 0;
        len = 18;
    }
    bs.Skip(bs.BitOffset() ? 8 - bs.BitOffset() : 8);  // stuffing
    bs.Skip(len);
    bs.Get(ctx->mbNumberBits);  // macroblock_number: decoding goes on in order
    *quant = int(bs.Get(v.quantPrecision));
    // With the extension bit set, the repeated time and type fields are read and dropped, while
    // any sprite trajectory and the f_codes replace the VOP's values.
    const int hec = int(bs.Get1());
    if (hec) {
        int guard = 0;
        while (bs.Get1()) {
            if (++guard > 1000 || bs.Overrun()) return -4;
        }
        if (!Marker(bs)) return -4;
        bs.Get(v.timeIncrementBits);
        if (!Marker(bs)) return -4;
        bs.Get(2);
        bs.Get(3);
        if (p.codingType == VOP_S && v.spriteEnable == 2 && v.spriteWarpingPoints > 0 &&
            Mpeg4ParseSpriteTrajectory(ctx))
            return -4;
        if (p.codingType != VOP_I) p.fcodeForward = int(bs.Get(3));
        if (p.codingType == VOP_B) p.fcodeBackward = int(bs.Get(3));
    }
    *found = 1;
    return 0;
}

}  // namespace mpeg4
