// Intra macroblocks (DC/AC prediction, scans, reconstruction) and the three
// I-VOP loops: short video header, plain with video packets, data-partitioned.
#include <cstring>

#include "media/mpeg4/Mpeg4Decoder.h"
#include "media/mpeg4/Mpeg4Vlc.h"

namespace mpeg4 {

namespace {

constexpr uint32_t kDcMarker = 0x6B001;  // 110 1011 0000 0000 0001

// Rounds a/b to the nearest integer with halves away from zero, symmetric in sign; b must be
// positive. Example: RoundDiv(7, 2) = 4 and RoundDiv(-7, 2) = -4.
inline int RoundDiv(int a, int b) { return a >= 0 ? (a + (b >> 1)) / b : -((-a + (b >> 1)) / b); }

inline uint8_t Clip8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// I-VOP mcbpc: type 3 or 4 and CBPC; 0 for stuffing, -1 invalid.
int ReadMcbpcIntra(Mpeg4BitReader& bs, int* type, int* cbpc) {
    // Peeks 9 bits and consumes only the matched code length; an invalid pattern consumes nothing.
    // Example: bits 010xxxxxx give v >> 8 = 0 and v >> 6 = 2, so type 3 with cbpc 2 after skipping
    // 3 bits.
    const uint32_t v = bs.Show(9);
    if (v >> 8) { bs.Skip(1); *type = 3; *cbpc = 0; return 1; }
    if (v >> 6) { bs.Skip(3); *type = 3; *cbpc = int(v >> 6); return 1; }           // 001 010 011
    if ((v >> 5) == 1) { bs.Skip(4); *type = 4; *cbpc = 0; return 1; }             // 0001
    if ((v >> 3) >= 1) { bs.Skip(6); *type = 4; *cbpc = int(v >> 3); return 1; }   // 0000 01 .. 0000 11
    // Stuffing consumes its 9 bits and returns 0, so callers loop until a real code or overrun.
    if (v == 1) { bs.Skip(9); return 0; }                                          // stuffing
    return -1;
}

// CBPY by the next 6 bits: (value, length), length 0 invalid.
struct CbpyCode { uint8_t value, len; };
// Built once on first use. Each code of n bits fills the 2^(6-n) slots that share its prefix, so
// indexing by any 6 peeked bits yields the value and the bits to skip. Slots no code covers keep
// length 0. Example: a 4-bit code fills 4 consecutive slots.
const CbpyCode* CbpyTable() {
    static const CbpyCode* table = [] {
        static CbpyCode t[64] = {};
        for (int v = 0; v < 16; ++v) {
            // The code string's character count is taken as its bit length.
            const int n = int(std::strlen(kCbpyCodes[v]));
            const int code = int(CodeValue(kCbpyCodes[v], n));
            for (int k = 0; k < (1 << (6 - n)); ++k) t[(code << (6 - n)) | k] = {uint8_t(v), uint8_t(n)};
        }
        return t;
    }();
    return table;
}
}  // namespace

int Mpeg4ReadCbpy(Mpeg4BitReader& bs) {
    const CbpyCode c = CbpyTable()[bs.Show(6)];
    // An invalid prefix returns -1 without consuming bits.
    if (!c.len) return -1;
    bs.Skip(c.len);
    return c.value;
}

namespace {
int ReadCbpy(Mpeg4BitReader& bs) { return Mpeg4ReadCbpy(bs); }

void FillFlat(uint8_t* dst, int step, int value) {
    const uint8_t v = Clip8(value);
    for (int y = 0; y < 8; ++y) std::memset(dst + ptrdiff_t(y) * step, v, 8);
}

// Prediction neighbour of block (bx, by) of a plane of bw blocks per row;
// null when outside the picture or not available.
struct PlaneRef {
    Mpeg4PredBlock* blocks;
    int bw;     // blocks per row
    int shift;  // block to macroblock: 1 for luminance, 0 for chrominance
};
inline const Mpeg4PredBlock* Neighbour(const Mpeg4Context* ctx, const PlaneRef& p, int bx, int by, int* mbq) {
    // Only left and upper neighbours are queried, so only negative coordinates can fall outside
    // the plane.
    if (bx < 0 || by < 0) return nullptr;
    const int mb = (by >> p.shift) * ctx->mbw + (bx >> p.shift);
    // A neighbour counts only if its macroblock was stamped since the last Mpeg4ResetPrediction.
    // Otherwise mbq keeps the caller's preset value.
    if (ctx->mbStamp[mb] != ctx->stamp) return nullptr;
    *mbq = ctx->mbQuant[mb];
    return &p.blocks[by * p.bw + bx];
}

// One intra block with prediction; qfDc is the DC decoded with the DC size
// code (dcVlc) or ignored.
int IntraBlock(Mpeg4Context* ctx, int b, int mbx, int mby, int coded, int dcVlc, int qfDc, int acPred,
               int scanMode, uint8_t* dst, int step, int quant, int rvlc) {
    // Predicts DC and optionally the first AC row or column from stored neighbour data, then
    // stores this block's own data for later neighbours. Blocks must be decoded in raster order,
    // so left and upper blocks are stored first.
    Mpeg4BitReader& bs = ctx->bs;
    const bool luma = b < 4;
    PlaneRef plane;
    int bx, by;
    if (luma) {
        plane = {ctx->predY, ctx->mbw * 2, 1};
        // Luma block b sits at column b & 1 and row b >> 1 of its macroblock. Example: mbx 3, mby
        // 1, b 2 gives bx 6, by 3.
        bx = 2 * mbx + (b & 1);
        by = 2 * mby + (b >> 1);
    } else {
        plane = {b == 4 ? ctx->predCb : ctx->predCr, ctx->mbw, 0};
        bx = mbx;
        by = mby;
    }
    int qa = quant, qb = quant, qc = quant;
    const Mpeg4PredBlock* A = Neighbour(ctx, plane, bx - 1, by, &qa);
    const Mpeg4PredBlock* B = Neighbour(ctx, plane, bx - 1, by - 1, &qb);
    const Mpeg4PredBlock* C = Neighbour(ctx, plane, bx, by - 1, &qc);
    // A missing neighbour counts as DC 1024.
    const int fa = A ? A->dc : 1024, fb = B ? B->dc : 1024, fc = C ? C->dc : 1024;
    const int da = fa - fb, dc = fb - fc;
    // The smaller gradient picks the direction: if |A-B| < |B-C| the DC and AC are predicted from
    // above, otherwise from the left, and ties go left. Example: fa 1024, fb 1024, fc 800 gives da
    // 0, dc 224, so fromC.
    const bool fromC = (da < 0 ? -da : da) < (dc < 0 ? -dc : dc);

    // The alternate vertical scan flag overrides everything. Otherwise AC prediction from above
    // uses the horizontal scan and prediction from the left uses the vertical scan.
    const uint8_t* scan = kZigzag;
    if (scanMode == 1) scan = kAltVertical;
    else if (acPred) scan = fromC ? kAltHorizontal : kAltVertical;

    alignas(16) int16_t c[64];
    std::memset(c, 0, sizeof c);
    int last = 0;
    if (coded && DecodeCoeffsIntra(&bs, c, &last, rvlc, dcVlc, scan)) return -5;
    if (dcVlc) c[0] = int16_t(qfDc);

    const int scaler = DcScaler(quant, luma);
    const int fpred = fromC ? fc : fa;
    // Neighbour DCs are stored dequantised, so they are divided back by the current scaler.
    // Example: fpred 1024, scaler 8 gives 128, and a residual of 5 gives qf0 133.
    int qf0 = c[0] + RoundDiv(fpred, scaler);
    // The predicted DC is held to the 12-bit signed range.
    if (qf0 < -2048) qf0 = -2048;
    if (qf0 > 2047) qf0 = 2047;
    c[0] = int16_t(qf0);

    if (acPred) {
        // Prediction from above adds the neighbour's first row at indices 1..7. Prediction from
        // the left adds its first column at indices 8, 16 … 56.
        const Mpeg4PredBlock* P = fromC ? C : A;
        if (P) {
            // a predictor in another macroblock with another quantiser is rescaled
            const bool sameMb = fromC ? (luma && (b >> 1) == 1) : (luma && (b & 1) == 1);
            const int qp = fromC ? qc : qa;
            const bool rescale = !sameMb && qp != quant;
            for (int k = 0; k < 7; ++k) {
                int v = fromC ? P->row[k] : P->col[k];
                // Example: v 10, qp 4, quant 8 gives RoundDiv(40, 8) = 5.
                if (rescale && v) v = RoundDiv(v * qp, quant);
                const int idx = fromC ? k + 1 : 8 * (k + 1);
                int s = c[idx] + v;
                if (s < -2048) s = -2048;
                if (s > 2047) s = 2047;
                c[idx] = int16_t(s);
            }
        }
    }
    // The stored row and column are quantised values after prediction. The stored DC is
    // dequantised and saturated to int16.
    Mpeg4PredBlock& self = plane.blocks[by * plane.bw + bx];
    bool acZero = true;
    for (int k = 0; k < 7; ++k) {
        self.row[k] = c[k + 1];
        self.col[k] = c[8 * (k + 1)];
        acZero &= (c[k + 1] | c[8 * (k + 1)]) == 0;
    }
    const int f0 = qf0 * scaler;
    self.dc = int16_t(f0 < -32768 ? -32768 : (f0 > 32767 ? 32767 : f0));

    // With quantType 0, the block is flat when the whole block apart from DC is zero.
    if (acZero && !ctx->vol.quantType) {
        // only the first row and column can hold prediction; the rest is coded
        for (int i = 9; i < 64 && acZero; ++i) acZero = c[i] == 0;
    }
    if (acZero && !ctx->vol.quantType) {
        // Example: f0 1064 gives (1068) >> 3 = 133 for all 64 pixels.
        int f = f0 < -2048 ? -2048 : (f0 > 2047 ? 2047 : f0);
        FillFlat(dst, step, (f + 4) >> 3);
        return 0;
    }
    // All 63 AC positions are dequantised before the full inverse transform.
    QuantInvIntra(c, 63, ctx->quantIntra, quant, luma);
    Idct8x8To8u(c, dst, step);
    return 0;
}

}  // namespace

void Mpeg4ResetPrediction(Mpeg4Context* ctx) {
    // Raising the stamp makes every macroblock unavailable in one step. On wrap-around the stamps
    // are cleared and counting restarts at 1, so no cleared entry matches.
    if (++ctx->stamp == 0) {
        ZeroBytes(ctx->mbStamp, sizeof(uint32_t) * size_t(ctx->mbCount));
        ctx->stamp = 1;
    }
}

// The stamp and quantiser are set before the blocks, so later blocks of this macroblock see the
// earlier ones as available neighbours. Bit 5 - b of cbp flags block b: the four luma bits sit
// above the two chroma bits.
int DecodeIntraMb(Mpeg4Context* ctx, int mbx, int mby, int cbp, int dcVlc, int acPred, uint8_t* const dst[6],
                  const int step[6], int quant) {
    const int mb = mby * ctx->mbw + mbx;
    ctx->mbStamp[mb] = ctx->stamp;
    ctx->mbQuant[mb] = uint8_t(quant);
    const int scanMode = ctx->vop.alternateVerticalScan ? 1 : 0;
    for (int b = 0; b < 6; ++b) {
        int16_t dc = 0;
        // Each block's separately coded DC is read just before that block's AC data.
        if (dcVlc && DecodeDcIntra(&ctx->bs, &dc, b < 4)) return -5;
        if (IntraBlock(ctx, b, mbx, mby, (cbp >> (5 - b)) & 1, dcVlc, dc, acPred, scanMode, dst[b], step[b], quant, 0))
            return -5;
    }
    return 0;
}

// Takes DC values, cbp, quantiser and AC flag parsed earlier from the partitions. It uses the
// zigzag or AC-prediction scans and reversible VLC when the VOL enables it.
int DecodeIntraMbPartitioned(Mpeg4Context* ctx, const Mpeg4DpEntry* e, int mbx, int mby, uint8_t* const dst[6],
                             const int step[6]) {
    const int mb = mby * ctx->mbw + mbx;
    ctx->mbStamp[mb] = ctx->stamp;
    ctx->mbQuant[mb] = e->quant;
    for (int b = 0; b < 6; ++b) {
        if (IntraBlock(ctx, b, mbx, mby, (e->cbp >> (5 - b)) & 1, e->dcVlc, e->dc[b], e->acPred, 0, dst[b], step[b],
                       e->quant, ctx->vol.reversibleVlc))
            return -5;
    }
    return 0;
}

// Has no DC/AC prediction and no stamps; each block is reconstructed directly from its own
// coefficients.
int DecodeIntraMbShortHeader(Mpeg4Context* ctx, int cbp, int quant, uint8_t* const dst[6], const int step[6]) {
    for (int b = 0; b < 6; ++b) {
        alignas(16) int16_t c[64];
        std::memset(c, 0, sizeof c);
        int last = 0;
        if (ReconstructIntraH263(&ctx->bs, c, &last, (cbp >> (5 - b)) & 1, quant)) return -5;
        // A block with last below 1 is filled flat with the rounded DC / 8 rather than
        // transformed.
        if (last < 1) FillFlat(dst[b], step[b], (c[0] + 4) >> 3);
        else Idct8x8To8u(c, dst[b], step[b]);
    }
    return 0;
}

// coeffs holds six consecutive 64-entry blocks; blocks whose cbp bit is clear are left untouched.
int DecodeInterBlocks(Mpeg4Context* ctx, int16_t* coeffs, int quant, int cbp, int altScan) {
    // B-VOPs are never partitioned, so never reversibly coded
    const int rvlc = ctx->vop.codingType == VOP_B ? 0 : ctx->vol.reversibleVlc;
    for (int b = 0; b < 6; ++b) {
        if (!((cbp >> (5 - b)) & 1)) continue;
        int16_t* c = coeffs + 64 * b;
        std::memset(c, 0, 64 * sizeof(int16_t));
        int last = 0;
        if (ReconstructCoeffsInter(&ctx->bs, c, &last, rvlc, altScan ? kAltVertical : kZigzag,
                                   ctx->quantInter, quant))
            return -5;
        Mpeg4InverseTransformInter(c, last, altScan, ctx->vol.quantType);
    }
    return 0;
}

void Mpeg4InverseTransformInter(int16_t* c, int last, int altScan, int mpegQuant) {
    // With MPEG quantisation a nonzero c[63] forces the full transform.
    if (mpegQuant && c[63]) {
        Idct8x8InPlace(c);
    } else if (last == 0) {
        // DC only: every output sample is the rounded DC / 8.
        const int16_t v = int16_t((c[0] + 4) >> 3);
        for (int i = 0; i < 64; ++i) c[i] = v;
    } else if (!altScan) {
        // Picks the smallest transform the coefficient extent allows. c[16], c[24] and c[32] are
        // the indices the scans reach early outside the smaller square.
        if (last < 5 && c[16] == 0) Idct8x8InPlace2x2(c);
        else if (last <= 13 && c[32] == 0) Idct8x8InPlace4x4(c);
        else Idct8x8InPlace(c);
    } else {
        if (last < 6 && c[16] == 0 && c[24] == 0) Idct8x8InPlace2x2(c);
        else if (last <= 9) Idct8x8InPlace4x4(c);
        else Idct8x8InPlace(c);
    }
}

void Mpeg4MbDestinations(Mpeg4Context* ctx, int mbx, int mby, int fieldDct, uint8_t* dst[6], int step[6]) {
    Mpeg4Frame& f = ctx->cur;
    uint8_t* y = f.y + ptrdiff_t(16 * mby) * f.yStep + 16 * mbx;
    // With field DCT, blocks 0 and 1 take the even lines and blocks 2 and 3 the odd lines at
    // double stride. Example: yStep 720 gives dst[2] = y + 720 with step 1440.
    if (fieldDct) {
        dst[0] = y;
        dst[1] = y + 8;
        dst[2] = y + f.yStep;
        dst[3] = y + f.yStep + 8;
        step[0] = step[1] = step[2] = step[3] = 2 * f.yStep;
    } else {
        dst[0] = y;
        dst[1] = y + 8;
        dst[2] = y + 8 * f.yStep;
        dst[3] = y + 8 * f.yStep + 8;
        step[0] = step[1] = step[2] = step[3] = f.yStep;
    }
    dst[4] = f.cb + ptrdiff_t(8 * mby) * f.cbStep + 8 * mbx;
    dst[5] = f.cr + ptrdiff_t(8 * mby) * f.crStep + 8 * mbx;
    step[4] = f.cbStep;
    step[5] = f.crStep;
}

namespace {

inline void MbDestinations(Mpeg4Context* ctx, int mbx, int mby, int fieldDct, uint8_t* dst[6], int step[6]) {
    Mpeg4MbDestinations(ctx, mbx, mby, fieldDct, dst, step);
}

int ShortHeaderLoop(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    // The quantiser is clamped with precision 5 throughout this loop.
    int quant = ClampQuant(ctx->vop.quant, 5);
    int gob = 0, inGob = 0;
    for (int mby = 0; mby < ctx->mbh; ++mby) {
        for (int mbx = 0; mbx < ctx->mbw; ++mbx) {
            int type = 0, cbpc = 0, r;
            // Stuffing codes are skipped; the overrun check ends the loop if the data run out.
            while ((r = ReadMcbpcIntra(bs, &type, &cbpc)) == 0) {
                if (bs.Overrun()) return -5;
            }
            if (r < 0) return -5;
            const int cbpy = ReadCbpy(bs);
            if (cbpy < 0) return -5;
            // Two bits pick the quantiser change from kDquant.
            if (type == 4) quant = ClampQuant(quant + kDquant[bs.Get(2)], 5);
            uint8_t* dst[6];
            int step[6];
            MbDestinations(ctx, mbx, mby, 0, dst, step);
            if (DecodeIntraMbShortHeader(ctx, cbpy * 4 + cbpc, quant, dst, step)) return -5;
            if (bs.Overrun()) return -5;
            // After mbPerGob macroblocks a GOB header is read, which may change quant. None
            // follows the last GOB.
            if (++inGob >= v.mbPerGob && gob < v.gobCount - 1) {
                ++gob;
                inGob = 0;
                Mpeg4ReadGobHeader(ctx, &quant);
            }
        }
    }
    bs.AlignToByte();
    return 0;
}

int PlainLoop(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    const int prec = v.quantPrecision;
    // intraDcVlcThr is masked to 3 bits to index the threshold table.
    const int thr = kDcVlcThreshold[ctx->vop.intraDcVlcThr & 7];
    int quant = ClampQuant(ctx->vop.quant, prec);
    bool packetStart = true;
    Mpeg4ResetPrediction(ctx);
    for (int mb = 0; mb < ctx->mbCount; ++mb) {
        const int mbx = mb % ctx->mbw, mby = mb / ctx->mbw;
        int type = 0, cbpc = 0, r;
        while ((r = ReadMcbpcIntra(bs, &type, &cbpc)) == 0) {
            if (bs.Overrun()) return -5;
        }
        if (r < 0) return -5;
        const int acPred = int(bs.Get1());
        const int cbpy = ReadCbpy(bs);
        if (cbpy < 0) return -5;
        const int before = quant;
        if (type == 4) quant = ClampQuant(quant + kDquant[bs.Get(2)], prec);
        // The first macroblock of a packet decides with its updated quantiser; later ones use the
        // quantiser before their own change. Example: before 10, dquant to 12 mid-packet gives
        // decision 10.
        const int decision = packetStart ? quant : before;
        const int dcVlc = decision < thr ? 1 : 0;
        // The field DCT flag is present only in interlaced VOLs.
        const int fieldDct = v.interlaced ? int(bs.Get1()) : 0;
        uint8_t* dst[6];
        int step[6];
        MbDestinations(ctx, mbx, mby, fieldDct, dst, step);
        if (DecodeIntraMb(ctx, mbx, mby, cbpy * 4 + cbpc, dcVlc, acPred, dst, step, quant)) return -5;
        if (bs.Overrun()) return -5;
        packetStart = false;
        // After every macroblock but the last, a video packet header may follow. When found, it
        // replaces quant and cuts prediction across the boundary.
        if (!v.resyncMarkerDisable && mb + 1 < ctx->mbCount) {
            int q = 0, found = 0;
            if (Mpeg4ParseVideoPacketHeader(ctx, &q, &found)) return -5;
            if (found) {
                quant = ClampQuant(q, prec);
                packetStart = true;
                Mpeg4ResetPrediction(ctx);
            }
        }
    }
    while (bs.BitsLeft() >= 9 && bs.Show(9) == 1) bs.Skip(9);
    return 0;
}

// Each video packet is decoded in three passes: the first partition up to the DC marker, then AC
// flags and CBPY, then block texture. dpTable carries the per-macroblock state between passes.
int PartitionedLoop(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    const int prec = v.quantPrecision;
    const int thr = kDcVlcThreshold[ctx->vop.intraDcVlcThr & 7];
    int quant = ClampQuant(ctx->vop.quant, prec);
    int mb = 0;
    while (mb < ctx->mbCount) {
        Mpeg4ResetPrediction(ctx);
        const int first = mb;
        // first partition: types, quantisers and DC values up to the DC marker
        while (bs.Show(19) != kDcMarker) {
            // The bound keeps writes inside dpTable when the marker never appears.
            if (mb >= ctx->mbCount || bs.Overrun()) return -5;
            int type = 0, cbpc = 0;
            const int r = ReadMcbpcIntra(bs, &type, &cbpc);
            if (r < 0) return -5;
            // After stuffing, the marker test is repeated before the next macroblock.
            if (r == 0) continue;
            Mpeg4DpEntry& e = ctx->dpTable[mb];
            const int before = quant;
            if (type == 4) quant = ClampQuant(quant + kDquant[bs.Get(2)], prec);
            // Same threshold rule as the plain loop, with the packet's first macroblock as the
            // packet start.
            const int decision = mb == first ? quant : before;
            e.dcVlc = decision < thr ? 1 : 0;
            e.type = uint8_t(type);
            // cbp holds only the chroma bits until the CBPY pass ORs in the luma bits.
            e.cbp = uint8_t(cbpc);
            e.quant = uint8_t(quant);
            for (int b = 0; b < 6; ++b) {
                e.dc[b] = 0;
                if (e.dcVlc && DecodeDcIntra(&bs, &e.dc[b], b < 4)) return -5;
            }
            ++mb;
        }
        // The 19-bit marker itself is consumed.
        bs.Skip(19);
        for (int i = first; i < mb; ++i) {
            Mpeg4DpEntry& e = ctx->dpTable[i];
            e.acPred = uint8_t(bs.Get1());
            const int cbpy = ReadCbpy(bs);
            if (cbpy < 0) return -5;
            e.cbp = uint8_t(e.cbp | (cbpy << 2));
        }
        for (int i = first; i < mb; ++i) {
            const int mbx = i % ctx->mbw, mby = i / ctx->mbw;
            uint8_t* dst[6];
            int step[6];
            MbDestinations(ctx, mbx, mby, 0, dst, step);
            if (DecodeIntraMbPartitioned(ctx, &ctx->dpTable[i], mbx, mby, dst, step)) return -5;
            if (bs.Overrun()) return -5;
        }
        if (mb >= ctx->mbCount) return 0;
        // A packet that decoded no macroblock fails, since looping again would never advance mb.
        if (mb == first) return -5;  // an empty packet would never end
        if (!v.resyncMarkerDisable) {
            int q = 0, found = 0;
            if (Mpeg4ParseVideoPacketHeader(ctx, &q, &found)) return -5;
            // the data end before the last macroblock: the picture is not whole
            if (!found) return -5;
            quant = ClampQuant(q, prec);
        }
    }
    return 0;
}

}  // namespace

int Mpeg4DecodeIVop(Mpeg4Context* ctx) {
    // B-VOPs after this picture see coded zero vectors everywhere
    if (ctx->mbInfo) ZeroBytes(ctx->mbInfo, sizeof(Mpeg4MbInfo) * size_t(ctx->mbCount));
    if (ctx->vol.shortHeader) return ShortHeaderLoop(ctx);
    if (ctx->vol.dataPartitioned) return PartitionedLoop(ctx);
    return PlainLoop(ctx);
}

}  // namespace mpeg4
