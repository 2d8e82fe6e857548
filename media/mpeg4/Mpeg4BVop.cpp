// B-VOP macroblock loop: forward, backward, interpolated and direct
// macroblocks, progressive or interlaced, with video packets.
#include <algorithm>

#include "media/mpeg4/Mpeg4Motion.h"

namespace mpeg4 {

namespace {

// Every type but B_BACKWARD uses a forward vector and every type but B_FORWARD a backward one, so
// direct and interpolated macroblocks predict from both references.
enum BType { B_DIRECT = 0, B_INTERPOLATED = 1, B_BACKWARD = 2, B_FORWARD = 3 };

// mb_type by the next four bits: 1 direct, 01 interpolated, 001 backward,
// 0001 forward; 0000 has no code (length 0).
struct BTypeCode {
    uint8_t type, len;
};
constexpr BTypeCode kBType[16] = {{0, 0},
                                  {B_FORWARD, 4},
                                  {B_BACKWARD, 3},
                                  {B_BACKWARD, 3},
                                  {B_INTERPOLATED, 2},
                                  {B_INTERPOLATED, 2},
                                  {B_INTERPOLATED, 2},
                                  {B_INTERPOLATED, 2},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1},
                                  {B_DIRECT, 1}};

// Vector predictors of one direction: top and bottom field (a frame vector
// sets both; field vectors are kept in frame units).
struct DirectionPredictors {
    Mpeg4Mv field[2];
};
// One set per direction; the B-VOP loop clears both at each row start and after each video packet
// header, so predictions never reach across those points.
struct Predictors {
    DirectionPredictors fwd, bwd;
};

// A frame vector from the direction's predictor.
int DecodeFrameVector(Mpeg4BitReader& bs, int fcode, DirectionPredictors& p, Mpeg4Mv* out) {
    // v starts as the top-field predictor and DecodeMv leaves the vector in it; a nonzero result
    // from DecodeMv is returned as -5.
    Mpeg4Mv v = p.field[0];
    if (DecodeMv(&bs, fcode, &v)) return -5;
    // Both field entries take the frame vector so that a later field-predicted macroblock predicts
    // from it.
    p.field[0] = p.field[1] = *out = v;
    return 0;
}

// Top- and bottom-field vectors, each from its predictor in field units.
int DecodeFieldVectors(Mpeg4BitReader& bs, int fcode, DirectionPredictors& p, Mpeg4Mv out[2]) {
    for (int f = 0; f < 2; ++f) {
        // Field vectors have half the vertical scale: a stored y of -5 becomes -2, because C++
        // division truncates, not -3.
        out[f] = {p.field[f].x, p.field[f].y / 2};  // toward zero
        if (DecodeMv(&bs, fcode, &out[f])) return -5;
    }
    // Stored back doubled so frame and field macroblocks share one predictor; a field y of -2 is
    // kept as -4.
    for (int f = 0; f < 2; ++f) p.field[f] = {out[f].x, out[f].y * 2};
    return 0;
}

// Carried from macroblock to macroblock through one B-VOP: the quantiser after dbquant or packet
// changes, the vector predictors and scratch buffers.
struct BLoopState {
    int quant;
    Predictors pred;
    // Coefficients of four luma and two chroma 8x8 blocks, 6 x 64 = 384, filled by
    // DecodeInterBlocks and read by the residual adds.
    alignas(16) int16_t res[384];
    // the backward prediction before it is averaged in
    alignas(16) uint8_t tmpY[256];
    alignas(16) uint8_t tmpCb[64];
    alignas(16) uint8_t tmpCr[64];
};

// One macroblock whose co-located macroblock was coded. 0 or -5.
int DecodeBMacroblock(Mpeg4Context* ctx, int mb, BLoopState& st) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    const Mpeg4Vop& vop = ctx->vop;
    Mpeg4PathCounters& n = ctx->counters;
    const bool interlaced = v.interlaced != 0, quarter = v.quarterSample != 0;
    // mb counts macroblocks in raster order; with mbw 11, mb 25 is column 3 of row 2.
    const int mbx = mb % ctx->mbw, mby = mb / ctx->mbw;
    const Mpeg4MbInfo& col = ctx->mbInfo[mb];

    // modb 1: direct without mb_type, cbpb or delta vector (modb code 2)
    int type = B_DIRECT, cbp = 0, modbCode = 2;
    // A set first bit keeps the direct defaults; otherwise the second bit, when set, means no cbpb
    // follows, and modbCode keeps it for the direct vector derivation.
    if (!bs.Get1()) {
        modbCode = int(bs.Get1());
        // Show(4) only looks ahead; just the code's own length is consumed, and a look-ahead
        // without an entry fails the macroblock.
        const BTypeCode c = kBType[bs.Show(4)];
        if (!c.len) return -5;
        bs.Skip(c.len);
        type = c.type;
        if (!modbCode) cbp = int(bs.Get(6));
    }
    // dbquant exists only for coded, non-direct macroblocks: a step of +2 or -2, clamped, so quant
    // 31 at 5-bit precision stays 31 after +2.
    if (type != B_DIRECT && cbp && bs.Get1()) {
        st.quant = std::clamp(st.quant + (bs.Get1() ? 2 : -2), 1, (1 << v.quantPrecision) - 1);
        ++n.bDbquant;
    }
    int dct = 0, fieldPred = 0, refs = 0;  // refs: forward top, bottom, backward top, bottom (bits 0..3)
    if (interlaced) {
        if (cbp) dct = int(bs.Get1());
        if (type != B_DIRECT) {
            fieldPred = int(bs.Get1());
            if (fieldPred) {
                if (type != B_BACKWARD) {
                    // Reference-field bits are read only for the directions the type uses, forward
                    // pair first.
                    refs |= int(bs.Get1());
                    refs |= int(bs.Get1()) << 1;
                }
                if (type != B_FORWARD) {
                    refs |= int(bs.Get1()) << 2;
                    refs |= int(bs.Get1()) << 3;
                }
            }
        }
        if (dct) ++n.bFieldDct;
    }

    // Vectors: frame vectors in [0] (four for direct mode), field vectors in
    // [0] top and [1] bottom.
    Mpeg4Mv fwd[4] = {}, bwd[4] = {};
    int fwdSel[2] = {refs & 1, (refs >> 1) & 1}, bwdSel[2] = {(refs >> 2) & 1, (refs >> 3) & 1};
    bool four = false, fieldMode = fieldPred != 0;
    const bool hasFwd = type != B_BACKWARD, hasBwd = type != B_FORWARD;
    if (type == B_DIRECT) {
        ++n.bDirect;
        // Bit 0 of the co-located fieldInfo marks it field-predicted; bits 1 and 2 give the
        // forward field references, while the backward ones are fixed to top and bottom.
        if (interlaced && (col.fieldInfo & 1)) {
            const Mpeg4FieldMv& cf = ctx->fieldMv[mb];
            fwdSel[0] = (col.fieldInfo >> 1) & 1;
            fwdSel[1] = (col.fieldInfo >> 2) & 1;
            bwdSel[0] = 0;
            bwdSel[1] = 1;
            if (ComputeDirectMvField(ctx, fwdSel[0], fwdSel[1], {cf.top[0], cf.top[1]}, {cf.bottom[0], cf.bottom[1]},
                                     &fwd[0], &fwd[1], &bwd[0], &bwd[1], ctx->trb, ctx->trd, modbCode))
                return -5;
            fieldMode = true;
            ++n.bFieldDirect;
        } else {
            if (ComputeDirectMv(ctx, &col, fwd, bwd, ctx->trb, ctx->trd, modbCode, col.mbType)) return -5;
            // quarter-sample direct mode always predicts 8x8 blocks
            four = quarter || col.mbType == 2;
            if (col.mbType == 2) ++n.bDirectFour;
        }
    } else {
        if (type == B_FORWARD) ++n.bForward;
        else if (type == B_BACKWARD) ++n.bBackward;
        else ++n.bInterpolated;
        if (fieldPred) ++n.bFieldPredicted;
        // Forward vectors are decoded before backward ones, each with its own fcode and
        // predictors; a direction the type lacks leaves its predictor untouched.
        for (int d = 0; d < 2; ++d) {
            if (d == 0 ? !hasFwd : !hasBwd) continue;
            DirectionPredictors& p = d == 0 ? st.pred.fwd : st.pred.bwd;
            const int fcode = d == 0 ? vop.fcodeForward : vop.fcodeBackward;
            Mpeg4Mv* out = d == 0 ? fwd : bwd;
            if (fieldPred ? DecodeFieldVectors(bs, fcode, p, out) : DecodeFrameVector(bs, fcode, p, out)) return -5;
        }
    }
    if (quarter) ++n.bQuarterSample;
    // Residuals are decoded before prediction, so a bitstream error returns before the current
    // picture's macroblock is written.
    if (DecodeInterBlocks(ctx, st.res, st.quant, cbp, vop.alternateVerticalScan)) return -5;

    // B pictures are predicted with rounding control 0
    auto predict = [&](const Mpeg4Frame& ref, const Mpeg4MbTarget& dst, const Mpeg4Mv* mv, const int* sel) {
        if (fieldMode) PredictFieldMb(ctx, ref, dst, mbx, mby, mv[0], mv[1], sel[0], sel[1], 0);
        else PredictFrameMb(ctx, ref, dst, mbx, mby, FrameVectors(ctx, mv, mbx, mby, four), four, 0);
    };
    const Mpeg4MbTarget cur = CurrentMb(ctx, mbx, mby);
    // Forward prediction goes straight into the picture, backward into the scratch buffers with
    // steps 16 and 8, then the averages merge them into cur.
    if (hasFwd && hasBwd) {
        const Mpeg4MbTarget tmp{st.tmpY, st.tmpCb, st.tmpCr, 16, 8};
        predict(ctx->fwd, cur, fwd, fwdSel);
        predict(ctx->bwd, tmp, bwd, bwdSel);
        Average16x16(tmp.y, tmp.yStep, cur.y, cur.yStep);
        Average8x8(tmp.cb, tmp.cStep, cur.cb, cur.cStep);
        Average8x8(tmp.cr, tmp.cStep, cur.cr, cur.cStep);
    } else if (hasFwd) {
        predict(ctx->fwd, cur, fwd, fwdSel);
    } else {
        predict(ctx->bwd, cur, bwd, bwdSel);
    }
    // Residuals are added after prediction; the field-DCT flag is passed for luma only.
    AddLumaResidual(ctx->cur, mbx, mby, cbp, st.res, dct);
    AddChromaResidual(ctx->cur, mbx, mby, cbp, st.res);
    return 0;
}

}  // namespace

// Decodes all macroblocks of a B-VOP in raster order; 0 on success, -5 on a missing table or
// bitstream error.
int Mpeg4DecodeBVop(Mpeg4Context* ctx) {
    const Mpeg4Vol& v = ctx->vol;
    // Co-located field vectors are only used by interlaced direct mode, so fieldMv is required
    // only then.
    if (!ctx->mbInfo || (v.interlaced && !ctx->fieldMv)) return -5;
    Mpeg4PathCounters& n = ctx->counters;
    ++n.bVops;
    if (v.interlaced) ++n.bInterlacedVops;
    const int mbw = ctx->mbw;
    BLoopState st;
    st.quant = std::clamp(ctx->vop.quant, 1, (1 << v.quantPrecision) - 1);
    for (int mb = 0; mb < ctx->mbCount;) {
        const int mbx = mb % mbw, mby = mb / mbw;
        if (mbx == 0) st.pred = {};
        // When the co-located macroblock was not coded, no bits are read for this one.
        if (ctx->mbInfo[mb].notCoded) {
            // nothing coded: the forward reference at the same place
            CopyNotCoded(ctx, mbx, mby, true);
            ++n.bSkipped;
        } else if (DecodeBMacroblock(ctx, mb, st)) {
            return -5;
        }
        // Reads past the data return zeros, so overrun is checked after each macroblock to stop on
        // truncated data.
        if (ctx->bs.Overrun()) return -5;
        // The last macroblock ends the VOP before any packet header is looked for.
        if (++mb == ctx->mbCount) return 0;
        if (!v.resyncMarkerDisable) {
            int q = 0, found = 0;
            if (Mpeg4ParseVideoPacketHeader(ctx, &q, &found)) return -5;
            // A new packet resets quantiser and predictors, as a row start does.
            if (found) {
                st.quant = std::clamp(q, 1, (1 << v.quantPrecision) - 1);
                st.pred = {};
                ++n.bPackets;
            }
        }
    }
    return 0;
}

}  // namespace mpeg4
